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

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

// The query once per filtering; each item's text prepared when the list's
// prepared texts are at hand, else read as it is.
class Matcher {
public:
    Matcher(std::string_view query, const Searchable *searchable, std::size_t count)
        : needle_(Text::trimmed(query)),
          searchable_(searchable != nullptr && searchable->size() == count ? searchable : nullptr) {}
    bool blank() const { return needle_.empty(); }
    template <typename Item>
    bool holds(std::size_t index, const Item &item) const {
        if (searchable_ != nullptr) return (*searchable_)[index].contains(needle_);
        return Text::containsInsensitive(searchableText(item), needle_.text());
    }

private:
    Text::SearchNeedle needle_;
    const Searchable *searchable_;
};

}  // namespace

std::string searchableText(const Memory &memory) {
    return joined({memory.title, memory.body, label(memory.kind)});
}

std::string searchableText(const MonthlyLetter &letter) {
    return joined({letter.title, letter.body, letter.evidence, letter.month});
}

std::string searchableText(const MemoryArchiveDay &day) {
    return day.searchableText();
}

Kept<Memory> keptDurableMemories(const std::vector<Memory> &memories, std::string_view query,
                                 const Searchable *searchable) {
    const Matcher matcher(query, searchable, memories.size());
    Kept<Memory> kept;
    kept.reserve(matcher.blank() ? memories.size() : 0);
    for (std::size_t i = 0; i < memories.size(); ++i)
        if (matcher.blank() || matcher.holds(i, memories[i])) kept.push_back(&memories[i]);
    return kept;
}

Kept<MonthlyLetter> keptReflections(const std::vector<MonthlyLetter> &letters, MemoryScope scope,
                                    std::string_view query, const Searchable *searchable) {
    const Matcher matcher(query, searchable, letters.size());
    Kept<MonthlyLetter> kept;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const MonthlyLetter &letter = letters[i];
        if (scope == MemoryScope::favorites && !letter.isFavorite) continue;
        if (!matcher.blank() && !matcher.holds(i, letter)) continue;
        kept.push_back(&letter);
    }
    return kept;
}

Kept<MemoryArchiveDay> keptArchiveDays(const std::vector<MemoryArchiveDay> &days, MemoryScope scope,
                                       const std::set<std::string> &favoriteDates, std::string_view query,
                                       const Searchable *searchable) {
    const Matcher matcher(query, searchable, days.size());
    Kept<MemoryArchiveDay> kept;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const MemoryArchiveDay &day = days[i];
        if (scope == MemoryScope::favorites && !favoriteDates.contains(day.entry.date)) continue;
        if (!matcher.blank() && !matcher.holds(i, day)) continue;
        kept.push_back(&day);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const MemoryArchiveDay *a, const MemoryArchiveDay *b) {
        return a->entry.date > b->entry.date;
    });
    return kept;
}

namespace {

template <typename Item>
std::vector<Item> copied(const Kept<Item> &kept) {
    std::vector<Item> items;
    items.reserve(kept.size());
    for (const Item *item : kept) items.push_back(*item);
    return items;
}

}  // namespace

std::vector<Memory> durableMemories(const std::vector<Memory> &memories, std::string_view query,
                                    const Searchable *searchable) {
    return copied(keptDurableMemories(memories, query, searchable));
}

std::vector<MonthlyLetter> reflections(const std::vector<MonthlyLetter> &letters, MemoryScope scope,
                                       std::string_view query, const Searchable *searchable) {
    return copied(keptReflections(letters, scope, query, searchable));
}

std::vector<MemoryArchiveDay> archiveDays(const std::vector<MemoryArchiveDay> &days, MemoryScope scope,
                                          const std::set<std::string> &favoriteDates, std::string_view query,
                                          const Searchable *searchable) {
    return copied(keptArchiveDays(days, scope, favoriteDates, query, searchable));
}

}  // namespace MemoryPresentation

}  // namespace ZurevEdaveMac
