#pragma once

// The diary the pages show is a decoded snapshot with what this Mac knows
// beyond it laid over: health figures and mood scores imported per day, days
// that only have quick notes, and the user's journal overrides. These are the
// pure steps of that merge and the orders and counts read from its result.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"

namespace ZurevEdaveMac::SnapshotMerge {

// A day the snapshot lacks: page id "ingested-" + day key, nothing else set.
ZazarEntry ingestedPlaceholder(const std::string &dayKey);

// The snapshot's entries, then a placeholder for each day (ascending) that has
// imported health, an imported score or quick notes but no snapshot entry;
// then, on every day, imported health replaces the whole health summary and
// an imported score becomes the score and the mood of the metrics. Overrides
// are not applied here.
std::vector<ZazarEntry> withIngestedDays(const std::vector<ZazarEntry> &snapshotEntries,
                                         const std::map<std::string, IOSHealthSummary> &ingestedHealth,
                                         const std::map<std::string, std::int64_t> &ingestedScores,
                                         const std::set<std::string> &quickCaptureDays);

// Stable by day key: entries of one day keep their relative order.
std::vector<ZazarEntry> sortedByDay(std::vector<ZazarEntry> entries);

// Day key to entry, in the given order, so a later entry of a day wins.
std::map<std::string, ZazarEntry> indexByDay(const std::vector<ZazarEntry> &sortedEntries);

// Distinct days changed on this Mac: the goal days, plus for every override
// key the date of the entry with that page id, else the key without a leading
// "local-", else the key itself. When a page id repeats, its first entry in
// the given order stands for it.
std::size_t localChangeCount(const std::vector<ZazarEntry> &entries,
                             const std::map<std::string, EntryOverride> &overrides,
                             const std::map<std::string, DailyGoal> &dailyGoals);

// Pinned before unpinned (absent counts as not pinned), then oldest first;
// stable.
std::vector<QuickCapture> sortedForDisplay(std::vector<QuickCapture> captures);

}  // namespace ZurevEdaveMac::SnapshotMerge
