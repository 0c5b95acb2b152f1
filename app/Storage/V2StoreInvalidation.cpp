// Invalidating generated AI artifact revisions when evidence they did not see
// arrives, when an input they rest on is removed, on the developer's request,
// and in the late passes after replicated data came in. An invalidation is a
// replicated "artifact.stale" operation, so it holds on every device; only
// generated revisions are ever invalidated.

#include <set>

#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/AnalyticalFreshness.h"
#include "core/OperationCatalogue.h"
#include "core/StateOperationResolver.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace Catalogue = OperationCatalogue;
namespace Keys = V2StoreKeys;

namespace {

std::uint64_t sequenceOf(const DeviceSequenceMap &sequences, const std::string &device) {
    auto found = sequences.find(device);
    return found == sequences.end() ? 0 : found->second;
}

// A dependency with both bounds whose half-open range holds the moment.
bool coversMoment(const TavikArtifactRevision &revision, Date moment) {
    for (const auto &dependency : revision.dependencies)
        if (dependency.rangeStart && dependency.rangeEnd && *dependency.rangeStart <= moment &&
            moment < *dependency.rangeEnd)
            return true;
    return false;
}

// The event is stored data this revision's frontier does not include although
// it falls in one of its time ranges.
bool eventBearsOn(const TavikArtifactRevision &revision, const V2Store::EventMoment &event) {
    if (!event.originDeviceID) return false;
    return sequenceOf(revision.inputFrontier.sequences, event.originDeviceID->rawValue) < event.originSequence &&
           coversMoment(revision, event.timestamp);
}

bool operationUnseen(const TavikArtifactRevision &revision, const StateOperation &operation) {
    return sequenceOf(revision.inputFrontier.operationSequences, operation.actorDeviceID.rawValue) <
           operation.originSequence;
}

bool isGenerated(const TavikArtifactRevision &revision) {
    return revision.userState == ArtifactUserState::generated;
}

}  // namespace

bool V2Store::markArtifactsStale(const std::vector<TavikArtifactRevision> &revisions, const std::string &cause) {
    Lock lock(mutex_);
    if (revisions.empty()) return true;
    auto device = localDeviceID();
    if (!device) return false;
    const auto invalidated = invalidatedArtifactIDs();
    for (const auto &revision : revisions) {
        if (invalidated.count(revision.id) > 0) continue;
        // One transaction per revision: what was appended before a failure stays.
        auto appended = appendStateOperationsAtomically({Catalogue::artifactStaleDraft(revision.id, cause, *device)});
        if (!appended || appended->empty()) return false;
    }
    return rebuildCanonicalArtifactPointers();
}

bool V2Store::invalidateArtifacts(const RawEvent &event) {
    return invalidateArtifacts(std::vector<EventMoment>{EventMoment::of(event)});
}

bool V2Store::invalidateArtifacts(const std::vector<EventMoment> &events) {
    Lock lock(mutex_);
    // Imports run this for every batch: the revisions are read once, and
    // without a revision an event could bear on, the log of invalidations is
    // not read at all.
    std::vector<TavikArtifactRevision> generated;
    for (auto &revision : allArtifactRevisions())
        if (isGenerated(revision)) generated.push_back(std::move(revision));
    if (generated.empty()) return true;
    std::optional<TavikTextSet> invalidated;
    bool succeeded = true;
    for (const auto &event : events) {
        if (!event.originDeviceID || event.originSequence == 0) continue;
        std::vector<TavikArtifactRevision> candidates;
        for (const auto &revision : generated)
            if (eventBearsOn(revision, event)) candidates.push_back(revision);
        if (candidates.empty()) continue;
        if (!invalidated) invalidated = invalidatedArtifactIDs();
        std::erase_if(candidates, [&](const auto &revision) { return invalidated->count(revision.id) > 0; });
        if (candidates.empty()) continue;
        if (markArtifactsStale(candidates, Catalogue::eventCause(event.id))) {
            for (const auto &revision : candidates) invalidated->insert(revision.id);
        } else {
            succeeded = false;
            invalidated.reset();
        }
    }
    return succeeded;
}

