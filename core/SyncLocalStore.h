#pragma once

// The only way the sync run reaches the device's fact store. The coordinator
// calls these synchronously, one run at a time, on its own thread; any error
// thrown ends the run with that error. Imports and restores are all-or-nothing
// per object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ArtifactRevisions.h"
#include "core/IdentityAndEvents.h"
#include "core/StateAndArtifacts.h"
#include "core/SyncRunReport.h"

namespace ZurevEdaveCore {

// The revision and clock of this device's next manifest.
struct ManifestStamp {
    std::uint64_t revision = 0;
    HybridLogicalClock clock;
};

class TavikSyncLocalStore {
public:
    virtual ~TavikSyncLocalStore() = default;

    // This device; read once when a coordinator is made.
    virtual std::optional<TavikDeviceID> syncDeviceID() const = 0;

    // Everything this device originated. A batch id, once returned, always
    // comes back with the same content (objects are write-once).
    virtual std::vector<TavikEventBatch> localEventBatches() = 0;
    virtual std::vector<StateOperationBatch> localStateOperationBatches() = 0;
    virtual std::vector<TavikArtifactRevision> localArtifactRevisions() = 0;

    // Foreign objects taken in as one change each; the object id is
    // remembered for importedObjectExists. False: not taken in.
    virtual bool importEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                                  const std::string &ciphertextHash) = 0;
    virtual bool importStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                           const std::string &ciphertextHash) = 0;
    virtual bool importArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                        const std::string &ciphertextHash) = 0;

    // Own objects found in the folder that the store has lost; moves the own
    // frontier up to what the store now holds.
    virtual bool restoreOwnedEventBatch(const TavikEventBatch &batch, const std::string &objectID,
                                        const std::string &ciphertextHash) = 0;
    virtual bool restoreOwnedStateOperationBatch(const StateOperationBatch &batch, const std::string &objectID,
                                                 const std::string &ciphertextHash) = 0;
    virtual bool restoreOwnedArtifactRevision(const TavikArtifactRevision &revision, const std::string &objectID,
                                              const std::string &ciphertextHash) = 0;

    virtual bool importedObjectExists(const std::string &objectID) = 0;

    // What the store recorded when it took an object in under `objectID`:
    // the batch's device, the stream's record type ("events",
    // "state_operations") and the ciphertext's SHA-256 text. Nothing when it
    // took none in, or keeps no such record.
    struct ImportedObject {
        // The record types an import of each batch kind is kept under.
        static constexpr std::string_view eventsType = "events";
        static constexpr std::string_view operationsType = "state_operations";
        TavikDeviceID sourceDevice;
        std::string objectType;
        std::string ciphertextHash;
    };
    virtual std::optional<ImportedObject> importedObject(const std::string &) { return std::nullopt; }

    // How far this device's own sequence numbers go in the store.
    virtual StreamFrontier ownedFrontier() = 0;
    // Per given device, how far its events and operations have been imported.
    virtual StreamFrontierMap importedFrontiers(const TavikDeviceIDSet &devices) = 0;
    // The devices among the keys whose stored sequences do not run without a
    // hole from 1 up to the expected frontier.
    virtual TavikDeviceIDSet sequenceGapDevices(const StreamFrontierMap &expectedFrontiers) = 0;
    // The missing ranges behind sequenceGapDevices; by default none.
    virtual std::vector<SyncSequenceGap> sequenceGaps(const StreamFrontierMap &expectedFrontiers) {
        (void)expectedFrontiers;
        return {};
    }

    // Every known device, retired ones included.
    virtual std::vector<DeviceRegistration> allDeviceRegistrations() = 0;
    // Folds registrations in by the rules of DeviceRegistry::merge.
    virtual void mergeDeviceRegistrations(const std::vector<DeviceRegistration> &registrations) = 0;
    // Re-derives registrations from the stored device-lifecycle operations.
    virtual void reconcileDeviceRegistryFromOperations() = 0;

    virtual void rebuildDerivedState() = 0;
    // By default rebuilds every time.
    virtual void reconcileDerivedStateIfNeeded() { rebuildDerivedState(); }

    virtual std::string canonicalStateDigest() = 0;

    // A revision above `after` and every revision handed out before, and a
    // clock of this device after `observing` and every clock handed out
    // before; both kept durably before returning.
    virtual ManifestStamp nextManifestStamp(std::uint64_t after,
                                            const std::optional<HybridLogicalClock> &observing) = 0;

    virtual std::optional<std::string> lastPublishedManifestKey(const std::string &directoryID) = 0;
    virtual void savePublishedManifestKey(const std::string &key, const std::string &directoryID) = 0;

    virtual void recordVerification(bool isVerified, const std::string &digest) = 0;
};

}  // namespace ZurevEdaveCore
