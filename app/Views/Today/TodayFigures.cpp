#include "app/Views/Today/TodayFigures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/Analysis/EvidenceReference.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Timeline/TimelineAnalysis.h"
#include "app/Timeline/TimelineHandOffs.h"
#include "platform/DateFormat.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::TodayFigures {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
namespace Text = ZurevEdavePlatform::Text;

namespace {

std::string formatted(Date date, std::string_view pattern) {
    return ZurevEdavePlatform::DateFormat::format(date, pattern, "zh_CN", Calendar::current().timeZoneIdentifier());
}

bool hasText(const std::optional<std::string> &text) {
    return text && !text->empty();
}

}  // namespace

std::string dayKey(Date date) {
    return ZazarEntry::dateFormatter().string(date);
}

LocalReportFallback localReportFallback(const ZazarEntry &entry, const FusedDayStats &stats,
                                        const ActivityTimeline &timeline) {
    // A present overview wins even when it is only white space; it then trims
    // to nothing and the statistics speak.
    const std::string diary = hasText(entry.overview) ? *entry.overview : entry.daily.value_or("");
    if (!Text::trimmed(diary).empty()) return {diary, LocalDayReportKind::zazarArchive};
    LocalReportFallback fallback;
    fallback.kind = stats.pipelineAvailable ? LocalDayReportKind::sourceSnapshot : LocalDayReportKind::noEvidence;
    if (!stats.headline.empty())
        fallback.text = stats.headline;
    else if (!timeline.items.empty())
        fallback.text = "这一天已有 " + std::to_string(timeline.items.size()) + " 个时间节点，可以沿时间线查看。";
    else
        fallback.text = "这一天还没有足够证据，先从一个来源开始。";
    return fallback;
}

TodaySnapshot makeSnapshot(ZazarStore &store, ActivityStore &activity, Date selectedDate,
                           const std::vector<ActivitySession> &sessions, const Calendar &calendar) {
    ZazarEntry entry = store.entry(selectedDate);
    std::vector<QuickCapture> captures = store.captures(entry);
    FusedDayStats stats = activity.dayStats(store.entries(), selectedDate);
    ActivityTimeline timeline = ActivityTimelineEngine::build(selectedDate, sessions, captures, {}, true, calendar,
                                                              store.timelineAnnotations());
    return makeSnapshot(std::move(entry), std::move(captures), std::move(stats),
                        std::make_shared<const ActivityTimeline>(std::move(timeline)), calendar);
}

TodaySnapshot makeSnapshot(ZazarEntry entry, std::vector<QuickCapture> captures, FusedDayStats stats,
                           std::shared_ptr<const ActivityTimeline> timeline, const Calendar &calendar) {
    TodaySnapshot snapshot;
    snapshot.entry = std::move(entry);
    snapshot.captures = std::move(captures);
    if (!timeline) timeline = std::make_shared<const ActivityTimeline>();
    const LocalReportFallback fallback = localReportFallback(snapshot.entry, stats, *timeline);
    // A busy day's timeline is thousands of rows: it is read where it is kept, not copied.
    TimelineAnalysisSnapshot analysis = TimelineAnalysisSnapshot::analyse(*timeline, std::move(stats), calendar, 3);
    snapshot.localReport =
        LocalDayReportBuilder::make(dayReportSnapshot(analysis, *timeline), fallback.text, fallback.kind);
    snapshot.timeline = std::move(timeline);
    snapshot.stats = std::move(analysis.stats);
    return snapshot;
}

std::string pageTitle(Date date) {
    return formatted(date, "MMMd日 EEEE");
}

std::string selectedDateLabel(Date date) {
    return formatted(date, "MMMd日");
}

std::string shortTime(Date date) {
    return formatted(date, "HH:mm");
}

std::string focusShareText(double focusTotal, double timelineTotal) {
    // Multiplied first so that a focus total of 100.5 % of the day reads 101.
    const double share = focusTotal * 100 / timelineTotal;
    if (share > 0 && share < 1) return "占全部记录不足 1%";
    const double rounded = std::round(share);
    const std::string number = std::isfinite(rounded) && std::abs(rounded) < 9.0e18
                                   ? std::to_string(static_cast<long long>(rounded))
                                   : std::string("0");
    return "占全部记录 " + number + "%";
}

