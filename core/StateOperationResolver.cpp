#include "core/StateOperationResolver.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/SharedUserState.h"
#include "platform/Json.h"

namespace ZurevEdaveCore::StateOperationResolver {

namespace Text = ZurevEdavePlatform::Text;

namespace {

using Kind = TavikSharedStateRecordKind;
using PriorityByID = std::map<Uuid, std::int64_t>;

bool isAnswer(std::string_view status) {
    return status == "confirmed" || status == "rejected" || status == "corrected" || status == "dismissed";
}

// Not the freshness predicate: a pending-confirmation content that carries a
// reopening time ranks highest whatever the record's status.
std::int64_t pendingConfirmationPriority(const TavikSharedStateRecord &record) {
    const std::optional<TavikPendingConfirmationContent> content = record.pendingConfirmationContent();
    if (content && content->userReopenedAt) return 5;
    if (record.status == "pending") return 1;
    if (isAnswer(record.status)) return 4;
    return 0;
}

std::int64_t habitCardPriority(const TavikSharedStateRecord &record) {
    if (TavikStateOperationFreshness::isUserReopenedHabitCard(record)) return 5;
    const std::string &status = record.status;
    if (status == "bundled" || status == "shown") return 1;
    if (status == "expired") return 3;
    if (status == "answered" || status == "skipped") return 4;
    return 0;
}

std::int64_t journalEntryPriority(const TavikSharedStateRecord &record) {
    if (record.status != "current") return 4;
    const std::optional<TavikJournalEntryContent> content = record.journalEntryContent();
    if (content && content->source && *content->source == "legacy-data.json") return 1;
    return 4;
}

// Candidate order: higher priority, then the later clock (physical time,
// counter, device id text), then the smaller id. Comparing the 16 bytes orders
// ids as their upper-case hex texts do.
struct CandidateOrder {
    const PriorityByID *priorities;

    bool operator()(const StateOperation *a, const StateOperation *b) const {
        const std::int64_t pa = priorities->at(a->id);
        const std::int64_t pb = priorities->at(b->id);
        if (pa != pb) return pa > pb;
        const int byClock = HybridLogicalClock::compare(a->clock, b->clock);
        if (byClock != 0) return byClock > 0;
        return a->id < b->id;
    }
};

bool concurrent(const InputFrontier &a, const InputFrontier &b) {
    return !a.dominates(b) && !b.dominates(a);
}

}  // namespace

std::string fieldKeyText(std::string_view targetID, std::string_view fieldKey) {
    std::string key;
    key.reserve(targetID.size() + 1 + fieldKey.size());
    key.append(targetID);
    key.push_back('\x1F');
    key.append(fieldKey);
    return key;
}

std::int64_t authorityPriority(const StateOperation &operation) {
    if (operation.operationType != StateOperationType::sharedRecordUpsert) return 0;
    if (operation.fieldKey != "record") return 0;
    const std::optional<TavikSharedStateRecord> record = decodeSharedStateRecord(operation.payload);
    return record ? recordPriority(*record) : 0;
}

std::int64_t recordPriority(const TavikSharedStateRecord &record) {
    const std::string &status = record.status;
    switch (record.kind.caseValue()) {
        case Kind::habitRule:
            return status == "active" || status == "retired" || status == "challenged" ? 4 : 1;
        case Kind::habitCard:
            return habitCardPriority(record);
        case Kind::habitBatch:
            return 0;
        case Kind::memory:
            if (status == "deleted") return 5;
            return status == "confirmed" ? 4 : 1;
        case Kind::pendingConfirmation:
            return pendingConfirmationPriority(record);
        case Kind::journalEntry:
            return journalEntryPriority(record);
        case Kind::monthlyLetter:
        case Kind::monthlyLetterDraft:
        case Kind::quickCaptureMetadata:
        case Kind::unknown:
            return 0;
    }
    return 0;
}

StateResolution resolve(const std::vector<StateOperation> &operations) {
    return resolve(operations, authorityPriority);
}

StateResolution resolve(const std::vector<StateOperation> &operations, const PriorityOf &priority) {
    // Groups keep the input order; the map iterates in field key text order.
    std::map<std::string, std::vector<const StateOperation *>, Text::Less> groups;
    for (const StateOperation &operation : operations) {
        groups[fieldKeyText(operation)].push_back(&operation);
    }

    StateResolution resolution;
    for (auto &[key, group] : groups) {
        // Copies of one id all take the priority of the first in input order.
        PriorityByID priorities;
        for (const StateOperation *operation : group) {
            if (!priorities.contains(operation->id)) priorities.emplace(operation->id, priority(*operation));
        }
        std::stable_sort(group.begin(), group.end(), CandidateOrder{&priorities});

        const StateOperation &winner = *group.front();
        const std::int64_t winnerPriority = priorities.at(winner.id);
        resolution.currentByField.emplace(key, winner);

        std::vector<StateOperation> conflict;
        for (const StateOperation *rival : group) {
            if (rival->id == winner.id) continue;
            if (priorities.at(rival->id) != winnerPriority) continue;
            if (!concurrent(rival->causalFrontier, winner.causalFrontier)) continue;
            if (rival->payload == winner.payload) continue;
            if (conflict.empty()) conflict.push_back(winner);
            conflict.push_back(*rival);
        }
        if (!conflict.empty()) resolution.conflicts.push_back(std::move(conflict));
    }

    std::stable_sort(resolution.conflicts.begin(), resolution.conflicts.end(),
                     [](const std::vector<StateOperation> &a, const std::vector<StateOperation> &b) {
                         const std::string keyA = a.empty() ? std::string() : fieldKeyText(a.front());
                         const std::string keyB = b.empty() ? std::string() : fieldKeyText(b.front());
                         return Text::less(keyA, keyB);
                     });
    return resolution;
}

std::vector<StateOperation> currentAnalyticalOperations(const std::vector<StateOperation> &operations) {
    const StateResolution resolution = resolve(operations);
    std::set<Uuid> winners;
    for (const auto &entry : resolution.currentByField) winners.insert(entry.second.id);

    std::vector<StateOperation> current;
    for (const StateOperation &operation : operations) {
        if (winners.contains(operation.id) && TavikStateOperationFreshness::changesAnalyticalState(operation)) {
            current.push_back(operation);
        }
    }
    return current;
}

TavikTextSet tombstonedObjectIDs(const std::vector<StateOperation> &operations) {
    return tombstonedObjectIDsIn(resolve(operations));
}

TavikTextSet tombstonedObjectIDsIn(const StateResolution &resolution) {
    TavikTextSet tombstoned;
    for (const auto &entry : resolution.currentByField) {
        const StateOperation &winner = entry.second;
        if (winner.fieldKey != "deleted") continue;
        try {
            const std::string_view text(reinterpret_cast<const char *>(winner.payload.data()), winner.payload.size());
            const Json value = ZurevEdavePlatform::parseJson(text);
            if (value.is_boolean() && value.get<bool>()) tombstoned.insert(winner.targetID);
        } catch (const ZurevEdavePlatform::JsonError &) {
            // Not a JSON Boolean: it tombstones nothing.
        }
    }
    return tombstoned;
}

TavikTextSet invalidatedArtifactIDs(const std::vector<StateOperation> &operations) {
    TavikTextSet invalidated;
    for (const StateOperation &operation : operations) {
        if (operation.operationType == StateOperationType::artifactStale && operation.fieldKey == "freshness") {
            invalidated.insert(operation.targetID);
        }
    }
    return invalidated;
}

}  // namespace ZurevEdaveCore::StateOperationResolver
