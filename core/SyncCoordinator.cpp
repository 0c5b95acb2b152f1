#include "core/SyncCoordinator.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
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
    // A batch taken from the local batches holds the local entries themselves.
    for (const auto &entry : entries(batch)) {
        const auto local = localIndex.find(entry.id);
        if (local == localIndex.end()) {
            own.held = false;
        } else if (local->second != &entry && !(*local->second == entry)) {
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

// The per-stream calls of the store, so both batch kinds are taken alike.
std::uint64_t ownedSequence(const StreamFrontier &owned, const TavikEventBatch &) {
    return owned.events;
}
std::uint64_t ownedSequence(const StreamFrontier &owned, const StateOperationBatch &) {
    return owned.operations;
}
bool importBatch(TavikSyncLocalStore &store, const TavikEventBatch &batch, const EncryptedReplicationObject &object) {
    return store.importEventBatch(batch, object.id, object.ciphertextSHA256);
}
bool importBatch(TavikSyncLocalStore &store, const StateOperationBatch &batch,
                 const EncryptedReplicationObject &object) {
    return store.importStateOperationBatch(batch, object.id, object.ciphertextSHA256);
}
bool restoreOwnedBatch(TavikSyncLocalStore &store, const TavikEventBatch &batch,
                       const EncryptedReplicationObject &object) {
    return store.restoreOwnedEventBatch(batch, object.id, object.ciphertextSHA256);
}
bool restoreOwnedBatch(TavikSyncLocalStore &store, const StateOperationBatch &batch,
                       const EncryptedReplicationObject &object) {
    return store.restoreOwnedStateOperationBatch(batch, object.id, object.ciphertextSHA256);
}

// The state of one run: counters, failures, the indexes of the local facts
// and the manifests kept from the folder.
struct RunState {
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
    // This device's batch objects that this run's export found in place or
    // wrote, each holding the sealed text of one local batch (an event batch
    // in the events' stream, an operation batch in the operations'), by
    // stream and id. The scan takes such an object from the local batch when its
    // envelope is still the one found here, instead of opening and decoding
    // it again: most of a folder's own objects at every run.
    struct VerifiedOwn {
        std::string kind;
        std::int64_t protocolVersion = 0;
        std::string ciphertextSHA256;
        const TavikEventBatch *events = nullptr;
        const StateOperationBatch *operations = nullptr;
    };
    std::map<std::string, VerifiedOwn, std::less<>> verifiedOwn;

    void fail(std::string text) { integrityFailures.push_back(std::move(text)); }
};

}  // namespace

// One run's steps, in the order synchronize() takes them, over the run's
// state and the local facts read at its start.
class TavikSyncCoordinator::Run {
public:
    explicit Run(TavikSyncCoordinator &coordinator) : coordinator_(coordinator), store_(*coordinator.store_) {}
    ~Run() { coordinator_.transport_.onMovedAside = nullptr; }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    void stopIfAsked() const {
        if (coordinator_.stopRequested && coordinator_.stopRequested())
            throw TavikSyncCoordinatorError(TavikSyncCoordinatorError::Kind::stopped);
    }
    void prepareAndExport();
    void readFolderObjects();
    void mendDamagedOwnObjects();
    void removeContainedOwnObjects();
    // The registry merged from the newest manifests; throws when it retired
    // this device.
    std::vector<DeviceRegistration> learnDeviceRegistry(const LatestManifestMap &latest);
    SyncRunReport publishManifestAndVerify(const LatestManifestMap &latest,
                                           const std::vector<DeviceRegistration> &registry);

    const std::vector<ReplicationManifest> &manifests() const { return run.manifests; }

private:
    std::optional<EncryptedReplicationObject> publish(const Json &value, const std::string &id, const std::string &kind,
                                                      std::string_view stream);
    template <class Batch>
    void publishWhole(const Batch &batch, std::string_view stream, const std::string &kind);
    // The local batch a verified own object of the scan holds, or nothing.
    const RunState::VerifiedOwn *verifiedOwn(const LocatedEncryptedReplicationObject &located) const;
    template <class Batches>
    void publishBatches(const Batches &batches, std::string_view stream, const std::string &kind);
    std::optional<RunState::DamagedOwn> ownObjectAt(const std::string &relativePath) const;
    std::int64_t *takenInBefore(const LocatedEncryptedReplicationObject &located);
    void readEventBatch(const LocatedEncryptedReplicationObject &located, const Bytes &plaintext);
    void takeEventBatch(const LocatedEncryptedReplicationObject &located, const TavikEventBatch &batch);
    void readManifest(const LocatedEncryptedReplicationObject &located, const Bytes &plaintext);
    void readOperationBatch(const LocatedEncryptedReplicationObject &located, const Bytes &plaintext);
    void takeOperationBatch(const LocatedEncryptedReplicationObject &located, const StateOperationBatch &batch);
    void readArtifactRevision(const LocatedEncryptedReplicationObject &located, const Bytes &plaintext);
    template <class Batch, class Index>
    std::optional<bool> takeBatch(const LocatedEncryptedReplicationObject &located, const Batch &batch,
                                  const Index &localIndex, std::int64_t &duplicates, std::string_view entryName);
    template <class Batches>
    std::string rewriteDamagedBatch(const RunState::DamagedOwn &damaged, const Batches &batches,
                                    const std::string &kind);
    std::string describe(const std::exception &error) const {
        return coordinator_.describeError ? coordinator_.describeError(error) : std::string(error.what());
    }

    TavikSyncCoordinator &coordinator_;
    TavikSyncLocalStore &store_;
    RunState run;
    std::vector<TavikEventBatch> eventBatches_;
    std::vector<StateOperationBatch> operationBatches_;
    std::vector<TavikArtifactRevision> revisions_;
    const std::string eventKind_{ReplicationObjectKind::eventBatch};
    const std::string operationKind_{ReplicationObjectKind::stateOperationBatch};
    const std::string artifactKind_{ReplicationObjectKind::artifactRevision};
    const std::string manifestKind_{ReplicationObjectKind::manifest};
};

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
    Run run(*this);
    run.prepareAndExport();
    run.stopIfAsked();
    run.readFolderObjects();
    run.stopIfAsked();
    run.mendDamagedOwnObjects();
    run.removeContainedOwnObjects();
    run.stopIfAsked();
    // After the objects.
    store_->reconcileDeviceRegistryFromOperations();
    store_->reconcileDerivedStateIfNeeded();
    run.stopIfAsked();
    const LatestManifestMap latest = ManifestResolver::latestByDevice(run.manifests());
    const std::vector<DeviceRegistration> registry = run.learnDeviceRegistry(latest);
    return run.publishManifestAndVerify(latest, registry);
}

