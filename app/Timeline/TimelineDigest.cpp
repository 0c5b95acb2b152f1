#include "app/Timeline/TimelineDigest.h"

#include <cmath>
#include <functional>

#include "app/Models/RecordJson.h"
#include "platform/Hashing.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

namespace {

Json textArray(const std::vector<std::string> &texts) {
    Json array = Json::array();
    for (const std::string &text : texts) array.push_back(text);
    return array;
}

std::vector<std::string> textsOrEmpty(const Json &object, std::string_view key) {
    return JsonRead::optionalWith(object, key, RecordJson::texts).value_or(std::vector<std::string>{});
}

void hashTexts(std::size_t &seed, const std::vector<std::string> &texts) {
    ZurevEdavePlatform::hashCombine(seed, texts.size());
    for (const std::string &text : texts) ZurevEdavePlatform::hashCombine(seed, std::hash<std::string>{}(text));
}

void hashDate(std::size_t &seed, const std::optional<Date> &date) {
    ZurevEdavePlatform::hashCombine(seed, date.has_value());
    if (date) ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(date->t2001));
}

bool hasFiniteDates(const TimelineDigest &digest) {
    for (const TimelineDigestSegment &segment : digest.segments) {
        if (segment.start && !std::isfinite(segment.start->t2001)) return false;
        if (segment.end && !std::isfinite(segment.end->t2001)) return false;
    }
    return true;
}

}  // namespace

std::string TimelineDigestSegment::identity() const {
    std::string joined;
    for (std::size_t index = 0; index < candidateIDs.size(); ++index) {
        if (index > 0) joined += "|";
        joined += candidateIDs[index];
    }
    return joined;
}

Json toJson(const TimelineDigestSegment &segment) {
    Json object = Json::object();
    object["candidateIDs"] = textArray(segment.candidateIDs);
    object["title"] = segment.title;
    object["summary"] = segment.summary;
    object["evidenceRefs"] = textArray(segment.evidenceRefs);
    ZurevEdavePlatform::putOptional(object, "start", segment.start);
    ZurevEdavePlatform::putOptional(object, "end", segment.end);
    return object;
}

Json toJson(const TimelineDigestClarification &clarification) {
    Json object = Json::object();
    object["candidateID"] = clarification.candidateID;
    ZurevEdavePlatform::putOptional(object, "annotationKey", clarification.annotationKey);
    object["observation"] = clarification.observation;
    object["opening"] = clarification.opening;
    object["evidenceRefs"] = textArray(clarification.evidenceRefs);
    return object;
}

Json toJson(const TimelineDigest &digest) {
    Json object = Json::object();
    object["schemaVersion"] = digest.schemaVersion;
    object["dayKey"] = digest.dayKey;
    object["sourceFingerprint"] = digest.sourceFingerprint;
    object["overview"] = digest.overview;
    object["overviewCandidateIDs"] = textArray(digest.overviewCandidateIDs);
    object["overviewCaptureIDs"] = textArray(digest.overviewCaptureIDs);
    object["overviewZazarDates"] = textArray(digest.overviewZazarDates);
    Json segments = Json::array();
    for (const TimelineDigestSegment &segment : digest.segments) segments.push_back(toJson(segment));
    object["segments"] = std::move(segments);
    if (digest.clarifications) {
        Json clarifications = Json::array();
        for (const TimelineDigestClarification &clarification : *digest.clarifications) {
            clarifications.push_back(toJson(clarification));
        }
        object["clarifications"] = std::move(clarifications);
    }
    return object;
}

TimelineDigestSegment timelineDigestSegmentFromJson(const Json &json) {
    JsonRead::object(json, "segment");
    TimelineDigestSegment segment;
    segment.candidateIDs = JsonRead::requiredWith(json, "candidateIDs", RecordJson::texts);
    segment.title = JsonRead::required<std::string>(json, "title");
    segment.summary = JsonRead::required<std::string>(json, "summary");
    segment.evidenceRefs = textsOrEmpty(json, "evidenceRefs");
    segment.start = JsonRead::optional<Date>(json, "start");
    segment.end = JsonRead::optional<Date>(json, "end");
    return segment;
}

TimelineDigestClarification timelineDigestClarificationFromJson(const Json &json) {
    JsonRead::object(json, "clarification");
    TimelineDigestClarification clarification;
    clarification.candidateID = JsonRead::required<std::string>(json, "candidateID");
    clarification.annotationKey = JsonRead::optional<std::string>(json, "annotationKey");
    clarification.observation = JsonRead::required<std::string>(json, "observation");
    clarification.opening = JsonRead::required<std::string>(json, "opening");
    clarification.evidenceRefs = JsonRead::requiredWith(json, "evidenceRefs", RecordJson::texts);
    return clarification;
}

