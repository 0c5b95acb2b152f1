#include "app/Views/Timeline/TimelineDayOverview.h"

#include <QTextDocument>

#include <algorithm>

#include "app/Capture/ActivityClassifier.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/SharedUI.h"
#include "app/Timeline/FragmentRunShape.h"
#include "app/Presentation/TavikDayRibbon.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
namespace DateFormat = ZurevEdavePlatform::DateFormat;

namespace {

const QString noFootprint = QStringLiteral("这一天还没有实时足迹。未记录不等于没有发生，也不按零计算。");
const QString emDash = QStringLiteral("—");

QString durationText(double seconds) {
    return QString::fromStdString(ActivityFormatter::time(seconds));
}

}  // namespace

std::optional<QString> TimelineDayOverviewTexts::recordedSpanOf(const ActivityTimeline &timeline,
                                                                const ZurevEdavePlatform::Calendar &calendar) {
    const auto span = recordedItemSpan(timeline.items);
    if (!span) return std::nullopt;
    const std::string &zone = calendar.timeZoneIdentifier();
    return QString::fromStdString(DateFormat::shortTime(span->start, {}, zone) + " – " +
                                  DateFormat::shortTime(span->end, {}, zone));
}

QString TimelineDayOverviewTexts::switchMetricDetail(const ActivityTimeline &timeline) {
    if (timeline.fragmentNodeCount() < 1) return QStringLiteral("不足 3 分钟的切屏折进碎片带；这一天没有");
    std::int64_t runs = 0;
    std::int64_t composed = 0;
    bool wandering = false;
    for (const ActivityTimelineItem &item : timeline.foldedItems) {
        if (item.fragments.empty()) continue;
        ++runs;
        const FragmentRunShape::Case shape = FragmentRunShape::classify(item).kind;
        if (shape == FragmentRunShape::Case::composedWork) ++composed;
        if (shape == FragmentRunShape::Case::wandering) wandering = true;
    }
    QString text = QStringLiteral("不足 3 分钟，折进 %1 条碎片带").arg(runs);
    if (2 * composed > runs) return text + QStringLiteral("，多为多工具组合工作");
    if (wandering) return text + QStringLiteral("，部分分散在多个应用之间");
    return text;
}

QString TimelineDayOverviewTexts::coverageNoteOf(const ActivityTimeline &timeline) {
    if (timeline.sessions.empty()) return noFootprint;
    double recorded = 0;
    for (const ActivitySession &session : timeline.sessions)
        recorded += std::max(session.end.secondsSince(session.start), 0.0);
    if (recorded <= 0) return noFootprint;
    const double unrecorded = std::max(timeline.dayInterval.duration() - recorded, 0.0);
    return QStringLiteral("灰色区间没有实时足迹：这一天有 ") + durationText(unrecorded) +
           QStringLiteral(" 未被记录，不按零计算。");
}

TimelineDayOverviewTexts TimelineDayOverviewTexts::make(Date date, bool isToday, const ActivityTimeline &timeline,
                                                        bool hasWriting, const ZurevEdavePlatform::Calendar &calendar) {
    TimelineDayOverviewTexts texts;
    texts.title = isToday ? QStringLiteral("今天")
                          : QString::fromStdString(DateFormat::monthDay(date, {}, calendar.timeZoneIdentifier()));
    texts.recordedSpan = recordedSpanOf(timeline, calendar);
    const QString writing = hasWriting ? QStringLiteral("已写日记") : QStringLiteral("未写日记");
    texts.panelDetail = texts.recordedSpan ? *texts.recordedSpan + QStringLiteral(" · ") + writing : writing;

    const double longest = timeline.longestFocusSpan();
    const std::int64_t switches = timeline.fragmentNodeCount();
    texts.figures[0] = {QStringLiteral("已记录"), durationText(timeline.totalDuration()),
                        QStringLiteral("本机实时片段")};
    texts.figures[1] = {QStringLiteral("专注"), durationText(timeline.focusDuration()),
                        QStringLiteral("工作 · 学习 · 创作")};
    texts.figures[2] = {QStringLiteral("最长专注"), longest > 0 ? durationText(longest) : emDash,
                        QStringLiteral("单段最长的一次")};
    texts.figures[3] = {QStringLiteral("短切换"), switches >= 1 ? QStringLiteral("%1 段").arg(switches) : emDash,
                        switchMetricDetail(timeline)};
    texts.coverageNote = coverageNoteOf(timeline);
    return texts;
}

TavikStat *TimelineDayOverview::metric(const QString &title, const QString &value, const QString &explanation,
                                       QWidget *parent) {
    auto *stat = new TavikStat(title, value, std::nullopt, FontSpec{18, QFont::DemiBold, FontDesign::rounded}, parent);
    // A tooltip that looks like markup would be read as rich text: hand it
    // over already converted, so every character shows as written.
    stat->setToolTip(Qt::convertFromPlainText(title + QStringLiteral("：") + explanation, Qt::WhiteSpaceNormal));
    return stat;
}

TimelineDayOverview::TimelineDayOverview(Date date, bool isToday, const ActivityTimeline &timeline, bool hasWriting,
                                         QWidget *parent, const ZurevEdavePlatform::Calendar &calendar)
    : TimelineDayOverview(TimelineDayOverviewTexts::make(date, isToday, timeline, hasWriting, calendar), parent) {}

TimelineDayOverview::TimelineDayOverview(TimelineDayOverviewTexts texts, QWidget *parent)
    : TavikPanel(TavikPanelLevel::inline_, std::nullopt, AppTheme::accent(), parent), texts_(std::move(texts)) {
    setObjectName(QStringLiteral("timelineDayOverview"));
    setHeader(new TavikPanelTitle(TavikPanelTitleContent{texts_.title, iconNamed("calendar.day.timeline.left"),
                                                         texts_.panelDetail, AppTheme::accent(), std::nullopt},
                                  this));

    auto *content = new QWidget(this);
    column_ = new TavikStack(TavikStack::Axis::vertical, content);
    column_->setAlign(TavikStack::Align::fill);
    auto *row = new QWidget(content);
    auto *rowStack = new TavikStack(TavikStack::Axis::horizontal, row);
    rowStack->setAlign(TavikStack::Align::leading);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) rowStack->addWidget(new TavikStatDivider(row));
        const TimelineDayOverviewFigure &figure = texts_.figures[i];
        figures_[i] = metric(figure.title, figure.value, figure.explanation, row);
        rowStack->addWidget(figures_[i]);
    }
    column_->addWidget(row);
    footnote_ = new SettingsFootnote(texts_.coverageNote, content);
    column_->addWidget(footnote_);
    addContent(content);
    environmentChanged();
}

void TimelineDayOverview::environmentChanged() {
    if (column_) column_->setStackSpacing(metric(12));
    TavikPanel::environmentChanged();
}

}  // namespace ZurevEdaveMac
