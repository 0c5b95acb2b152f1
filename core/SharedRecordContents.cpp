#include "core/SharedRecordContents.h"

#include <functional>
#include <utility>

#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::jsonValue;
using ZurevEdavePlatform::putOptional;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

namespace {

using JsonRead::optional;
using JsonRead::required;

std::vector<std::string> stringList(const Json &json) {
    return JsonRead::arrayOf<std::string>(json);
}

Json stringListJson(const std::vector<std::string> &items) {
    Json json = Json::array();
    for (const std::string &item : items) json.push_back(item);
    return json;
}

bool equalLists(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (!Text::equal(a[index], b[index])) return false;
    }
    return true;
}

bool equalOptionalLists(const std::optional<std::vector<std::string>> &a,
                        const std::optional<std::vector<std::string>> &b) {
    return a.has_value() == b.has_value() && (!a || equalLists(*a, *b));
}

// Hash helpers mirroring the equalities: texts by NFC form, dates exactly.
struct Hasher {
    std::size_t seed = 0;

    Hasher &text(const std::string &value) {
        ZurevEdavePlatform::hashCombine(seed, Text::hash(value));
        return *this;
    }
    Hasher &text(const std::optional<std::string> &value) {
        ZurevEdavePlatform::hashCombine(seed, value.has_value());
        if (value) text(*value);
        return *this;
    }
    Hasher &list(const std::vector<std::string> &values) {
        ZurevEdavePlatform::hashCombine(seed, values.size());
        for (const std::string &value : values) text(value);
        return *this;
    }
    Hasher &list(const std::optional<std::vector<std::string>> &values) {
        ZurevEdavePlatform::hashCombine(seed, values.has_value());
        if (values) list(*values);
        return *this;
    }
    Hasher &date(Date value) {
        ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(value.t2001));
        return *this;
    }
    Hasher &date(const std::optional<Date> &value) {
        ZurevEdavePlatform::hashCombine(seed, value.has_value());
        if (value) date(*value);
        return *this;
    }
    Hasher &number(std::int64_t value) {
        ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(value));
        return *this;
    }
    Hasher &number(const std::optional<std::int64_t> &value) {
        ZurevEdavePlatform::hashCombine(seed, value.has_value());
        if (value) number(*value);
        return *this;
    }
    Hasher &flag(bool value) {
        ZurevEdavePlatform::hashCombine(seed, value ? 1 : 0);
        return *this;
    }
    Hasher &uuid(const Uuid &value) {
        for (std::uint8_t byte : value.bytes) ZurevEdavePlatform::hashCombine(seed, byte);
        return *this;
    }
};

}  // namespace

// MARK: Journal entry

TavikJournalEntryContent::TavikJournalEntryContent(std::string dayKey, std::string body,
                                                   std::optional<std::int64_t> moodScore,
                                                   std::optional<std::int64_t> energyScore,
                                                   std::optional<std::int64_t> focusScore,
                                                   std::optional<std::int64_t> outputScore,
                                                   std::optional<std::string> category, std::vector<std::string> tags,
                                                   std::optional<std::string> source, Date updatedAt)
    : dayKey(std::move(dayKey)),
      body(std::move(body)),
      moodScore(moodScore),
      energyScore(energyScore),
      focusScore(focusScore),
      outputScore(outputScore),
      category(std::move(category)),
      tags(std::move(tags)),
      source(std::move(source)),
      updatedAt(updatedAt) {}

bool operator==(const TavikJournalEntryContent &a, const TavikJournalEntryContent &b) {
    return Text::equal(a.dayKey, b.dayKey) && Text::equal(a.body, b.body) && a.moodScore == b.moodScore &&
           a.energyScore == b.energyScore && a.focusScore == b.focusScore && a.outputScore == b.outputScore &&
           Text::equalOptional(a.category, b.category) && equalLists(a.tags, b.tags) &&
           Text::equalOptional(a.source, b.source) && a.updatedAt == b.updatedAt;
}

Json toJson(const TavikJournalEntryContent &content) {
    Json json = Json::object();
    json["dayKey"] = content.dayKey;
    json["body"] = content.body;
    putOptional(json, "moodScore", content.moodScore);
    putOptional(json, "energyScore", content.energyScore);
    putOptional(json, "focusScore", content.focusScore);
    putOptional(json, "outputScore", content.outputScore);
    putOptional(json, "category", content.category);
    json["tags"] = stringListJson(content.tags);
    putOptional(json, "source", content.source);
    json["updatedAt"] = jsonValue(content.updatedAt);
    return json;
}

