#pragma once

// One stored answer of the AI model and the fifteen task kinds. The kind
// texts are stored data: the fact store writes and matches them.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

enum class TavikTaskKind {
    summarize,
    memoryCandidate,
    weeklyReview,
    query,
    monthlyLetter,
    namingProposal,
    dailyOverview,
    footprintQuestion,
    insightReading,
    memorySearch,
    tavikReading,
    noteThemes,
    timelineDigest,
    habitReview,
    analysis,
};

inline constexpr std::array<TavikTaskKind, 15> allTavikTaskKinds = {
    TavikTaskKind::summarize,      TavikTaskKind::memoryCandidate,   TavikTaskKind::weeklyReview,
    TavikTaskKind::query,          TavikTaskKind::monthlyLetter,     TavikTaskKind::namingProposal,
    TavikTaskKind::dailyOverview,  TavikTaskKind::footprintQuestion, TavikTaskKind::insightReading,
    TavikTaskKind::memorySearch,   TavikTaskKind::tavikReading,      TavikTaskKind::noteThemes,
    TavikTaskKind::timelineDigest, TavikTaskKind::habitReview,       TavikTaskKind::analysis,
};

std::string_view toString(TavikTaskKind kind);
// Exact comparison with the case texts (same case, nothing trimmed).
std::optional<TavikTaskKind> parseTavikTaskKind(std::string_view text);

struct AnalysisRun {
    ZurevEdavePlatform::Uuid id;
    TavikTaskKind task = TavikTaskKind::analysis;
    // The stored context snapshot the request was built from, when there was one.
    std::optional<ZurevEdavePlatform::Uuid> inputContextReference;
    std::string outputText;
    std::vector<ZurevEdavePlatform::Uuid> evidenceIDs;
    // Empty when there is no model name.
    std::string model;
    ZurevEdavePlatform::Date createdAt;

    // Strict: missing, null or mistyped required members, an unknown task or a
    // malformed identifier throw JsonError; a null context reference is absent.
    static AnalysisRun fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const AnalysisRun &a, const AnalysisRun &b);
};

ZurevEdavePlatform::Json toJson(const AnalysisRun &run);
std::size_t hashValue(const AnalysisRun &run);

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::AnalysisRun> {
    std::size_t operator()(const ZurevEdaveMac::AnalysisRun &value) const { return ZurevEdaveMac::hashValue(value); }
};