// A record saved before records were bounded can still make an object no
// reader takes: it is left unwritten and named, and the rest goes on,
// instead of an object every later run would refuse or move aside again.
std::optional<EncryptedReplicationObject> TavikSyncCoordinator::Run::publish(const Json &value, const std::string &id,
                                                                             const std::string &kind,
                                                                             std::string_view stream) {
    stopIfAsked();
    EncryptedFileReplication &transport = coordinator_.transport_;
    const Bytes plaintext = ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(value));
    const std::size_t length = ReplicationObjectSize::envelopeLength(plaintext.size());
    if (length > ReplicationObjectSize::readLimit) {
        run.fail(transport.directory.relativePath(id, stream, coordinator_.deviceID_) + "：复制对象约 " +
                 std::to_string(length / (1024 * 1024)) +
                 " MiB，超过 16 MiB 的复制对象大小上限，没有写入；其中的记录不会同步到其他设备");
        return std::nullopt;
    }
    return transport.publishPlaintext(plaintext, id, kind, std::string(stream));
}

// A local batch written whole under its own id; the object that lies there
// now holds its sealed text.
template <class Batch>
void TavikSyncCoordinator::Run::publishWhole(const Batch &batch, std::string_view stream, const std::string &kind) {
    std::optional<EncryptedReplicationObject> object = publish(toJson(batch), batch.id(), kind, stream);
    if (!object || !Text::equal(object->id, batch.id())) return;
    RunState::VerifiedOwn verified{object->kind, object->protocolVersion, std::move(object->ciphertextSHA256)};
    if constexpr (std::is_same_v<Batch, TavikEventBatch>) {
        verified.events = &batch;
    } else {
        verified.operations = &batch;
    }
    run.verifiedOwn.insert_or_assign(std::string(stream) + "/" + object->id, std::move(verified));
}

