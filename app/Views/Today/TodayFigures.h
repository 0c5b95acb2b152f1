#pragma once

// The Today page's picture of one day (the snapshot every section of a render
// reads) and the figures derived from it: title and date label, focus share,
// work and entertainment time, category slices, the health line, place clues
// and the recording status line. Plain values and functions without side
// effects, except makeSnapshot, which reads the stores once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Analysis/LocalReports.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

class ActivityStore;
class ZazarStore;

struct TodaySnapshot {
    ZazarEntry entry;
    std::vector<QuickCapture> captures;
    FusedDayStats stats;
    // Built without place markers; shared with the other holders of the
    // day's build (the side column), never null.
    std::shared_ptr<const ActivityTimeline> timeline = std::make_shared<const ActivityTimeline>();
    LocalDayReport localReport;
};

struct TodayCategorySlice {
    std::string name;
    std::string durationText;
    // "系统" and "未记录" are drawn in the tertiary ink, the rest in the accent.
    bool usesTertiaryTint = false;
    double fraction = 0;
    friend bool operator==(const TodayCategorySlice &, const TodayCategorySlice &) = default;
};

namespace TodayFigures {

// The day key of the selected day ("yyyy-MM-dd" in the current time zone).
std::string dayKey(ZurevEdavePlatform::Date date);

// Reads the diary, the quick notes and the fused statistics of the day once,
// and builds the timeline from the day's live sessions (read once by the
// caller, which shares them) and the local report.
TodaySnapshot makeSnapshot(ZazarStore &store, ActivityStore &activity, ZurevEdavePlatform::Date selectedDate,
                           const std::vector<ActivitySession> &sessions,
                           const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());
// The same of what was read: the local report made over the timeline (built
// without place markers); any thread.
TodaySnapshot makeSnapshot(ZazarEntry entry, std::vector<QuickCapture> captures, FusedDayStats stats,
                           std::shared_ptr<const ActivityTimeline> timeline,
                           const ZurevEdavePlatform::Calendar &calendar);

// The text and kind the local report falls back on when the day has no
// observed facts: the diary text, else the statistics' headline, else the
// timeline's node count, else the fixed invitation.
struct LocalReportFallback {
    std::string text;
    LocalDayReportKind kind = LocalDayReportKind::noEvidence;
    friend bool operator==(const LocalReportFallback &, const LocalReportFallback &) = default;
};
LocalReportFallback localReportFallback(const ZazarEntry &entry, const FusedDayStats &stats,
                                        const ActivityTimeline &timeline);

// "12月5日 星期四" and "12月5日" in the user's time zone.
std::string pageTitle(ZurevEdavePlatform::Date date);
std::string selectedDateLabel(ZurevEdavePlatform::Date date);
// The locale's short clock time ("14:05").
std::string shortTime(ZurevEdavePlatform::Date date);

// "占全部记录 N%" or "占全部记录不足 1%"; asked only when the timeline total is positive.
std::string focusShareText(double focusTotal, double timelineTotal);
// 工作, 学习 and 创作; 娱乐.
double workDuration(const FusedDayStats &stats);
double entertainmentDuration(const FusedDayStats &stats);
// At most five, shares of the total of all categories.
std::vector<TodayCategorySlice> categorySlices(const FusedDayStats &stats);
// Sleep, steps and active energy joined by " · ", or the fixed texts of a
// missing or partial summary. An energy figure that is not finite or does not
// fit a whole number is left out.
std::string healthSummary(const std::optional<IOSHealthSummary> &health);

// Place names of the day's annotations and the titles of the location samples
// the stored daily answer cites, once each, sorted.
using LocationTitleLookup = std::function<std::optional<std::string>(const ZurevEdavePlatform::Uuid &)>;
std::vector<std::string> annotatedPlaces(const ActivityTimeline &timeline, const std::string &dailyAnswer,
                                         const LocationTitleLookup &locationTitle);

// Summed non-negative session lengths.
double recordedDuration(const std::vector<ActivitySession> &sessions);
// "<app> · 已持续 <time> · 今日已记录 <time> · 上次保存 <clock>"; the first and
// last parts only when there is a running session and a save time.
std::string recordingStatusDetail(const std::optional<ActivitySession> &active, double recordedToday,
                                  const std::optional<ZurevEdavePlatform::Date> &lastSavedAt,
                                  ZurevEdavePlatform::Date now);

}  // namespace TodayFigures

}  // namespace ZurevEdaveMac
