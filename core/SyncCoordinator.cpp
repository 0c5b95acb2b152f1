#include "core/SyncCoordinator.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

const std::vector<TavikEvent> &entries(const TavikEventBatch &batch) {
    return batch.events();
}
const std::vector<StateOperation> &entries(const StateOperationBatch &batch) {
    return batch.operations();
}
// A batch of the same device and versions holding `chosen` alone, under its
// default id.
TavikEventBatch withEntries(const TavikEventBatch &batch, std::vector<TavikEvent> chosen) {
    return TavikEventBatch(std::nullopt, batch.deviceID(), batch.protocolVersion(), batch.schemaVersion(),
                           std::move(chosen));
}
StateOperationBatch withEntries(const StateOperationBatch &batch, std::vector<StateOperation> chosen) {
    return StateOperationBatch(std::nullopt, batch.deviceID(), batch.protocolVersion(), std::move(chosen));
}

struct SequenceRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool contains(const SequenceRange &other) const { return first <= other.first && other.last <= last; }
};

// The range a batch's default id names ("<prefix>_<device>_<first>-<last>"),
// or nothing for any other id.
std::optional<SequenceRange> namedRange(std::string_view id, std::string_view prefix, const TavikDeviceID &device) {
    const std::string head = std::string(prefix) + "_" + device.rawValue + "_";
    if (!id.starts_with(head)) return std::nullopt;
    const std::string_view numbers = id.substr(head.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
        if (text.empty() || text.size() > 19 || text.front() == '0') return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value;
    };
    const std::optional<std::uint64_t> first = number(numbers.substr(0, dash));
    const std::optional<std::uint64_t> last = number(numbers.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    return SequenceRange{*first, *last};
}

std::string_view batchPrefix(std::string_view stream) {
    return stream == ReplicationStream::events ? "events" : "operations";
}

// An own event or operation batch the scan read in this run.
struct OwnBatchObject {
    std::string stream;
    std::string id;
    SequenceRange range;
    std::string ciphertextSHA256;
    // The first entry whose local copy differs, if any.
    std::optional<Uuid> conflicting;
    // Every entry held locally with equal content.
    bool held = false;
    // Held, and one entry for every sequence of its range.
    bool complete = false;
};

template <class Batch, class Index>
OwnBatchObject examineOwnBatch(const std::string &stream, const EncryptedReplicationObject &object,
                               const Batch &batch, const Index &localIndex) {
    OwnBatchObject own{stream, object.id, {batch.firstSequence(), batch.lastSequence()}, object.ciphertextSHA256,
                       std::nullopt, true, false};
    for (const auto &entry : entries(batch)) {
        const auto local = localIndex.find(entry.id);
        if (local == localIndex.end()) {
            own.held = false;
        } else if (!(*local->second == entry)) {
            own.conflicting = entry.id;
            own.held = false;
            break;
        }
    }
    const auto &list = entries(batch);
    own.complete = own.held && !list.empty() && own.range.last - own.range.first + 1 == list.size();
    for (std::size_t i = 1; own.complete && i < list.size(); ++i)
        own.complete = list[i].originSequence == list[i - 1].originSequence + 1;
    return own;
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

    // This device's objects as the folder listed them before the run wrote
    // anything, per stream (file names without ".tko").
    std::map<std::string, std::set<std::string>, std::less<>> ownBefore;
    std::vector<OwnBatchObject> ownBatches;
    struct OwnManifest {
        std::string id;
        std::uint64_t revision = 0;
        std::string ciphertextSHA256;
    };
    std::vector<OwnManifest> ownManifests;
    // Entries at this device's object paths that could not be read.
    struct DamagedOwn {
        std::string stream;
        std::string id;
        std::string relativePath;
        std::string reason;
    };
    std::vector<DamagedOwn> damagedOwn;
    bool republishManifest = false;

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
    // Every batch but the last is closed: its id and content stay for good,
    // so it is written once and found in place by every later run. The last
    // one still grows as records arrive: only its records that no object of
    // this device holds yet are written, as batches of their own, and once it
    // is closed and written whole, the smaller objects it contains are
    // removed (after the scan). So each record lies in the folder about once.
    const auto publishBatches = [&](const auto &batches, std::string_view stream, const std::string &kind) {
        std::set<std::string> &before = run.ownBefore[std::string(stream)];
        for (std::string &id : transport_.directory.objectIDs(stream, deviceID_)) before.insert(std::move(id));
        if (batches.empty()) return;
        for (std::size_t i = 0; i + 1 < batches.size(); ++i)
            publish(toJson(batches[i]), batches[i].id(), kind, stream);
        // Already in place whole: published again like the closed ones, so
        // what lies there is compared (and moved aside when it is no object).
        const auto &open = batches.back();
        if (before.contains(ReplicationDirectory::safeComponent(open.id()))) {
            publish(toJson(open), open.id(), kind, stream);
            return;
        }
        std::vector<SequenceRange> written;
        for (const std::string &id : before) {
            if (const auto range = namedRange(id, batchPrefix(stream), deviceID_)) written.push_back(*range);
        }
        std::vector<std::decay_t<decltype(entries(open).front())>> pending;
        const auto flush = [&] {
            if (pending.empty()) return;
            const auto batch = withEntries(open, std::move(pending));
            pending.clear();
            publish(toJson(batch), batch.id(), kind, stream);
        };
        for (const auto &entry : entries(open)) {
            const SequenceRange one{entry.originSequence, entry.originSequence};
            if (std::any_of(written.begin(), written.end(), [&](const SequenceRange &r) { return r.contains(one); })) {
                flush();
            } else {
                pending.push_back(entry);
            }
        }
        flush();
    };
    publishBatches(eventBatches, ReplicationStream::events, eventKind);
    publishBatches(operationBatches, ReplicationStream::operations, operationKind);
    for (const TavikArtifactRevision &revision : revisions)
        publish(toJson(revision), revision.id, artifactKind, ReplicationStream::artifacts);
    run.exportedEventBatches = static_cast<std::int64_t>(eventBatches.size());
    run.exportedOperationBatches = static_cast<std::int64_t>(operationBatches.size());
    run.exportedArtifactRevisions = static_cast<std::int64_t>(revisions.size());

    // Objects of the folder. One that cannot be read or decoded fails on its
    // own, named by its path in the folder; nothing is imported from it.
    const ReplicationFolderScan scan = transport_.directory.scanFolder();
    // An unreadable entry at one of this device's object paths is this
    // device's to mend (below); any other is named.
    const auto ownObjectAt = [&](const std::string &relativePath) -> std::optional<Run::DamagedOwn> {
        const std::string ending = "." + std::string(ReplicationDirectory::objectExtension);
        const std::size_t slash = relativePath.rfind('/');
        if (slash == std::string::npos || !relativePath.ends_with(ending)) return std::nullopt;
        const std::string head = relativePath.substr(0, slash);
        const std::string stream = head.substr(head.rfind('/') + 1);
        const std::string id = relativePath.substr(slash + 1, relativePath.size() - slash - 1 - ending.size());
        if (stream != ReplicationStream::events && stream != ReplicationStream::operations &&
            stream != ReplicationStream::artifacts && stream != ReplicationStream::manifest) {
            return std::nullopt;
        }
        try {
            if (transport_.directory.relativePath(id, stream, deviceID_) != relativePath) return std::nullopt;
        } catch (const ReplicationIOError &) {
            return std::nullopt;
        }
        return Run::DamagedOwn{stream, id, relativePath, {}};
    };
    for (const UnreadableReplicationEntry &entry : scan.unreadable) {
        if (std::optional<Run::DamagedOwn> own = ownObjectAt(entry.relativePath)) {
            own->reason = entry.reason;
            run.damagedOwn.push_back(std::move(*own));
        } else {
            run.fail(entry.relativePath + "：" + entry.reason);
        }
    }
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
            const bool own = batch->deviceID() == deviceID_ && !batch->events().empty();
            if (own) run.ownBatches.push_back(examineOwnBatch(located.stream, object, *batch, run.localEvents));
            if (store.importedObjectExists(object.id)) {
                ++run.duplicateEventBatches;
                continue;
            }
            bool taken = false;
            if (batch->deviceID() == deviceID_) {
                // An own batch without events has nothing to restore and no
                // last event to compare with the frontier.
                if (!own) continue;
                const OwnBatchObject &examined = run.ownBatches.back();
                if (examined.conflicting) {
                    run.fail(object.id + "：本机 Event ID 对应了不同内容 " + examined.conflicting->uuidString());
                    continue;
                }
                if (examined.held && store.ownedFrontier().events >= batch->events().back().originSequence) continue;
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
            if (manifest->deviceID == deviceID_) {
                run.ownManifests.push_back(Run::OwnManifest{object.id, manifest->revision, object.ciphertextSHA256});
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
            const bool own = batch->deviceID() == deviceID_ && !batch->operations().empty();
            if (own) run.ownBatches.push_back(examineOwnBatch(located.stream, object, *batch, run.localOperations));
            if (store.importedObjectExists(object.id)) {
                ++run.duplicateOperationBatches;
                continue;
            }
            bool taken = false;
            if (batch->deviceID() == deviceID_) {
                if (!own) continue;
                const OwnBatchObject &examined = run.ownBatches.back();
                if (examined.conflicting) {
                    run.fail(object.id + "：本机 Operation ID 对应了不同内容 " + examined.conflicting->uuidString());
                    continue;
                }
                if (examined.held && store.ownedFrontier().operations >= batch->operations().back().originSequence)
                    continue;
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

    // What could not be read at this device's own paths, of any run, is
    // moved aside and written again from the store, unless a complete object
    // of this device already holds it.
    for (const Run::DamagedOwn &damaged : run.damagedOwn) {
        std::string newName;
        try {
            newName = transport_.directory.moveAside(damaged.id, damaged.stream, deviceID_);
        } catch (const ReplicationFileRefusedError &) {
            run.fail(damaged.relativePath + "：" + damaged.reason);
            continue;
        }
        std::string outcome = "，本机对象已重新写入";
        if (damaged.stream == ReplicationStream::manifest) {
            run.republishManifest = true;
        } else if (damaged.stream == ReplicationStream::artifacts) {
            const auto revision = std::find_if(revisions.begin(), revisions.end(), [&](const auto &candidate) {
                return ReplicationDirectory::safeComponent(candidate.id) == damaged.id;
            });
            if (revision != revisions.end()) {
                publish(toJson(*revision), revision->id, artifactKind, ReplicationStream::artifacts);
            } else {
                outcome = "，本机已没有它的内容";
            }
        } else {
            const auto rewrite = [&](const auto &batches, const std::string &kind) -> std::string {
                const std::optional<SequenceRange> range = namedRange(damaged.id, batchPrefix(damaged.stream), deviceID_);
                if (!range) return "，本机已没有它的内容";
                const bool superseded = std::any_of(run.ownBatches.begin(), run.ownBatches.end(), [&](const auto &o) {
                    return o.stream == damaged.stream && o.complete && o.range.contains(*range);
                });
                if (superseded) return "，其中的记录已在本机的其他复制对象中";
                for (const auto &batch : batches) {
                    if (!SequenceRange{batch.firstSequence(), batch.lastSequence()}.contains(*range)) continue;
                    std::vector<std::decay_t<decltype(entries(batch).front())>> chosen;
                    for (const auto &entry : entries(batch)) {
                        if (range->contains({entry.originSequence, entry.originSequence})) chosen.push_back(entry);
                    }
                    const auto part = withEntries(batch, std::move(chosen));
                    if (part.id() != damaged.id) break;
                    publish(toJson(part), part.id(), kind, damaged.stream);
                    return "，本机对象已重新写入";
                }
                return "，本机已没有它的内容";
            };
            outcome = damaged.stream == ReplicationStream::events ? rewrite(eventBatches, eventKind)
                                                                  : rewrite(operationBatches, operationKind);
        }
        run.fail(damaged.relativePath + "：" + damaged.reason + "，已移到 " + newName + outcome);
    }

    // This device's objects that a complete object of its own contains are
    // removed, once that object was in the folder before this run, so a
    // peer's copy of the folder had a run's time to receive it. Batches the
    // store hands out now are kept, and so is the newest own manifest.
    std::set<std::string> localBatchIDs;
    for (const TavikEventBatch &batch : eventBatches) localBatchIDs.insert(batch.id());
    for (const StateOperationBatch &batch : operationBatches) localBatchIDs.insert(batch.id());
    const auto removeOwn = [&](const std::string &id, const std::string &stream, const std::string &hash) {
        try {
            transport_.directory.removeObject(id, stream, deviceID_, hash);
        } catch (const std::exception &) {
            // Left for a later run; nothing is lost by keeping it.
        }
    };
    for (const OwnBatchObject &object : run.ownBatches) {
        if (!object.held || localBatchIDs.contains(object.id)) continue;
        const std::set<std::string> &before = run.ownBefore[object.stream];
        const bool contained = std::any_of(run.ownBatches.begin(), run.ownBatches.end(), [&](const auto &other) {
            return other.stream == object.stream && other.complete && other.id != object.id &&
                   other.range.contains(object.range) && !object.range.contains(other.range) &&
                   before.contains(ReplicationDirectory::safeComponent(other.id));
        });
        if (contained) removeOwn(object.id, object.stream, object.ciphertextSHA256);
    }
    std::uint64_t newestOwnRevision = 0;
    for (const Run::OwnManifest &own : run.ownManifests) newestOwnRevision = std::max(newestOwnRevision, own.revision);
    for (const Run::OwnManifest &own : run.ownManifests) {
        if (own.revision < newestOwnRevision) {
            removeOwn(own.id, std::string(ReplicationStream::manifest), own.ciphertextSHA256);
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
    if (!last || *last != key || run.republishManifest) {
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
