#pragma once

// Earlier conclusions that touch a free question, found without a model: the
// newest daily reports, range reviews and timeline digests of the last 30
// days whose text shares a pair of neighbouring characters with the question.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/Analysis/ContextAssembler.h"
#include "app/Storage/V2Store.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::AIConclusionSearch {

inline constexpr double lookBackSeconds = 2592000;

// Daily reports first, then range reviews, then timeline digests, each newest
// first; one entry per task and range key; at most `limit`.
std::vector<AnalysisConclusionSummary> notes(std::string_view matching, V2Store &v2Store, ZurevEdavePlatform::Date now,
                                             std::size_t limit);

// Every pair of neighbouring characters, as written (no folding).
std::set<std::string> bigrams(std::string_view text);

}  // namespace ZurevEdaveMac::AIConclusionSearch
