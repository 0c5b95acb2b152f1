#include "core/StateAndArtifacts.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

namespace {

constexpr std::uint64_t maxUInt64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t maxCounter = std::numeric_limits<std::uint32_t>::max();

using JsonRead::requiredWith;

TavikDeviceID requiredDevice(const Json &object, std::string_view key) {
    return requiredWith(object, key, TavikDeviceID::fromJson);
}

// The next stamp after (physical, counter): the counter moves on, and at its
// maximum the physical time moves on by one millisecond instead. At the very
// end of both ranges the stamp stays where it is rather than wrap.
void advance(std::uint64_t &physical, std::uint32_t &counter) {
    if (counter < maxCounter) {
        ++counter;
    } else if (physical < maxUInt64) {
        ++physical;
        counter = 0;
    }
}

// Hashing helpers: texts hash by their NFC form so that texts equal under the
// text rules hash alike.
std::size_t bytesHash(const std::uint8_t *data, std::size_t size) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char *>(data), size));
}
std::size_t numberHash(std::uint64_t value) {
    return std::hash<std::uint64_t>{}(value);
}
std::size_t mapHash(const DeviceSequenceMap &map) {
    std::size_t seed = numberHash(map.size());
    for (const auto &[key, value] : map) {
        ZurevEdavePlatform::hashCombine(seed, Text::hash(key));
        ZurevEdavePlatform::hashCombine(seed, numberHash(value));
    }
    return seed;
}

// Whole milliseconds since 1970 of a date: the fraction dropped, negative and
// NaN as 0, beyond the 64-bit range as the largest value.
std::uint64_t wholeUnixMilliseconds(Date date) {
    const double milliseconds = date.unixSeconds() * 1000.0;
    if (!(milliseconds > 0)) return 0;
    if (milliseconds >= 18446744073709551616.0) return maxUInt64;
    return static_cast<std::uint64_t>(milliseconds);
}

}  // namespace

// MARK: Hybrid logical clock

HybridLogicalClock::HybridLogicalClock(std::uint64_t physicalMilliseconds, std::uint32_t logicalCounter,
                                       TavikDeviceID deviceID)
    : physicalMilliseconds(physicalMilliseconds), logicalCounter(logicalCounter), deviceID(std::move(deviceID)) {}

void HybridLogicalClock::tick(std::uint64_t wallTimeMilliseconds) {
    if (wallTimeMilliseconds > physicalMilliseconds) {
        physicalMilliseconds = wallTimeMilliseconds;
        logicalCounter = 0;
    } else {
        advance(physicalMilliseconds, logicalCounter);
    }
}

void HybridLogicalClock::observe(const HybridLogicalClock &received, std::uint64_t wallTimeMilliseconds) {
    const std::uint64_t local = physicalMilliseconds;
    const std::uint64_t remote = received.physicalMilliseconds;
    const std::uint64_t m = std::max(local, wallTimeMilliseconds);
    const std::uint64_t p = std::max(m, remote);

    std::uint64_t physical = p;
    std::uint32_t counter = 0;
    if (p == local && remote == local) {
        counter = std::max(logicalCounter, received.logicalCounter);
        advance(physical, counter);
    } else if (p == local) {
        counter = logicalCounter;
        advance(physical, counter);
    } else if (remote >= m) {
        counter = received.logicalCounter;
        advance(physical, counter);
    }
    physicalMilliseconds = physical;
    logicalCounter = counter;
}

bool operator==(const HybridLogicalClock &a, const HybridLogicalClock &b) {
    return a.physicalMilliseconds == b.physicalMilliseconds && a.logicalCounter == b.logicalCounter &&
           a.deviceID == b.deviceID;
}

int HybridLogicalClock::compare(const HybridLogicalClock &a, const HybridLogicalClock &b) {
    if (a.physicalMilliseconds != b.physicalMilliseconds)
        return a.physicalMilliseconds < b.physicalMilliseconds ? -1 : 1;
    if (a.logicalCounter != b.logicalCounter) return a.logicalCounter < b.logicalCounter ? -1 : 1;
    const int byDevice = Text::compare(a.deviceID.rawValue, b.deviceID.rawValue);
    return byDevice < 0 ? -1 : (byDevice > 0 ? 1 : 0);
}

