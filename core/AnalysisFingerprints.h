#pragma once

// Short identifying texts of an analysis input and of a model request that
// every device computes alike: the lower-case SHA-256 hex of the sorted-key
// compact JSON of a small identity record.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/StateAndArtifacts.h"

namespace ZurevEdaveCore::TavikAnalysisFingerprints {

// What a fingerprint is when its identity record cannot be written.
inline constexpr std::string_view invalidFingerprint = "invalid-analysis-fingerprint";

// Covers the input frontier and both prompts, exactly as given.
std::string artifactInput(const InputFrontier &frontier, std::string_view systemPrompt, std::string_view userPrompt);

// Covers endpoint, model, both prompts, temperature and token limit, exactly
// as given. A temperature that is not finite gives invalidFingerprint.
std::string request(std::string_view endpoint, std::string_view model, std::string_view systemPrompt,
                    std::string_view userPrompt, double temperature, std::int64_t maxTokens);

}  // namespace ZurevEdaveCore::TavikAnalysisFingerprints
