#include "app/Capture/ActivityFusionEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/LocalClockHours.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

std::string_view toString(ActivitySourceKind kind) {
    switch (kind) {
        case ActivitySourceKind::pipeline:
            return "pipeline";
        case ActivitySourceKind::live:
            return "live";
        case ActivitySourceKind::fused:
            return "fused";
    }
    return "live";
}

namespace {

template <class Row>
void sortByDurationDescending(std::vector<Row> &rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.duration > b.duration; });
}

bool isFocusCategory(std::string_view category) {
    return category == ActivityCategoryText::work || category == ActivityCategoryText::study ||
           category == ActivityCategoryText::creation;
}

// A map that remembers the order in which its keys first appeared, so merged
// rows come out in a deterministic order.
template <class Value>
struct OrderedMap {
    std::vector<std::string> order;
    std::unordered_map<std::string, Value> values;
    Value &operator[](const std::string &key) {
        auto [it, inserted] = values.try_emplace(key);
        if (inserted) order.push_back(key);
        return it->second;
    }
};

std::string primaryCategory(const OrderedMap<double> &categories) {
    std::string best;
    double bestTime = 0;
    for (const std::string &name : categories.order) {
        const double time = categories.values.at(name);
        if (best.empty() || time > bestTime) {
            best = name;
            bestTime = time;
        }
    }
    return best;
}

std::vector<UsageItem> fusedAppUsage(const std::optional<ZazarEntry> &entry, const std::vector<ActivitySession> &live,
                                     double pipelineTotal) {
    const std::vector<ScreenAppUsage> list =
        entry && entry->screenApps ? *entry->screenApps : std::vector<ScreenAppUsage>{};
    // Identities of the sessions, computed once; sessions grouped by identity.
    std::vector<std::string> identities;
    identities.reserve(live.size());
    std::unordered_map<std::string, std::vector<std::size_t>> byIdentity;
    for (std::size_t i = 0; i < live.size(); ++i) {
        identities.push_back(ActivityClassifier::identity(live[i].appName, live[i].bundleID));
        byIdentity[identities.back()].push_back(i);
    }
    std::vector<UsageItem> rows;
    std::vector<bool> used(live.size(), false);
    double itemised = 0;
    for (const ScreenAppUsage &app : list) {
        itemised += static_cast<double>(app.minutes.value_or(0)) * 60;
        const std::string identity = ActivityClassifier::identity(app.app, std::nullopt);
        const auto matching = byIdentity.find(identity);
        double matchedTime = 0;
        const bool matched = matching != byIdentity.end();
        if (matched) {
            for (std::size_t index : matching->second) {
                used[index] = true;
                matchedTime += clampedDuration(live[index]);
            }
        }
        const double imported = static_cast<double>(app.minutes.value_or(0)) * 60;
        const std::string category = ActivityClassifier::category(app.app, std::nullopt);
        if (imported > 0) {
            rows.push_back(
                {app.app, imported, 1, category, matched ? ActivitySourceKind::fused : ActivitySourceKind::pipeline});
        } else if (matched && matchedTime > 0) {
            rows.push_back({app.app, matchedTime, 1, category, ActivitySourceKind::fused});
        }
    }
    double remaining = 0;
    for (std::size_t i = 0; i < live.size(); ++i)
        if (!used[i]) remaining += clampedDuration(live[i]);
    if (pipelineTotal - itemised > 0 && remaining > 0) {
        const double scale = std::min((pipelineTotal - itemised) / remaining, 1.0);
        // Rows by the identity of their name (an imported name has no
        // identifier; a row a session created carries its session's identity).
        std::unordered_map<std::string, std::size_t> rowByIdentity;
        for (std::size_t r = 0; r < rows.size(); ++r)
            rowByIdentity.try_emplace(ActivityClassifier::identity(rows[r].name, std::nullopt), r);
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (used[i]) continue;
            const ActivitySession &session = live[i];
            const double duration = session.end.secondsSince(session.start);
            const double contribution = scale * duration;
            if (duration < 0 || contribution < 1) continue;
            auto found = rowByIdentity.find(identities[i]);
            if (found == rowByIdentity.end())
                found = rowByIdentity.find(ActivityClassifier::identity(session.appName, std::nullopt));
            if (found != rowByIdentity.end()) {
                rows[found->second].duration += contribution;
                rows[found->second].source = ActivitySourceKind::fused;
            } else {
                rows.push_back({session.appName, contribution, 1, session.category, ActivitySourceKind::fused});
                rowByIdentity.emplace(identities[i], rows.size() - 1);
            }
        }
    } else if (list.empty() && remaining > 0) {
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (used[i]) continue;
            const double duration = live[i].end.secondsSince(live[i].start);
            if (duration >= 1)
                rows.push_back({live[i].appName, duration, 1, live[i].category, ActivitySourceKind::live});
        }
    }
    sortByDurationDescending(rows);
    return rows;
}

