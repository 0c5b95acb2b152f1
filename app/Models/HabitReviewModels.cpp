#include "app/Models/HabitReviewModels.h"

#include <cmath>

#include "app/Models/DateCoding.h"
#include "app/Models/RecordJson.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::Uuid;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

constexpr std::array<std::string_view, 2> cardKindNames = {"pattern", "fact"};
constexpr std::array<std::string_view, 5> cardStatusNames = {"bundled", "shown", "answered", "skipped", "expired"};
constexpr std::array<std::string_view, 4> answerKindNames = {"longTermRule", "onlyTheseExamples", "skip",
                                                             "conversation"};
constexpr std::array<std::string_view, 2> roleNames = {"user", "assistant"};

template <class Record>
Json arrayOfRecords(const std::vector<Record> &records) {
    Json array = Json::array();
    for (const Record &record : records) array.push_back(record.toJson());
    return array;
}

template <class Record>
std::vector<Record> recordsOf(const Json &value) {
    return JsonRead::arrayOf<Record>(value, [](const Json &item) { return Record::fromJson(item); });
}

Json textArray(const std::vector<std::string> &texts) {
    return Json(texts);
}

template <class Record>
std::optional<std::vector<Record>> optionalRecords(const Json &object, std::string_view key) {
    return JsonRead::optionalWith(object, key, [](const Json &value) { return recordsOf<Record>(value); });
}

std::optional<std::vector<std::string>> optionalTexts(const Json &object, std::string_view key) {
    return JsonRead::optionalWith(object, key, RecordJson::texts);
}

}  // namespace

std::string_view toString(HabitCardKind kind) {
    return cardKindNames[static_cast<std::size_t>(kind)];
}
std::optional<HabitCardKind> parseHabitCardKind(std::string_view text) {
    return RecordJson::parseCase(allHabitCardKinds, text);
}
std::string_view toString(HabitCardStatus status) {
    return cardStatusNames[static_cast<std::size_t>(status)];
}
std::optional<HabitCardStatus> parseHabitCardStatus(std::string_view text) {
    return RecordJson::parseCase(allHabitCardStatuses, text);
}
std::string_view toString(HabitAnswerKind kind) {
    return answerKindNames[static_cast<std::size_t>(kind)];
}
std::optional<HabitAnswerKind> parseHabitAnswerKind(std::string_view text) {
    return RecordJson::parseCase(allHabitAnswerKinds, text);
}
std::string_view toString(HabitReviewTurn::Role role) {
    return roleNames[static_cast<std::size_t>(role)];
}
std::optional<HabitReviewTurn::Role> parseHabitReviewTurnRole(std::string_view text) {
    return RecordJson::parseCase(HabitReviewTurn::allRoles, text);
}

namespace HabitJson {

Json date(Date value) {
    return Json(ZurevEdavePlatform::iso8601(value));
}

Date requiredDate(const Json &object, std::string_view key) {
    return JsonRead::requiredWith(object, key,
                                  [](const Json &value) { return decodeDate(value, JsonDateCoding::iso8601); });
}

std::optional<Date> optionalDate(const Json &object, std::string_view key) {
    return JsonRead::optionalWith(object, key,
                                  [](const Json &value) { return decodeDate(value, JsonDateCoding::iso8601); });
}

void putDate(Json &object, std::string_view key, const std::optional<Date> &value) {
    if (value) object[std::string(key)] = date(*value);
}

std::string encodeText(const Json &json) {
    try {
        return ZurevEdavePlatform::encodeJson(json);
    } catch (const std::exception &) {
        throw EncodingError();
    }
}

std::string encode(const HabitReviewCard &card) {
    return encodeText(card.toJson());
}
std::string encode(const HabitReviewBatch &batch) {
    return encodeText(batch.toJson());
}
HabitReviewCard decodeCard(std::string_view text) {
    return decodeText(text, HabitReviewCard::fromJson);
}
HabitReviewBatch decodeBatch(std::string_view text) {
    return decodeText(text, HabitReviewBatch::fromJson);
}

}  // namespace HabitJson

// MARK: Turn, example, context example, evidence section

Json HabitReviewTurn::toJson() const {
    return Json{
        {"id", id.uuidString()}, {"role", toString(role)}, {"text", text}, {"createdAt", HabitJson::date(createdAt)}};
}