// Every batch but the last is closed: its id and content stay for good, so it
// is written once and found in place by every later run. The last one still
// grows as records arrive: only its records that no object of this device
// holds yet are written, as batches of their own, and once it is closed and
// written whole, the smaller objects it contains are removed (after the
// scan). So each record lies in the folder about once.
template <class Batches>
void TavikSyncCoordinator::Run::publishBatches(const Batches &batches, std::string_view stream,
                                               const std::string &kind) {
    const TavikDeviceID &deviceID = coordinator_.deviceID_;
    std::set<std::string> &before = run.ownBefore[std::string(stream)];
    for (std::string &id : coordinator_.transport_.directory.objectIDs(stream, deviceID)) before.insert(std::move(id));
    if (batches.empty()) return;
    for (std::size_t i = 0; i + 1 < batches.size(); ++i) publishWhole(batches[i], stream, kind);
    // Already in place whole: published again like the closed ones, so what
    // lies there is compared (and moved aside when it is no object).
    const auto &open = batches.back();
    if (before.contains(ReplicationDirectory::safeComponent(open.id()))) {
        publishWhole(open, stream, kind);
        return;
    }
    std::vector<SequenceRange> written;
    for (const std::string &id : before) {
        if (const auto range = namedRange(id, batchPrefix(stream), deviceID)) written.push_back(*range);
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
}

// Preparation and export. What a killed run left half-written in this
// device's folder goes first; a damaged or foreign file where one of this
// device's objects belongs is moved aside, named in the report, and the
// object written, so neither stops the export or the import of the others.
void TavikSyncCoordinator::Run::prepareAndExport() {
    EncryptedFileReplication &transport = coordinator_.transport_;
    transport.directory.removeAbandonedTemporaries(coordinator_.deviceID_);
    transport.onMovedAside = [this](const MovedAsideReplicationEntry &moved) {
        run.fail(moved.relativePath + "：" + moved.reason + "，已移到 " + moved.newName + "，本机对象已重新写入");
    };
    store_.reconcileDerivedStateIfNeeded();
    eventBatches_ = store_.localEventBatches();
    operationBatches_ = store_.localStateOperationBatches();
    revisions_ = store_.localArtifactRevisions();

    for (const TavikEventBatch &batch : eventBatches_) {
        for (const TavikEvent &event : batch.events()) run.localEvents.emplace(event.id, &event);
    }
    for (const StateOperationBatch &batch : operationBatches_) {
        for (const StateOperation &operation : batch.operations())
            run.localOperations.emplace(operation.id, &operation);
    }
    for (const TavikArtifactRevision &revision : revisions_) run.localRevisions.emplace(revision.id, &revision);

    publishBatches(eventBatches_, ReplicationStream::events, eventKind_);
    publishBatches(operationBatches_, ReplicationStream::operations, operationKind_);
    for (const TavikArtifactRevision &revision : revisions_)
        publish(toJson(revision), revision.id, artifactKind_, ReplicationStream::artifacts);
    run.exportedEventBatches = static_cast<std::int64_t>(eventBatches_.size());
    run.exportedOperationBatches = static_cast<std::int64_t>(operationBatches_.size());
    run.exportedArtifactRevisions = static_cast<std::int64_t>(revisions_.size());
}

// An unreadable entry at one of this device's object paths is this device's
// to mend (mendDamagedOwnObjects); any other is named.
std::optional<RunState::DamagedOwn> TavikSyncCoordinator::Run::ownObjectAt(const std::string &relativePath) const {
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
        if (coordinator_.transport_.directory.relativePath(id, stream, coordinator_.deviceID_) != relativePath)
            return std::nullopt;
    } catch (const ReplicationIOError &) {
        return std::nullopt;
    }
    return RunState::DamagedOwn{stream, id, relativePath, {}};
}

