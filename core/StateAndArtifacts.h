#pragma once

// The replicated state model every device resolves alike: hybrid logical
// clocks and frontiers, state operations and their batches, the operation type
// names, and the device registry with replication manifests and the sync
// verification over them. Decoders are strict: they throw
// ZurevEdavePlatform::JsonError and build nothing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

// Orders device ids by their text (NFC, scalar order), as every device does.
struct TavikDeviceIDLess {
    bool operator()(const TavikDeviceID &a, const TavikDeviceID &b) const {
        return ZurevEdavePlatform::Text::less(a.rawValue, b.rawValue);
    }
};
using TavikDeviceIDSet = std::set<TavikDeviceID, TavikDeviceIDLess>;

// MARK: Hybrid logical clock and frontiers

// Wall-clock milliseconds since 1970, a logical counter and the owning device,
// ordered in that sequence. Only tick and observe move it.
struct HybridLogicalClock {
    std::uint64_t physicalMilliseconds = 0;
    std::uint32_t logicalCounter = 0;
    TavikDeviceID deviceID;

    HybridLogicalClock() = default;
    HybridLogicalClock(std::uint64_t physicalMilliseconds, std::uint32_t logicalCounter, TavikDeviceID deviceID);

    // A local stamp at the given wall time. A counter at its maximum moves the
    // physical time on by one millisecond instead of wrapping.
    void tick(std::uint64_t wallTimeMilliseconds);
    // Takes in a clock received from another device; keeps this clock's device.
    void observe(const HybridLogicalClock &received, std::uint64_t wallTimeMilliseconds);

    // Three-way order: physical time, counter, device id text. <0, 0, >0.
    static int compare(const HybridLogicalClock &a, const HybridLogicalClock &b);

    static HybridLogicalClock fromJson(const Json &json);

    friend bool operator==(const HybridLogicalClock &a, const HybridLogicalClock &b);
    friend bool operator<(const HybridLogicalClock &a, const HybridLogicalClock &b) { return compare(a, b) < 0; }
    friend bool operator<=(const HybridLogicalClock &a, const HybridLogicalClock &b) { return compare(a, b) <= 0; }
    friend bool operator>(const HybridLogicalClock &a, const HybridLogicalClock &b) { return compare(a, b) > 0; }
    friend bool operator>=(const HybridLogicalClock &a, const HybridLogicalClock &b) { return compare(a, b) >= 0; }
};
Json toJson(const HybridLogicalClock &clock);

// Per device id text, a sequence number reached. Keys are ordered and matched
// by text (NFC, scalar order), so iteration runs in the canonical key order.
using DeviceSequenceMap = std::map<std::string, std::uint64_t, ZurevEdavePlatform::Text::Less>;

// Map equality: the same keys with the same values; a key holding 0 differs
// from a missing key.
bool sequenceMapsEqual(const DeviceSequenceMap &a, const DeviceSequenceMap &b);

// How far the event and operation streams of every device had been seen.
// Missing devices count as 0 in every comparison.
struct InputFrontier {
    DeviceSequenceMap sequences;
    DeviceSequenceMap operationSequences;

    InputFrontier() = default;
    // Drops every entry whose value is 0 (decoding keeps them).
    InputFrontier(DeviceSequenceMap sequences, DeviceSequenceMap operationSequences);

    // Canonical text: "e:<device>=<n>" items by device text, then the "o:"
    // items, joined by ";". Identical on every device.
    std::string stableKey() const;
    // Causally after `other`: at least as far everywhere and further somewhere.
    bool dominates(const InputFrontier &other) const;
    // Sum of all counters of both maps, stopping at the largest 64-bit value.
    std::uint64_t eventCountScore() const;

    // For every key of either map, l's value (0 if absent) >= r's value.
    static bool compare(const DeviceSequenceMap &l, const DeviceSequenceMap &r);
    // For some key of either map, l's value (0 if absent) > r's value.
    static bool isStrictlyGreater(const DeviceSequenceMap &l, const DeviceSequenceMap &r);

    // Keeps the maps exactly as read, zero entries included.
    static InputFrontier fromJson(const Json &json);

    friend bool operator==(const InputFrontier &a, const InputFrontier &b) {
        return sequenceMapsEqual(a.sequences, b.sequences) &&
               sequenceMapsEqual(a.operationSequences, b.operationSequences);
    }
};
Json toJson(const InputFrontier &frontier);

