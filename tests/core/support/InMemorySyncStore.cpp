#include "core/support/InMemorySyncStore.h"

#include <algorithm>
#include <chrono>

#include "core/CanonicalDigest.h"
#include "core/StateOperationResolver.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

namespace ZurevEdaveTest {

namespace {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

// Cuts records of one device, ordered by sequence, into gap-free chunks of at
// most `limit`; a rejected chunk is dropped as the real store does.
template <class Batch, class Record, class Make>
std::vector<Batch> chunk(const std::vector<Record> &records, std::size_t limit, Make make) {
    std::vector<Batch> batches;
    std::vector<Record> current;
    auto close = [&] {
        if (current.empty()) return;
        try {
            batches.push_back(make(std::move(current)));
        } catch (const TavikProtocolError &) {
        }
        current.clear();
    };
    for (const Record &record : records) {
        if (!current.empty() && record.originSequence != current.back().originSequence + 1) close();
        current.push_back(record);
        if (current.size() == limit) close();
    }
    close();
    return batches;
}

// Every missing range of 1…expected in `stored`.
void appendGaps(std::vector<SyncSequenceGap> &gaps, const TavikDeviceID &device, const std::string &stream,
                std::vector<std::uint64_t> stored, std::uint64_t expected) {
    if (expected == 0) return;
    std::erase_if(stored, [&](std::uint64_t value) { return value > expected; });
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
    std::uint64_t next = 1;
    for (const std::uint64_t value : stored) {
        if (value > next) gaps.emplace_back(device, stream, next, value - 1);
        next = std::max(next, value + 1);
    }
    if (next <= expected) gaps.emplace_back(device, stream, next, expected);
}

}  // namespace

InMemorySyncStore::InMemorySyncStore(std::optional<TavikDeviceID> deviceID, std::string displayName)
    : deviceID_(std::move(deviceID)) {
    if (deviceID_) {
        clock_ = HybridLogicalClock(0, 0, *deviceID_);
        registrations_.push_back(DeviceRegistration{*deviceID_, std::move(displayName), "macOS",
                                                    DeviceLifecycle::active, HybridLogicalClock(1, 0, *deviceID_)});
    }
}

void InMemorySyncStore::called(const std::string &name) {
    calls_.push_back(name);
    if (beforeCall) beforeCall(name);
}

std::uint64_t InMemorySyncStore::now() const {
    if (wallClock) return wallClock();
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// MARK: Local writers

TavikEvent InMemorySyncStore::appendEvent(std::string kind, std::string payload) {
    TavikEvent event;
    event.id = Uuid::random();
    event.originDeviceID = *deviceID_;
    event.originSequence = ++ownedEvents_;
    event.observedAt = Date(7.5e8 + static_cast<double>(ownedEvents_));
    event.recordedAt = event.observedAt.addingSeconds(0.25);
    event.observedTimeZoneIdentifier = "Asia/Shanghai";
    event.source = "mac";
    event.kind = std::move(kind);
    event.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(payload);
    event.payload = bytesOf(payload);
    events_[event.id] = event;
    derivedDirty_ = true;
    return event;
}

StateOperation InMemorySyncStore::appendOperation(std::string targetID, std::string fieldKey,
                                                  std::string operationType, std::string payload) {
    clock_.tick(now());
    StateOperation operation;
    operation.id = Uuid::random();
    operation.actorDeviceID = *deviceID_;
    operation.originSequence = ++ownedOperations_;
    operation.clock = clock_;
    DeviceSequenceMap known;
    for (const auto &[device, prefix] : prefixes_) {
        if (prefix.operations > 0) known[device] = prefix.operations;
    }
    known[deviceID_->rawValue] = operation.originSequence;
    operation.causalFrontier = InputFrontier({}, known);
    operation.targetID = std::move(targetID);
    operation.fieldKey = std::move(fieldKey);
    operation.operationType = std::move(operationType);
    operation.payload = bytesOf(payload);
    operations_[operation.id] = operation;
    derivedDirty_ = true;
    return operation;
}

void InMemorySyncStore::addArtifactRevision(TavikArtifactRevision revision) {
    revisions_[revision.id] = std::move(revision);
}

void InMemorySyncStore::retireDevice(const TavikDeviceID &device) {
    std::string displayName = device.rawValue;
    std::string platform = "unknown";
    for (const DeviceRegistration &registration : registrations_) {
        if (registration.id == device) displayName = registration.displayName, platform = registration.platform;
    }
    const DeviceLifecyclePayload payload{displayName, platform, DeviceLifecycle::retired};
    appendOperation("device:" + device.rawValue, "lifecycle", std::string(StateOperationType::deviceLifecycleSet),
                    ZurevEdavePlatform::encodeJson(toJson(payload)));
    reconcileDeviceRegistryFromOperations();
}

void InMemorySyncStore::loseEvents(const std::function<bool(const TavikEvent &)> &which) {
    std::erase_if(events_, [&](const auto &entry) { return which(entry.second); });
}

void InMemorySyncStore::loseOperations(const std::function<bool(const StateOperation &)> &which) {
    std::erase_if(operations_, [&](const auto &entry) { return which(entry.second); });
}

void InMemorySyncStore::loseArtifactRevision(const std::string &id) { revisions_.erase(id); }

// MARK: Inspection

std::vector<TavikEvent> InMemorySyncStore::allEvents() const {
    std::vector<TavikEvent> all;
    for (const auto &entry : events_) all.push_back(entry.second);
    return all;
}

std::vector<StateOperation> InMemorySyncStore::allOperations() const {
    std::vector<StateOperation> all;
    for (const auto &entry : operations_) all.push_back(entry.second);
    return all;
}

std::vector<TavikArtifactRevision> InMemorySyncStore::allArtifactRevisions() const {
    std::vector<TavikArtifactRevision> all;
    for (const auto &entry : revisions_) all.push_back(entry.second);
    return all;
}

std::vector<std::uint64_t> InMemorySyncStore::eventSequences(const std::string &device) const {
    std::vector<std::uint64_t> sequences;
    for (const auto &[id, event] : events_) {
        if (event.originDeviceID.rawValue == device) sequences.push_back(event.originSequence);
    }
    return sequences;
}

std::vector<std::uint64_t> InMemorySyncStore::operationSequences(const std::string &device) const {
    std::vector<std::uint64_t> sequences;
    for (const auto &[id, operation] : operations_) {
        if (operation.actorDeviceID.rawValue == device) sequences.push_back(operation.originSequence);
    }
    return sequences;
}

void InMemorySyncStore::refreshPrefixes(const std::string &device) {
    StreamFrontier &prefix = prefixes_[device];
    const std::vector<std::uint64_t> events = eventSequences(device);
    const std::vector<std::uint64_t> operations = operationSequences(device);
    prefix.events = SequenceScan(events, prefix.events).contiguousThrough;
    prefix.operations = SequenceScan(operations, prefix.operations).contiguousThrough;
}

// MARK: Interface

std::optional<TavikDeviceID> InMemorySyncStore::syncDeviceID() const {
    const_cast<InMemorySyncStore *>(this)->calls_.push_back("syncDeviceID");
    return deviceID_;
}

std::vector<TavikEventBatch> InMemorySyncStore::localEventBatches() {
    called("localEventBatches");
    std::vector<TavikEvent> own;
    for (const auto &[id, event] : events_) {
        if (event.originDeviceID == *deviceID_) own.push_back(event);
    }
    std::stable_sort(own.begin(), own.end(),
                     [](const TavikEvent &a, const TavikEvent &b) { return a.originSequence < b.originSequence; });
    return chunk<TavikEventBatch>(own, batchLimit, [&](std::vector<TavikEvent> events) {
        return TavikEventBatch(std::nullopt, *deviceID_, 1, 1, std::move(events));
    });
}

std::vector<StateOperationBatch> InMemorySyncStore::localStateOperationBatches() {
    called("localStateOperationBatches");
    std::vector<StateOperation> own;
    for (const auto &[id, operation] : operations_) {
        if (operation.actorDeviceID == *deviceID_) own.push_back(operation);
    }
    std::stable_sort(own.begin(), own.end(), [](const StateOperation &a, const StateOperation &b) {
        return a.originSequence < b.originSequence;
    });
    return chunk<StateOperationBatch>(own, batchLimit, [&](std::vector<StateOperation> operations) {
        return StateOperationBatch(std::nullopt, *deviceID_, 1, std::move(operations));
    });
}

std::vector<TavikArtifactRevision> InMemorySyncStore::localArtifactRevisions() {
    called("localArtifactRevisions");
    std::vector<TavikArtifactRevision> own;
    for (const auto &[id, revision] : revisions_) {
        if (revision.originDeviceID == *deviceID_) own.push_back(revision);
    }
    return own;
}

bool InMemorySyncStore::storeEvents(const TavikEventBatch &batch) {
    // Check everything first: the import is all-or-nothing.
    for (const TavikEvent &event : batch.events()) {
        const auto stored = events_.find(event.id);
        if (stored != events_.end()) {
            if (!(stored->second == event)) return false;
        } else if (!(event.originDeviceID == batch.deviceID()) || event.originSequence == 0) {
            return false;
        }
    }
    for (const TavikEvent &event : batch.events()) {
        if (events_.emplace(event.id, event).second) derivedDirty_ = true;
    }
    refreshPrefixes(batch.deviceID().rawValue);
    return true;
}

bool InMemorySyncStore::storeOperations(const StateOperationBatch &batch) {
    for (const StateOperation &operation : batch.operations()) {
        if (!(operation.actorDeviceID == batch.deviceID()) || operation.originSequence == 0) return false;
        const auto stored = operations_.find(operation.id);
        if (stored != operations_.end() && !(stored->second == operation)) return false;
    }
    for (const StateOperation &operation : batch.operations()) {
        if (operations_.emplace(operation.id, operation).second) derivedDirty_ = true;
    }
    refreshPrefixes(batch.deviceID().rawValue);
    return true;
}

bool InMemorySyncStore::importEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                                         const std::string &) {
    called("importEventBatch");
    if (failImports) return false;
    if (imported_.contains(objectID)) return true;
    if (!storeEvents(batch)) return false;
    imported_.insert(objectID);
    return true;
}

bool InMemorySyncStore::importStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                                  const std::string &) {
    called("importStateOperationBatch");
    if (failImports) return false;
    if (imported_.contains(objectID)) return true;
    if (!storeOperations(batch)) return false;
    imported_.insert(objectID);
    return true;
}

