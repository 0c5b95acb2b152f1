#include "app/Library/MemoryPresentation.h"

#include <algorithm>

#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace Text = ZurevEdavePlatform::Text;

std::string_view toString(MemoryScope scope) {
    switch (scope) {
        case MemoryScope::all:
            return "all";
        case MemoryScope::durable:
            return "durable";
        case MemoryScope::reflections:
            return "reflections";
        case MemoryScope::archive:
            return "archive";
        case MemoryScope::favorites:
            return "favorites";
    }
    return "all";
}

std::optional<MemoryScope> parseMemoryScope(std::string_view text) {
    for (MemoryScope scope : allMemoryScopes)
        if (toString(scope) == text) return scope;
    return std::nullopt;
}

std::string_view label(MemoryScope scope) {
    switch (scope) {
        case MemoryScope::all:
            return "全部";
        case MemoryScope::durable:
            return "长期记忆";
        case MemoryScope::reflections:
            return "回顾与沃岚信";
        case MemoryScope::archive:
            return "日期档案";
        case MemoryScope::favorites:
            return "收藏";
    }
    return "全部";
}

std::string_view label(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::longTermFact:
            return "长期事实";
        case MemoryKind::habit:
            return "习惯";
        case MemoryKind::projectTrajectory:
            return "项目轨迹";
        case MemoryKind::interpersonal:
            return "关系";
        case MemoryKind::journey:
            return "旅程";
        case MemoryKind::other:
            return "其他";
    }
    return "其他";
}

namespace MemoryPresentation {

namespace {

bool holds(std::initializer_list<std::string_view> parts, const std::string &query) {
    std::string joined;
    for (std::string_view part : parts) {
        if (!joined.empty()) joined += ' ';
        joined += part;
    }
    return Text::containsInsensitive(joined, query);
}

}  // namespace

std::vector<Memory> durableMemories(const std::vector<Memory> &memories, std::string_view query) {
    const std::string needle = Text::trimmed(query);
    if (needle.empty()) return memories;
    std::vector<Memory> kept;
    for (const Memory &memory : memories)
        if (holds({memory.title, memory.body, label(memory.kind)}, needle)) kept.push_back(memory);
    return kept;
}

std::vector<MonthlyLetter> reflections(const std::vector<MonthlyLetter> &letters, MemoryScope scope,
                                       std::string_view query) {
    const std::string needle = Text::trimmed(query);
    std::vector<MonthlyLetter> kept;
    for (const MonthlyLetter &letter : letters) {
        if (scope == MemoryScope::favorites && !letter.isFavorite) continue;
        if (!needle.empty() && !holds({letter.title, letter.body, letter.evidence, letter.month}, needle)) continue;
        kept.push_back(letter);
    }
    return kept;
}

std::vector<MemoryArchiveDay> archiveDays(const std::vector<MemoryArchiveDay> &days, MemoryScope scope,
                                          const std::set<std::string> &favoriteDates, std::string_view query) {
    const std::string needle = Text::trimmed(query);
    std::vector<MemoryArchiveDay> kept;
    for (const MemoryArchiveDay &day : days) {
        if (scope == MemoryScope::favorites && !favoriteDates.contains(day.entry.date)) continue;
        if (!needle.empty() && !day.matches(needle)) continue;
        kept.push_back(day);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MemoryArchiveDay &a, const MemoryArchiveDay &b) { return a.entry.date > b.entry.date; });
    return kept;
}

}  // namespace MemoryPresentation

}  // namespace ZurevEdaveMac
