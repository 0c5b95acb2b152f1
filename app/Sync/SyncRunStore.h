#pragma once

// The fact store as a sync run on its own thread sees it. Writes and the
// small per-object reads go to the store's own connection, which the
// window's thread shares: each holds it for one short step. The reads that
// cover the whole history (this device's records for the export, the state
// digest, the sequence scans, the places' read before they are written
// again) go over a reader connection of the run's own, so the window never
// waits for them. Without a reader everything goes to the store's
// connection.

#include <memory>

#include "core/SyncLocalStore.h"

namespace ZurevEdaveMac {

class V2Store;

class SyncRunStore final : public ZurevEdaveCore::TavikSyncLocalStore {
public:
    // `reader` may be null.
    SyncRunStore(std::shared_ptr<V2Store> store, std::unique_ptr<V2Store> reader);
    ~SyncRunStore() override;

    std::optional<ZurevEdaveCore::TavikDeviceID> syncDeviceID() const override;
    std::vector<ZurevEdaveCore::TavikEventBatch> localEventBatches() override;
    std::vector<ZurevEdaveCore::StateOperationBatch> localStateOperationBatches() override;
    std::vector<ZurevEdaveCore::TavikArtifactRevision> localArtifactRevisions() override;
    bool importEventBatch(const ZurevEdaveCore::TavikEventBatch &batch, const std::string &objectID,
                          const std::string &ciphertextHash) override;
    bool importStateOperationBatch(const ZurevEdaveCore::StateOperationBatch &batch, const std::string &objectID,
                                   const std::string &ciphertextHash) override;
    bool importArtifactRevision(const ZurevEdaveCore::TavikArtifactRevision &revision, const std::string &objectID,
                                const std::string &ciphertextHash) override;
    bool restoreOwnedEventBatch(const ZurevEdaveCore::TavikEventBatch &batch, const std::string &objectID,
                                const std::string &ciphertextHash) override;
    bool restoreOwnedStateOperationBatch(const ZurevEdaveCore::StateOperationBatch &batch, const std::string &objectID,
                                         const std::string &ciphertextHash) override;
    bool restoreOwnedArtifactRevision(const ZurevEdaveCore::TavikArtifactRevision &revision,
                                      const std::string &objectID, const std::string &ciphertextHash) override;
    bool importedObjectExists(const std::string &objectID) override;
    std::optional<ImportedObject> importedObject(const std::string &objectID) override;
    ZurevEdaveCore::StreamFrontier ownedFrontier() override;
    ZurevEdaveCore::StreamFrontierMap importedFrontiers(const ZurevEdaveCore::TavikDeviceIDSet &devices) override;
    ZurevEdaveCore::TavikDeviceIDSet sequenceGapDevices(
        const ZurevEdaveCore::StreamFrontierMap &expectedFrontiers) override;
    std::vector<ZurevEdaveCore::SyncSequenceGap> sequenceGaps(
        const ZurevEdaveCore::StreamFrontierMap &expectedFrontiers) override;
    std::vector<ZurevEdaveCore::DeviceRegistration> allDeviceRegistrations() override;
    void mergeDeviceRegistrations(const std::vector<ZurevEdaveCore::DeviceRegistration> &registrations) override;
    void reconcileDeviceRegistryFromOperations() override;
    void rebuildDerivedState() override;
    void reconcileDerivedStateIfNeeded() override;
    std::string canonicalStateDigest() override;
    ZurevEdaveCore::ManifestStamp nextManifestStamp(
        std::uint64_t after, const std::optional<ZurevEdaveCore::HybridLogicalClock> &observing) override;
    std::optional<std::string> lastPublishedManifestKey(const std::string &directoryID) override;
    void savePublishedManifestKey(const std::string &key, const std::string &directoryID) override;
    void recordVerification(bool isVerified, const std::string &digest) override;

    // Whether the long reads go over a connection of the run's own.
    bool readsApart() const { return reader_ != nullptr; }

private:
    // The connection the long reads use.
    V2Store &reads() const;

    std::shared_ptr<V2Store> store_;
    std::unique_ptr<V2Store> reader_;
};

}  // namespace ZurevEdaveMac
