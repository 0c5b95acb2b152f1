#include "core/SyncCoordinator.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/ReplicationObjectSize.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace {

namespace Crypto = ZurevEdavePlatform::Crypto;
namespace Text = ZurevEdavePlatform::Text;
using ZurevEdavePlatform::Uuid;

constexpr std::int64_t supportedVersion = 1;

struct UuidHash {
    std::size_t operator()(const Uuid &uuid) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char *>(uuid.bytes.data()), uuid.bytes.size()));
    }
};

// The plaintext decoded as one record; a decoding error is the object's
// structure failure, never the run's.
template <class T>
std::optional<T> decodePlaintext(const Bytes &plaintext) {
    try {
        const Json json = ZurevEdavePlatform::parseJson(
            std::string_view(reinterpret_cast<const char *>(plaintext.data()), plaintext.size()));
        return T::fromJson(json);
    } catch (const ZurevEdavePlatform::JsonError &) {
        return std::nullopt;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

TavikDeviceID requireDeviceID(const std::shared_ptr<TavikSyncLocalStore> &store) {
    if (!store) throw TavikSyncCoordinatorError(TavikSyncCoordinatorError::Kind::deviceIdentityUnavailable);
    std::optional<TavikDeviceID> deviceID = store->syncDeviceID();
    if (!deviceID) throw TavikSyncCoordinatorError(TavikSyncCoordinatorError::Kind::deviceIdentityUnavailable);
    return std::move(*deviceID);
}

// SHA-256 over the parts of a manifest that matter for republishing; the
// revision, clock and time of the manifest are left out on purpose, so an
// unchanged state publishes nothing new.
std::string manifestKey(const TavikDeviceID &deviceID, const StreamFrontier &owned, const StreamFrontierMap &imported,
                        const std::vector<DeviceRegistration> &registrations, const std::string &digest) {
    std::string text = deviceID.rawValue;
    text += '|';
    text += std::to_string(owned.events);
    text += '|';
    text += std::to_string(owned.operations);
    text += '|';
    bool first = true;
    for (const auto &[device, frontier] : imported) {
        if (!first) text += ';';
        first = false;
        text += device;
        text += '=';
        text += std::to_string(frontier.events);
        text += ',';
        text += std::to_string(frontier.operations);
    }
    text += '|';
    first = true;
    for (const DeviceRegistration &registration : registrations) {
        if (!first) text += ';';
        first = false;
        text += registration.id.rawValue;
        text += '=';
        text += toString(registration.lifecycle);
        text += '=';
        text += std::to_string(registration.clock.physicalMilliseconds);
        text += ':';
        text += std::to_string(registration.clock.logicalCounter);
    }
    text += '|';
    text += digest;
    return Crypto::sha256Hex(text);
}

// The state of one run: counters, failures, the indexes of the local facts
// and the manifests kept from the folder.
struct Run {
    std::int64_t exportedEventBatches = 0;
    std::int64_t exportedOperationBatches = 0;
    std::int64_t exportedArtifactRevisions = 0;
    std::int64_t importedEventBatches = 0;
    std::int64_t importedOperationBatches = 0;
    std::int64_t importedArtifactRevisions = 0;
    std::int64_t duplicateEventBatches = 0;
    std::int64_t duplicateOperationBatches = 0;
    std::int64_t ignoredUnknownObjects = 0;
    std::vector<std::string> integrityFailures;
    bool needsProtocolUpgrade = false;

    std::unordered_map<Uuid, const TavikEvent *, UuidHash> localEvents;
    std::unordered_map<Uuid, const StateOperation *, UuidHash> localOperations;
    std::unordered_map<std::string, const TavikArtifactRevision *> localRevisions;
    std::vector<ReplicationManifest> manifests;

    void fail(std::string text) { integrityFailures.push_back(std::move(text)); }
};

}  // namespace

TavikSyncCoordinator::TavikSyncCoordinator(std::shared_ptr<TavikSyncLocalStore> store,
                                           const ReplicationDirectory &directory, const SyncEncryptionKey &key)
    : store_(std::move(store)),
      deviceID_(requireDeviceID(store_)),
      key_(key),
      transport_(deviceID_, directory, key),
      directoryID_(directoryIdentity(directory.rootURL)) {}

std::string TavikSyncCoordinator::manifestObjectID(const TavikDeviceID &deviceID, std::uint64_t revision) {
    return "manifest_" + deviceID.rawValue + "_" + std::to_string(revision);
}

std::string TavikSyncCoordinator::directoryIdentity(const std::filesystem::path &rootURL) {
    std::string path = std::filesystem::absolute(rootURL).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return Crypto::sha256Hex(path);
}

SyncRunReport TavikSyncCoordinator::synchronize() {
    const auto describe = [this](const std::exception &error) {
        return describeError ? describeError(error) : std::string(error.what());
    };
    TavikSyncLocalStore &store = *store_;
    Run run;

    // Preparation and export. What a killed run left half-written in this
    // device's folder goes first; a damaged or foreign file where one of this
    // device's objects belongs is moved aside, named in the report, and the
    // object written, so neither stops the export or the import of the others.
    transport_.directory.removeAbandonedTemporaries(deviceID_);
    transport_.onMovedAside = [&run](const MovedAsideReplicationEntry &moved) {
        run.fail(moved.relativePath + "：" + moved.reason + "，已移到 " + moved.newName + "，本机对象已重新写入");
    };
    struct Detach {
        EncryptedFileReplication &transport;
        ~Detach() { transport.onMovedAside = nullptr; }
    } detach{transport_};
    store.reconcileDerivedStateIfNeeded();
    const std::vector<TavikEventBatch> eventBatches = store.localEventBatches();
    const std::vector<StateOperationBatch> operationBatches = store.localStateOperationBatches();
    const std::vector<TavikArtifactRevision> revisions = store.localArtifactRevisions();

    for (const TavikEventBatch &batch : eventBatches) {
        for (const TavikEvent &event : batch.events()) run.localEvents.emplace(event.id, &event);
    }
    for (const StateOperationBatch &batch : operationBatches) {
        for (const StateOperation &operation : batch.operations())
            run.localOperations.emplace(operation.id, &operation);
    }
    for (const TavikArtifactRevision &revision : revisions) run.localRevisions.emplace(revision.id, &revision);

    const std::string eventKind(ReplicationObjectKind::eventBatch);
    const std::string operationKind(ReplicationObjectKind::stateOperationBatch);
    const std::string artifactKind(ReplicationObjectKind::artifactRevision);
    const std::string manifestKind(ReplicationObjectKind::manifest);
    // A record saved before records were bounded can still make an object no
    // reader takes: it is left unwritten and named, and the rest goes on,
    // instead of an object every later run would refuse or move aside again.
    const auto publish = [&](const Json &value, const std::string &id, const std::string &kind,
                             std::string_view stream) {
        const Bytes plaintext = ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(value));
        const std::size_t length = ReplicationObjectSize::envelopeLength(plaintext.size());
        if (length > ReplicationObjectSize::readLimit) {
            run.fail(transport_.directory.relativePath(id, stream, deviceID_) + "：复制对象约 " +
                     std::to_string(length / (1024 * 1024)) +
                     " MiB，超过 16 MiB 的复制对象大小上限，没有写入；其中的记录不会同步到其他设备");
            return;
        }
        transport_.publishPlaintext(plaintext, id, kind, std::string(stream));
    };
    for (const TavikEventBatch &batch : eventBatches)
        publish(toJson(batch), batch.id(), eventKind, ReplicationStream::events);
    for (const StateOperationBatch &batch : operationBatches)
        publish(toJson(batch), batch.id(), operationKind, ReplicationStream::operations);
    for (const TavikArtifactRevision &revision : revisions)
        publish(toJson(revision), revision.id, artifactKind, ReplicationStream::artifacts);
    run.exportedEventBatches = static_cast<std::int64_t>(eventBatches.size());
    run.exportedOperationBatches = static_cast<std::int64_t>(operationBatches.size());
    run.exportedArtifactRevisions = static_cast<std::int64_t>(revisions.size());

    // Objects of the folder. One that cannot be read or decoded fails on its
    // own, named by its path in the folder; nothing is imported from it.
    const ReplicationFolderScan scan = transport_.directory.scanFolder();
    for (const UnreadableReplicationEntry &entry : scan.unreadable) run.fail(entry.relativePath + "：" + entry.reason);
    for (const LocatedEncryptedReplicationObject &located : scan.objects) {
        const EncryptedReplicationObject &object = located.object;
        const std::string location = located.deviceID.rawValue + "/" + located.stream + "/" + object.id;
        if (object.protocolVersion > EncryptedReplicationObject::currentProtocolVersion) {
            run.needsProtocolUpgrade = true;
            continue;
        }
        if (object.protocolVersion < EncryptedReplicationObject::minimumCompatibleProtocolVersion) {
            run.fail(location + "：复制对象协议版本无效");
            continue;
        }
        Bytes plaintext;
        try {
            plaintext = object.open(key_);
        } catch (const ReplicationCryptoError &error) {
            run.fail(location + "：" + describe(error));
            continue;
        } catch (const Crypto::CryptoError &error) {
            run.fail(location + "：" + describe(error));
            continue;
        }

        if (object.kind == ReplicationObjectKind::eventBatch) {
            std::optional<TavikEventBatch> batch;
            if (located.stream == ReplicationStream::events) batch = decodePlaintext<TavikEventBatch>(plaintext);
            if (!batch || !(batch->deviceID() == located.deviceID) || !Text::equal(batch->id(), object.id)) {
                run.fail(object.id + "：事件批次结构或所属设备不匹配");
                continue;
            }
            if (batch->protocolVersion() > supportedVersion || batch->schemaVersion() > supportedVersion) {
                run.needsProtocolUpgrade = true;
                continue;
            }
            if (batch->protocolVersion() != supportedVersion || batch->schemaVersion() != supportedVersion) {
                run.fail(object.id + "：事件批次协议或 Schema 版本无效");
                continue;
            }
            if (store.importedObjectExists(object.id)) {
                ++run.duplicateEventBatches;
                continue;
            }
            bool taken = false;
            if (batch->deviceID() == deviceID_) {
                // An own batch without events has nothing to restore and no
                // last event to compare with the frontier.
                if (batch->events().empty()) continue;
                const TavikEvent *conflicting = nullptr;
                bool allHeld = true;
                for (const TavikEvent &event : batch->events()) {
                    const auto local = run.localEvents.find(event.id);
                    if (local == run.localEvents.end()) {
                        allHeld = false;
                    } else if (!(*local->second == event)) {
                        conflicting = &event;
                        break;
                    }
                }
                if (conflicting) {
                    run.fail(object.id + "：本机 Event ID 对应了不同内容 " + conflicting->id.uuidString());
                    continue;
                }
                if (allHeld && store.ownedFrontier().events >= batch->events().back().originSequence) continue;
                taken = store.restoreOwnedEventBatch(*batch, object.id, object.ciphertextSHA256);
            } else {
                taken = store.importEventBatch(*batch, object.id, object.ciphertextSHA256);
            }
            if (taken) {
                ++run.importedEventBatches;
            } else {
                run.fail(object.id + "：事件批次事务导入失败");
            }
        } else if (object.kind == ReplicationObjectKind::manifest) {
            std::optional<ReplicationManifest> manifest;
            if (located.stream == ReplicationStream::manifest) {
                manifest = decodePlaintext<ReplicationManifest>(plaintext);
            }
            if (!manifest || !(manifest->deviceID == located.deviceID) ||
                !Text::equal(object.id, manifestObjectID(manifest->deviceID, manifest->revision))) {
                run.fail(object.id + "：Manifest 结构或所属设备不匹配");
                continue;
            }
            if (manifest->protocolVersion > supportedVersion || manifest->schemaVersion > supportedVersion) {
                run.needsProtocolUpgrade = true;
                continue;
            }
            if (manifest->protocolVersion != supportedVersion || manifest->schemaVersion != supportedVersion) {
                run.fail(object.id + "：Manifest 协议或 Schema 版本无效");
                continue;
            }
            run.manifests.push_back(std::move(*manifest));
        } else if (object.kind == ReplicationObjectKind::stateOperationBatch) {
            std::optional<StateOperationBatch> batch;
            if (located.stream == ReplicationStream::operations) {
                batch = decodePlaintext<StateOperationBatch>(plaintext);
            }
            if (!batch || !(batch->deviceID() == located.deviceID) || !Text::equal(batch->id(), object.id)) {
                run.fail(object.id + "：用户状态批次结构或所属设备不匹配");
                continue;
            }
            if (batch->protocolVersion() > supportedVersion) {
                run.needsProtocolUpgrade = true;
                continue;
            }
            if (batch->protocolVersion() != supportedVersion) {
                run.fail(object.id + "：Operation 批次协议版本无效");
                continue;
            }
            if (store.importedObjectExists(object.id)) {
                ++run.duplicateOperationBatches;
                continue;
            }
            bool taken = false;
            if (batch->deviceID() == deviceID_) {
                if (batch->operations().empty()) continue;
                const StateOperation *conflicting = nullptr;
                bool allHeld = true;
                for (const StateOperation &operation : batch->operations()) {
                    const auto local = run.localOperations.find(operation.id);
                    if (local == run.localOperations.end()) {
                        allHeld = false;
                    } else if (!(*local->second == operation)) {
                        conflicting = &operation;
                        break;
                    }
                }
                if (conflicting) {
                    run.fail(object.id + "：本机 Operation ID 对应了不同内容 " + conflicting->id.uuidString());
                    continue;
                }
                if (allHeld && store.ownedFrontier().operations >= batch->operations().back().originSequence) continue;
                taken = store.restoreOwnedStateOperationBatch(*batch, object.id, object.ciphertextSHA256);
            } else {
                taken = store.importStateOperationBatch(*batch, object.id, object.ciphertextSHA256);
            }
            if (taken) {
                ++run.importedOperationBatches;
                store.reconcileDeviceRegistryFromOperations();
            } else {
                run.fail(object.id + "：用户状态批次事务导入失败");
            }
        } else if (object.kind == ReplicationObjectKind::artifactRevision) {
            std::optional<TavikArtifactRevision> revision;
            if (located.stream == ReplicationStream::artifacts) {
                revision = decodePlaintext<TavikArtifactRevision>(plaintext);
            }
            if (!revision || !(revision->originDeviceID == located.deviceID) || !Text::equal(revision->id, object.id)) {
                run.fail(object.id + "：Artifact 修订结构或所属设备不匹配");
                continue;
            }
            if (store.importedObjectExists(object.id)) continue;
            bool taken = false;
            if (revision->originDeviceID == deviceID_) {
                const auto local = run.localRevisions.find(revision->id);
                if (local != run.localRevisions.end()) {
                    if (!(*local->second == *revision)) run.fail(object.id + "：本机 Artifact ID 对应了不同修订内容");
                    continue;
                }
                taken = store.restoreOwnedArtifactRevision(*revision, object.id, object.ciphertextSHA256);
            } else {
                taken = store.importArtifactRevision(*revision, object.id, object.ciphertextSHA256);
            }
            if (taken) ++run.importedArtifactRevisions;
        } else {
            ++run.ignoredUnknownObjects;
        }
    }

    store.reconcileDeviceRegistryFromOperations();
    store.reconcileDerivedStateIfNeeded();

    // Device registry.
    const LatestManifestMap latest = ManifestResolver::latestByDevice(run.manifests);
    std::vector<DeviceRegistration> learned;
    for (const auto &[device, manifest] : latest) {
        learned.insert(learned.end(), manifest.knownDevices.begin(), manifest.knownDevices.end());
    }
    const std::size_t listed = learned.size();
    for (const auto &entry : latest) {
        const ReplicationManifest &manifest = entry.second;
        const bool known =
            std::any_of(learned.begin(), learned.begin() + static_cast<std::ptrdiff_t>(listed),
                        [&](const DeviceRegistration &registration) { return registration.id == manifest.deviceID; });
        if (!known) {
            learned.push_back(DeviceRegistration{manifest.deviceID, manifest.deviceID.rawValue, "unknown",
                                                 DeviceLifecycle::active, manifest.clock});
        }
    }
    store.mergeDeviceRegistrations(learned);
    const std::vector<DeviceRegistration> registry = DeviceRegistry::merge(store.allDeviceRegistrations());

    const auto self = std::find_if(registry.begin(), registry.end(), [&](const DeviceRegistration &registration) {
        return registration.id == deviceID_;
    });
    if (self == registry.end() || self->lifecycle != DeviceLifecycle::active) {
        throw TavikSyncStoreError::persistence(std::string(retiredDeviceMessage));
    }

    // Manifest.
    TavikDeviceIDSet activeDevices;
    for (const DeviceRegistration &registration : registry) {
        if (registration.lifecycle == DeviceLifecycle::active) activeDevices.insert(registration.id);
    }
    const StreamFrontierMap imported = store.importedFrontiers(activeDevices);
    const StreamFrontier owned = store.ownedFrontier();
    const std::string digest = store.canonicalStateDigest();
    const auto ownLatest = latest.find(deviceID_);
    const std::uint64_t after = ownLatest != latest.end() ? ownLatest->second.revision : 0;
    const std::optional<HybridLogicalClock> observing =
        ownLatest != latest.end() ? std::optional<HybridLogicalClock>(ownLatest->second.clock) : std::nullopt;
    const ManifestStamp stamp = store.nextManifestStamp(after, observing);

    const std::string key = manifestKey(deviceID_, owned, imported, registry, digest);
    const std::optional<std::string> last = store.lastPublishedManifestKey(directoryID_);
    const ReplicationManifest manifest(deviceID_, supportedVersion, supportedVersion, stamp.revision, stamp.clock,
                                       owned, imported, registry, digest, ZurevEdavePlatform::Date::now());
    if (!last || *last != key) {
        transport_.publish(toJson(manifest), manifestObjectID(deviceID_, stamp.revision), manifestKind,
                           std::string(ReplicationStream::manifest));
        store.savePublishedManifestKey(key, directoryID_);
    }

    // Gaps over the newest manifests of every device, retired ones included,
    // so a batch a retired device published and this store lacks is named.
    // Verification looks at the active devices only: a retired device
    // publishes no more, so its last manifest and its gaps must not hold
    // every later run back.
    std::vector<ReplicationManifest> view;
    StreamFrontierMap expected;
    view.push_back(manifest);
    expected[deviceID_.rawValue] = owned;
    for (const auto &[device, newest] : latest) {
        if (device == deviceID_) continue;
        expected[device.rawValue] = newest.ownedFrontier;
        if (activeDevices.contains(device)) view.push_back(newest);
    }
    const TavikDeviceIDSet gapDeviceSet = store.sequenceGapDevices(expected);
    std::vector<SyncSequenceGap> gaps = store.sequenceGaps(expected);
    TavikDeviceIDSet activeGapDevices;
    for (const TavikDeviceID &device : gapDeviceSet) {
        if (activeDevices.contains(device)) activeGapDevices.insert(device);
    }

    bool isVerified = false;
    if (!run.needsProtocolUpgrade && run.integrityFailures.empty() && run.ignoredUnknownObjects == 0 &&
        activeGapDevices.empty()) {
        isVerified = SyncVerification::isVerified(view, activeDevices, activeGapDevices);
    }
    store.recordVerification(isVerified, digest);

    return SyncRunReport(run.exportedEventBatches, run.exportedOperationBatches, run.importedEventBatches,
                         run.importedOperationBatches, run.exportedArtifactRevisions, run.importedArtifactRevisions,
                         run.duplicateEventBatches, run.duplicateOperationBatches, run.ignoredUnknownObjects,
                         std::move(run.integrityFailures),
                         std::vector<TavikDeviceID>(gapDeviceSet.begin(), gapDeviceSet.end()), std::move(gaps),
                         run.needsProtocolUpgrade, isVerified, digest);
}

}  // namespace ZurevEdaveCore
