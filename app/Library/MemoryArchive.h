#pragma once

// The day-by-day archive of everything written: one day per calendar day with
// a diary entry or a quick note, newest first, each with its quick notes in
// display order, a one-paragraph preview and a text match for search.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"

namespace ZurevEdaveMac {

struct MemoryArchiveDay {
    ZazarEntry entry;                    // a "local-" placeholder for a day with notes only
    std::vector<QuickCapture> captures;  // pinned first, then oldest first

    static constexpr std::string_view emptyPreview = "这一天，留下一些生活线索。";

    const std::string &id() const { return entry.date; }
    // The entry's overview when not empty, else its daily text, else "".
    const std::string &writtenText() const;
    bool hasWriting() const;
    std::string preview() const;
    // Case- and diacritic-insensitive; an empty query matches every day.
    bool matches(std::string_view query) const;
    // What `matches` looks in: the day key, the writing, the category, tags,
    // thoughts, memos and the notes' texts.
    std::string searchableText() const;
    // Plain text of a Markdown text: images gone, links as their text,
    // emphasis marks removed, a leading heading or quote mark removed,
    // runs of white space as one space, trimmed.
    static std::string flattenMarkdown(std::string_view markdown);

    friend bool operator==(const MemoryArchiveDay &, const MemoryArchiveDay &) = default;
};

namespace MemoryArchive {
// The archive of the diary days and the quick notes by day key, newest first.
std::vector<MemoryArchiveDay> days(const std::vector<ZazarEntry> &entries,
                                   const std::map<std::string, std::vector<QuickCapture>> &captures);
}  // namespace MemoryArchive

}  // namespace ZurevEdaveMac