namespace {
double categorySum(const FusedDayStats &stats, std::initializer_list<std::string_view> categories) {
    double total = 0;
    for (const UsageItem &row : stats.categoryUsage)
        if (std::find(categories.begin(), categories.end(), row.category) != categories.end()) total += row.duration;
    return total;
}
}  // namespace

double workDuration(const FusedDayStats &stats) {
    return categorySum(stats, {"工作", "学习", "创作"});
}

double entertainmentDuration(const FusedDayStats &stats) {
    return categorySum(stats, {"娱乐"});
}

std::vector<TodayCategorySlice> categorySlices(const FusedDayStats &stats) {
    double total = 0;
    for (const UsageItem &row : stats.categoryUsage) total += row.duration;
    if (stats.categoryUsage.empty() || !(total > 0)) return {};
    std::vector<TodayCategorySlice> slices;
    for (const UsageItem &row : stats.categoryUsage) {
        if (slices.size() == 5) break;
        slices.push_back({row.name, ActivityFormatter::time(row.duration),
                          row.category == "系统" || row.category == "未记录", std::min(row.duration / total, 1.0)});
    }
    return slices;
}

std::string healthSummary(const std::optional<IOSHealthSummary> &health) {
    if (!health) return "健康数据未知，不按零计算";
    std::vector<std::string> parts;
    std::optional<double> sleep = health->sleepHours;
    if (!sleep && health->sleepMinutes) sleep = static_cast<double>(*health->sleepMinutes) / 60.0;
    if (sleep) parts.push_back("睡眠 " + ZurevEdavePlatform::formatFixed(*sleep, 1) + "h");
    if (health->steps) parts.push_back("步数 " + std::to_string(*health->steps));
    // A figure the export mangled (infinite, NaN, beyond a whole number) says
    // nothing about the day and is left out like a missing one.
    std::optional<long long> energy;
    if (const auto kcal = health->activeEnergyKcal; kcal && std::isfinite(*kcal)) {
        const double whole = std::trunc(*kcal);
        if (whole >= -9.2e18 && whole <= 9.2e18) energy = static_cast<long long>(whole);
    }
    if (energy) parts.push_back("活动 " + std::to_string(*energy) + "kcal");
    if (parts.empty()) return "健康数据部分缺失";
    std::string line;
    for (const std::string &part : parts) line += (line.empty() ? "" : " · ") + part;
    return line;
}

std::vector<std::string> annotatedPlaces(const ActivityTimeline &timeline, const std::string &dailyAnswer,
                                         const LocationTitleLookup &locationTitle) {
    std::set<std::string> places;
    for (const ActivityTimelineItem &item : timeline.items) {
        if (!item.annotation) continue;
        const std::string place = Text::trimmed(item.annotation->placeName);
        if (!place.empty()) places.insert(place);
    }
    for (const std::string &reference : EvidenceReference::checkedReferences(dailyAnswer)) {
        const auto parsed = EvidenceReference::parse(reference);
        if (!parsed || parsed->kind != EvidenceReference::Kind::location) continue;
        const auto id = ZurevEdavePlatform::Uuid::parse(parsed->value);
        if (!id || !locationTitle) continue;
        if (auto title = locationTitle(*id)) places.insert(*title);
    }
    return {places.begin(), places.end()};
}

double recordedDuration(const std::vector<ActivitySession> &sessions) {
    double total = 0;
    for (const ActivitySession &session : sessions) total += std::max(0.0, session.end.secondsSince(session.start));
    return total;
}

std::string recordingStatusDetail(const std::optional<ActivitySession> &active, double recordedToday,
                                  const std::optional<Date> &lastSavedAt, Date now) {
    std::vector<std::string> parts;
    if (active)
        parts.push_back(active->appName + " · 已持续 " + ActivityFormatter::time(now.secondsSince(active->start)));
    parts.push_back("今日已记录 " + ActivityFormatter::time(recordedToday));
    if (lastSavedAt) parts.push_back("上次保存 " + shortTime(*lastSavedAt));
    std::string line;
    for (const std::string &part : parts) line += (line.empty() ? "" : " · ") + part;
    return line;
}

}  // namespace ZurevEdaveMac::TodayFigures
