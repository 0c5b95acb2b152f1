#include "app/Diary/SnapshotMerge.h"

#include <algorithm>
#include <unordered_map>

namespace ZurevEdaveMac::SnapshotMerge {

ZazarEntry ingestedPlaceholder(const std::string &dayKey) {
    ZazarEntry entry;
    entry.pageID = "ingested-" + dayKey;
    entry.date = dayKey;
    return entry;
}

std::vector<ZazarEntry> withIngestedDays(const std::vector<ZazarEntry> &snapshotEntries,
                                         const std::map<std::string, IOSHealthSummary> &ingestedHealth,
                                         const std::map<std::string, std::int64_t> &ingestedScores,
                                         const std::set<std::string> &quickCaptureDays) {
    std::vector<ZazarEntry> entries = snapshotEntries;
    std::set<std::string> snapshotDays;
    for (const ZazarEntry &entry : entries) snapshotDays.insert(entry.date);

    // std::set keeps the pending days in ascending text order.
    std::set<std::string> pending = quickCaptureDays;
    for (const auto &[day, summary] : ingestedHealth) pending.insert(day);
    for (const auto &[day, score] : ingestedScores) pending.insert(day);
    for (const std::string &day : pending)
        if (!snapshotDays.contains(day)) entries.push_back(ingestedPlaceholder(day));

    for (ZazarEntry &entry : entries) {
        if (const auto health = ingestedHealth.find(entry.date); health != ingestedHealth.end())
            entry.health = health->second;
        if (const auto score = ingestedScores.find(entry.date); score != ingestedScores.end()) {
            const double value = static_cast<double>(score->second);
            entry.score = value;
            if (!entry.metrics) entry.metrics = DayMetrics{};
            entry.metrics->mood = value;
        }
    }
    return entries;
}

std::vector<ZazarEntry> sortedByDay(std::vector<ZazarEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZazarEntry &a, const ZazarEntry &b) { return a.date < b.date; });
    return entries;
}

std::map<std::string, ZazarEntry> indexByDay(const std::vector<ZazarEntry> &sortedEntries) {
    std::map<std::string, ZazarEntry> index;
    for (const ZazarEntry &entry : sortedEntries) index.insert_or_assign(entry.date, entry);
    return index;
}

std::size_t localChangeCount(const std::vector<ZazarEntry> &entries,
                             const std::map<std::string, EntryOverride> &overrides,
                             const std::map<std::string, DailyGoal> &dailyGoals) {
    std::set<std::string> days;
    for (const auto &[day, goal] : dailyGoals) days.insert(day);

    std::unordered_map<std::string, const std::string *> dateByPage;
    for (const ZazarEntry &entry : entries) dateByPage.try_emplace(entry.pageID, &entry.date);

    static const std::string localPrefix = "local-";
    for (const auto &[key, entryOverride] : overrides) {
        if (const auto page = dateByPage.find(key); page != dateByPage.end())
            days.insert(*page->second);
        else if (key.starts_with(localPrefix))
            days.insert(key.substr(localPrefix.size()));
        else
            days.insert(key);
    }
    return days.size();
}

std::vector<QuickCapture> sortedForDisplay(std::vector<QuickCapture> captures) {
    std::stable_sort(captures.begin(), captures.end(), [](const QuickCapture &a, const QuickCapture &b) {
        const bool aPinned = a.isPinned.value_or(false);
        const bool bPinned = b.isPinned.value_or(false);
        if (aPinned != bPinned) return aPinned;
        return a.createdAt < b.createdAt;
    });
    return captures;
}

}  // namespace ZurevEdaveMac::SnapshotMerge