bool V2Store::invalidateArtifacts(const StateOperation &operation) {
    Lock lock(mutex_);
    if (!TavikStateOperationFreshness::changesAnalyticalState(operation)) return true;
    std::vector<TavikArtifactRevision> candidates;
    for (auto &revision : allArtifactRevisions())
        if (isGenerated(revision) && operationUnseen(revision, operation)) candidates.push_back(std::move(revision));
    if (candidates.empty()) return true;
    const auto invalidated = invalidatedArtifactIDs();
    std::erase_if(candidates, [&](const auto &revision) { return invalidated.count(revision.id) > 0; });
    return markArtifactsStale(candidates, Catalogue::operationCause(operation.id));
}

bool V2Store::invalidateArtifactsDependingOn(const std::string &dependencyType, const std::string &dependencyID) {
    Lock lock(mutex_);
    std::vector<TavikArtifactRevision> candidates;
    for (auto &revision : allArtifactRevisions()) {
        if (!isGenerated(revision)) continue;
        for (const auto &dependency : revision.dependencies)
            if (dependency.type == dependencyType && dependency.id == dependencyID) {
                candidates.push_back(std::move(revision));
                break;
            }
    }
    return markArtifactsStale(candidates, Catalogue::dependencyCause(dependencyType, dependencyID));
}

std::int64_t V2Store::invalidateGeneratedArtifactsForDiagnostics() {
    Lock lock(mutex_);
    const auto invalidated = invalidatedArtifactIDs();
    std::vector<TavikArtifactRevision> candidates;
    for (auto &revision : allArtifactRevisions())
        if (isGenerated(revision) && revision.status != ArtifactStatus::stale && invalidated.count(revision.id) == 0)
            candidates.push_back(std::move(revision));
    if (candidates.empty()) return 0;
    if (!markArtifactsStale(candidates, std::string(Catalogue::developerDiagnosticsCause))) return 0;
    return static_cast<std::int64_t>(candidates.size());
}

bool V2Store::reconcileLateArtifactEvents() {
    Lock lock(mutex_);
    std::vector<TavikArtifactRevision> generated;
    for (auto &revision : allArtifactRevisions())
        if (isGenerated(revision)) generated.push_back(std::move(revision));
    if (generated.empty()) return true;
    const auto invalidated = invalidatedArtifactIDs();
    const std::vector<EventMoment> events = allEventMoments();
    // An event already run through the trigger has invalidated every revision
    // it bears on; finding it again for a later revision changes nothing.
    std::set<Uuid> triggered;
    for (const auto &revision : generated) {
        if (invalidated.count(revision.id) > 0) continue;
        for (const auto &event : events) {
            if (!eventBearsOn(revision, event)) continue;
            if (triggered.insert(event.id).second && !invalidateArtifacts(std::vector<EventMoment>{event}))
                return false;
            break;
        }
    }
    return rebuildCanonicalArtifactPointers();
}

bool V2Store::reconcileLateArtifactOperations() {
    Lock lock(mutex_);
    const auto current = StateOperationResolver::currentAnalyticalOperations(allStateOperations());
    const auto invalidated = invalidatedArtifactIDs();
    for (const auto &revision : allArtifactRevisions()) {
        if (!isGenerated(revision) || invalidated.count(revision.id) > 0) continue;
        for (const auto &operation : current) {
            if (!operationUnseen(revision, operation)) continue;
            if (!markArtifactsStale({revision}, Catalogue::operationCause(operation.id))) return false;
            break;
        }
    }
    return true;
}

// MARK: Checks after the writers' COMMIT

void V2Store::checkArtifactsAfterStoringRawEvent(const RawEvent &stored) {
    Lock lock(mutex_);
    if (!invalidateArtifacts(stored)) return;  // the flag stays set; reconciliation repeats the check
    if (!saveSyncValue("0", Keys::pendingEventInvalidation)) setLastError("无法完成本机 Event 的 Artifact 失效核对");
}

void V2Store::checkArtifactsAfterAppending(const std::vector<StateOperation> &inserted) {
    Lock lock(mutex_);
    for (const auto &operation : inserted)
        if (TavikStateOperationFreshness::changesAnalyticalState(operation) &&
            !TavikStateOperationFreshness::defersAnalyticalInvalidation(operation))
            invalidateArtifacts(operation);  // a failed check is repeated by the late pass
}

}  // namespace ZurevEdaveMac
