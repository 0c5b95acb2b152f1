#pragma once

// The habit review's question cards and batches with their parts. Their JSON
// is stored (payload_json of habit_cards and habit_batches) and replicated
// (payloadJSON of the shared habitCard and habitBatch records), so the form is
// fixed: keys are the field names, absent optionals are left out (an empty
// optional list is written as []), dates are ISO-8601 UTC texts with whole
// seconds, UUIDs upper-case. Reading is strict and all-or-nothing: a missing
// required key, a wrong type, an unknown case text or one bad nested element
// fails the whole record.
//
// The key "userReopenedAt" and the status texts are also read straight from
// the JSON text by the replicated state resolution.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Models/HabitReviewCadence.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

enum class HabitCardKind { pattern, fact };
inline constexpr std::array<HabitCardKind, 2> allHabitCardKinds = {HabitCardKind::pattern, HabitCardKind::fact};
std::string_view toString(HabitCardKind kind);
std::optional<HabitCardKind> parseHabitCardKind(std::string_view text);

// The order is significant: bundled and shown are pending.
enum class HabitCardStatus { bundled, shown, answered, skipped, expired };
inline constexpr std::array<HabitCardStatus, 5> allHabitCardStatuses = {
    HabitCardStatus::bundled, HabitCardStatus::shown, HabitCardStatus::answered, HabitCardStatus::skipped,
    HabitCardStatus::expired};
std::string_view toString(HabitCardStatus status);
std::optional<HabitCardStatus> parseHabitCardStatus(std::string_view text);

enum class HabitAnswerKind { longTermRule, onlyTheseExamples, skip, conversation };
inline constexpr std::array<HabitAnswerKind, 4> allHabitAnswerKinds = {
    HabitAnswerKind::longTermRule, HabitAnswerKind::onlyTheseExamples, HabitAnswerKind::skip,
    HabitAnswerKind::conversation};
std::string_view toString(HabitAnswerKind kind);
std::optional<HabitAnswerKind> parseHabitAnswerKind(std::string_view text);

struct HabitReviewTurn {
    enum class Role { user, assistant };
    static constexpr std::array<Role, 2> allRoles = {Role::user, Role::assistant};

    ZurevEdavePlatform::Uuid id = ZurevEdavePlatform::Uuid::random();
    Role role = Role::user;
    std::string text;
    ZurevEdavePlatform::Date createdAt = ZurevEdavePlatform::Date::now();

    ZurevEdavePlatform::Json toJson() const;
    static HabitReviewTurn fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const HabitReviewTurn &, const HabitReviewTurn &) = default;
};
std::string_view toString(HabitReviewTurn::Role role);
std::optional<HabitReviewTurn::Role> parseHabitReviewTurnRole(std::string_view text);

// An observed instance of a legacy card's situation.
struct HabitExample {
    ZurevEdavePlatform::Uuid id = ZurevEdavePlatform::Uuid::random();
    std::string dayKey;
    std::string dateText;
    // Seconds; a value that is not finite cannot be written.
    double duration = 0;
    std::string placeSummary;
    std::string appName;
    std::string sourceKey;

    ZurevEdavePlatform::Json toJson() const;
    static HabitExample fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const HabitExample &, const HabitExample &) = default;
};

// A moment of the timeline a question rests on.
struct HabitContextExample {
    std::string dayKey;
    std::string dateText;
    std::string timeText;
    std::string title;
    std::string summary;
    std::vector<std::string> evidenceRefs;

    // "<dayKey>|<title>|<first reference or nothing>"; also how a personal
    // rule names its supporting examples.
    std::string id() const;

    ZurevEdavePlatform::Json toJson() const;
    static HabitContextExample fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const HabitContextExample &, const HabitContextExample &) = default;
};

struct HabitEvidenceSection {
    std::string id;
    std::string title;
    std::string headline;
    std::string footnote;

    ZurevEdavePlatform::Json toJson() const;
    static HabitEvidenceSection fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const HabitEvidenceSection &, const HabitEvidenceSection &) = default;
};

