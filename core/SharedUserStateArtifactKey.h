#pragma once

// Logical keys of canonical artifacts that every device names alike.

#include <string>
#include <string_view>

namespace ZurevEdaveCore::TavikCanonicalArtifactKey {

// "daily-review:" followed by the day key, unchecked.
std::string dailyReview(std::string_view dayKey);

}  // namespace ZurevEdaveCore::TavikCanonicalArtifactKey