// MARK: Frontiers

bool sequenceMapsEqual(const DeviceSequenceMap &a, const DeviceSequenceMap &b) {
    if (a.size() != b.size()) return false;
    // Both maps iterate in the same text order, so equal maps pair up in step.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->second != ib->second || !Text::equal(ia->first, ib->first)) return false;
    }
    return true;
}

namespace {

DeviceSequenceMap withoutZeros(DeviceSequenceMap map) {
    std::erase_if(map, [](const auto &entry) { return entry.second == 0; });
    return map;
}

// Walks the union of the keys of two maps in text order, handing each key's
// pair of values (0 where absent) to `visit` until it returns false. Returns
// whether the walk reached the end.
template <class Visit>
bool forEachKeyOfEither(const DeviceSequenceMap &l, const DeviceSequenceMap &r, Visit visit) {
    auto il = l.begin();
    auto ir = r.begin();
    while (il != l.end() || ir != r.end()) {
        int order = 0;
        if (il == l.end()) {
            order = 1;
        } else if (ir == r.end()) {
            order = -1;
        } else {
            order = Text::compare(il->first, ir->first);
        }
        bool keepGoing = true;
        if (order < 0) {
            keepGoing = visit(il->second, std::uint64_t{0});
            ++il;
        } else if (order > 0) {
            keepGoing = visit(std::uint64_t{0}, ir->second);
            ++ir;
        } else {
            keepGoing = visit(il->second, ir->second);
            ++il;
            ++ir;
        }
        if (!keepGoing) return false;
    }
    return true;
}

void appendItems(std::string &key, std::string_view prefix, const DeviceSequenceMap &map) {
    for (const auto &[device, value] : map) {
        if (!key.empty()) key += ';';
        key += prefix;
        key += device;
        key += '=';
        key += std::to_string(value);
    }
}

std::uint64_t saturatingSum(std::uint64_t total, const DeviceSequenceMap &map) {
    for (const auto &entry : map) {
        total = entry.second > maxUInt64 - total ? maxUInt64 : total + entry.second;
    }
    return total;
}

}  // namespace

InputFrontier::InputFrontier(DeviceSequenceMap sequences, DeviceSequenceMap operationSequences)
    : sequences(withoutZeros(std::move(sequences))), operationSequences(withoutZeros(std::move(operationSequences))) {}

std::string InputFrontier::stableKey() const {
    // The maps already iterate in ascending text order; values are written as
    // stored, zeros included.
    std::string key;
    appendItems(key, "e:", sequences);
    appendItems(key, "o:", operationSequences);
    return key;
}

bool InputFrontier::compare(const DeviceSequenceMap &l, const DeviceSequenceMap &r) {
    return forEachKeyOfEither(l, r, [](std::uint64_t lv, std::uint64_t rv) { return lv >= rv; });
}

bool InputFrontier::isStrictlyGreater(const DeviceSequenceMap &l, const DeviceSequenceMap &r) {
    return !forEachKeyOfEither(l, r, [](std::uint64_t lv, std::uint64_t rv) { return !(lv > rv); });
}

bool InputFrontier::dominates(const InputFrontier &other) const {
    return compare(sequences, other.sequences) && compare(operationSequences, other.operationSequences) &&
           (isStrictlyGreater(sequences, other.sequences) ||
            isStrictlyGreater(operationSequences, other.operationSequences));
}

std::uint64_t InputFrontier::eventCountScore() const {
    return saturatingSum(saturatingSum(0, sequences), operationSequences);
}

// MARK: Clock and frontier JSON

Json toJson(const HybridLogicalClock &clock) {
    Json json = Json::object();
    json["physicalMilliseconds"] = clock.physicalMilliseconds;
    json["logicalCounter"] = clock.logicalCounter;
    json["deviceID"] = toJson(clock.deviceID);
    return json;
}