TavikJournalEntryContent TavikJournalEntryContent::fromJson(const Json &json) {
    JsonRead::object(json, "journal entry");
    return TavikJournalEntryContent(
        required<std::string>(json, "dayKey"), required<std::string>(json, "body"),
        optional<std::int64_t>(json, "moodScore"), optional<std::int64_t>(json, "energyScore"),
        optional<std::int64_t>(json, "focusScore"), optional<std::int64_t>(json, "outputScore"),
        optional<std::string>(json, "category"), JsonRead::requiredWith(json, "tags", stringList),
        optional<std::string>(json, "source"), required<Date>(json, "updatedAt"));
}

// MARK: Monthly letter and draft

TavikMonthlyLetterContent::TavikMonthlyLetterContent(std::string monthKey, std::string title, std::string body,
                                                     std::string evidence, Date createdAt, Date updatedAt,
                                                     bool isFavorite)
    : monthKey(std::move(monthKey)),
      title(std::move(title)),
      body(std::move(body)),
      evidence(std::move(evidence)),
      createdAt(createdAt),
      updatedAt(updatedAt),
      isFavorite(isFavorite) {}

bool operator==(const TavikMonthlyLetterContent &a, const TavikMonthlyLetterContent &b) {
    return Text::equal(a.monthKey, b.monthKey) && Text::equal(a.title, b.title) && Text::equal(a.body, b.body) &&
           Text::equal(a.evidence, b.evidence) && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.isFavorite == b.isFavorite;
}

Json toJson(const TavikMonthlyLetterContent &content) {
    Json json = Json::object();
    json["monthKey"] = content.monthKey;
    json["title"] = content.title;
    json["body"] = content.body;
    json["evidence"] = content.evidence;
    json["createdAt"] = jsonValue(content.createdAt);
    json["updatedAt"] = jsonValue(content.updatedAt);
    json["isFavorite"] = content.isFavorite;
    return json;
}

TavikMonthlyLetterContent TavikMonthlyLetterContent::fromJson(const Json &json) {
    JsonRead::object(json, "monthly letter");
    return TavikMonthlyLetterContent(required<std::string>(json, "monthKey"), required<std::string>(json, "title"),
                                     required<std::string>(json, "body"), required<std::string>(json, "evidence"),
                                     required<Date>(json, "createdAt"), required<Date>(json, "updatedAt"),
                                     required<bool>(json, "isFavorite"));
}

TavikMonthlyLetterDraftContent::TavikMonthlyLetterDraftContent(std::string monthKey, std::string body, Date updatedAt)
    : monthKey(std::move(monthKey)), body(std::move(body)), updatedAt(updatedAt) {}

bool operator==(const TavikMonthlyLetterDraftContent &a, const TavikMonthlyLetterDraftContent &b) {
    return Text::equal(a.monthKey, b.monthKey) && Text::equal(a.body, b.body) && a.updatedAt == b.updatedAt;
}

Json toJson(const TavikMonthlyLetterDraftContent &content) {
    Json json = Json::object();
    json["monthKey"] = content.monthKey;
    json["body"] = content.body;
    json["updatedAt"] = jsonValue(content.updatedAt);
    return json;
}

TavikMonthlyLetterDraftContent TavikMonthlyLetterDraftContent::fromJson(const Json &json) {
    JsonRead::object(json, "monthly letter draft");
    return TavikMonthlyLetterDraftContent(required<std::string>(json, "monthKey"), required<std::string>(json, "body"),
                                          required<Date>(json, "updatedAt"));
}

// MARK: Quick capture metadata

TavikQuickCaptureMetadata::TavikQuickCaptureMetadata(Uuid eventID, std::optional<std::string> tag, bool isPinned,
                                                     Date updatedAt)
    : eventID(eventID), tag(std::move(tag)), isPinned(isPinned), updatedAt(updatedAt) {}

bool operator==(const TavikQuickCaptureMetadata &a, const TavikQuickCaptureMetadata &b) {
    return a.eventID == b.eventID && Text::equalOptional(a.tag, b.tag) && a.isPinned == b.isPinned &&
           a.updatedAt == b.updatedAt;
}