HabitReviewTurn HabitReviewTurn::fromJson(const Json &json) {
    JsonRead::object(json, "turn");
    HabitReviewTurn turn;
    turn.id = JsonRead::required<Uuid>(json, "id");
    turn.role = RecordJson::requiredCase<Role>(json, "role", parseHabitReviewTurnRole);
    turn.text = JsonRead::required<std::string>(json, "text");
    turn.createdAt = HabitJson::requiredDate(json, "createdAt");
    return turn;
}

Json HabitExample::toJson() const {
    if (!std::isfinite(duration)) throw HabitJson::EncodingError();
    return Json{{"id", id.uuidString()},        {"dayKey", dayKey},   {"dateText", dateText},  {"duration", duration},
                {"placeSummary", placeSummary}, {"appName", appName}, {"sourceKey", sourceKey}};
}

HabitExample HabitExample::fromJson(const Json &json) {
    JsonRead::object(json, "example");
    HabitExample example;
    example.id = JsonRead::required<Uuid>(json, "id");
    example.dayKey = JsonRead::required<std::string>(json, "dayKey");
    example.dateText = JsonRead::required<std::string>(json, "dateText");
    example.duration = JsonRead::required<double>(json, "duration");
    example.placeSummary = JsonRead::required<std::string>(json, "placeSummary");
    example.appName = JsonRead::required<std::string>(json, "appName");
    example.sourceKey = JsonRead::required<std::string>(json, "sourceKey");
    return example;
}

std::string HabitContextExample::id() const {
    return dayKey + "|" + title + "|" + (evidenceRefs.empty() ? std::string() : evidenceRefs.front());
}

Json HabitContextExample::toJson() const {
    return Json{{"dayKey", dayKey}, {"dateText", dateText}, {"timeText", timeText},
                {"title", title},   {"summary", summary},   {"evidenceRefs", textArray(evidenceRefs)}};
}

HabitContextExample HabitContextExample::fromJson(const Json &json) {
    JsonRead::object(json, "context example");
    HabitContextExample example;
    example.dayKey = JsonRead::required<std::string>(json, "dayKey");
    example.dateText = JsonRead::required<std::string>(json, "dateText");
    example.timeText = JsonRead::required<std::string>(json, "timeText");
    example.title = JsonRead::required<std::string>(json, "title");
    example.summary = JsonRead::required<std::string>(json, "summary");
    example.evidenceRefs = JsonRead::requiredWith(json, "evidenceRefs", RecordJson::texts);
    return example;
}

Json HabitEvidenceSection::toJson() const {
    return Json{{"id", id}, {"title", title}, {"headline", headline}, {"footnote", footnote}};
}

HabitEvidenceSection HabitEvidenceSection::fromJson(const Json &json) {
    JsonRead::object(json, "evidence section");
    return HabitEvidenceSection{
        JsonRead::required<std::string>(json, "id"), JsonRead::required<std::string>(json, "title"),
        JsonRead::required<std::string>(json, "headline"), JsonRead::required<std::string>(json, "footnote")};
}

// MARK: Card and batch

Json HabitReviewCard::toJson() const {
    Json json = Json::object();
    json["id"] = id.uuidString();
    json["kind"] = toString(kind);
    json["dedupKey"] = dedupKey;
    json["question"] = question;
    json["lead"] = lead;
    json["examples"] = arrayOfRecords(examples);
    json["evidence"] = arrayOfRecords(evidence);
    if (contextExamples) json["contextExamples"] = arrayOfRecords(*contextExamples);
    if (evidenceRefs) json["evidenceRefs"] = textArray(*evidenceRefs);
    if (suggestedReplies) json["suggestedReplies"] = textArray(*suggestedReplies);
    if (conversation) json["conversation"] = arrayOfRecords(*conversation);
    ZurevEdavePlatform::putOptional(json, "ruleSuggestion", ruleSuggestion);
    ZurevEdavePlatform::putOptional(json, "conversationResolved", conversationResolved);
    ZurevEdavePlatform::putOptional(json, "modelName", modelName);
    json["proposedCategory"] = proposedCategory;
    json["appName"] = appName;
    json["bundleID"] = bundleID;
    ZurevEdavePlatform::putOptional(json, "placeKey", placeKey);
    json["status"] = toString(status);
    json["createdAt"] = HabitJson::date(createdAt);
    HabitJson::putDate(json, "answeredAt", answeredAt);
    HabitJson::putDate(json, "userReopenedAt", userReopenedAt);
    if (answerKind) json["answerKind"] = toString(*answerKind);
    ZurevEdavePlatform::putOptional(json, "answerScopeText", answerScopeText);
    ZurevEdavePlatform::putOptional(json, "createdRuleID", createdRuleID);
    json["markedExampleKeys"] = textArray(markedExampleKeys);
    return json;
}