HybridLogicalClock HybridLogicalClock::fromJson(const Json &json) {
    JsonRead::object(json, "clock");
    return HybridLogicalClock(JsonRead::required<std::uint64_t>(json, "physicalMilliseconds"),
                              JsonRead::required<std::uint32_t>(json, "logicalCounter"),
                              requiredDevice(json, "deviceID"));
}

namespace {

Json sequenceMapJson(const DeviceSequenceMap &map) {
    Json json = Json::object();
    for (const auto &[device, value] : map) json[device] = value;
    return json;
}

// Keeps every entry as read, zeros included.
DeviceSequenceMap sequenceMapFromJson(const Json &json) {
    DeviceSequenceMap map;
    for (const auto &[device, value] : JsonRead::object(json, "sequence map").items()) {
        try {
            map[device] = JsonRead::as<std::uint64_t>(value);
        } catch (const JsonError &error) {
            throw JsonError("key \"" + device + "\": " + error.what());
        }
    }
    return map;
}

}  // namespace

Json toJson(const InputFrontier &frontier) {
    Json json = Json::object();
    json["sequences"] = sequenceMapJson(frontier.sequences);
    json["operationSequences"] = sequenceMapJson(frontier.operationSequences);
    return json;
}

InputFrontier InputFrontier::fromJson(const Json &json) {
    JsonRead::object(json, "frontier");
    // Not the initialiser: a decoded frontier keeps its zero entries.
    InputFrontier frontier;
    frontier.sequences = requiredWith(json, "sequences", sequenceMapFromJson);
    frontier.operationSequences = requiredWith(json, "operationSequences", sequenceMapFromJson);
    return frontier;
}

Json toJson(const StreamFrontier &frontier) {
    Json json = Json::object();
    json["events"] = frontier.events;
    json["operations"] = frontier.operations;
    return json;
}

StreamFrontier StreamFrontier::fromJson(const Json &json) {
    JsonRead::object(json, "stream frontier");
    return StreamFrontier{JsonRead::required<std::uint64_t>(json, "events"),
                          JsonRead::required<std::uint64_t>(json, "operations")};
}

// MARK: State operations and batches

bool operator==(const StateOperation &a, const StateOperation &b) {
    return a.id == b.id && a.actorDeviceID == b.actorDeviceID && a.originSequence == b.originSequence &&
           a.clock == b.clock && a.causalFrontier == b.causalFrontier && Text::equal(a.targetID, b.targetID) &&
           Text::equal(a.fieldKey, b.fieldKey) && Text::equal(a.operationType, b.operationType) && a.payload == b.payload;
}

StateOperationBatch::StateOperationBatch(std::optional<std::string> id, TavikDeviceID deviceID,
                                         std::int64_t protocolVersion, std::vector<StateOperation> operations) {
    if (operations.empty()) throw TavikProtocolError(TavikProtocolError::Kind::emptyBatch);

    // A foreign actor and a zero sequence are one error; the first offender
    // stops the walk.
    for (const StateOperation &operation : operations) {
        if (!(operation.actorDeviceID == deviceID) || operation.originSequence == 0) {
            throw TavikProtocolError(TavikProtocolError::Kind::mixedDeviceBatch);
        }
    }

    std::stable_sort(operations.begin(), operations.end(), [](const StateOperation &a, const StateOperation &b) {
        return a.originSequence < b.originSequence;
    });

    std::vector<Uuid> ids;
    ids.reserve(operations.size());
    for (const StateOperation &operation : operations) ids.push_back(operation.id);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
        throw TavikProtocolError(TavikProtocolError::Kind::duplicateSequence);
    }

    // Sorted by sequence, so a repeated number sits next to its twin.
    const auto sameSequence = [](const StateOperation &a, const StateOperation &b) {
        return a.originSequence == b.originSequence;
    };
    if (std::adjacent_find(operations.begin(), operations.end(), sameSequence) != operations.end()) {
        throw TavikProtocolError(TavikProtocolError::Kind::duplicateSequence);
    }

    for (std::size_t index = 1; index < operations.size(); ++index) {
        const std::uint64_t earlier = operations[index - 1].originSequence;
        if (earlier == maxUInt64 || operations[index].originSequence != earlier + 1) {
            throw TavikProtocolError(TavikProtocolError::Kind::nonContiguousBatch);
        }
    }

    if (id) {
        id_ = std::move(*id);
    } else {
        id_ = "operations_" + deviceID.rawValue + "_" + std::to_string(operations.front().originSequence) + "-" +
              std::to_string(operations.back().originSequence);
    }
    deviceID_ = std::move(deviceID);
    protocolVersion_ = protocolVersion;
    operations_ = std::move(operations);
}

