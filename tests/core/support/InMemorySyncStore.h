#pragma once

// A local store for sync tests that behaves like the application's fact
// store: it numbers its own events and operations, cuts them afresh into
// batches of at most 128 on every export, imports foreign batches all-or-
// nothing, keeps imported prefixes, registry, manifest stamps and the
// verification record, and computes the canonical digest over all of it.
// Tests can also make it lose facts, fail imports or throw, and read the log
// of interface calls.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/SyncLocalStore.h"

namespace ZurevEdaveTest {

using namespace ZurevEdaveCore;

class InMemorySyncStore : public TavikSyncLocalStore {
public:
    static constexpr std::size_t batchLimit = 128;

    // Registers itself as an active device named `displayName` (when an id
    // is given).
    explicit InMemorySyncStore(std::optional<TavikDeviceID> deviceID, std::string displayName = "Mac");

    // MARK: Local writers

    TavikEvent appendEvent(std::string kind = "app.session", std::string payload = R"({"appName":"Xcode"})");
    StateOperation appendOperation(std::string targetID, std::string fieldKey = "record",
                                   std::string operationType = "shared.record.upsert", std::string payload = "{}");
    // A revision of this device, stored as given.
    void addArtifactRevision(TavikArtifactRevision revision);
    // Appends a "device.lifecycle.set" operation that retires `device` and
    // reconciles the registry.
    void retireDevice(const TavikDeviceID &device);

    // MARK: Test controls

    // Forgets own events (they stay counted in the owned frontier, as after a
    // damaged database).
    void loseEvents(const std::function<bool(const TavikEvent &)> &which);
    void loseOperations(const std::function<bool(const StateOperation &)> &which);
    void loseArtifactRevision(const std::string &id);
    // Forgets the folder's published key, so the next run publishes again.
    void forgetManifestKeys() { manifestKeys_.clear(); }
    // Makes every import and restore answer false.
    bool failImports = false;
    // Called at the start of every interface operation with its name; a test
    // throws from it to make that operation fail.
    std::function<void(const std::string &)> beforeCall;
    // The wall clock in milliseconds since 1970 used for manifest stamps.
    std::function<std::uint64_t()> wallClock;
    // Replaces the registration list wholesale (a damaged registry).
    void setRegistrations(std::vector<DeviceRegistration> registrations) { registrations_ = std::move(registrations); }

    // MARK: Inspection

    const std::vector<std::string> &calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    std::vector<TavikEvent> allEvents() const;
    std::vector<StateOperation> allOperations() const;
    std::vector<TavikArtifactRevision> allArtifactRevisions() const;
    const std::set<std::string> &importedObjectIDs() const { return imported_; }
    std::optional<bool> lastVerification() const { return verified_; }
    const std::string &lastVerifiedDigest() const { return verifiedDigest_; }
    int derivedRebuilds() const { return derivedRebuilds_; }

    // MARK: TavikSyncLocalStore

    std::optional<TavikDeviceID> syncDeviceID() const override;
    std::vector<TavikEventBatch> localEventBatches() override;
    std::vector<StateOperationBatch> localStateOperationBatches() override;
    std::vector<TavikArtifactRevision> localArtifactRevisions() override;
    bool importEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                          const std::string &ciphertextHash) override;
    bool importStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                   const std::string &ciphertextHash) override;
    bool importArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                const std::string &ciphertextHash) override;
    bool restoreOwnedEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                                const std::string &ciphertextHash) override;
    bool restoreOwnedStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                         const std::string &ciphertextHash) override;
    bool restoreOwnedArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                      const std::string &ciphertextHash) override;
    bool importedObjectExists(const std::string &objectID) override;
    StreamFrontier ownedFrontier() override;
    StreamFrontierMap importedFrontiers(const TavikDeviceIDSet &devices) override;
    TavikDeviceIDSet sequenceGapDevices(const StreamFrontierMap &expectedFrontiers) override;
    std::vector<SyncSequenceGap> sequenceGaps(const StreamFrontierMap &expectedFrontiers) override;
    std::vector<DeviceRegistration> allDeviceRegistrations() override;
    void mergeDeviceRegistrations(const std::vector<DeviceRegistration> &registrations) override;
    void reconcileDeviceRegistryFromOperations() override;
    void rebuildDerivedState() override;
    void reconcileDerivedStateIfNeeded() override;
    std::string canonicalStateDigest() override;
    ManifestStamp nextManifestStamp(std::uint64_t after, const std::optional<HybridLogicalClock> &observing) override;
    std::optional<std::string> lastPublishedManifestKey(const std::string &directoryID) override;
    void savePublishedManifestKey(const std::string &key, const std::string &directoryID) override;
    void recordVerification(bool isVerified, const std::string &digest) override;

private:
    void called(const std::string &name);
    std::uint64_t now() const;
    std::vector<std::uint64_t> eventSequences(const std::string &device) const;
    std::vector<std::uint64_t> operationSequences(const std::string &device) const;
    void refreshPrefixes(const std::string &device);
    bool storeEvents(const TavikEventBatch &batch);
    bool storeOperations(const StateOperationBatch &batch);

    std::optional<TavikDeviceID> deviceID_;
    std::map<ZurevEdavePlatform::Uuid, TavikEvent> events_;
    std::map<ZurevEdavePlatform::Uuid, StateOperation> operations_;
    std::map<std::string, TavikArtifactRevision> revisions_;
    std::set<std::string> imported_;
    std::uint64_t ownedEvents_ = 0;
    std::uint64_t ownedOperations_ = 0;
    std::map<std::string, StreamFrontier> prefixes_;
    std::vector<DeviceRegistration> registrations_;
    std::uint64_t manifestRevision_ = 0;
    HybridLogicalClock clock_;
    std::map<std::string, std::string> manifestKeys_;
    std::optional<bool> verified_;
    std::string verifiedDigest_;
    bool derivedDirty_ = true;
    int derivedRebuilds_ = 0;
    std::vector<std::string> calls_;
};

// Sample records for sync tests.
TavikArtifactRevision sampleArtifactRevision(const TavikDeviceID &origin, std::string id,
                                             std::string logicalKey = "daily-review:2024-05-01");

}  // namespace ZurevEdaveTest