bool InMemorySyncStore::importArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                               const std::string &) {
    called("importArtifactRevision");
    if (failImports) return false;
    revisions_.emplace(revision.id, revision);
    imported_.insert(objectID);
    derivedDirty_ = true;
    return true;
}

bool InMemorySyncStore::restoreOwnedEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                                               const std::string &ciphertextHash) {
    called("restoreOwnedEventBatch");
    if (failImports || !(batch.deviceID() == *deviceID_)) return false;
    if (!storeEvents(batch)) return false;
    imported_.insert(objectID);
    (void)ciphertextHash;
    ownedEvents_ = std::max(ownedEvents_, SequenceScan(eventSequences(deviceID_->rawValue), 0).contiguousThrough);
    return true;
}

bool InMemorySyncStore::restoreOwnedStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                                        const std::string &) {
    called("restoreOwnedStateOperationBatch");
    if (failImports || !(batch.deviceID() == *deviceID_)) return false;
    if (!storeOperations(batch)) return false;
    imported_.insert(objectID);
    ownedOperations_ =
        std::max(ownedOperations_, SequenceScan(operationSequences(deviceID_->rawValue), 0).contiguousThrough);
    return true;
}

bool InMemorySyncStore::restoreOwnedArtifactRevision(const TavikArtifactRevision &revision,
                                                     const std::string &objectID, const std::string &) {
    called("restoreOwnedArtifactRevision");
    if (failImports) return false;
    revisions_.emplace(revision.id, revision);
    imported_.insert(objectID);
    return true;
}