// How far one device's event and operation streams are held without a gap.
struct StreamFrontier {
    std::uint64_t events = 0;
    std::uint64_t operations = 0;

    static StreamFrontier fromJson(const Json &json);
    friend bool operator==(const StreamFrontier &, const StreamFrontier &) = default;
};
Json toJson(const StreamFrontier &frontier);

// MARK: State operations and operation batches

// One replicated change of one field of one target. Checks nothing.
struct StateOperation {
    Uuid id;
    TavikDeviceID actorDeviceID;
    std::uint64_t originSequence = 0;
    HybridLogicalClock clock;
    InputFrontier causalFrontier;
    std::string targetID;
    std::string fieldKey;
    std::string operationType;
    Bytes payload;

    static StateOperation fromJson(const Json &json);
    friend bool operator==(const StateOperation &a, const StateOperation &b);
};
Json toJson(const StateOperation &operation);

// A gap-free run of one device's operations, ascending by origin sequence.
// Only the validating constructor and decoding make one; decoding checks
// nothing and keeps the operations in the order found.
class StateOperationBatch {
public:
    // Validates and sorts the operations; throws TavikProtocolError. Without an
    // identifier the batch is named "operations_<device>_<first>-<last>".
    StateOperationBatch(std::optional<std::string> id, TavikDeviceID deviceID, std::int64_t protocolVersion,
                        std::vector<StateOperation> operations);

    const std::string &id() const { return id_; }
    const TavikDeviceID &deviceID() const { return deviceID_; }
    std::int64_t protocolVersion() const { return protocolVersion_; }
    const std::vector<StateOperation> &operations() const { return operations_; }

    // Sequence of the first / last element; 0 (numbers nothing) for a decoded
    // batch without operations.
    std::uint64_t firstSequence() const;
    std::uint64_t lastSequence() const;

    static StateOperationBatch fromJson(const Json &json);
    friend bool operator==(const StateOperationBatch &a, const StateOperationBatch &b);

private:
    StateOperationBatch() = default;

    std::string id_;
    TavikDeviceID deviceID_;
    std::int64_t protocolVersion_ = 0;
    std::vector<StateOperation> operations_;
};
Json toJson(const StateOperationBatch &batch);

// The operation types written or read anywhere in the system.
namespace StateOperationType {
inline constexpr std::string_view sharedRecordUpsert = "shared.record.upsert";
inline constexpr std::string_view objectTombstone = "object.tombstone";
inline constexpr std::string_view artifactStale = "artifact.stale";
inline constexpr std::string_view memoryConfirmationSet = "memory.confirmation.set";
inline constexpr std::string_view habitPreferenceSet = "habit.preference.set";
inline constexpr std::string_view moodScoreSet = "mood.score.set";
inline constexpr std::string_view moodScoreReset = "mood.score.reset";
inline constexpr std::string_view placeIdentitySet = "place.identity.set";
inline constexpr std::string_view placeRename = "place.rename";
inline constexpr std::string_view placeConfirm = "place.confirm";
inline constexpr std::string_view timelineAnnotationSet = "timeline.annotation.set";
inline constexpr std::string_view deviceLifecycleSet = "device.lifecycle.set";
}  // namespace StateOperationType

// MARK: Device registry, manifests and sync verification

enum class DeviceLifecycle { active, retired };

std::string_view toString(DeviceLifecycle lifecycle);
// Exactly "active" or "retired"; any other text gives nothing.
std::optional<DeviceLifecycle> parseDeviceLifecycle(std::string_view text);
Json toJson(DeviceLifecycle lifecycle);
DeviceLifecycle deviceLifecycleFromJson(const Json &json);

// The payload of "device.lifecycle.set" operations.
struct DeviceLifecyclePayload {
    std::string displayName;
    std::string platform;
    DeviceLifecycle lifecycle = DeviceLifecycle::active;

    static DeviceLifecyclePayload fromJson(const Json &json);
    friend bool operator==(const DeviceLifecyclePayload &a, const DeviceLifecyclePayload &b);
};
Json toJson(const DeviceLifecyclePayload &payload);

// One device of the group as one device knows it.
struct DeviceRegistration {
    TavikDeviceID id;
    std::string displayName;
    std::string platform;
    DeviceLifecycle lifecycle = DeviceLifecycle::active;
    HybridLogicalClock clock;