// Objects of the folder. One that cannot be read or decoded fails on its own,
// named by its path in the folder; nothing is imported from it.
void TavikSyncCoordinator::Run::readFolderObjects() {
    const ReplicationFolderScan scan = coordinator_.transport_.directory.scanFolder();
    for (const UnreadableReplicationEntry &entry : scan.unreadable) {
        if (std::optional<RunState::DamagedOwn> own = ownObjectAt(entry.relativePath)) {
            own->reason = entry.reason;
            run.damagedOwn.push_back(std::move(*own));
        } else {
            run.fail(entry.relativePath + "：" + entry.reason);
        }
    }
    for (const LocatedEncryptedReplicationObject &located : scan.objects) {
        stopIfAsked();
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
        if (const RunState::VerifiedOwn *own = verifiedOwn(located)) {
            if (own->events) {
                takeEventBatch(located, *own->events);
            } else {
                takeOperationBatch(located, *own->operations);
            }
            continue;
        }
        Bytes plaintext;
        try {
            plaintext = object.open(coordinator_.key_);
        } catch (const ReplicationCryptoError &error) {
            run.fail(location + "：" + describe(error));
            continue;
        } catch (const Crypto::CryptoError &error) {
            run.fail(location + "：" + describe(error));
            continue;
        }
        if (std::int64_t *duplicates = takenInBefore(located)) {
            ++*duplicates;
            continue;
        }
        if (object.kind == ReplicationObjectKind::eventBatch) {
            readEventBatch(located, plaintext);
        } else if (object.kind == ReplicationObjectKind::manifest) {
            readManifest(located, plaintext);
        } else if (object.kind == ReplicationObjectKind::stateOperationBatch) {
            readOperationBatch(located, plaintext);
        } else if (object.kind == ReplicationObjectKind::artifactRevision) {
            readArtifactRevision(located, plaintext);
        } else {
            ++run.ignoredUnknownObjects;
        }
    }
}

// Same envelope as the one this run's export found or wrote: same id, kind
// and version, and a ciphertext whose digest is the one that envelope's
// ciphertext had, so it opens to the same text, the local batch's.
const RunState::VerifiedOwn *TavikSyncCoordinator::Run::verifiedOwn(
    const LocatedEncryptedReplicationObject &located) const {
    const EncryptedReplicationObject &object = located.object;
    if (!(located.deviceID == coordinator_.deviceID_)) return nullptr;
    const auto found = run.verifiedOwn.find(located.stream + "/" + object.id);
    if (found == run.verifiedOwn.end()) return nullptr;
    const RunState::VerifiedOwn &own = found->second;
    if (!Text::equal(own.kind, object.kind) || own.protocolVersion != object.protocolVersion ||
        own.ciphertextSHA256 != object.ciphertextSHA256 || Crypto::sha256Hex(object.ciphertext) != own.ciphertextSHA256)
        return nullptr;
    return &own;
}