std::vector<UsageItem> categoryUsage(const std::vector<UsageItem> &apps) {
    OrderedMap<UsageItem> groups;
    for (const UsageItem &app : apps) {
        UsageItem &group = groups[app.category];
        if (group.count == 0) {
            group.name = app.category;
            group.category = app.category;
            group.source = app.source;
        } else if (app.source == ActivitySourceKind::fused ||
                   (app.source == ActivitySourceKind::live && group.source == ActivitySourceKind::pipeline)) {
            group.source = app.source;
        }
        group.duration += app.duration;
        group.count += 1;
    }
    std::vector<UsageItem> rows;
    for (const std::string &key : groups.order) rows.push_back(groups.values.at(key));
    sortByDurationDescending(rows);
    return rows;
}

std::vector<ActivityHour> hourlyTimeline(const std::vector<ActivitySession> &sessions,
                                         const ZurevEdavePlatform::Calendar &calendar) {
    std::vector<double> totals(24, 0);
    std::vector<OrderedMap<double>> categories(24);
    LocalClockHours hours(calendar);
    for (const ActivitySession &session : sessions) {
        if (!(session.start < session.end)) continue;
        Date cursor = session.start;
        while (cursor < session.end) {
            const auto hour = hours.at(cursor);
            if (!hour) break;
            const Date sliceEnd = std::min(hour->end, session.end);
            const double length = sliceEnd.secondsSince(cursor);
            const int index = std::clamp(hour->hour, 0, 23);
            totals[index] += length;
            categories[index][session.category] += length;
            cursor = sliceEnd;
        }
    }
    std::vector<ActivityHour> result;
    result.reserve(24);
    for (int hour = 0; hour < 24; ++hour)
        result.push_back(
            {hour, totals[hour],
             totals[hour] > 0 || !categories[hour].order.empty() ? primaryCategory(categories[hour]) : ""});
    return result;
}

std::vector<std::string> dataConflicts(const std::optional<ZazarEntry> &entry, double pipelineTotal, double liveTotal) {
    std::vector<std::string> notes;
    if (pipelineTotal > 0 && liveTotal > 0 &&
        std::fabs(pipelineTotal - liveTotal) > std::max(600.0, 0.2 * std::max(pipelineTotal, liveTotal))) {
        notes.push_back("双源总时长差异较大：项目管道 " + ActivityFormatter::time(pipelineTotal) + "，macOS 实时 " +
                        ActivityFormatter::time(liveTotal) + "。");
    }
    if (entry && entry->screenApps && !entry->screenApps->empty()) {
        if (const auto minutes = entry->screenMinutes()) {
            std::int64_t listed = 0;
            for (const ScreenAppUsage &app : *entry->screenApps) listed += app.minutes.value_or(0);
            const std::int64_t difference = std::llabs(listed - *minutes);
            if (listed >= 1 && difference > 15)
                notes.push_back("项目内部汇总与应用明细相差约 " + std::to_string(difference) +
                                " 分钟，已按汇总值显示。");
        }
    }
    return notes;
}

std::vector<BrowseUsageItem> browseUsage(const std::optional<ZazarEntry> &entry) {
    std::vector<BrowseUsageItem> rows;
    if (entry && entry->browseSites)
        for (const BrowseSiteUsage &site : *entry->browseSites)
            rows.push_back({site.site, site.visits().value_or(0), 1});
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.visits > b.visits; });
    return rows;
}

std::optional<ActivitySession> longestOf(const std::vector<ActivitySession> &sessions) {
    std::optional<ActivitySession> kept;
    for (const ActivitySession &session : sessions) {
        const double duration = session.end.secondsSince(session.start);
        if (!kept || (duration >= 0 && duration > clampedDuration(*kept))) kept = session;
    }
    return kept;
}

std::string dayHeadline(double pipelineTotal, const std::vector<UsageItem> &apps,
                        const std::vector<ActivitySession> &live) {
    if (!apps.empty())
        return "主要停在 " + apps.front().name + "，共 " + ActivityFormatter::time(apps.front().duration);
    if (pipelineTotal > 0) return "屏幕时间约 " + ActivityFormatter::time(pipelineTotal);
    if (live.empty()) return "这一天缺少活动信号";
    return "实时记录到 " + longestOf(live)->appName + " 的连续片段";
}

