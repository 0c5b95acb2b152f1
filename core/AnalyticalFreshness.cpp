#include "core/AnalyticalFreshness.h"

#include <array>
#include <string_view>

namespace ZurevEdaveCore::TavikStateOperationFreshness {

namespace {

using Kind = TavikSharedStateRecordKind;

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N> &words) {
    for (std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

constexpr std::array<std::string_view, 10> alwaysAnalyticalTypes = {
    StateOperationType::memoryConfirmationSet, StateOperationType::habitPreferenceSet,
    StateOperationType::moodScoreSet,          StateOperationType::moodScoreReset,
    StateOperationType::placeIdentitySet,      StateOperationType::placeRename,
    StateOperationType::placeConfirm,          StateOperationType::timelineAnnotationSet,
    StateOperationType::objectTombstone,       StateOperationType::deviceLifecycleSet,
};

bool recordChangesAnalyticalState(const TavikSharedStateRecord &record) {
    const std::string &status = record.status;
    switch (record.kind.caseValue()) {
        case Kind::habitRule:
            return isOneOf(status, std::array<std::string_view, 3>{"active", "retired", "challenged"});
        case Kind::habitCard:
            return isOneOf(status, std::array<std::string_view, 3>{"answered", "skipped", "expired"}) ||
                   isUserReopenedHabitCard(record);
        case Kind::habitBatch:
            return false;
        case Kind::memory:
            return isOneOf(status, std::array<std::string_view, 2>{"confirmed", "deleted"});
        case Kind::pendingConfirmation:
            return isOneOf(status,
                           std::array<std::string_view, 4>{"confirmed", "rejected", "corrected", "dismissed"}) ||
                   isUserReopened(record);
        case Kind::journalEntry:
        case Kind::monthlyLetterDraft:
        case Kind::quickCaptureMetadata:
            return isOneOf(status, std::array<std::string_view, 2>{"current", "deleted"});
        case Kind::monthlyLetter:
            return status == "current";
        case Kind::unknown:
            return isOneOf(status, std::array<std::string_view, 3>{"current", "confirmed", "deleted"});
    }
    return false;
}

}  // namespace

bool changesAnalyticalState(const StateOperation &operation) {
    const std::string &type = operation.operationType;
    if (type == StateOperationType::artifactStale) return false;
    if (isOneOf(type, alwaysAnalyticalTypes)) return true;
    if (type != StateOperationType::sharedRecordUpsert) return false;
    // Any field key is judged by its payload, not only "record".
    const std::optional<TavikSharedStateRecord> record = decodeSharedStateRecord(operation.payload);
    if (!record) return true;
    return recordChangesAnalyticalState(*record);
}

bool defersAnalyticalInvalidation(const StateOperation &operation) {
    if (operation.operationType != StateOperationType::sharedRecordUpsert) return false;
    if (operation.fieldKey != "record") return false;
    const std::optional<TavikSharedStateRecord> record = decodeSharedStateRecord(operation.payload);
    if (!record || record->kind.caseValue() != Kind::journalEntry) return false;
    if (record->status != "current") return false;
    const std::optional<TavikJournalEntryContent> content = record->journalEntryContent();
    return content && content->source && *content->source == "legacy-data.json";
}

bool isUserReopened(const TavikSharedStateRecord &record) {
    if (record.kind.caseValue() != Kind::pendingConfirmation) return false;
    if (record.status != "pending") return false;
    const std::optional<TavikPendingConfirmationContent> content = record.pendingConfirmationContent();
    return content && content->userReopenedAt.has_value();
}

bool isUserReopenedHabitCard(const TavikSharedStateRecord &record) {
    if (record.kind.caseValue() != Kind::habitCard) return false;
    // The card's JSON belongs to the habit review, which writes dates as
    // ISO-8601 text: only a non-empty text is looked for, never parsed.
    Json card;
    try {
        card = ZurevEdavePlatform::parseJson(record.payloadJSON);
    } catch (const ZurevEdavePlatform::JsonError &) {
        return false;
    }
    if (!card.is_object() || card.empty()) return false;
    const auto member = card.find("userReopenedAt");
    return member != card.end() && member->is_string() && !member->get_ref<const std::string &>().empty();
}

}  // namespace ZurevEdaveCore::TavikStateOperationFreshness
