#include "app/Presentation/SourceHealth.h"

#include <unicode/reldatefmt.h>

#include <cmath>

#include "app/Capture/ActivityStore.h"
#include "app/Design/IconRegistry.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

bool finite(const std::optional<double> &value) {
    return value && std::isfinite(*value);
}

}  // namespace

SourceHealthInputs SourceHealthInputs::read(ActivityStore *activity, const DataIngestionStore *ingestion,
                                            const LocationSourceStore *location, Date now) {
    SourceHealthInputs in;
    if (ingestion != nullptr) {
        in.ingestionError = ingestion->lastError();
        in.ingestionRunning = ingestion->isRunning();
        in.ingestionStatus = ingestion->lastStatus();
        in.ingestionEnabled = ingestion->enabled();
        in.lastIngestedAt = ingestion->lastIngestedAt();
    } else {
        in.ingestionEnabled = false;
    }
    if (activity != nullptr) {
        in.isTracking = activity->isTracking();
        in.sessionCount = activity->sessions().size();
    }
    if (location != nullptr) {
        in.locationState = location->statusState();
        in.locationDetail = location->statusDetail();
    } else {
        in.locationDetail = "点击连接位置后开始";
    }
    in.now = now;
    return in;
}

std::vector<SourceHealthItem> SourceHealthItem::standardItems(ActivityStore &activity,
                                                              const DataIngestionStore &ingestion,
                                                              const LocationSourceStore &location,
                                                              const std::optional<ZazarEntry> &entry, Date now) {
    return sourceHealthItems(SourceHealthInputs::read(&activity, &ingestion, &location, now),
                             entry ? &*entry : nullptr);
}

SourceHealthState pipelineState(const std::optional<std::string> &lastError, bool isRunning, bool enabled,
                                const std::optional<Date> &lastIngestedAt) {
    // An empty error text counts as none.
    if (lastError && !lastError->empty()) return SourceHealthState::error;
    if (isRunning) return SourceHealthState::collecting;
    if (enabled) return lastIngestedAt ? SourceHealthState::healthy : SourceHealthState::missing;
    return SourceHealthState::paused;
}

bool hasHealthValues(const IOSHealthSummary &summary) {
    return finite(summary.sleepHours) || summary.sleepMinutes || summary.steps || finite(summary.activeEnergyKcal) ||
           finite(summary.distanceKM);
}

std::vector<SourceHealthItem> sourceHealthItems(const SourceHealthInputs &in, const ZazarEntry *entry) {
    SourceHealthItem pipeline{QStringLiteral("project-pipeline"), QStringLiteral("项目数据管道"), {},
                              pipelineState(in.ingestionError, in.ingestionRunning, in.ingestionEnabled,
                                            in.lastIngestedAt)};
    switch (pipeline.state) {
        case SourceHealthState::error:
            pipeline.detail = qs(*in.ingestionError);
            break;
        case SourceHealthState::collecting:
            pipeline.detail = qs(in.ingestionStatus);
            break;
        case SourceHealthState::missing:
            pipeline.detail = QStringLiteral("尚未完成一次采集");
            break;
        case SourceHealthState::healthy:
            pipeline.detail = QStringLiteral("最近采集 ") + relativeTimeText(*in.lastIngestedAt, in.now);
            break;
        case SourceHealthState::paused:
            pipeline.detail = QStringLiteral("自动采集已暂停");
            break;
    }

    SourceHealthItem live{QStringLiteral("mac-live"), QStringLiteral("macOS 实时足迹"), {}, {}};
    if (in.isTracking) {
        live.state = SourceHealthState::collecting;
        live.detail = QStringLiteral("已保存 %1 段实时片段").arg(in.sessionCount);
    } else {
        live.state = SourceHealthState::paused;
        live.detail = QStringLiteral("记录已暂停");
    }

    // A summary whose every measurement is absent is no data: a capture that
    // found nothing must not read as a working source.
    const bool health = entry != nullptr && entry->health && hasHealthValues(*entry->health);
    SourceHealthItem healthItem{QStringLiteral("health"), QStringLiteral("健康快照"),
                                health ? QStringLiteral("睡眠、步数或运动数据可用") : QStringLiteral("今天没有健康数据"),
                                health ? SourceHealthState::healthy : SourceHealthState::missing};

    SourceHealthItem place{QStringLiteral("location"), QStringLiteral("地点足迹"), qs(in.locationDetail),
                           in.locationState};
    return {pipeline, live, healthItem, place};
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
    return QStringLiteral("未知");
}

QString relativeTimeText(Date at, Date now) {
    return relativeTimeText(at, now, ZurevEdavePlatform::DateFormat::userLocaleId());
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

}  // namespace ZurevEdaveMac
