#include "core/SharedUserStateArtifactKey.h"

namespace ZurevEdaveCore::TavikCanonicalArtifactKey {

std::string dailyReview(std::string_view dayKey) {
    std::string key = "daily-review:";
    key += dayKey;
    return key;
}

}  // namespace ZurevEdaveCore::TavikCanonicalArtifactKey