TimelineDigest timelineDigestFromJson(const Json &json) {
    JsonRead::object(json, "digest");
    TimelineDigest digest;
    digest.schemaVersion = JsonRead::required<std::int64_t>(json, "schemaVersion");
    digest.dayKey = JsonRead::required<std::string>(json, "dayKey");
    digest.sourceFingerprint = JsonRead::required<std::string>(json, "sourceFingerprint");
    digest.overview = JsonRead::required<std::string>(json, "overview");
    digest.overviewCandidateIDs = JsonRead::requiredWith(json, "overviewCandidateIDs", RecordJson::texts);
    digest.overviewCaptureIDs = JsonRead::requiredWith(json, "overviewCaptureIDs", RecordJson::texts);
    digest.overviewZazarDates = JsonRead::requiredWith(json, "overviewZazarDates", RecordJson::texts);
    digest.segments = JsonRead::requiredWith(json, "segments", [](const Json &value) {
        return JsonRead::arrayOf<TimelineDigestSegment>(value, timelineDigestSegmentFromJson);
    });
    digest.clarifications = JsonRead::optionalWith(json, "clarifications", [](const Json &value) {
        return JsonRead::arrayOf<TimelineDigestClarification>(value, timelineDigestClarificationFromJson);
    });
    return digest;
}

std::optional<std::string> TimelineDigest::encodedJSON() const {
    if (!hasFiniteDates(*this)) return std::nullopt;
    try {
        return ZurevEdavePlatform::encodeJson(toJson(*this));
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

TimelineDigest TimelineDigest::decode(std::string_view json) {
    return timelineDigestFromJson(ZurevEdavePlatform::parseJson(json));
}

TimelineDigestAIResponse TimelineDigestAIResponse::decode(std::string_view json) {
    Json object = ZurevEdavePlatform::parseJson(json);
    JsonRead::object(object, "answer");
    TimelineDigestAIResponse response;
    response.overview = JsonRead::required<std::string>(object, "overview");
    response.overviewCandidateIDs = textsOrEmpty(object, "overviewCandidateIDs");
    response.overviewCaptureIDs = textsOrEmpty(object, "overviewCaptureIDs");
    response.overviewZazarDates = textsOrEmpty(object, "overviewZazarDates");
    response.segments = JsonRead::optionalWith(object, "segments", [](const Json &value) {
                            return JsonRead::arrayOf<Segment>(value, [](const Json &item) {
                                JsonRead::object(item, "segment");
                                return Segment{JsonRead::requiredWith(item, "candidateIDs", RecordJson::texts),
                                               JsonRead::required<std::string>(item, "title"),
                                               JsonRead::required<std::string>(item, "summary")};
                            });
                        }).value_or(std::vector<Segment>{});
    response.clarifications = JsonRead::optionalWith(object, "clarifications", [](const Json &value) {
                                  return JsonRead::arrayOf<Clarification>(value, [](const Json &item) {
                                      JsonRead::object(item, "clarification");
                                      return Clarification{JsonRead::required<std::string>(item, "candidateID"),
                                                           JsonRead::required<std::string>(item, "observation"),
                                                           JsonRead::required<std::string>(item, "opening")};
                                  });
                              }).value_or(std::vector<Clarification>{});
    return response;
}

}  // namespace ZurevEdaveMac

std::size_t std::hash<ZurevEdaveMac::TimelineDigestSegment>::operator()(
    const ZurevEdaveMac::TimelineDigestSegment &value) const {
    std::size_t seed = 0;
    ZurevEdaveMac::hashTexts(seed, value.candidateIDs);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string>{}(value.title));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string>{}(value.summary));
    ZurevEdaveMac::hashTexts(seed, value.evidenceRefs);
    ZurevEdaveMac::hashDate(seed, value.start);
    ZurevEdaveMac::hashDate(seed, value.end);
    return seed;
}

std::size_t std::hash<ZurevEdaveMac::TimelineDigestClarification>::operator()(
    const ZurevEdaveMac::TimelineDigestClarification &value) const {
    std::size_t seed = std::hash<std::string>{}(value.candidateID);
    ZurevEdavePlatform::hashCombineOptional(seed, value.annotationKey);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string>{}(value.observation));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string>{}(value.opening));
    ZurevEdaveMac::hashTexts(seed, value.evidenceRefs);
    return seed;
}

std::size_t std::hash<ZurevEdaveMac::TimelineDigest>::operator()(const ZurevEdaveMac::TimelineDigest &value) const {
    std::size_t seed = std::hash<std::int64_t>{}(value.schemaVersion);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string>{}(value.dayKey));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string>{}(value.sourceFingerprint));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string>{}(value.overview));
    ZurevEdaveMac::hashTexts(seed, value.overviewCandidateIDs);
    ZurevEdaveMac::hashTexts(seed, value.overviewCaptureIDs);
    ZurevEdaveMac::hashTexts(seed, value.overviewZazarDates);
    ZurevEdavePlatform::hashCombine(seed, value.segments.size());
    for (const auto &segment : value.segments) {
        ZurevEdavePlatform::hashCombine(seed, std::hash<ZurevEdaveMac::TimelineDigestSegment>{}(segment));
    }
    ZurevEdavePlatform::hashCombine(seed, value.clarifications.has_value());
    if (value.clarifications) {
        for (const auto &clarification : *value.clarifications) {
            ZurevEdavePlatform::hashCombine(seed,
                                            std::hash<ZurevEdaveMac::TimelineDigestClarification>{}(clarification));
        }
    }
    return seed;
}