Json toJson(const TavikQuickCaptureMetadata &content) {
    Json json = Json::object();
    json["eventID"] = jsonValue(content.eventID);
    putOptional(json, "tag", content.tag);
    json["isPinned"] = content.isPinned;
    json["updatedAt"] = jsonValue(content.updatedAt);
    return json;
}

TavikQuickCaptureMetadata TavikQuickCaptureMetadata::fromJson(const Json &json) {
    JsonRead::object(json, "quick capture metadata");
    return TavikQuickCaptureMetadata(required<Uuid>(json, "eventID"), optional<std::string>(json, "tag"),
                                     required<bool>(json, "isPinned"), required<Date>(json, "updatedAt"));
}

// MARK: Pending confirmation

std::string_view toString(TavikPendingConfirmationResolution resolution) {
    switch (resolution) {
        case TavikPendingConfirmationResolution::confirmed:
            return "confirmed";
        case TavikPendingConfirmationResolution::rejected:
            return "rejected";
        case TavikPendingConfirmationResolution::corrected:
            return "corrected";
        case TavikPendingConfirmationResolution::dismissed:
            return "dismissed";
    }
    return "dismissed";
}

std::optional<TavikPendingConfirmationResolution> parsePendingConfirmationResolution(std::string_view text) {
    if (text == "confirmed") return TavikPendingConfirmationResolution::confirmed;
    if (text == "rejected") return TavikPendingConfirmationResolution::rejected;
    if (text == "corrected") return TavikPendingConfirmationResolution::corrected;
    if (text == "dismissed") return TavikPendingConfirmationResolution::dismissed;
    return std::nullopt;
}

Json toJson(TavikPendingConfirmationResolution resolution) {
    return Json(std::string(toString(resolution)));
}

TavikPendingConfirmationResolution pendingConfirmationResolutionFromJson(const Json &json) {
    const std::string text = JsonRead::as<std::string>(json);
    const auto resolution = parsePendingConfirmationResolution(text);
    if (!resolution) throw JsonError("not a confirmation resolution: \"" + text + "\"");
    return *resolution;
}

TavikPendingConfirmationContent::TavikPendingConfirmationContent(
    std::string title, std::string question, std::string detail, std::optional<std::string> candidate,
    std::optional<std::vector<std::string>> evidenceRefs, std::optional<std::string> targetType,
    std::optional<std::string> targetID, std::optional<TavikPendingConfirmationResolution> resolution,
    std::optional<std::string> correction, std::optional<Date> resolvedAt, std::optional<Date> userReopenedAt)
    : title(std::move(title)),
      question(std::move(question)),
      detail(std::move(detail)),
      candidate(std::move(candidate)),
      evidenceRefs(std::move(evidenceRefs)),
      targetType(std::move(targetType)),
      targetID(std::move(targetID)),
      resolution(resolution),
      correction(std::move(correction)),
      resolvedAt(resolvedAt),
      userReopenedAt(userReopenedAt) {}

TavikPendingConfirmationContent TavikPendingConfirmationContent::resolving(
    TavikPendingConfirmationResolution newResolution, std::optional<std::string> newCorrection, Date at) const {
    TavikPendingConfirmationContent next = *this;
    next.resolution = newResolution;
    next.correction = std::move(newCorrection);
    next.resolvedAt = at;
    return next;
}

TavikPendingConfirmationContent TavikPendingConfirmationContent::reopening(Date at) const {
    TavikPendingConfirmationContent next = *this;
    next.userReopenedAt = at;
    return next;
}

bool operator==(const TavikPendingConfirmationContent &a, const TavikPendingConfirmationContent &b) {
    return Text::equal(a.title, b.title) && Text::equal(a.question, b.question) && Text::equal(a.detail, b.detail) &&
           Text::equalOptional(a.candidate, b.candidate) && equalOptionalLists(a.evidenceRefs, b.evidenceRefs) &&
           Text::equalOptional(a.targetType, b.targetType) && Text::equalOptional(a.targetID, b.targetID) &&
           a.resolution == b.resolution && Text::equalOptional(a.correction, b.correction) &&
           a.resolvedAt == b.resolvedAt && a.userReopenedAt == b.userReopenedAt;
}

