#pragma once

// Lays the user's journal overrides over the snapshot's diary days. The
// snapshot is never edited in place: what the user wrote or scored for a day
// lives in an EntryOverride keyed by the entry's page id, or by "local-" /
// "ingested-" + day key for a day the snapshot lacks. Pure functions.

#include <map>
#include <string>
#include <vector>

#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"

namespace ZurevEdaveMac::JournalWriting {

// The entry as the user sees it after the override. A journal override
// (preservesMetrics true) keeps the day's measured metrics and only sets the
// written mood; a score edit replaces metrics, score, stage, category and tags.
ZazarEntry applying(const EntryOverride &entryOverride, const ZazarEntry &entry);

// Every entry with its override (by page id, else "local-" + date, else
// "ingested-" + date), plus a new entry for each "ingested-"/"local-" key of
// a valid day not yet present (keys in ascending order); stably sorted by date.
std::vector<ZazarEntry> merging(const std::vector<ZazarEntry> &entries,
                                const std::map<std::string, EntryOverride> &overrides);

}  // namespace ZurevEdaveMac::JournalWriting