std::uint64_t StateOperationBatch::firstSequence() const {
    return operations_.empty() ? 0 : operations_.front().originSequence;
}

std::uint64_t StateOperationBatch::lastSequence() const {
    return operations_.empty() ? 0 : operations_.back().originSequence;
}

bool operator==(const StateOperationBatch &a, const StateOperationBatch &b) {
    return Text::equal(a.id_, b.id_) && a.deviceID_ == b.deviceID_ && a.protocolVersion_ == b.protocolVersion_ &&
           a.operations_ == b.operations_;
}

Json toJson(const StateOperation &operation) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(operation.id);
    json["actorDeviceID"] = toJson(operation.actorDeviceID);
    json["originSequence"] = operation.originSequence;
    json["clock"] = toJson(operation.clock);
    json["causalFrontier"] = toJson(operation.causalFrontier);
    json["targetID"] = operation.targetID;
    json["fieldKey"] = operation.fieldKey;
    json["operationType"] = operation.operationType;
    json["payload"] = ZurevEdavePlatform::jsonBytes(operation.payload);
    return json;
}

StateOperation StateOperation::fromJson(const Json &json) {
    JsonRead::object(json, "state operation");
    StateOperation operation;
    operation.id = JsonRead::required<Uuid>(json, "id");
    operation.actorDeviceID = requiredDevice(json, "actorDeviceID");
    operation.originSequence = JsonRead::required<std::uint64_t>(json, "originSequence");
    operation.clock = requiredWith(json, "clock", HybridLogicalClock::fromJson);
    operation.causalFrontier = requiredWith(json, "causalFrontier", InputFrontier::fromJson);
    operation.targetID = JsonRead::required<std::string>(json, "targetID");
    operation.fieldKey = JsonRead::required<std::string>(json, "fieldKey");
    operation.operationType = JsonRead::required<std::string>(json, "operationType");
    operation.payload = JsonRead::required<Bytes>(json, "payload");
    return operation;
}

Json toJson(const StateOperationBatch &batch) {
    Json operations = Json::array();
    for (const StateOperation &operation : batch.operations()) operations.push_back(toJson(operation));
    Json json = Json::object();
    json["id"] = batch.id();
    json["deviceID"] = toJson(batch.deviceID());
    json["protocolVersion"] = batch.protocolVersion();
    json["operations"] = std::move(operations);
    return json;
}

StateOperationBatch StateOperationBatch::fromJson(const Json &json) {
    JsonRead::object(json, "state operation batch");
    // Decoding keeps what it reads: no validation, no sorting.
    StateOperationBatch batch;
    batch.id_ = JsonRead::required<std::string>(json, "id");
    batch.deviceID_ = requiredDevice(json, "deviceID");
    batch.protocolVersion_ = JsonRead::required<std::int64_t>(json, "protocolVersion");
    batch.operations_ = requiredWith(json, "operations", [](const Json &items) {
        return JsonRead::arrayOf<StateOperation>(items, StateOperation::fromJson);
    });
    return batch;
}

// MARK: Device registry and manifests

std::string_view toString(DeviceLifecycle lifecycle) {
    switch (lifecycle) {
        case DeviceLifecycle::active:
            return "active";
        case DeviceLifecycle::retired:
            return "retired";
    }
    return "active";
}