bool InMemorySyncStore::importedObjectExists(const std::string &objectID) {
    called("importedObjectExists");
    return imported_.contains(objectID);
}

StreamFrontier InMemorySyncStore::ownedFrontier() {
    called("ownedFrontier");
    return StreamFrontier{ownedEvents_, ownedOperations_};
}

StreamFrontierMap InMemorySyncStore::importedFrontiers(const TavikDeviceIDSet &devices) {
    called("importedFrontiers");
    StreamFrontierMap frontiers;
    for (const TavikDeviceID &device : devices) {
        const auto prefix = prefixes_.find(device.rawValue);
        frontiers[device.rawValue] = prefix != prefixes_.end() ? prefix->second : StreamFrontier{};
    }
    return frontiers;
}

TavikDeviceIDSet InMemorySyncStore::sequenceGapDevices(const StreamFrontierMap &expectedFrontiers) {
    called("sequenceGapDevices");
    TavikDeviceIDSet devices;
    for (const auto &[device, expected] : expectedFrontiers) {
        const std::vector<std::uint64_t> events = eventSequences(device);
        const std::vector<std::uint64_t> operations = operationSequences(device);
        if (SequenceScan(events, 0).contiguousThrough < expected.events ||
            SequenceScan(operations, 0).contiguousThrough < expected.operations) {
            devices.insert(TavikDeviceID(device));
        }
    }
    return devices;
}

std::vector<SyncSequenceGap> InMemorySyncStore::sequenceGaps(const StreamFrontierMap &expectedFrontiers) {
    called("sequenceGaps");
    std::vector<SyncSequenceGap> gaps;
    for (const auto &[device, expected] : expectedFrontiers) {
        appendGaps(gaps, TavikDeviceID(device), "Events", eventSequences(device), expected.events);
        appendGaps(gaps, TavikDeviceID(device), "Operations", operationSequences(device), expected.operations);
    }
    return gaps;
}

std::vector<DeviceRegistration> InMemorySyncStore::allDeviceRegistrations() {
    called("allDeviceRegistrations");
    return registrations_;
}

void InMemorySyncStore::mergeDeviceRegistrations(const std::vector<DeviceRegistration> &registrations) {
    called("mergeDeviceRegistrations");
    std::vector<DeviceRegistration> all = registrations_;
    all.insert(all.end(), registrations.begin(), registrations.end());
    registrations_ = DeviceRegistry::merge(all);
}