HabitReviewCard HabitReviewCard::fromJson(const Json &json) {
    JsonRead::object(json, "card");
    HabitReviewCard card;
    card.id = JsonRead::required<Uuid>(json, "id");
    card.kind = RecordJson::requiredCase<HabitCardKind>(json, "kind", parseHabitCardKind);
    card.dedupKey = JsonRead::required<std::string>(json, "dedupKey");
    card.question = JsonRead::required<std::string>(json, "question");
    card.lead = JsonRead::required<std::string>(json, "lead");
    card.examples = JsonRead::requiredWith(json, "examples", recordsOf<HabitExample>);
    card.evidence = JsonRead::requiredWith(json, "evidence", recordsOf<HabitEvidenceSection>);
    card.contextExamples = optionalRecords<HabitContextExample>(json, "contextExamples");
    card.evidenceRefs = optionalTexts(json, "evidenceRefs");
    card.suggestedReplies = optionalTexts(json, "suggestedReplies");
    card.conversation = optionalRecords<HabitReviewTurn>(json, "conversation");
    card.ruleSuggestion = JsonRead::optional<std::string>(json, "ruleSuggestion");
    card.conversationResolved = JsonRead::optional<bool>(json, "conversationResolved");
    card.modelName = JsonRead::optional<std::string>(json, "modelName");
    card.proposedCategory = JsonRead::required<std::string>(json, "proposedCategory");
    card.appName = JsonRead::required<std::string>(json, "appName");
    card.bundleID = JsonRead::required<std::string>(json, "bundleID");
    card.placeKey = JsonRead::optional<std::string>(json, "placeKey");
    card.status = RecordJson::requiredCase<HabitCardStatus>(json, "status", parseHabitCardStatus);
    card.createdAt = HabitJson::requiredDate(json, "createdAt");
    card.answeredAt = HabitJson::optionalDate(json, "answeredAt");
    card.userReopenedAt = HabitJson::optionalDate(json, "userReopenedAt");
    card.answerKind = JsonRead::optionalWith(json, "answerKind", [](const Json &value) {
        std::string text = JsonRead::as<std::string>(value);
        std::optional<HabitAnswerKind> kind = parseHabitAnswerKind(text);
        if (!kind) throw JsonError("unknown case \"" + text + "\"");
        return *kind;
    });
    card.answerScopeText = JsonRead::optional<std::string>(json, "answerScopeText");
    card.createdRuleID = JsonRead::optional<Uuid>(json, "createdRuleID");
    card.markedExampleKeys = JsonRead::requiredWith(json, "markedExampleKeys", RecordJson::texts);
    return card;
}

Json HabitReviewBatch::toJson() const {
    Json json = Json::object();
    json["id"] = id.uuidString();
    json["periodKey"] = periodKey;
    json["cadence"] = toString(cadence);
    json["createdAt"] = HabitJson::date(createdAt);
    HabitJson::putDate(json, "shownAt", shownAt);
    json["cardIDs"] = RecordJson::uuidArray(cardIDs);
    json["introTitle"] = introTitle;
    json["introDetail"] = introDetail;
    json["estimatedSeconds"] = estimatedSeconds;
    return json;
}

HabitReviewBatch HabitReviewBatch::fromJson(const Json &json) {
    JsonRead::object(json, "batch");
    HabitReviewBatch batch;
    batch.id = JsonRead::required<Uuid>(json, "id");
    batch.periodKey = JsonRead::required<std::string>(json, "periodKey");
    batch.cadence = RecordJson::requiredCase<HabitReviewCadence>(json, "cadence", parseHabitReviewCadence);
    batch.createdAt = HabitJson::requiredDate(json, "createdAt");
    batch.shownAt = HabitJson::optionalDate(json, "shownAt");
    batch.cardIDs = JsonRead::requiredWith(json, "cardIDs", RecordJson::uuids);
    batch.introTitle = JsonRead::required<std::string>(json, "introTitle");
    batch.introDetail = JsonRead::required<std::string>(json, "introDetail");
    batch.estimatedSeconds = JsonRead::required<std::int64_t>(json, "estimatedSeconds");
    return batch;
}

}  // namespace ZurevEdaveMac