std::optional<DeviceLifecycle> parseDeviceLifecycle(std::string_view text) {
    if (text == "active") return DeviceLifecycle::active;
    if (text == "retired") return DeviceLifecycle::retired;
    return std::nullopt;
}

bool operator==(const DeviceLifecyclePayload &a, const DeviceLifecyclePayload &b) {
    return Text::equal(a.displayName, b.displayName) && Text::equal(a.platform, b.platform) && a.lifecycle == b.lifecycle;
}

bool operator==(const DeviceRegistration &a, const DeviceRegistration &b) {
    return a.id == b.id && Text::equal(a.displayName, b.displayName) && Text::equal(a.platform, b.platform) &&
           a.lifecycle == b.lifecycle && a.clock == b.clock;
}

ReplicationManifest::ReplicationManifest(TavikDeviceID deviceID, std::int64_t protocolVersion,
                                         std::int64_t schemaVersion, std::uint64_t revision,
                                         std::optional<HybridLogicalClock> clock, StreamFrontier ownedFrontier,
                                         StreamFrontierMap importedFrontiers,
                                         std::vector<DeviceRegistration> knownDevices, std::string canonicalStateDigest,
                                         Date updatedAt)
    : deviceID(std::move(deviceID)),
      protocolVersion(protocolVersion),
      schemaVersion(schemaVersion),
      revision(revision),
      ownedFrontier(ownedFrontier),
      importedFrontiers(std::move(importedFrontiers)),
      knownDevices(std::move(knownDevices)),
      canonicalStateDigest(std::move(canonicalStateDigest)),
      updatedAt(updatedAt) {
    this->clock = clock ? std::move(*clock) : HybridLogicalClock(wholeUnixMilliseconds(updatedAt), 0, this->deviceID);
}

bool operator==(const ReplicationManifest &a, const ReplicationManifest &b) {
    if (!(a.deviceID == b.deviceID && a.protocolVersion == b.protocolVersion && a.schemaVersion == b.schemaVersion &&
          a.revision == b.revision && a.clock == b.clock && a.ownedFrontier == b.ownedFrontier &&
          a.importedFrontiers.size() == b.importedFrontiers.size() && a.knownDevices == b.knownDevices &&
          Text::equal(a.canonicalStateDigest, b.canonicalStateDigest) && a.updatedAt == b.updatedAt)) {
        return false;
    }
    for (auto ia = a.importedFrontiers.begin(), ib = b.importedFrontiers.begin(); ia != a.importedFrontiers.end();
         ++ia, ++ib) {
        if (!(ia->second == ib->second) || !Text::equal(ia->first, ib->first)) return false;
    }
    return true;
}

Json toJson(DeviceLifecycle lifecycle) {
    return Json(std::string(toString(lifecycle)));
}

DeviceLifecycle deviceLifecycleFromJson(const Json &json) {
    const std::string text = JsonRead::as<std::string>(json);
    const std::optional<DeviceLifecycle> lifecycle = parseDeviceLifecycle(text);
    if (!lifecycle) throw JsonError("not a device lifecycle: \"" + text + "\"");
    return *lifecycle;
}

Json toJson(const DeviceLifecyclePayload &payload) {
    Json json = Json::object();
    json["displayName"] = payload.displayName;
    json["platform"] = payload.platform;
    json["lifecycle"] = toJson(payload.lifecycle);
    return json;
}

DeviceLifecyclePayload DeviceLifecyclePayload::fromJson(const Json &json) {
    JsonRead::object(json, "device lifecycle payload");
    return DeviceLifecyclePayload{JsonRead::required<std::string>(json, "displayName"),
                                  JsonRead::required<std::string>(json, "platform"),
                                  requiredWith(json, "lifecycle", deviceLifecycleFromJson)};
}

Json toJson(const DeviceRegistration &registration) {
    Json json = Json::object();
    json["id"] = toJson(registration.id);
    json["displayName"] = registration.displayName;
    json["platform"] = registration.platform;
    json["lifecycle"] = toJson(registration.lifecycle);
    json["clock"] = toJson(registration.clock);
    return json;
}