Json toJson(const TavikPendingConfirmationContent &content) {
    Json json = Json::object();
    json["title"] = content.title;
    json["question"] = content.question;
    json["detail"] = content.detail;
    putOptional(json, "candidate", content.candidate);
    if (content.evidenceRefs) json["evidenceRefs"] = stringListJson(*content.evidenceRefs);
    putOptional(json, "targetType", content.targetType);
    putOptional(json, "targetID", content.targetID);
    if (content.resolution) json["resolution"] = toJson(*content.resolution);
    putOptional(json, "correction", content.correction);
    putOptional(json, "resolvedAt", content.resolvedAt);
    putOptional(json, "userReopenedAt", content.userReopenedAt);
    return json;
}

TavikPendingConfirmationContent TavikPendingConfirmationContent::fromJson(const Json &json) {
    JsonRead::object(json, "pending confirmation");
    return TavikPendingConfirmationContent(
        required<std::string>(json, "title"), required<std::string>(json, "question"),
        required<std::string>(json, "detail"), optional<std::string>(json, "candidate"),
        JsonRead::optionalWith(json, "evidenceRefs", stringList), optional<std::string>(json, "targetType"),
        optional<std::string>(json, "targetID"),
        JsonRead::optionalWith(json, "resolution", pendingConfirmationResolutionFromJson),
        optional<std::string>(json, "correction"), optional<Date>(json, "resolvedAt"),
        optional<Date>(json, "userReopenedAt"));
}

// MARK: Mood score

TavikMoodScoreDecision::TavikMoodScoreDecision(std::string day, std::int64_t score)
    : day(std::move(day)), score(score) {}

bool operator==(const TavikMoodScoreDecision &a, const TavikMoodScoreDecision &b) {
    return Text::equal(a.day, b.day) && a.score == b.score;
}

Json toJson(const TavikMoodScoreDecision &decision) {
    Json json = Json::object();
    json["day"] = decision.day;
    json["score"] = decision.score;
    return json;
}

TavikMoodScoreDecision TavikMoodScoreDecision::fromJson(const Json &json) {
    JsonRead::object(json, "mood score");
    return TavikMoodScoreDecision(required<std::string>(json, "day"), required<std::int64_t>(json, "score"));
}

TavikMoodScoreReset::TavikMoodScoreReset(std::string day) : day(std::move(day)) {}

bool operator==(const TavikMoodScoreReset &a, const TavikMoodScoreReset &b) {
    return Text::equal(a.day, b.day);
}

Json toJson(const TavikMoodScoreReset &reset) {
    Json json = Json::object();
    json["day"] = reset.day;
    return json;
}

TavikMoodScoreReset TavikMoodScoreReset::fromJson(const Json &json) {
    JsonRead::object(json, "mood score reset");
    return TavikMoodScoreReset(required<std::string>(json, "day"));
}

// MARK: Timeline annotation

TavikTimelineAnnotation::TavikTimelineAnnotation(std::string title, std::string note, std::string placeName,
                                                 std::string activityLabel, bool isFavorite, bool isReviewed,
                                                 std::optional<Date> reviewedAt, Date updatedAt)
    : title(std::move(title)),
      note(std::move(note)),
      placeName(std::move(placeName)),
      activityLabel(std::move(activityLabel)),
      isFavorite(isFavorite),
      isReviewed(isReviewed),
      reviewedAt(reviewedAt),
      updatedAt(updatedAt) {}

bool operator==(const TavikTimelineAnnotation &a, const TavikTimelineAnnotation &b) {
    return Text::equal(a.title, b.title) && Text::equal(a.note, b.note) && Text::equal(a.placeName, b.placeName) &&
           Text::equal(a.activityLabel, b.activityLabel) && a.isFavorite == b.isFavorite &&
           a.isReviewed == b.isReviewed && a.reviewedAt == b.reviewedAt && a.updatedAt == b.updatedAt;
}

Json toJson(const TavikTimelineAnnotation &annotation) {
    Json json = Json::object();
    json["title"] = annotation.title;
    json["note"] = annotation.note;
    json["placeName"] = annotation.placeName;
    json["activityLabel"] = annotation.activityLabel;
    json["isFavorite"] = annotation.isFavorite;
    json["isReviewed"] = annotation.isReviewed;
    putOptional(json, "reviewedAt", annotation.reviewedAt);
    json["updatedAt"] = jsonValue(annotation.updatedAt);
    return json;
}

