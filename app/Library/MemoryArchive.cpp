#include "app/Library/MemoryArchive.h"

#include <algorithm>

#include "app/Diary/SnapshotMerge.h"
#include "platform/Regex.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Regex;

namespace {

const std::string emptyText;

void removeAll(std::string &text, std::string_view literal) {
    for (std::size_t at = text.find(literal); at != std::string::npos; at = text.find(literal, at))
        text.erase(at, literal.size());
}

}  // namespace

const std::string &MemoryArchiveDay::writtenText() const {
    if (entry.overview && !entry.overview->empty()) return *entry.overview;
    if (entry.daily) return *entry.daily;
    return emptyText;
}

bool MemoryArchiveDay::hasWriting() const {
    return !ZurevEdavePlatform::Text::trimmed(writtenText()).empty();
}

std::string MemoryArchiveDay::preview() const {
    if (hasWriting()) return flattenMarkdown(writtenText());
    if (!captures.empty()) return flattenMarkdown(captures.front().text);
    return flattenMarkdown(emptyPreview);
}

bool MemoryArchiveDay::matches(std::string_view query) const {
    const std::string needle = ZurevEdavePlatform::Text::trimmed(query);
    if (needle.empty()) return true;
    return ZurevEdavePlatform::Text::containsInsensitive(searchableText(), needle);
}

std::string MemoryArchiveDay::searchableText() const {
    std::string searched = entry.date + " " + writtenText() + " " + entry.category.value_or("");
    for (const auto *list : {&entry.tags, &entry.thoughts, &entry.memos})
        if (*list)
            for (const std::string &item : **list) searched += " " + item;
    for (const QuickCapture &capture : captures) searched += " " + capture.text;
    return searched;
}

std::string MemoryArchiveDay::flattenMarkdown(std::string_view markdown) {
    // Built once; a Regex may be shared between threads.
    static const Regex image(R"(!\[([^\]]*)\]\([^)]*\))");
    static const Regex link(R"(\[([^\]]*)\]\([^)]*\))");
    static const Regex leadingMark(R"(^#{1,6}\s*|^>\s*)");
    static const Regex whitespaceRun(R"(\s{2,})");
    std::string text = image.replaceAll(markdown, "");
    text = link.replaceAll(text, "$1");
    for (std::string_view mark : {"**", "__", "`", "~~"}) removeAll(text, mark);
    text = leadingMark.replaceAll(text, "");
    text = whitespaceRun.replaceAll(text, " ");
    return ZurevEdavePlatform::Text::trimmed(text);
}

std::vector<MemoryArchiveDay> MemoryArchive::days(const std::vector<ZazarEntry> &entries,
                                                  const std::map<std::string, std::vector<QuickCapture>> &captures) {
    std::map<std::string, ZazarEntry> byDay;
    for (const ZazarEntry &entry : entries) byDay[entry.date] = entry;
    for (const auto &[day, notes] : captures) {
        if (notes.empty() || byDay.contains(day) || !ZazarEntry::dateFormatter().date(day)) continue;
        ZazarEntry placeholder;
        placeholder.pageID = "local-" + day;
        placeholder.date = day;
        byDay.emplace(day, std::move(placeholder));
    }
    std::vector<MemoryArchiveDay> archive;
    archive.reserve(byDay.size());
    // The map is ascending by day key: walk it backwards for newest first.
    for (auto it = byDay.rbegin(); it != byDay.rend(); ++it) {
        std::vector<QuickCapture> notes;
        if (auto found = captures.find(it->first); found != captures.end())
            notes = SnapshotMerge::sortedForDisplay(found->second);
        archive.push_back({std::move(it->second), std::move(notes)});
    }
    return archive;
}

}  // namespace ZurevEdaveMac