DeviceRegistration DeviceRegistration::fromJson(const Json &json) {
    JsonRead::object(json, "device registration");
    DeviceRegistration registration;
    registration.id = requiredDevice(json, "id");
    registration.displayName = JsonRead::required<std::string>(json, "displayName");
    registration.platform = JsonRead::required<std::string>(json, "platform");
    registration.lifecycle = requiredWith(json, "lifecycle", deviceLifecycleFromJson);
    registration.clock = requiredWith(json, "clock", HybridLogicalClock::fromJson);
    return registration;
}

Json toJson(const ReplicationManifest &manifest) {
    Json imported = Json::object();
    for (const auto &[device, frontier] : manifest.importedFrontiers) imported[device] = toJson(frontier);
    Json known = Json::array();
    for (const DeviceRegistration &registration : manifest.knownDevices) known.push_back(toJson(registration));

    Json json = Json::object();
    json["deviceID"] = toJson(manifest.deviceID);
    json["protocolVersion"] = manifest.protocolVersion;
    json["schemaVersion"] = manifest.schemaVersion;
    json["revision"] = manifest.revision;
    json["clock"] = toJson(manifest.clock);
    json["ownedFrontier"] = toJson(manifest.ownedFrontier);
    json["importedFrontiers"] = std::move(imported);
    json["knownDevices"] = std::move(known);
    json["canonicalStateDigest"] = manifest.canonicalStateDigest;
    json["updatedAt"] = ZurevEdavePlatform::jsonValue(manifest.updatedAt);
    return json;
}

namespace {

StreamFrontierMap streamFrontierMapFromJson(const Json &json) {
    StreamFrontierMap map;
    for (const auto &[device, value] : JsonRead::object(json, "frontier map").items()) {
        try {
            map[device] = StreamFrontier::fromJson(value);
        } catch (const JsonError &error) {
            throw JsonError("key \"" + device + "\": " + error.what());
        }
    }
    return map;
}

}  // namespace

ReplicationManifest ReplicationManifest::fromJson(const Json &json) {
    JsonRead::object(json, "replication manifest");
    ReplicationManifest manifest;
    manifest.deviceID = requiredDevice(json, "deviceID");
    manifest.protocolVersion = JsonRead::required<std::int64_t>(json, "protocolVersion");
    manifest.schemaVersion = JsonRead::required<std::int64_t>(json, "schemaVersion");
    manifest.revision = JsonRead::required<std::uint64_t>(json, "revision");
    manifest.clock = requiredWith(json, "clock", HybridLogicalClock::fromJson);
    manifest.ownedFrontier = requiredWith(json, "ownedFrontier", StreamFrontier::fromJson);
    manifest.importedFrontiers = requiredWith(json, "importedFrontiers", streamFrontierMapFromJson);
    manifest.knownDevices = requiredWith(json, "knownDevices", [](const Json &items) {
        return JsonRead::arrayOf<DeviceRegistration>(items, DeviceRegistration::fromJson);
    });
    manifest.canonicalStateDigest = JsonRead::required<std::string>(json, "canonicalStateDigest");
    manifest.updatedAt = JsonRead::required<Date>(json, "updatedAt");
    return manifest;
}