// A foreign batch the store took in from these very bytes, at this device's
// path of the folder: decoding it again would pass every check it passed
// then and end as a duplicate, so it is counted as one straight away. The
// envelope opened, so its id and kind are the sealed ones and the ciphertext
// is the one its hash names. Most of a folder is such objects at every run.
std::int64_t *TavikSyncCoordinator::Run::takenInBefore(const LocatedEncryptedReplicationObject &located) {
    const EncryptedReplicationObject &object = located.object;
    if (located.deviceID == coordinator_.deviceID_) return nullptr;
    std::string_view type;
    std::int64_t *duplicates = nullptr;
    if (object.kind == ReplicationObjectKind::eventBatch && located.stream == ReplicationStream::events) {
        type = TavikSyncLocalStore::ImportedObject::eventsType;
        duplicates = &run.duplicateEventBatches;
    } else if (object.kind == ReplicationObjectKind::stateOperationBatch &&
               located.stream == ReplicationStream::operations) {
        type = TavikSyncLocalStore::ImportedObject::operationsType;
        duplicates = &run.duplicateOperationBatches;
    } else {
        return nullptr;
    }
    const std::optional<TavikSyncLocalStore::ImportedObject> taken = store_.importedObject(object.id);
    if (!taken || !(taken->sourceDevice == located.deviceID) || taken->objectType != type ||
        taken->ciphertextHash != object.ciphertextSHA256)
        return nullptr;
    return duplicates;
}

// Own batch: examined against the local copies, and restored unless every
// entry is held and the frontier is past it; foreign batch: imported.
// Whether the store took it, or nothing when it was passed over or failed.
template <class Batch, class Index>
std::optional<bool> TavikSyncCoordinator::Run::takeBatch(const LocatedEncryptedReplicationObject &located,
                                                        const Batch &batch, const Index &localIndex,
                                                        std::int64_t &duplicates, std::string_view entryName) {
    const EncryptedReplicationObject &object = located.object;
    const bool fromHere = batch.deviceID() == coordinator_.deviceID_;
    const bool own = fromHere && !entries(batch).empty();
    if (own) run.ownBatches.push_back(examineOwnBatch(located.stream, object, batch, localIndex));
    if (store_.importedObjectExists(object.id)) {
        ++duplicates;
        return std::nullopt;
    }
    if (!fromHere) return importBatch(store_, batch, object);
    // An own batch without entries has nothing to restore and no last entry
    // to compare with the frontier.
    if (!own) return std::nullopt;
    const OwnBatchObject &examined = run.ownBatches.back();
    if (examined.conflicting) {
        run.fail(object.id + "：本机 " + std::string(entryName) + " ID 对应了不同内容 " +
                 examined.conflicting->uuidString());
        return std::nullopt;
    }
    if (examined.held && ownedSequence(store_.ownedFrontier(), batch) >= entries(batch).back().originSequence)
        return std::nullopt;
    return restoreOwnedBatch(store_, batch, object);
}

void TavikSyncCoordinator::Run::readEventBatch(const LocatedEncryptedReplicationObject &located,
                                               const Bytes &plaintext) {
    const EncryptedReplicationObject &object = located.object;
    std::optional<TavikEventBatch> batch;
    if (located.stream == ReplicationStream::events) batch = decodePlaintext<TavikEventBatch>(plaintext);
    if (!batch || !(batch->deviceID() == located.deviceID) || !Text::equal(batch->id(), object.id)) {
        run.fail(object.id + "：事件批次结构或所属设备不匹配");
        return;
    }
    if (batch->protocolVersion() > supportedVersion || batch->schemaVersion() > supportedVersion) {
        run.needsProtocolUpgrade = true;
        return;
    }
    takeEventBatch(located, *batch);
}

void TavikSyncCoordinator::Run::takeEventBatch(const LocatedEncryptedReplicationObject &located,
                                               const TavikEventBatch &batch) {
    const EncryptedReplicationObject &object = located.object;
    if (batch.protocolVersion() != supportedVersion || batch.schemaVersion() != supportedVersion) {
        run.fail(object.id + "：事件批次协议或 Schema 版本无效");
        return;
    }
    const std::optional<bool> taken = takeBatch(located, batch, run.localEvents, run.duplicateEventBatches, "Event");
    if (!taken) return;
    if (*taken) {
        ++run.importedEventBatches;
    } else {
        run.fail(object.id + "：事件批次事务导入失败");
    }
}

