#pragma once

// One synchronisation of the local fact store with the shared replication
// folder: publish everything this device originated, read and check every
// object of the folder (one the store took in from the same bytes is opened,
// not decoded again), import what others wrote and take back what this
// store lost, merge the device registry with the manifests, publish this
// device's manifest when its content changed, and find gaps and whether all
// active devices have converged.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/ReplicationCrypto.h"
#include "core/ReplicationTransport.h"
#include "core/SecureReplicationIO.h"
#include "core/SyncLocalStore.h"
#include "core/SyncRunReport.h"

namespace ZurevEdaveCore {

// Kinds and streams of the replication layer (exact texts).
namespace ReplicationObjectKind {
inline constexpr std::string_view eventBatch = "event_batch";
inline constexpr std::string_view stateOperationBatch = "state_operation_batch";
inline constexpr std::string_view artifactRevision = "artifact_revision";
inline constexpr std::string_view manifest = "manifest";
}  // namespace ReplicationObjectKind

namespace ReplicationStream {
inline constexpr std::string_view events = "Events";
inline constexpr std::string_view operations = "Operations";
inline constexpr std::string_view artifacts = "Artifacts";
inline constexpr std::string_view manifest = "Manifest";
}  // namespace ReplicationStream

class TavikSyncCoordinator {
public:
    static constexpr std::string_view retiredDeviceMessage = "这台设备已被另一 Tavik Node 退役；请重新登记后再同步。";

    // Reads store->syncDeviceID() once; without one throws
    // TavikSyncCoordinatorError(deviceIdentityUnavailable).
    TavikSyncCoordinator(std::shared_ptr<TavikSyncLocalStore> store, const ReplicationDirectory &directory,
                         const SyncEncryptionKey &key);

    // One run. Integrity failures of single objects are recorded and the run
    // goes on; any error of the store, the transport or the folder ends the
    // run with that error, keeping what was done before.
    SyncRunReport synchronize();

    // Words an object's decryption failure for the report's integrity
    // failures ("<device>/<stream>/<object>：" + text); what() when unset.
    std::function<std::string(const std::exception &)> describeError;
    // Asked between objects and between the run's steps; when it answers
    // true the run ends with TavikSyncCoordinatorError(stopped). A run on a
    // thread of its own is called off this way when its owner goes.
    std::function<bool()> stopRequested;

    const TavikDeviceID &deviceID() const { return deviceID_; }
    const EncryptedFileReplication &transport() const { return transport_; }
    const std::string &directoryID() const { return directoryID_; }

    // "manifest_" + device text + "_" + revision.
    static std::string manifestObjectID(const TavikDeviceID &deviceID, std::uint64_t revision);
    // Lower-case hexadecimal SHA-256 of the folder's standardised path (dot
    // segments resolved, no trailing "/").
    static std::string directoryIdentity(const std::filesystem::path &rootURL);

private:
    class Run;

    std::shared_ptr<TavikSyncLocalStore> store_;
    TavikDeviceID deviceID_;
    SyncEncryptionKey key_;
    EncryptedFileReplication transport_;
    std::string directoryID_;
};

}  // namespace ZurevEdaveCore