namespace {

// Descending clock order shared by the registry and the manifest resolver:
// <0 when a's clock is the newer one.
int newerClockFirst(const HybridLogicalClock &a, const HybridLogicalClock &b) {
    return HybridLogicalClock::compare(b, a);
}

bool registrationComesFirst(const DeviceRegistration &a, const DeviceRegistration &b) {
    if (const int byClock = newerClockFirst(a.clock, b.clock); byClock != 0) return byClock < 0;
    if (a.lifecycle != b.lifecycle) return a.lifecycle == DeviceLifecycle::retired;
    return Text::less(a.displayName, b.displayName);
}

bool manifestComesFirst(const ReplicationManifest &a, const ReplicationManifest &b) {
    if (const int byClock = newerClockFirst(a.clock, b.clock); byClock != 0) return byClock < 0;
    if (a.revision != b.revision) return a.revision > b.revision;
    if (a.ownedFrontier.events != b.ownedFrontier.events) return a.ownedFrontier.events > b.ownedFrontier.events;
    if (a.ownedFrontier.operations != b.ownedFrontier.operations) {
        return a.ownedFrontier.operations > b.ownedFrontier.operations;
    }
    return Text::less(a.canonicalStateDigest, b.canonicalStateDigest);
}

// The first element of each device's group after a stable sort by `first`:
// an element replaces the group's pick only when it strictly comes first, so
// full ties keep the earlier input.
template <class Record, class DeviceOf, class ComesFirst>
std::map<TavikDeviceID, const Record *, TavikDeviceIDLess> pickPerDevice(const std::vector<Record> &records,
                                                                         DeviceOf deviceOf, ComesFirst first) {
    std::map<TavikDeviceID, const Record *, TavikDeviceIDLess> picks;
    for (const Record &record : records) {
        auto [it, inserted] = picks.try_emplace(deviceOf(record), &record);
        if (!inserted && first(record, *it->second)) it->second = &record;
    }
    return picks;
}

}  // namespace

namespace DeviceRegistry {

std::vector<DeviceRegistration> merge(const std::vector<DeviceRegistration> &registrations) {
    const auto picks = pickPerDevice(
        registrations, [](const DeviceRegistration &registration) { return registration.id; }, registrationComesFirst);
    std::vector<DeviceRegistration> merged;
    merged.reserve(picks.size());
    for (const auto &entry : picks) merged.push_back(*entry.second);
    return merged;
}

}  // namespace DeviceRegistry

namespace ManifestResolver {

LatestManifestMap latestByDevice(const std::vector<ReplicationManifest> &manifests) {
    const auto picks = pickPerDevice(
        manifests, [](const ReplicationManifest &manifest) { return manifest.deviceID; }, manifestComesFirst);
    LatestManifestMap latest;
    for (const auto &[device, manifest] : picks) latest.emplace(device, *manifest);
    return latest;
}

}  // namespace ManifestResolver

namespace SyncVerification {

bool isVerified(const std::vector<ReplicationManifest> &manifests, const TavikDeviceIDSet &activeDeviceIDs,
                const TavikDeviceIDSet &devicesWithSequenceGaps) {
    if (activeDeviceIDs.empty()) return false;
    if (!devicesWithSequenceGaps.empty()) return false;
    if (manifests.empty()) return false;

    std::map<TavikDeviceID, const ReplicationManifest *, TavikDeviceIDLess> byDevice;
    for (const ReplicationManifest &manifest : manifests) {
        // A device speaking twice cannot be said to have converged.
        if (!byDevice.emplace(manifest.deviceID, &manifest).second) return false;
    }
    if (byDevice.size() != activeDeviceIDs.size()) return false;
    for (const TavikDeviceID &device : activeDeviceIDs) {
        if (!byDevice.contains(device)) return false;
    }

    const std::string &digest = manifests.front().canonicalStateDigest;
    if (digest.empty()) return false;
    for (const ReplicationManifest &manifest : manifests) {
        if (!Text::equal(manifest.canonicalStateDigest, digest)) return false;
    }

    for (const ReplicationManifest &manifest : manifests) {
        for (const TavikDeviceID &device : activeDeviceIDs) {
            if (device == manifest.deviceID) continue;
            const StreamFrontier &owned = byDevice.at(device)->ownedFrontier;
            const auto imported = manifest.importedFrontiers.find(device.rawValue);
            const StreamFrontier reached =
                imported == manifest.importedFrontiers.end() ? StreamFrontier{} : imported->second;
            if (reached.events < owned.events || reached.operations < owned.operations) return false;
        }
    }
    return true;
}

}  // namespace SyncVerification

// MARK: Hashes

std::size_t hashValue(const HybridLogicalClock &clock) {
    std::size_t seed = numberHash(clock.physicalMilliseconds);
    ZurevEdavePlatform::hashCombine(seed, numberHash(clock.logicalCounter));
    ZurevEdavePlatform::hashCombine(seed, hashValue(clock.deviceID));
    return seed;
}