std::string dayNarrative(const std::optional<ZazarEntry> &entry, double pipelineTotal,
                         const std::vector<UsageItem> &apps, const std::vector<ActivitySession> &live,
                         const std::vector<BrowseUsageItem> &browse) {
    std::string text;
    const auto minutes = entry ? entry->screenMinutes() : std::nullopt;
    if (minutes && !apps.empty()) {
        text += "项目管道显示当天屏幕时间约 " + ActivityFormatter::time(static_cast<double>(*minutes) * 60) +
                "，主要分布是 ";
        for (std::size_t i = 0; i < apps.size() && i < 3; ++i)
            text += (i ? "、" : "") + apps[i].name + " " + ActivityFormatter::time(apps[i].duration);
        text += "。";
    } else if (pipelineTotal > 0) {
        text += "项目管道显示当天屏幕时间约 " + ActivityFormatter::time(pipelineTotal) + "，暂无应用明细。";
    } else if (!apps.empty()) {
        text += "实时足迹显示主要使用 " + apps.front().name + "，约 " + ActivityFormatter::time(apps.front().duration) +
                "。";
    }
    if (const auto longest = longestOf(live); longest && clampedDuration(*longest) >= 600)
        text += "macOS 实时记录到最长一段是 " + longest->appName + "，约 " +
                ActivityFormatter::time(clampedDuration(*longest)) + "。";
    if (!browse.empty() && browse.front().visits >= 1)
        text += "浏览主题以 " + browse.front().site + " 最频繁，共 " + std::to_string(browse.front().visits) + " 次。";
    if (entry && entry->health && entry->health->steps) {
        const std::int64_t steps = *entry->health->steps;
        text += "步数 " + std::to_string(steps) + (steps < 6000 ? "，活动量偏轻。" : "，身体活动较充足。");
    }
    return text.empty() ? "这一天还没有足够的屏幕或运动信号。" : text;
}

}  // namespace

namespace ActivitySessionSnapshot {

std::vector<ActivitySession> day(Date date, const std::vector<ActivitySession> &sessions,
                                 const std::optional<ActivitySession> &active, Date now,
                                 const ZurevEdavePlatform::Calendar &calendar) {
    std::vector<const ActivitySession *> stored;
    stored.reserve(sessions.size());
    for (const ActivitySession &session : sessions) stored.push_back(&session);
    return day(date, stored, active, now, calendar);
}

std::vector<ActivitySession> day(Date date, const std::vector<const ActivitySession *> &sessions,
                                 const std::optional<ActivitySession> &active, Date now,
                                 const ZurevEdavePlatform::Calendar &calendar) {
    const auto interval = calendar.dayInterval(date);
    std::vector<ActivitySession> result;
    result.reserve(sessions.size() + 1);
    auto consider = [&](const ActivitySession &session, Date end) {
        if (!ActivityClassifier::isRecordable(session.appName, session.bundleID)) return;
        if (!(session.start < interval.end && end > interval.start)) return;
        const Date start = std::max(session.start, interval.start);
        end = std::min(end, interval.end);
        if (!(end > start)) return;
        ActivitySession &kept = result.emplace_back(session);
        kept.start = start;
        kept.end = end;
    };
    for (const ActivitySession *session : sessions) consider(*session, session->end);
    if (active) consider(*active, std::max(active->end, now));
    stableSortByStart(result);
    return result;
}

}  // namespace ActivitySessionSnapshot

namespace ActivityTimelineEngine {

std::vector<ActivitySession> normalizedSessions(const std::vector<ActivitySession> &sessions,
                                                const ZurevEdavePlatform::DateInterval &interval) {
    // Order positions, not the records: a session is large to move.
    std::vector<const ActivitySession *> kept;
    kept.reserve(sessions.size());
    for (const ActivitySession &session : sessions) {
        if (!(session.end > session.start) || !(session.start < interval.end && session.end > interval.start)) continue;
        if (ActivityClassifier::isRecordable(session.appName, session.bundleID)) kept.push_back(&session);
    }
    // Byte order of a UUID is the order of its upper-case text.
    std::stable_sort(kept.begin(), kept.end(), [](const ActivitySession *a, const ActivitySession *b) {
        if (a->start != b->start) return a->start < b->start;
        return a->id < b->id;
    });
    // One cursor for every device: a session that began while an earlier one
    // ran starts where that one ended; one wholly inside it is dropped.
    std::vector<ActivitySession> result;
    result.reserve(kept.size());
    Date cursor = interval.start;
    for (const ActivitySession *session : kept) {
        const Date start = std::max(session->start, cursor);
        const Date end = std::min(session->end, interval.end);
        if (!(end > start)) continue;
        result.push_back(*session);
        result.back().start = start;
        result.back().end = end;
        cursor = end;
    }
    return result;
}

}  // namespace ActivityTimelineEngine

