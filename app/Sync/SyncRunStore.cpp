#include "Sync/SyncRunStore.h"

#include "Storage/V2Store.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;

SyncRunStore::SyncRunStore(std::shared_ptr<V2Store> store, std::unique_ptr<V2Store> reader)
    : store_(std::move(store)), reader_(std::move(reader)) {
    if (reader_ != nullptr && reader_->db() == nullptr) reader_.reset();
}

SyncRunStore::~SyncRunStore() = default;

V2Store &SyncRunStore::reads() const {
    return reader_ != nullptr ? *reader_ : *store_;
}

std::optional<TavikDeviceID> SyncRunStore::syncDeviceID() const {
    return store_->syncDeviceID();
}

// The reader syncs the log itself before it reads what leaves this device:
// any connection's checkpoint makes every commit of the store's durable.
std::vector<TavikEventBatch> SyncRunStore::localEventBatches() {
    return reads().localEventBatches();
}

std::vector<StateOperationBatch> SyncRunStore::localStateOperationBatches() {
    return reads().localStateOperationBatches();
}

std::vector<TavikArtifactRevision> SyncRunStore::localArtifactRevisions() {
    return reads().localArtifactRevisions();
}

bool SyncRunStore::importEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                                    const std::string &ciphertextHash) {
    return store_->importEventBatch(batch, objectID, ciphertextHash);
}

bool SyncRunStore::importStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                             const std::string &ciphertextHash) {
    return store_->importStateOperationBatch(batch, objectID, ciphertextHash);
}

bool SyncRunStore::importArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                          const std::string &ciphertextHash) {
    return store_->importArtifactRevision(revision, objectID, ciphertextHash);
}

bool SyncRunStore::restoreOwnedEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                                          const std::string &ciphertextHash) {
    return store_->restoreOwnedEventBatch(batch, objectID, ciphertextHash);
}

bool SyncRunStore::restoreOwnedStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                                   const std::string &ciphertextHash) {
    return store_->restoreOwnedStateOperationBatch(batch, objectID, ciphertextHash);
}

bool SyncRunStore::restoreOwnedArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                                const std::string &ciphertextHash) {
    return store_->restoreOwnedArtifactRevision(revision, objectID, ciphertextHash);
}

bool SyncRunStore::importedObjectExists(const std::string &objectID) {
    return store_->importedObjectExists(objectID);
}

std::optional<TavikSyncLocalStore::ImportedObject> SyncRunStore::importedObject(const std::string &objectID) {
    return store_->importedObject(objectID);
}

StreamFrontier SyncRunStore::ownedFrontier() {
    return store_->ownedFrontier();
}

StreamFrontierMap SyncRunStore::importedFrontiers(const TavikDeviceIDSet &devices) {
    return store_->importedFrontiers(devices);
}

TavikDeviceIDSet SyncRunStore::sequenceGapDevices(const StreamFrontierMap &expectedFrontiers) {
    return reads().sequenceGapDevices(expectedFrontiers);
}

std::vector<SyncSequenceGap> SyncRunStore::sequenceGaps(const StreamFrontierMap &expectedFrontiers) {
    return reads().sequenceGaps(expectedFrontiers);
}

std::vector<DeviceRegistration> SyncRunStore::allDeviceRegistrations() {
    return store_->allDeviceRegistrations();
}

void SyncRunStore::mergeDeviceRegistrations(const std::vector<DeviceRegistration> &registrations) {
    store_->mergeDeviceRegistrations(registrations);
}

void SyncRunStore::reconcileDeviceRegistryFromOperations() {
    store_->reconcileDeviceRegistryFromOperations();
}

void SyncRunStore::rebuildDerivedState() {
    store_->rebuildDerivedState();
}

void SyncRunStore::reconcileDerivedStateIfNeeded() {
    if (reader_ != nullptr)
        store_->reconcileDerivedStateIfNeeded(*reader_);
    else
        store_->reconcileDerivedStateIfNeeded();
}

std::string SyncRunStore::canonicalStateDigest() {
    return reads().canonicalStateDigest();
}

ManifestStamp SyncRunStore::nextManifestStamp(std::uint64_t after, const std::optional<HybridLogicalClock> &observing) {
    return store_->nextManifestStamp(after, observing);
}

std::optional<std::string> SyncRunStore::lastPublishedManifestKey(const std::string &directoryID) {
    return store_->lastPublishedManifestKey(directoryID);
}

void SyncRunStore::savePublishedManifestKey(const std::string &key, const std::string &directoryID) {
    store_->savePublishedManifestKey(key, directoryID);
}

void SyncRunStore::recordVerification(bool isVerified, const std::string &digest) {
    store_->recordVerification(isVerified, digest);
}

}  // namespace ZurevEdaveMac