std::size_t hashValue(const InputFrontier &frontier) {
    std::size_t seed = mapHash(frontier.sequences);
    ZurevEdavePlatform::hashCombine(seed, mapHash(frontier.operationSequences));
    return seed;
}

std::size_t hashValue(const StreamFrontier &frontier) {
    std::size_t seed = numberHash(frontier.events);
    ZurevEdavePlatform::hashCombine(seed, numberHash(frontier.operations));
    return seed;
}

std::size_t hashValue(const StateOperation &operation) {
    std::size_t seed = bytesHash(operation.id.bytes.data(), operation.id.bytes.size());
    ZurevEdavePlatform::hashCombine(seed, hashValue(operation.actorDeviceID));
    ZurevEdavePlatform::hashCombine(seed, numberHash(operation.originSequence));
    ZurevEdavePlatform::hashCombine(seed, hashValue(operation.clock));
    ZurevEdavePlatform::hashCombine(seed, hashValue(operation.causalFrontier));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(operation.targetID));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(operation.fieldKey));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(operation.operationType));
    ZurevEdavePlatform::hashCombine(seed, bytesHash(operation.payload.data(), operation.payload.size()));
    return seed;
}

std::size_t hashValue(const StateOperationBatch &batch) {
    std::size_t seed = Text::hash(batch.id());
    ZurevEdavePlatform::hashCombine(seed, hashValue(batch.deviceID()));
    ZurevEdavePlatform::hashCombine(seed, numberHash(static_cast<std::uint64_t>(batch.protocolVersion())));
    for (const StateOperation &operation : batch.operations()) ZurevEdavePlatform::hashCombine(seed, hashValue(operation));
    return seed;
}

std::size_t hashValue(const DeviceLifecyclePayload &payload) {
    std::size_t seed = Text::hash(payload.displayName);
    ZurevEdavePlatform::hashCombine(seed, Text::hash(payload.platform));
    ZurevEdavePlatform::hashCombine(seed, numberHash(static_cast<std::uint64_t>(payload.lifecycle)));
    return seed;
}

std::size_t hashValue(const DeviceRegistration &registration) {
    std::size_t seed = hashValue(registration.id);
    ZurevEdavePlatform::hashCombine(seed, Text::hash(registration.displayName));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(registration.platform));
    ZurevEdavePlatform::hashCombine(seed, numberHash(static_cast<std::uint64_t>(registration.lifecycle)));
    ZurevEdavePlatform::hashCombine(seed, hashValue(registration.clock));
    return seed;
}

std::size_t hashValue(const ReplicationManifest &manifest) {
    std::size_t seed = hashValue(manifest.deviceID);
    ZurevEdavePlatform::hashCombine(seed, numberHash(static_cast<std::uint64_t>(manifest.protocolVersion)));
    ZurevEdavePlatform::hashCombine(seed, numberHash(static_cast<std::uint64_t>(manifest.schemaVersion)));
    ZurevEdavePlatform::hashCombine(seed, numberHash(manifest.revision));
    ZurevEdavePlatform::hashCombine(seed, hashValue(manifest.clock));
    ZurevEdavePlatform::hashCombine(seed, hashValue(manifest.ownedFrontier));
    for (const auto &[device, frontier] : manifest.importedFrontiers) {
        ZurevEdavePlatform::hashCombine(seed, Text::hash(device));
        ZurevEdavePlatform::hashCombine(seed, hashValue(frontier));
    }
    for (const DeviceRegistration &registration : manifest.knownDevices) ZurevEdavePlatform::hashCombine(seed, hashValue(registration));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(manifest.canonicalStateDigest));
    // Dates are equal as doubles: +0 and -0 are one value and hash alike.
    const double updatedAt = manifest.updatedAt.t2001 == 0 ? 0.0 : manifest.updatedAt.t2001;
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(updatedAt));
    return seed;
}

}  // namespace ZurevEdaveCore