void TavikSyncCoordinator::Run::readManifest(const LocatedEncryptedReplicationObject &located,
                                             const Bytes &plaintext) {
    const EncryptedReplicationObject &object = located.object;
    std::optional<ReplicationManifest> manifest;
    if (located.stream == ReplicationStream::manifest) manifest = decodePlaintext<ReplicationManifest>(plaintext);
    if (!manifest || !(manifest->deviceID == located.deviceID) ||
        !Text::equal(object.id, manifestObjectID(manifest->deviceID, manifest->revision))) {
        run.fail(object.id + "：Manifest 结构或所属设备不匹配");
        return;
    }
    if (manifest->protocolVersion > supportedVersion || manifest->schemaVersion > supportedVersion) {
        run.needsProtocolUpgrade = true;
        return;
    }
    if (manifest->protocolVersion != supportedVersion || manifest->schemaVersion != supportedVersion) {
        run.fail(object.id + "：Manifest 协议或 Schema 版本无效");
        return;
    }
    if (manifest->deviceID == coordinator_.deviceID_) {
        run.ownManifests.push_back(RunState::OwnManifest{object.id, manifest->revision, object.ciphertextSHA256});
    }
    run.manifests.push_back(std::move(*manifest));
}

void TavikSyncCoordinator::Run::readOperationBatch(const LocatedEncryptedReplicationObject &located,
                                                   const Bytes &plaintext) {
    const EncryptedReplicationObject &object = located.object;
    std::optional<StateOperationBatch> batch;
    if (located.stream == ReplicationStream::operations) batch = decodePlaintext<StateOperationBatch>(plaintext);
    if (!batch || !(batch->deviceID() == located.deviceID) || !Text::equal(batch->id(), object.id)) {
        run.fail(object.id + "：用户状态批次结构或所属设备不匹配");
        return;
    }
    if (batch->protocolVersion() > supportedVersion) {
        run.needsProtocolUpgrade = true;
        return;
    }
    takeOperationBatch(located, *batch);
}

void TavikSyncCoordinator::Run::takeOperationBatch(const LocatedEncryptedReplicationObject &located,
                                                   const StateOperationBatch &batch) {
    const EncryptedReplicationObject &object = located.object;
    if (batch.protocolVersion() != supportedVersion) {
        run.fail(object.id + "：Operation 批次协议版本无效");
        return;
    }
    const std::optional<bool> taken =
        takeBatch(located, batch, run.localOperations, run.duplicateOperationBatches, "Operation");
    if (!taken) return;
    if (*taken) {
        ++run.importedOperationBatches;
        store_.reconcileDeviceRegistryFromOperations();
    } else {
        run.fail(object.id + "：用户状态批次事务导入失败");
    }
}

void TavikSyncCoordinator::Run::readArtifactRevision(const LocatedEncryptedReplicationObject &located,
                                                     const Bytes &plaintext) {
    const EncryptedReplicationObject &object = located.object;
    std::optional<TavikArtifactRevision> revision;
    if (located.stream == ReplicationStream::artifacts) revision = decodePlaintext<TavikArtifactRevision>(plaintext);
    if (!revision || !(revision->originDeviceID == located.deviceID) || !Text::equal(revision->id, object.id)) {
        run.fail(object.id + "：Artifact 修订结构或所属设备不匹配");
        return;
    }
    if (store_.importedObjectExists(object.id)) return;
    bool taken = false;
    if (revision->originDeviceID == coordinator_.deviceID_) {
        const auto local = run.localRevisions.find(revision->id);
        if (local != run.localRevisions.end()) {
            if (!(*local->second == *revision)) run.fail(object.id + "：本机 Artifact ID 对应了不同修订内容");
            return;
        }
        taken = store_.restoreOwnedArtifactRevision(*revision, object.id, object.ciphertextSHA256);
    } else {
        taken = store_.importArtifactRevision(*revision, object.id, object.ciphertextSHA256);
    }
    if (taken) ++run.importedArtifactRevisions;
}

