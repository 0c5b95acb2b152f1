#pragma once

// The memory page's scope and the three filters it applies to the library's
// lists: durable memories, reflections (saved monthly letters) and archive
// days, narrowed by scope and by one query (case- and diacritic-insensitive).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/Memory.h"
#include "app/Library/MemoryArchive.h"
#include "app/Models/MonthlyLetter.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

enum class MemoryScope { all, durable, reflections, archive, favorites };

std::string_view toString(MemoryScope scope);
std::optional<MemoryScope> parseMemoryScope(std::string_view text);
// The scope picker's label ("全部", "长期记忆", …).
std::string_view label(MemoryScope scope);
inline constexpr MemoryScope allMemoryScopes[] = {MemoryScope::all, MemoryScope::durable, MemoryScope::reflections,
                                                  MemoryScope::archive, MemoryScope::favorites};

// The Chinese label of a memory's kind ("长期事实", "习惯", …).
std::string_view label(MemoryKind kind);

namespace MemoryPresentation {

enum class Section { durable, reflections, archive };

// What the query is looked for in: a memory's title, body and kind label; a
// letter's title, body, evidence and month.
std::string searchableText(const Memory &memory);
std::string searchableText(const MonthlyLetter &letter);
std::string searchableText(const MemoryArchiveDay &day);

// Each list's searchable texts prepared for many queries, in the list's
// order (as the filters below take them).
using Searchable = std::vector<ZurevEdavePlatform::Text::SearchableText>;

// What a filter keeps: the items of the list it was given, by address, so
// that a long list is filtered without copying what it keeps.
template <typename Item>
using Kept = std::vector<const Item *>;

// The memories whose title, body or kind label hold the query; all of them
// for a blank query. The scope plays no part. `searchable`, when given, holds
// the memories' prepared texts.
Kept<Memory> keptDurableMemories(const std::vector<Memory> &memories, std::string_view query,
                                 const Searchable *searchable = nullptr);
// The letters in scope (favourites only for `favorites`) whose title, body,
// evidence or month hold the query.
Kept<MonthlyLetter> keptReflections(const std::vector<MonthlyLetter> &letters, MemoryScope scope,
                                    std::string_view query, const Searchable *searchable = nullptr);
// The days in scope (favourite days only for `favorites`) that match the
// query, newest first.
Kept<MemoryArchiveDay> keptArchiveDays(const std::vector<MemoryArchiveDay> &days, MemoryScope scope,
                                       const std::set<std::string> &favoriteDates, std::string_view query,
                                       const Searchable *searchable = nullptr);

// The same filters' answers as copies.
std::vector<Memory> durableMemories(const std::vector<Memory> &memories, std::string_view query,
                                    const Searchable *searchable = nullptr);
std::vector<MonthlyLetter> reflections(const std::vector<MonthlyLetter> &letters, MemoryScope scope,
                                       std::string_view query, const Searchable *searchable = nullptr);
std::vector<MemoryArchiveDay> archiveDays(const std::vector<MemoryArchiveDay> &days, MemoryScope scope,
                                          const std::set<std::string> &favoriteDates, std::string_view query,
                                          const Searchable *searchable = nullptr);

}  // namespace MemoryPresentation

}  // namespace ZurevEdaveMac