struct HabitReviewCard {
    ZurevEdavePlatform::Uuid id = ZurevEdavePlatform::Uuid::random();
    HabitCardKind kind = HabitCardKind::pattern;
    std::string dedupKey;
    std::string question;
    std::string lead;
    std::vector<HabitExample> examples;
    std::vector<HabitEvidenceSection> evidence;
    // Absent on a legacy card, which is how one is recognised.
    std::optional<std::vector<HabitContextExample>> contextExamples;
    std::optional<std::vector<std::string>> evidenceRefs;
    std::optional<std::vector<std::string>> suggestedReplies;
    std::optional<std::vector<HabitReviewTurn>> conversation;
    std::optional<std::string> ruleSuggestion;
    std::optional<bool> conversationResolved;
    std::optional<std::string> modelName;
    std::string proposedCategory;
    std::string appName;
    std::string bundleID;
    std::optional<std::string> placeKey;
    HabitCardStatus status = HabitCardStatus::bundled;
    ZurevEdavePlatform::Date createdAt = ZurevEdavePlatform::Date::now();
    std::optional<ZurevEdavePlatform::Date> answeredAt;
    // Set by an undo and never removed.
    std::optional<ZurevEdavePlatform::Date> userReopenedAt;
    std::optional<HabitAnswerKind> answerKind;
    std::optional<std::string> answerScopeText;
    std::optional<ZurevEdavePlatform::Uuid> createdRuleID;
    std::vector<std::string> markedExampleKeys;

    // Bundled or shown: still waits for an answer.
    bool isPending() const { return status < HabitCardStatus::answered; }
    bool isLegacy() const { return !contextExamples.has_value(); }

    ZurevEdavePlatform::Json toJson() const;
    static HabitReviewCard fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const HabitReviewCard &, const HabitReviewCard &) = default;
};

struct HabitReviewBatch {
    ZurevEdavePlatform::Uuid id = ZurevEdavePlatform::Uuid::random();
    std::string periodKey;
    HabitReviewCadence cadence = HabitReviewCadence::weekly;
    ZurevEdavePlatform::Date createdAt = ZurevEdavePlatform::Date::now();
    // Set once, when the user first opens the batch.
    std::optional<ZurevEdavePlatform::Date> shownAt;
    std::vector<ZurevEdavePlatform::Uuid> cardIDs;
    std::string introTitle;
    std::string introDetail;
    std::int64_t estimatedSeconds = 0;

    ZurevEdavePlatform::Json toJson() const;
    static HabitReviewBatch fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const HabitReviewBatch &, const HabitReviewBatch &) = default;
};

namespace HabitJson {

// Thrown by the writers for a record that has no JSON form (a card whose
// example duration is not finite).
class EncodingError : public ZurevEdavePlatform::JsonError {
public:
    static constexpr std::string_view cardText = "问题卡序列化失败";
    EncodingError() : ZurevEdavePlatform::JsonError(std::string(cardText)) {}
};

// The payload texts the store writes and reads. The writers throw
// EncodingError; the readers throw JsonError for anything the reading rules
// refuse.
std::string encode(const HabitReviewCard &card);
std::string encode(const HabitReviewBatch &batch);
HabitReviewCard decodeCard(std::string_view text);
HabitReviewBatch decodeBatch(std::string_view text);

// The date form of every habit record: "2026-03-01T08:00:00Z".
ZurevEdavePlatform::Json date(ZurevEdavePlatform::Date value);
ZurevEdavePlatform::Date requiredDate(const ZurevEdavePlatform::Json &object, std::string_view key);
std::optional<ZurevEdavePlatform::Date> optionalDate(const ZurevEdavePlatform::Json &object, std::string_view key);
void putDate(ZurevEdavePlatform::Json &object, std::string_view key,
             const std::optional<ZurevEdavePlatform::Date> &value);
// Writes the compact text; throws EncodingError when a value has no JSON form.
std::string encodeText(const ZurevEdavePlatform::Json &json);
// Parses one JSON text and decodes it; every failure is a JsonError.
template <class Decode>
auto decodeText(std::string_view text, Decode decode) -> decltype(decode(ZurevEdavePlatform::Json())) {
    try {
        return decode(ZurevEdavePlatform::parseJson(text));
    } catch (const ZurevEdavePlatform::JsonError &) {
        throw;
    } catch (const std::exception &error) {
        throw ZurevEdavePlatform::JsonError(error.what());
    }
}

}  // namespace HabitJson

}  // namespace ZurevEdaveMac