// The part of a local batch a damaged own batch object named, written again
// under the same id; the outcome as the report words it.
template <class Batches>
std::string TavikSyncCoordinator::Run::rewriteDamagedBatch(const RunState::DamagedOwn &damaged,
                                                           const Batches &batches, const std::string &kind) {
    const std::optional<SequenceRange> range =
        namedRange(damaged.id, batchPrefix(damaged.stream), coordinator_.deviceID_);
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
}

// What could not be read at this device's own paths, of any run, is moved
// aside and written again from the store, unless a complete object of this
// device already holds it.
void TavikSyncCoordinator::Run::mendDamagedOwnObjects() {
    for (const RunState::DamagedOwn &damaged : run.damagedOwn) {
        std::string newName;
        try {
            newName = coordinator_.transport_.directory.moveAside(damaged.id, damaged.stream, coordinator_.deviceID_);
        } catch (const ReplicationFileRefusedError &) {
            run.fail(damaged.relativePath + "：" + damaged.reason);
            continue;
        }
        std::string outcome = "，本机对象已重新写入";
        if (damaged.stream == ReplicationStream::manifest) {
            run.republishManifest = true;
        } else if (damaged.stream == ReplicationStream::artifacts) {
            const auto revision = std::find_if(revisions_.begin(), revisions_.end(), [&](const auto &candidate) {
                return ReplicationDirectory::safeComponent(candidate.id) == damaged.id;
            });
            if (revision != revisions_.end()) {
                publish(toJson(*revision), revision->id, artifactKind_, ReplicationStream::artifacts);
            } else {
                outcome = "，本机已没有它的内容";
            }
        } else {
            outcome = damaged.stream == ReplicationStream::events
                          ? rewriteDamagedBatch(damaged, eventBatches_, eventKind_)
                          : rewriteDamagedBatch(damaged, operationBatches_, operationKind_);
        }
        run.fail(damaged.relativePath + "：" + damaged.reason + "，已移到 " + newName + outcome);
    }
}

