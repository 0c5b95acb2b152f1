#include "app/Views/Sources/SourceHealth.h"

#include <unicode/reldatefmt.h>

#include <cmath>
#include <memory>

#include "app/Capture/ActivityStore.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Views/Settings/SettingsControls.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

}  // namespace

std::vector<SourceHealthItem> SourceHealthItem::standardItems(ActivityStore &activity,
                                                              const DataIngestionStore &ingestion,
                                                              const LocationSourceStore &location,
                                                              const std::optional<ZazarEntry> &entry, Date now) {
    SourceHealthItem pipeline{QStringLiteral("project-pipeline"), QStringLiteral("项目数据管道"), {}, {}};
    // An empty error text counts as none.
    if (const auto &error = ingestion.lastError(); error && !error->empty()) {
        pipeline.state = SourceHealthState::error;
        pipeline.detail = qs(*error);
    } else if (ingestion.isRunning()) {
        pipeline.state = SourceHealthState::collecting;
        pipeline.detail = qs(ingestion.lastStatus());
    } else if (ingestion.enabled() && !ingestion.lastIngestedAt()) {
        pipeline.state = SourceHealthState::missing;
        pipeline.detail = QStringLiteral("尚未完成一次采集");
    } else if (ingestion.enabled()) {
        pipeline.state = SourceHealthState::healthy;
        pipeline.detail = QStringLiteral("最近采集 ") +
                          relativeTimeText(*ingestion.lastIngestedAt(), now,
                                           ZurevEdavePlatform::DateFormat::userLocaleId());
    } else {
        pipeline.state = SourceHealthState::paused;
        pipeline.detail = QStringLiteral("自动采集已暂停");
    }

    SourceHealthItem live{QStringLiteral("mac-live"), QStringLiteral("macOS 实时足迹"), {}, {}};
    if (activity.isTracking()) {
        live.state = SourceHealthState::collecting;
        live.detail = QStringLiteral("已保存 ") + QString::number(activity.sessions().size()) +
                      QStringLiteral(" 段实时片段");
    } else {
        live.state = SourceHealthState::paused;
        live.detail = QStringLiteral("记录已暂停");
    }

    SourceHealthItem health{QStringLiteral("health"), QStringLiteral("健康快照"), {}, {}};
    if (entry && entry->health) {
        health.state = SourceHealthState::healthy;
        health.detail = QStringLiteral("睡眠、步数或运动数据可用");
    } else {
        health.state = SourceHealthState::missing;
        health.detail = QStringLiteral("今天没有健康数据");
    }

    SourceHealthItem place{QStringLiteral("location"), QStringLiteral("地点足迹"), qs(location.statusDetail()),
                           location.statusState()};
    return {pipeline, live, health, place};
}

QString sourceHealthSymbol(SourceHealthState state) {
    switch (state) {
        case SourceHealthState::healthy:
            return iconNamed("checkmark.circle.fill");
        case SourceHealthState::collecting:
            return iconNamed("arrow.clockwise");
        case SourceHealthState::missing:
            return iconNamed("questionmark.circle");
        case SourceHealthState::paused:
            return iconNamed("minus.circle");
        case SourceHealthState::error:
            return iconNamed("exclamationmark.triangle.fill");
    }
    return {};
}

ThemeColor sourceHealthColor(SourceHealthState state) {
    switch (state) {
        case SourceHealthState::healthy:
            return AppTheme::ok();
        case SourceHealthState::collecting:
            return AppTheme::accent();
        case SourceHealthState::missing:
        case SourceHealthState::paused:
            return Color::tertiaryInk();
        case SourceHealthState::error:
            return AppTheme::warning();
    }
    return Color::tertiaryInk();
}

QString sourceHealthLabel(SourceHealthState state) {
    switch (state) {
        case SourceHealthState::healthy:
            return QStringLiteral("正常");
        case SourceHealthState::collecting:
            return QStringLiteral("采集中");
        case SourceHealthState::missing:
            return QStringLiteral("未知");
        case SourceHealthState::paused:
            return QStringLiteral("已暂停");
        case SourceHealthState::error:
            return QStringLiteral("有问题");
    }
    return {};
}

