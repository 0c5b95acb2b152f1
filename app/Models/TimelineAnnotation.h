#pragma once

// The user's own word on one stretch of the day timeline. Annotations live in
// a map keyed by the annotation key (the session's start in whole seconds since
// 1970, "|", bundle identifier, "|", application name), so a rebuilt timeline
// finds each one again on every device.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/Models/DateCoding.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct ActivitySession;

struct TimelineAnnotation {
    // Stored untrimmed; readers judge an annotation by isEmpty() and trimmed texts.
    std::string title;
    std::string note;
    std::string placeName;
    std::string activityLabel;
    bool isFavorite = false;
    bool isReviewed = false;
    std::optional<ZurevEdavePlatform::Date> reviewedAt = std::nullopt;
    ZurevEdavePlatform::Date updatedAt = ZurevEdavePlatform::Date::now();

    // The four texts trimmed of white space and newlines at both ends.
    TimelineAnnotation normalized() const;
    // Blank texts and neither mark set; the times are not consulted.
    bool isEmpty() const;

    // The annotation key of a session; nothing when its start is not finite or
    // its whole seconds do not fit 64 bits.
    static std::optional<std::string> key(const ActivitySession &session);
    // The map with `key` removed when the annotation is empty, else set to its
    // normalized copy. The input map is not changed.
    static std::map<std::string, TimelineAnnotation> updating(const std::map<std::string, TimelineAnnotation> &map,
                                                              const std::string &key,
                                                              const TimelineAnnotation &annotation);

    // Every key optional: missing or null takes a new annotation's value, a
    // missing "updatedAt" the reading time. A present key of the wrong type
    // (or a date not in the document's coding) throws JsonError.
    static TimelineAnnotation fromJson(const ZurevEdavePlatform::Json &json,
                                       JsonDateCoding dates = JsonDateCoding::secondsSince2001,
                                       ZurevEdavePlatform::Date readingTime = ZurevEdavePlatform::Date::now());

    friend bool operator==(const TimelineAnnotation &a, const TimelineAnnotation &b);
};

// Every key but "reviewedAt", which is left out when there is no review time.
ZurevEdavePlatform::Json toJson(const TimelineAnnotation &annotation,
                                JsonDateCoding dates = JsonDateCoding::secondsSince2001);

std::size_t hashValue(const TimelineAnnotation &annotation);

// Every saved annotation by key. The diary shares its map read-only with the
// day builds and replaces it on a change, so a build takes it without a copy.
using TimelineAnnotations = std::map<std::string, TimelineAnnotation>;
using SharedTimelineAnnotations = std::shared_ptr<const TimelineAnnotations>;

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::TimelineAnnotation> {
    std::size_t operator()(const ZurevEdaveMac::TimelineAnnotation &value) const {
        return ZurevEdaveMac::hashValue(value);
    }
};