namespace ActivityFusionEngine {

std::int64_t fragmentationScore(const std::vector<ActivitySession> &sessions) {
    if (sessions.empty()) return 0;
    double total = 0;
    for (const ActivitySession &session : sessions) total += clampedDuration(session);
    if (!(total > 0)) return 0;
    const double hours = std::max(total / 3600, 0.5);
    const double score = std::trunc((static_cast<double>(sessions.size()) / hours - 4) * 9);
    return static_cast<std::int64_t>(std::clamp(score, 0.0, 100.0));
}

FusedDayStats dayStats(const std::string &dateKey, const std::optional<ZazarEntry> &entry,
                       const std::vector<ActivitySession> &liveSessions, const ZurevEdavePlatform::Calendar &calendar) {
    FusedDayStats stats;
    stats.dateKey = dateKey;
    std::vector<ActivitySession> &live = stats.liveSessions;
    if (const auto day = ZazarEntry::dateFormatter().date(dateKey)) {
        live = ActivityTimelineEngine::normalizedSessions(liveSessions, calendar.dayInterval(*day));
    } else {
        live.reserve(liveSessions.size());
        for (const ActivitySession &session : liveSessions)
            if (ActivityClassifier::isRecordable(session.appName, session.bundleID)) live.push_back(session);
        stableSortByStart(live);
    }
    const auto minutes = entry ? entry->screenMinutes() : std::nullopt;
    stats.pipelineTotal = minutes ? static_cast<double>(*minutes) * 60 : 0;
    for (const ActivitySession &session : live) stats.liveTotal += clampedDuration(session);
    stats.appUsage = fusedAppUsage(entry, live, stats.pipelineTotal);
    stats.categoryUsage = categoryUsage(stats.appUsage);
    stats.timeline = hourlyTimeline(live, calendar);
    for (const ActivitySession &session : live) {
        if (!isFocusCategory(session.category)) continue;
        stats.focusSessions.push_back(session);
        stats.focusTotal += clampedDuration(session);
    }
    stats.conflicts = dataConflicts(entry, stats.pipelineTotal, stats.liveTotal);
    ConfidenceScore confidence = ActivityConfidenceEngine::day(entry, live);
    stats.confidence = confidence.score;
    stats.confidenceFactors = std::move(confidence.factors);
    stats.fragmentation = fragmentationScore(live);
    stats.pipelineAvailable = entry && entry->hasProjectSignals();
    stats.browseUsage = browseUsage(entry);
    stats.longestSession = longestOf(live);
    if (entry) stats.health = entry->health;
    stats.headline = dayHeadline(stats.pipelineTotal, stats.appUsage, live);
    stats.narrative = dayNarrative(entry, stats.pipelineTotal, stats.appUsage, live, stats.browseUsage);
    return stats;
}

FusedRangeStats rangeStats(const std::vector<FusedDayStats> &days, int dayCount) {
    return rangeStats(std::vector<FusedDayStats>(days), dayCount);
}

FusedRangeStats rangeStats(std::vector<FusedDayStats> &&days, int dayCount) {
    FusedRangeStats range;
    range.days = dayCount;
    OrderedMap<UsageItem> apps;
    OrderedMap<UsageItem> categories;
    OrderedMap<BrowseUsageItem> sites;
    std::vector<double> hourTotals(24, 0);
    std::vector<OrderedMap<double>> hourCategories(24);
    double fragmentationSum = 0;
    int fragmentationDays = 0;
    for (const FusedDayStats &day : days) {
        range.dateKeys.push_back(day.dateKey);
        range.pipelineTotal += day.pipelineTotal;
        range.liveTotal += day.liveTotal;
        range.focusTotal += day.focusTotal;
        for (const UsageItem &row : day.appUsage) {
            UsageItem &merged = apps[ActivityClassifier::identity(row.name, std::nullopt)];
            if (merged.count == 0) {
                merged.name = row.name;
                merged.category = row.category;
                merged.source = row.source;
            } else if (merged.source != ActivitySourceKind::fused) {
                merged.source = row.source;
            }
            merged.duration += row.duration;
            merged.count += 1;
        }
        for (const UsageItem &row : day.categoryUsage) {
            UsageItem &merged = categories[row.name];
            if (merged.count == 0) {
                merged.name = row.name;
                merged.category = row.name;
                merged.source = row.source;
            } else if (row.source == ActivitySourceKind::fused) {
                merged.source = ActivitySourceKind::fused;
            }
            merged.duration += row.duration;
            merged.count += 1;
        }
        for (const BrowseUsageItem &row : day.browseUsage) {
            BrowseUsageItem &merged = sites[row.site];
            merged.site = row.site;
            merged.visits += row.visits;
            merged.days += 1;
        }
        for (const ActivityHour &hour : day.timeline) {
            if (hour.hour < 0 || hour.hour > 23) continue;
            hourTotals[hour.hour] += hour.duration;
            if (!hour.primaryCategory.empty()) hourCategories[hour.hour][hour.primaryCategory] += hour.duration;
        }
        range.liveSessions.insert(range.liveSessions.end(), day.liveSessions.begin(), day.liveSessions.end());
        range.focusSessions.insert(range.focusSessions.end(), day.focusSessions.begin(), day.focusSessions.end());
        for (const std::string &note : day.conflicts) range.conflicts.push_back(day.dateKey + "：" + note);
        if (day.liveTotal > 0) {
            fragmentationSum += static_cast<double>(day.fragmentation);
            ++fragmentationDays;
        }
        if (day.health) {
            range.healthSteps += day.health->steps.value_or(0);
            range.healthDistance += day.health->distanceKM.value_or(0);
            range.healthEnergy += day.health->activeEnergyKcal.value_or(0);
        }
    }
    for (const std::string &key : apps.order) range.appUsage.push_back(apps.values.at(key));
    sortByDurationDescending(range.appUsage);
    for (const std::string &key : categories.order) range.categoryUsage.push_back(categories.values.at(key));
    sortByDurationDescending(range.categoryUsage);
    for (const std::string &key : sites.order) range.browseUsage.push_back(sites.values.at(key));
    std::stable_sort(range.browseUsage.begin(), range.browseUsage.end(),
                     [](const auto &a, const auto &b) { return a.visits > b.visits; });
    for (int hour = 0; hour < 24; ++hour)
        range.timeline.push_back({hour, hourTotals[hour], primaryCategory(hourCategories[hour])});
    ConfidenceScore confidence = ActivityConfidenceEngine::range(days);
    range.confidence = confidence.score;
    range.confidenceFactors = std::move(confidence.factors);
    // Days come in order and each day's sessions by start: usually nothing to sort.
    if (!std::is_sorted(range.liveSessions.begin(), range.liveSessions.end(),
                        [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; }))
        stableSortByStart(range.liveSessions);
    range.fragmentation = fragmentationDays > 0 ? std::llround(fragmentationSum / fragmentationDays) : 0;

    if (!range.appUsage.empty()) {
        range.headline = "最近 " + std::to_string(dayCount) + " 天主要停在 " + range.appUsage.front().name + "，共 " +
                         ActivityFormatter::time(range.appUsage.front().duration);
    } else if (range.pipelineTotal > 0) {
        range.headline = "累计屏幕时间 " + ActivityFormatter::time(range.pipelineTotal);
    } else {
        range.headline = "当前范围缺少活动信号";
    }
    std::string text;
    if (!range.appUsage.empty())
        text += "项目管道与实时足迹共同显示，" + range.appUsage.front().name + " 是这段时间的主线，共 " +
                ActivityFormatter::time(range.appUsage.front().duration) + "。";
    if (range.focusTotal > 0) text += "实时记录到 " + ActivityFormatter::time(range.focusTotal) + " 的专注类活动。";
    if (!range.browseUsage.empty())
        text += "浏览足迹中 " + range.browseUsage.front().site + " 最频繁，共 " +
                std::to_string(range.browseUsage.front().visits) + " 次。";
    if (range.healthSteps >= 1)
        text += "累计 " + std::to_string(range.healthSteps) + " 步，平均每天 " +
                std::to_string(range.healthSteps / std::max(dayCount, 1)) + " 步。";
    const auto conflictDays =
        std::count_if(days.begin(), days.end(), [](const FusedDayStats &d) { return !d.conflicts.empty(); });
    if (conflictDays > 0) text += "有 " + std::to_string(conflictDays) + " 天的双源数据差异较大，已标记为低置信度。";
    range.narrative = text.empty() ? "这段时间还没有足够的活动数据。" : text;
    range.dayStats = std::move(days);
    return range;
}

}  // namespace ActivityFusionEngine

}  // namespace ZurevEdaveMac