QString relativeTimeText(Date at, Date now, const std::string &localeId) {
    const double seconds = at.secondsSince(now);
    const double magnitude = std::fabs(seconds);
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (magnitude < 60) {
        offset = std::trunc(seconds);
    } else if (magnitude < 3600) {
        offset = std::trunc(seconds / 60);
        unit = UDAT_REL_UNIT_MINUTE;
    } else if (magnitude < 86400) {
        offset = std::trunc(seconds / 3600);
        unit = UDAT_REL_UNIT_HOUR;
    } else {
        // Whole calendar days, so a moment of the evening before last reads "前天".
        const ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
        const double days = std::round(calendar.startOfDay(at).secondsSince(calendar.startOfDay(now)) / 86400);
        const double dayMagnitude = std::fabs(days);
        if (dayMagnitude < 7) {
            offset = days;
            unit = UDAT_REL_UNIT_DAY;
        } else if (dayMagnitude < 30) {
            offset = std::trunc(days / 7);
            unit = UDAT_REL_UNIT_WEEK;
        } else if (dayMagnitude < 365) {
            offset = std::trunc(days / 30);
            unit = UDAT_REL_UNIT_MONTH;
        } else {
            offset = std::trunc(days / 365);
            unit = UDAT_REL_UNIT_YEAR;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(localeId.c_str()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.format(offset, unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    text.toUTF8String(utf8);
    return qs(utf8);
}

// ---------------------------------------------------------------------------
// Panel

SourceHealthPanel::SourceHealthPanel(std::vector<SourceHealthItem> items, std::function<void()> onOpenSettings,
                                     QWidget *parent)
    : TavikView(parent), items_(std::move(items)), onOpenSettings_(std::move(onOpenSettings)) {
    setObjectName(QStringLiteral("sourceHealthPanel"));
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::fill);
    auto *panel = new TavikPanel(TavikPanelTitleContent{QStringLiteral("数据来源"),
                                                        iconNamed("antenna.radiowaves.left.and.right"), std::nullopt,
                                                        AppTheme::accent(), std::nullopt},
                                 TavikPanelLevel::inline_, std::nullopt, std::nullopt, this);
    panel->contentLayout()->setAlign(TavikStack::Align::fill);
    outer->addWidget(panel);
    listBox_ = SettingsLayout::stack(TavikStack::Axis::vertical, 0, panel, &list_, TavikStack::Align::fill);
    panel->addContent(listBox_);
    if (onOpenSettings_) {
        TavikButton *manage = SettingsLayout::smallButton(QStringLiteral("管理数据源"), false, nullptr);
        TavikStack *line = nullptr;
        QWidget *box = SettingsLayout::stack(TavikStack::Axis::horizontal, 0, panel, &line);
        line->setPadding(0, 8, 0, 0);
        line->addFlexibleSpace(0);
        manage->setParent(box);
        line->addWidget(manage);
        panel->addContent(box);
        connect(manage, &QAbstractButton::clicked, this, [this] { onOpenSettings_(); });
        manage_ = manage;
    }
    build();
}

void SourceHealthPanel::setItems(std::vector<SourceHealthItem> items) {
    if (items == items_) return;
    items_ = std::move(items);
    build();
}

int SourceHealthPanel::dividerCount() const {
    int count = 0;
    for (QWidget *row : rows_) count += static_cast<int>(row->findChildren<TavikRowDivider *>().size());
    return count;
}

void SourceHealthPanel::build() {
    for (QWidget *old : rows_) {
        list_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    rows_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const SourceHealthItem &item = items_[i];
        TavikStack *column = nullptr;
        QWidget *row = SettingsLayout::stack(TavikStack::Axis::vertical, 0, listBox_, &column, TavikStack::Align::fill);
        row->setObjectName(QStringLiteral("source:") + item.id);
        TavikStack *line = nullptr;
        QWidget *lineBox = SettingsLayout::stack(TavikStack::Axis::horizontal, 8, row, &line);
        line->setPadding(0, 7, 0, 7);
        const ThemeColor color = sourceHealthColor(item.state);
        auto *symbol = new TavikSymbol(sourceHealthSymbol(item.state), 11, QFont::Medium, color, lineBox);
        symbol->setFrameWidth(16);
        line->addWidget(symbol);
        TavikStack *texts = nullptr;
        QWidget *textBox = SettingsLayout::stack(TavikStack::Axis::vertical, 2, lineBox, &texts, TavikStack::Align::leading);
        texts->addWidget(new TavikText(item.title, {13, QFont::Medium}, Color::ink(), textBox));
        auto *detail = new TavikText(item.detail, {11}, Color::secondaryInk(), textBox);
        detail->setLineLimit(1);
        texts->addWidget(detail);
        line->addWidget(textBox);
        line->addFlexibleSpace(8);
        line->addWidget(new TavikText(sourceHealthLabel(item.state), {11, QFont::Medium}, color, lineBox));
        column->addWidget(lineBox);
        if (i + 1 < items_.size()) column->addWidget(new TavikRowDivider(0, 0, row));
        rows_.push_back(row);
        list_->addWidget(row);
        if (isVisible()) row->show();
    }
}

}  // namespace ZurevEdaveMac