void InMemorySyncStore::reconcileDeviceRegistryFromOperations() {
    called("reconcileDeviceRegistryFromOperations");
    std::vector<StateOperation> lifecycle;
    for (const auto &[id, operation] : operations_) {
        if (operation.operationType == StateOperationType::deviceLifecycleSet) lifecycle.push_back(operation);
    }
    std::vector<DeviceRegistration> derived;
    for (const auto &[field, winner] : StateOperationResolver::resolve(lifecycle).currentByField) {
        if (!winner.targetID.starts_with("device:")) continue;
        try {
            const DeviceLifecyclePayload payload = DeviceLifecyclePayload::fromJson(ZurevEdavePlatform::parseJson(
                std::string_view(reinterpret_cast<const char *>(winner.payload.data()), winner.payload.size())));
            derived.push_back(DeviceRegistration{TavikDeviceID(winner.targetID.substr(7)), payload.displayName,
                                                 payload.platform, payload.lifecycle, winner.clock});
        } catch (const ZurevEdavePlatform::JsonError &) {
        }
    }
    std::vector<DeviceRegistration> all = registrations_;
    all.insert(all.end(), derived.begin(), derived.end());
    registrations_ = DeviceRegistry::merge(all);
}

void InMemorySyncStore::rebuildDerivedState() {
    called("rebuildDerivedState");
    ++derivedRebuilds_;
    derivedDirty_ = false;
}

void InMemorySyncStore::reconcileDerivedStateIfNeeded() {
    called("reconcileDerivedStateIfNeeded");
    if (derivedDirty_) {
        ++derivedRebuilds_;
        derivedDirty_ = false;
    }
}

std::string InMemorySyncStore::canonicalStateDigest() {
    called("canonicalStateDigest");
    std::vector<std::string> artifactEntries;
    for (const ArtifactGroupResolution &group : ArtifactResolver::resolveGroups(allArtifactRevisions())) {
        if (group.resolution) artifactEntries.push_back(group.resolution->canonical.canonicalDigestEntry());
    }
    CanonicalStateDigest::FrontierMap frontiers;
    for (const DeviceRegistration &registration : registrations_) {
        const std::string &device = registration.id.rawValue;
        StreamFrontier frontier;
        if (deviceID_ && registration.id == *deviceID_) {
            frontier = StreamFrontier{ownedEvents_, ownedOperations_};
        } else if (const auto prefix = prefixes_.find(device); prefix != prefixes_.end()) {
            frontier = prefix->second;
        }
        frontiers[device + ":events"] = frontier.events;
        frontiers[device + ":operations"] = frontier.operations;
    }
    return CanonicalStateDigest::make(allEvents(), allOperations(), artifactEntries, frontiers);
}

ManifestStamp InMemorySyncStore::nextManifestStamp(std::uint64_t after,
                                                    const std::optional<HybridLogicalClock> &observing) {
    called("nextManifestStamp");
    manifestRevision_ = std::max(manifestRevision_, after) + 1;
    const std::uint64_t wall = now();
    if (observing) clock_.observe(*observing, wall);
    clock_.tick(wall);
    return ManifestStamp{manifestRevision_, clock_};
}

std::optional<std::string> InMemorySyncStore::lastPublishedManifestKey(const std::string &directoryID) {
    called("lastPublishedManifestKey");
    const auto key = manifestKeys_.find(directoryID);
    if (key == manifestKeys_.end()) return std::nullopt;
    return key->second;
}

void InMemorySyncStore::savePublishedManifestKey(const std::string &key, const std::string &directoryID) {
    called("savePublishedManifestKey");
    manifestKeys_[directoryID] = key;
}

void InMemorySyncStore::recordVerification(bool isVerified, const std::string &digest) {
    called("recordVerification");
    verified_ = isVerified;
    verifiedDigest_ = isVerified ? digest : std::string();
}

// MARK: Samples

TavikArtifactRevision sampleArtifactRevision(const TavikDeviceID &origin, std::string id, std::string logicalKey) {
    TavikArtifactRevision revision;
    revision.id = std::move(id);
    revision.logicalKey = std::move(logicalKey);
    revision.kind = TavikArtifactKind::dailyReview;
    revision.revisionNumber = 1;
    revision.originDeviceID = origin;
    revision.clock = HybridLogicalClock(1'700'000'000'000, 0, origin);
    revision.inputSnapshotHash = "snapshot";
    revision.pipelineVersion = "1.0";
    revision.promptVersion = "1";
    revision.modelProvider = "local";
    revision.modelIdentifier = "model";
    revision.content = bytesOf(R"({"summary":"今天"})");
    revision.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(revision.content);
    return revision;
}

}  // namespace ZurevEdaveTest
