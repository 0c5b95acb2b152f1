#pragma once

// A titled stretch of time made of one or more activities, with a category
// and a confidence score with the named factors behind it. A plain value; the
// fact store keeps only the factor list in this JSON form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

// Shares four texts with ActivityCategory but is a separate type.
enum class EpisodeCategory { work, study, communication, admin, leisure, personal, other };

inline constexpr std::array<EpisodeCategory, 7> allEpisodeCategories = {
    EpisodeCategory::work,    EpisodeCategory::study,    EpisodeCategory::communication, EpisodeCategory::admin,
    EpisodeCategory::leisure, EpisodeCategory::personal, EpisodeCategory::other,
};

std::string_view toString(EpisodeCategory category);
std::optional<EpisodeCategory> parseEpisodeCategory(std::string_view text);

// One named contribution to an episode's confidence. Values compare
// numerically: 0.0 equals -0.0, NaN equals nothing.
struct ConfidenceFactor {
    std::string name;
    double value = 0;

    static ConfidenceFactor fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const ConfidenceFactor &a, const ConfidenceFactor &b);
};

// Throws JsonError for a value that is not finite.
ZurevEdavePlatform::Json toJson(const ConfidenceFactor &factor);

// The factor list as the fact store keeps it; one bad element fails the list.
std::vector<ConfidenceFactor> confidenceFactorsFromJson(const ZurevEdavePlatform::Json &json);
ZurevEdavePlatform::Json toJson(const std::vector<ConfidenceFactor> &factors);

struct Episode {
    ZurevEdavePlatform::Uuid id;
    ZurevEdavePlatform::Date startTime;
    ZurevEdavePlatform::Date endTime;
    std::string title;
    std::string summary;
    EpisodeCategory category = EpisodeCategory::other;
    std::int64_t confidence = 0;
    std::vector<ConfidenceFactor> confidenceFactors;
    std::vector<ZurevEdavePlatform::Uuid> activityIDs;
    std::vector<ZurevEdavePlatform::Uuid> evidenceIDs;

    // Strict: every member is required, nothing is defaulted.
    static Episode fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const Episode &a, const Episode &b);
};

// Throws JsonError when a factor value is not finite.
ZurevEdavePlatform::Json toJson(const Episode &episode);

std::size_t hashValue(const ConfidenceFactor &factor);
std::size_t hashValue(const Episode &episode);

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::ConfidenceFactor> {
    std::size_t operator()(const ZurevEdaveMac::ConfidenceFactor &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveMac::Episode> {
    std::size_t operator()(const ZurevEdaveMac::Episode &value) const { return ZurevEdaveMac::hashValue(value); }
};