TavikTimelineAnnotation TavikTimelineAnnotation::fromJson(const Json &json) {
    JsonRead::object(json, "timeline annotation");
    return TavikTimelineAnnotation(required<std::string>(json, "title"), required<std::string>(json, "note"),
                                   required<std::string>(json, "placeName"),
                                   required<std::string>(json, "activityLabel"), required<bool>(json, "isFavorite"),
                                   required<bool>(json, "isReviewed"), optional<Date>(json, "reviewedAt"),
                                   required<Date>(json, "updatedAt"));
}

// MARK: Memory confirmation

TavikMemoryConfirmation::TavikMemoryConfirmation(Uuid memoryID, bool confirmed, std::string note, Date updatedAt)
    : memoryID(memoryID), confirmed(confirmed), note(std::move(note)), updatedAt(updatedAt) {}

bool operator==(const TavikMemoryConfirmation &a, const TavikMemoryConfirmation &b) {
    return a.memoryID == b.memoryID && a.confirmed == b.confirmed && Text::equal(a.note, b.note) &&
           a.updatedAt == b.updatedAt;
}

Json toJson(const TavikMemoryConfirmation &confirmation) {
    Json json = Json::object();
    json["memoryID"] = jsonValue(confirmation.memoryID);
    json["confirmed"] = confirmation.confirmed;
    json["note"] = confirmation.note;
    json["updatedAt"] = jsonValue(confirmation.updatedAt);
    return json;
}

TavikMemoryConfirmation TavikMemoryConfirmation::fromJson(const Json &json) {
    JsonRead::object(json, "memory confirmation");
    return TavikMemoryConfirmation(required<Uuid>(json, "memoryID"), required<bool>(json, "confirmed"),
                                   required<std::string>(json, "note"), required<Date>(json, "updatedAt"));
}

// MARK: Hashes

std::size_t hashValue(const TavikJournalEntryContent &c) {
    return Hasher{}
        .text(c.dayKey)
        .text(c.body)
        .number(c.moodScore)
        .number(c.energyScore)
        .number(c.focusScore)
        .number(c.outputScore)
        .text(c.category)
        .list(c.tags)
        .text(c.source)
        .date(c.updatedAt)
        .seed;
}

std::size_t hashValue(const TavikMonthlyLetterContent &c) {
    return Hasher{}
        .text(c.monthKey)
        .text(c.title)
        .text(c.body)
        .text(c.evidence)
        .date(c.createdAt)
        .date(c.updatedAt)
        .flag(c.isFavorite)
        .seed;
}

std::size_t hashValue(const TavikMonthlyLetterDraftContent &c) {
    return Hasher{}.text(c.monthKey).text(c.body).date(c.updatedAt).seed;
}

std::size_t hashValue(const TavikQuickCaptureMetadata &c) {
    return Hasher{}.uuid(c.eventID).text(c.tag).flag(c.isPinned).date(c.updatedAt).seed;
}

std::size_t hashValue(const TavikPendingConfirmationContent &c) {
    Hasher hasher;
    hasher.text(c.title).text(c.question).text(c.detail).text(c.candidate).list(c.evidenceRefs);
    hasher.text(c.targetType).text(c.targetID);
    ZurevEdavePlatform::hashCombine(hasher.seed, c.resolution ? 1 + static_cast<std::size_t>(*c.resolution) : 0);
    return hasher.text(c.correction).date(c.resolvedAt).date(c.userReopenedAt).seed;
}

std::size_t hashValue(const TavikMoodScoreDecision &d) {
    return Hasher{}.text(d.day).number(d.score).seed;
}

std::size_t hashValue(const TavikMoodScoreReset &r) {
    return Hasher{}.text(r.day).seed;
}

std::size_t hashValue(const TavikTimelineAnnotation &a) {
    return Hasher{}
        .text(a.title)
        .text(a.note)
        .text(a.placeName)
        .text(a.activityLabel)
        .flag(a.isFavorite)
        .flag(a.isReviewed)
        .date(a.reviewedAt)
        .date(a.updatedAt)
        .seed;
}

std::size_t hashValue(const TavikMemoryConfirmation &c) {
    return Hasher{}.uuid(c.memoryID).flag(c.confirmed).text(c.note).date(c.updatedAt).seed;
}

}  // namespace ZurevEdaveCore