    static DeviceRegistration fromJson(const Json &json);
    friend bool operator==(const DeviceRegistration &a, const DeviceRegistration &b);
};
Json toJson(const DeviceRegistration &registration);

// Per device id text, a stream frontier (ordered and matched by text).
using StreamFrontierMap = std::map<std::string, StreamFrontier, ZurevEdavePlatform::Text::Less>;

// What a device publishes at the end of a sync run.
struct ReplicationManifest {
    TavikDeviceID deviceID;
    std::int64_t protocolVersion = 0;
    std::int64_t schemaVersion = 0;
    std::uint64_t revision = 0;
    HybridLogicalClock clock;
    StreamFrontier ownedFrontier;
    StreamFrontierMap importedFrontiers;
    std::vector<DeviceRegistration> knownDevices;
    std::string canonicalStateDigest;
    Date updatedAt;

    ReplicationManifest() = default;
    // Without a clock the manifest is stamped {updatedAt as whole milliseconds
    // since 1970 (negative as 0, saturating at the 64-bit maximum), 0,
    // deviceID}.
    ReplicationManifest(TavikDeviceID deviceID, std::int64_t protocolVersion, std::int64_t schemaVersion,
                        std::uint64_t revision, std::optional<HybridLogicalClock> clock, StreamFrontier ownedFrontier,
                        StreamFrontierMap importedFrontiers, std::vector<DeviceRegistration> knownDevices,
                        std::string canonicalStateDigest, Date updatedAt);

    // All ten keys are required.
    static ReplicationManifest fromJson(const Json &json);
    friend bool operator==(const ReplicationManifest &a, const ReplicationManifest &b);
};
Json toJson(const ReplicationManifest &manifest);

namespace DeviceRegistry {
// One registration per device, ordered by device id text: the newest clock
// wins; on equal clocks retired beats active, then the smaller display name,
// then the earlier input.
std::vector<DeviceRegistration> merge(const std::vector<DeviceRegistration> &registrations);
}  // namespace DeviceRegistry

using LatestManifestMap = std::map<TavikDeviceID, ReplicationManifest, TavikDeviceIDLess>;

namespace ManifestResolver {
// The newest manifest of every device that published one: newest clock, then
// higher revision, owned events, owned operations, smaller digest, earlier
// input.
LatestManifestMap latestByDevice(const std::vector<ReplicationManifest> &manifests);
}  // namespace ManifestResolver

namespace SyncVerification {
// True when exactly the active devices published manifests, all digests agree
// and are non-empty, no device has gaps, and every manifest imported at least
// what each other active device owns. Two manifests of one device are never
// verified.
bool isVerified(const std::vector<ReplicationManifest> &manifests, const TavikDeviceIDSet &activeDeviceIDs,
                const TavikDeviceIDSet &devicesWithSequenceGaps);
}  // namespace SyncVerification

// Hash values consistent with the equalities above (texts by NFC form).
std::size_t hashValue(const HybridLogicalClock &clock);
std::size_t hashValue(const InputFrontier &frontier);
std::size_t hashValue(const StreamFrontier &frontier);
std::size_t hashValue(const StateOperation &operation);
std::size_t hashValue(const StateOperationBatch &batch);
std::size_t hashValue(const DeviceLifecyclePayload &payload);
std::size_t hashValue(const DeviceRegistration &registration);
std::size_t hashValue(const ReplicationManifest &manifest);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::HybridLogicalClock> {
    std::size_t operator()(const ZurevEdaveCore::HybridLogicalClock &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::InputFrontier> {
    std::size_t operator()(const ZurevEdaveCore::InputFrontier &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::StreamFrontier> {
    std::size_t operator()(const ZurevEdaveCore::StreamFrontier &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::StateOperation> {
    std::size_t operator()(const ZurevEdaveCore::StateOperation &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::StateOperationBatch> {
    std::size_t operator()(const ZurevEdaveCore::StateOperationBatch &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::DeviceLifecyclePayload> {
    std::size_t operator()(const ZurevEdaveCore::DeviceLifecyclePayload &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::DeviceRegistration> {
    std::size_t operator()(const ZurevEdaveCore::DeviceRegistration &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::ReplicationManifest> {
    std::size_t operator()(const ZurevEdaveCore::ReplicationManifest &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
#include "core/ArtifactRevisions.h"
#include "core/StateOperationResolver.h"