// This device's objects that a complete object of its own contains are
// removed, once that object was in the folder before this run, so a peer's
// copy of the folder had a run's time to receive it. Batches the store hands
// out now are kept, and so is the newest own manifest.
void TavikSyncCoordinator::Run::removeContainedOwnObjects() {
    std::set<std::string> localBatchIDs;
    for (const TavikEventBatch &batch : eventBatches_) localBatchIDs.insert(batch.id());
    for (const StateOperationBatch &batch : operationBatches_) localBatchIDs.insert(batch.id());
    const auto removeOwn = [&](const std::string &id, const std::string &stream, const std::string &hash) {
        try {
            coordinator_.transport_.directory.removeObject(id, stream, coordinator_.deviceID_, hash);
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
    for (const RunState::OwnManifest &own : run.ownManifests)
        newestOwnRevision = std::max(newestOwnRevision, own.revision);
    for (const RunState::OwnManifest &own : run.ownManifests) {
        if (own.revision < newestOwnRevision) {
            removeOwn(own.id, std::string(ReplicationStream::manifest), own.ciphertextSHA256);
        }
    }
}

// Device registry.
std::vector<DeviceRegistration> TavikSyncCoordinator::Run::learnDeviceRegistry(const LatestManifestMap &latest) {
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
    store_.mergeDeviceRegistrations(learned);
    std::vector<DeviceRegistration> registry = DeviceRegistry::merge(store_.allDeviceRegistrations());

    const auto self = std::find_if(registry.begin(), registry.end(), [&](const DeviceRegistration &registration) {
        return registration.id == coordinator_.deviceID_;
    });
    if (self == registry.end() || self->lifecycle != DeviceLifecycle::active) {
        throw TavikSyncStoreError::persistence(std::string(retiredDeviceMessage));
    }
    return registry;
}

// Manifest, then gaps and verification.
SyncRunReport TavikSyncCoordinator::Run::publishManifestAndVerify(const LatestManifestMap &latest,
                                                                  const std::vector<DeviceRegistration> &registry) {
    const TavikDeviceID &deviceID = coordinator_.deviceID_;
    TavikDeviceIDSet activeDevices;
    for (const DeviceRegistration &registration : registry) {
        if (registration.lifecycle == DeviceLifecycle::active) activeDevices.insert(registration.id);
    }
    const StreamFrontierMap imported = store_.importedFrontiers(activeDevices);
    const StreamFrontier owned = store_.ownedFrontier();
    const std::string digest = store_.canonicalStateDigest();
    const auto ownLatest = latest.find(deviceID);
    const std::uint64_t after = ownLatest != latest.end() ? ownLatest->second.revision : 0;
    const std::optional<HybridLogicalClock> observing =
        ownLatest != latest.end() ? std::optional<HybridLogicalClock>(ownLatest->second.clock) : std::nullopt;
    const ManifestStamp stamp = store_.nextManifestStamp(after, observing);

    const std::string key = manifestKey(deviceID, owned, imported, registry, digest);
    const std::optional<std::string> last = store_.lastPublishedManifestKey(coordinator_.directoryID_);
    const ReplicationManifest manifest(deviceID, supportedVersion, supportedVersion, stamp.revision, stamp.clock,
                                       owned, imported, registry, digest, ZurevEdavePlatform::Date::now());
    if (!last || *last != key || run.republishManifest) {
        coordinator_.transport_.publish(toJson(manifest), manifestObjectID(deviceID, stamp.revision), manifestKind_,
                                        std::string(ReplicationStream::manifest));
        store_.savePublishedManifestKey(key, coordinator_.directoryID_);
    }

    // Gaps over the newest manifests of every device, retired ones included,
    // so a batch a retired device published and this store lacks is named.
    // Verification looks at the active devices only: a retired device
    // publishes no more, so its last manifest and its gaps must not hold
    // every later run back.
    std::vector<ReplicationManifest> view;
    StreamFrontierMap expected;
    view.push_back(manifest);
    expected[deviceID.rawValue] = owned;
    for (const auto &[device, newest] : latest) {
        if (device == deviceID) continue;
        expected[device.rawValue] = newest.ownedFrontier;
        if (activeDevices.contains(device)) view.push_back(newest);
    }
    const TavikDeviceIDSet gapDeviceSet = store_.sequenceGapDevices(expected);
    // The ranges lie behind those devices alone; each look reads every
    // stored sequence of the device it asks about.
    StreamFrontierMap behindGaps;
    for (const TavikDeviceID &device : gapDeviceSet) {
        if (const auto frontier = expected.find(device.rawValue); frontier != expected.end())
            behindGaps.insert(*frontier);
    }
    std::vector<SyncSequenceGap> gaps =
        behindGaps.empty() ? std::vector<SyncSequenceGap>{} : store_.sequenceGaps(behindGaps);
    TavikDeviceIDSet activeGapDevices;
    for (const TavikDeviceID &device : gapDeviceSet) {
        if (activeDevices.contains(device)) activeGapDevices.insert(device);
    }

    bool isVerified = false;
    if (!run.needsProtocolUpgrade && run.integrityFailures.empty() && run.ignoredUnknownObjects == 0 &&
        activeGapDevices.empty()) {
        isVerified = SyncVerification::isVerified(view, activeDevices, activeGapDevices);
    }
    store_.recordVerification(isVerified, digest);

    return SyncRunReport(run.exportedEventBatches, run.exportedOperationBatches, run.importedEventBatches,
                         run.importedOperationBatches, run.exportedArtifactRevisions, run.importedArtifactRevisions,
                         run.duplicateEventBatches, run.duplicateOperationBatches, run.ignoredUnknownObjects,
                         std::move(run.integrityFailures),
                         std::vector<TavikDeviceID>(gapDeviceSet.begin(), gapDeviceSet.end()), std::move(gaps),
                         run.needsProtocolUpgrade, isVerified, digest);
}

}  // namespace ZurevEdaveCore
