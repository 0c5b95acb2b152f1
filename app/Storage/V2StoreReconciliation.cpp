// The end of a sync run: derived projections brought in step with the
// replicated facts, the device registry derived from lifecycle operations,
// retirement of another device, the convergence digest, manifest stamps and
// keys, and the record of the last verification.

#include <limits>
#include <unordered_map>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/StoredPayloadText.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreInternal.h"
#include "core/CanonicalDigest.h"
#include "core/OperationCatalogue.h"
#include "core/StateOperationResolver.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace Keys = V2StoreKeys;
namespace Text = V2StoreText;
namespace Catalogue = OperationCatalogue;

namespace {

constexpr const char *verificationOK = "sync.verification.ok";
constexpr const char *verificationDigest = "sync.verification.digest";
constexpr const char *verificationTime = "sync.verification.time";
constexpr std::uint64_t largestStampBase = 9223372036854775806ULL;

std::string manifestRevisionKey(const TavikDeviceID &device) {
    return "owned.manifest.revision." + device.rawValue;
}

std::string manifestKey(const std::string &directoryID) {
    return "manifest.key." + directoryID;
}

// Looks texts up by view, without a heap copy per row.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

std::uint64_t wallClockMilliseconds() {
    double milliseconds = Text::unixNow() * 1000.0;
    if (!(milliseconds > 0)) return 0;
    // Beyond the 64-bit range the clock stays at its largest value.
    if (milliseconds >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(milliseconds);
}

}  // namespace

void V2Store::throwPersistence(std::string_view fallback) {
    std::string message = lastError_.value_or("");
    throw TavikSyncStoreError::persistence(message.empty() ? std::string(fallback) : message);
}

// MARK: Derived state

void V2Store::reconcileDerivedStateIfNeeded() {
    Lock lock(mutex_);
    if (syncValue(Keys::syncRebuildRequired) == "0" && syncValue(Keys::pendingEventInvalidation) == "0") return;
    if (!rebuildPlaces()) throwPersistence("地点投影重建失败");
    reconcileDerivedStateAfterPlaces();
}

void V2Store::reconcileDerivedStateIfNeeded(V2Store &reader) {
    std::optional<PlacesReadApart> readApart;
    {
        Lock lock(mutex_);
        if (syncValue(Keys::syncRebuildRequired) == "0" && syncValue(Keys::pendingEventInvalidation) == "0") return;
        readApart = PlacesReadApart{placesInputs(), {}};
    }
    try {
        readApart->places = reader.placesFromStoredFacts();
    } catch (const std::exception &) {
        readApart.reset();
    }
    // A read that met any failure may have ended short: the places are read
    // again under the lock.
    if (reader.lastError()) readApart.reset();
    Lock lock(mutex_);
    if (syncValue(Keys::syncRebuildRequired) == "0" && syncValue(Keys::pendingEventInvalidation) == "0") return;
    if (!rebuildPlaces(readApart)) throwPersistence("地点投影重建失败");
    reconcileDerivedStateAfterPlaces();
}

void V2Store::reconcileDerivedStateAfterPlaces() {
    Lock lock(mutex_);
    if (!reconcileLateArtifactEvents()) throwPersistence("Artifact 依赖失效重建失败");
    if (!reconcileLateArtifactOperations()) throwPersistence("State Operation 依赖失效重建失败");
    if (!reconcileSharedUserRecordsFromOperations()) throwPersistence("共享用户状态投影重建失败");
    if (!saveSyncValue("0", Keys::syncRebuildRequired)) throwPersistence("无法完成派生状态核对");
    if (!saveSyncValue("0", Keys::pendingEventInvalidation)) throwPersistence("无法完成本机 Event 失效核对");
}

void V2Store::rebuildDerivedState() {
    Lock lock(mutex_);
    if (!saveSyncValue("1", Keys::syncRebuildRequired)) throwPersistence("无法标记派生状态需要重建");
    reconcileDerivedStateIfNeeded();
}

// MARK: Device registry

void V2Store::reconcileDeviceRegistryFromOperations() {
    Lock lock(mutex_);
    auto operations = queryStateOperations(
        "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
        "       target_id, field_key, operation_type, payload, causal_frontier_json\n"
        "FROM state_operations WHERE operation_type = ? ORDER BY actor_device_id, origin_sequence",
        [](sqlite3_stmt *statement) {
            const std::string type(StateOperationType::deviceLifecycleSet);
            sqlite3_bind_text(statement, 1, type.c_str(), -1, SQLITE_TRANSIENT);
        });
    const auto resolution = StateOperationResolver::resolve(operations);
    std::vector<DeviceRegistration> registrations;
    for (const auto &[field, operation] : resolution.currentByField) {
        if (!operation.targetID.starts_with(Catalogue::deviceTargetPrefix)) continue;
        auto payload = Catalogue::decodePayload<DeviceLifecyclePayload>(operation.payload);
        if (!payload) continue;
        DeviceRegistration registration;
        registration.id = TavikDeviceID(operation.targetID.substr(Catalogue::deviceTargetPrefix.size()));
        registration.displayName = payload->displayName;
        registration.platform = payload->platform;
        registration.lifecycle = payload->lifecycle;
        registration.clock = operation.clock;
        registrations.push_back(std::move(registration));
    }
    mergeDeviceRegistrations(registrations);
}

bool V2Store::retireDevice(const TavikDeviceID &device) {
    Lock lock(mutex_);
    constexpr const char *refused = "无法退役本机或未登记的设备";
    auto local = localDeviceID();
    if (!local || *local == device) {
        setLastError(refused);
        return false;
    }
    std::vector<DeviceRegistration> registrations;
    try {
        registrations = allDeviceRegistrations();
    } catch (const std::exception &) {
        setLastError(refused);
        return false;
    }
    if (std::none_of(registrations.begin(), registrations.end(),
                     [&](const DeviceRegistration &registration) { return registration.id == device; })) {
        setLastError(refused);
        return false;
    }
    auto draft = Catalogue::deviceRetirementDraft(device, *local, registrations);
    if (!draft) return false;
    auto appended = appendStateOperationsAtomically({*draft});
    if (!appended || appended->empty()) return false;
    try {
        reconcileDeviceRegistryFromOperations();
    } catch (const std::exception &error) {
        setLastError(error.what());
        return false;
    }
    return true;
}

// MARK: Digest

// Entries are built from the columns while the rows are stepped, in the
// tables' own order (the digest sorts them); each row gives exactly the entry
// its event's replica or its operation would give, and rows those readers
// leave out stay out.
void V2Store::addDigestEvents(CanonicalStateDigest::Builder &builder) {
    if (db_ == nullptr) return;
    SQLiteStatement rows(db_,
                         "SELECT id, origin_device_id, origin_sequence, timestamp, recorded_at, observed_timezone,\n"
                         "       source, kind, payload_json, source_hash FROM raw_events");
    if (!rows.ok()) return;
    std::array<char, 64> payloadHashText;
    std::array<char, 36> idText;
    std::string writtenPayload;
    while (rows.stepRow()) {
        const auto device = rows.textView(1);
        const std::uint64_t sequence = Text::nonNegative(rows.int64(2));
        if (!device || device->empty() || sequence == 0) continue;
        const std::optional<std::string_view> payload =
            StoredPayloadText::writersText(rows.textView(8).value_or(std::string_view("{}")), writtenPayload);
        if (!payload) continue;
        const std::string_view payloadHash = CanonicalStateDigest::sha256Text(*payload, payloadHashText);
        const auto storedID = rows.textView(0);
        const auto parsed = storedID ? Uuid::parse(*storedID) : std::nullopt;
        const Uuid id = parsed ? *parsed : Uuid::random();
        CanonicalStateDigest::EventEntryFields fields;
        fields.lowercaseID = CanonicalStateDigest::lowercaseIDText(id.bytes, idText);
        fields.originDeviceID = *device;
        fields.originSequence = sequence;
        fields.observedAt = Date::fromUnix(rows.real(3));
        fields.recordedAt = Date::fromUnix(rows.real(4));
        fields.observedTimeZoneIdentifier = rows.textView(5);
        fields.source = rows.textView(6).value_or(std::string_view());
        fields.kind = rows.textView(7).value_or(std::string_view());
        fields.sourceHash = rows.textView(9).value_or(std::string_view());
        fields.payloadSha256Hex = payloadHash;
        builder.addEvent(id.bytes, fields);
    }
}

void V2Store::addDigestOperations(CanonicalStateDigest::Builder &builder) {
    if (db_ == nullptr) return;
    SQLiteStatement rows(db_,
                         "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
                         "       target_id, field_key, operation_type, payload, causal_frontier_json\n"
                         "FROM state_operations");
    if (!rows.ok()) return;
    std::array<char, 64> payloadHashText;
    std::array<char, 36> idText;
    // Operations appended between two events carry the same frontier text.
    std::unordered_map<std::string, std::optional<std::string>, TextHash, std::equal_to<>> frontierKeys;
    while (rows.stepRow()) {
        const auto storedID = rows.textView(0);
        const auto actor = rows.textView(1);
        const auto target = rows.textView(5);
        const auto field = rows.textView(6);
        const auto type = rows.textView(7);
        const auto frontierText = rows.textView(9);
        if (!storedID || !actor || !target || !field || !type || !frontierText || rows.isNull(8)) continue;
        const auto id = Uuid::parse(*storedID);
        if (!id) continue;
        const void *payload = sqlite3_column_blob(rows.handle(), 8);
        const int payloadSize = sqlite3_column_bytes(rows.handle(), 8);
        if (payload == nullptr || payloadSize <= 0) continue;
        auto frontier = frontierKeys.find(*frontierText);
        if (frontier == frontierKeys.end()) {
            std::optional<std::string> key;
            try {
                key = InputFrontier::fromJson(ZurevEdavePlatform::parseJson(*frontierText)).stableKey();
            } catch (const std::exception &) {
            }
            frontier = frontierKeys.emplace(std::string(*frontierText), std::move(key)).first;
        }
        if (!frontier->second) continue;
        const std::uint64_t counter = Text::nonNegative(rows.int64(4));
        CanonicalStateDigest::OperationEntryFields fields;
        fields.lowercaseID = CanonicalStateDigest::lowercaseIDText(id->bytes, idText);
        fields.actorDeviceID = *actor;
        fields.originSequence = Text::nonNegative(rows.int64(2));
        fields.physicalMilliseconds = Text::nonNegative(rows.int64(3));
        fields.logicalCounter =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(counter, std::numeric_limits<std::uint32_t>::max()));
        fields.clockDeviceID = *actor;
        fields.targetID = *target;
        fields.fieldKey = *field;
        fields.operationType = *type;
        fields.causalFrontierStableKey = *frontier->second;
        fields.payloadSha256Hex = CanonicalStateDigest::sha256Text(
            std::string_view(static_cast<const char *>(payload), static_cast<std::size_t>(payloadSize)),
            payloadHashText);
        builder.addOperation(id->bytes, fields);
    }
}

std::string V2Store::canonicalStateDigest() {
    Lock lock(mutex_);
    CanonicalStateDigest::Builder builder;
    addDigestEvents(builder);
    addDigestOperations(builder);
    std::vector<std::string> artifacts;
    for (const auto &revision : canonicalArtifactRevisions()) artifacts.push_back(revision.canonicalDigestEntry());

    CanonicalStateDigest::FrontierMap frontiers;
    auto registrations = allDeviceRegistrations();
    auto local = localDeviceID();
    for (const auto &registration : registrations) {
        const auto &id = registration.id;
        if (local && *local == id) {
            frontiers[id.rawValue + ":events"] = ownedEventFrontier();
            frontiers[id.rawValue + ":operations"] = syncCounter(Keys::ownedOperationSequence(id));
        } else {
            frontiers[id.rawValue + ":events"] = importedEventFrontier(id);
            frontiers[id.rawValue + ":operations"] = importedOperationFrontier(id);
        }
    }
    return builder.finish(artifacts, frontiers);
}

// MARK: Manifests

ManifestStamp V2Store::nextManifestStamp(std::uint64_t after, const std::optional<HybridLogicalClock> &observing) {
    Lock lock(mutex_);
    auto device = localDeviceIdentifier();
    if (!device) throw TavikSyncCoordinatorError(TavikSyncCoordinatorError::Kind::deviceIdentityUnavailable);

    const std::string revisionKey = manifestRevisionKey(*device);
    std::uint64_t base = after;
    if (auto text = syncValue(revisionKey))
        if (auto stored = Text::parseDecimal<std::uint64_t>(*text)) base = std::max(base, *stored);
    if (base > largestStampBase) throw TavikSyncStoreError::persistence("Manifest 版本超出支持范围");
    const std::uint64_t revision = base + 1;

    const std::string physicalKey = Keys::hlcPhysical(*device);
    const std::string logicalKey = Keys::hlcLogical(*device);
    std::uint32_t counter = 0;
    if (auto text = syncValue(logicalKey)) counter = Text::parseDecimal<std::uint32_t>(*text).value_or(0);
    HybridLogicalClock clock(syncCounter(physicalKey), counter, *device);
    const std::uint64_t wall = wallClockMilliseconds();
    if (observing) clock.observe(*observing, wall);
    // The same tick as every operation append: a counter at its 32-bit limit
    // moves on to the next millisecond rather than wrapping backwards.
    clock.tick(wall);

    bool saved = db_ != nullptr && transaction([&] {
                     return saveSyncValue(std::to_string(revision), revisionKey) &&
                            saveSyncValue(std::to_string(clock.physicalMilliseconds), physicalKey) &&
                            saveSyncValue(std::to_string(clock.logicalCounter), logicalKey);
                 });
    if (!saved) throwPersistence("保存 Manifest 逻辑时钟失败");
    return ManifestStamp{revision, clock};
}

std::optional<std::string> V2Store::lastPublishedManifestKey(const std::string &directoryID) {
    Lock lock(mutex_);
    return syncValue(manifestKey(directoryID));
}

void V2Store::savePublishedManifestKey(const std::string &key, const std::string &directoryID) {
    Lock lock(mutex_);
    if (!saveSyncValue(key, manifestKey(directoryID))) throwPersistence("保存 Manifest 摘要失败");
}

// MARK: Verification

void V2Store::recordVerification(bool isVerified, const std::string &digest) {
    Lock lock(mutex_);
    const std::string time = isVerified ? ZurevEdavePlatform::doubleDescription(Text::unixNow()) : std::string();
    bool saved = db_ != nullptr && transaction([&] {
                     return saveSyncValue(isVerified ? "1" : "0", verificationOK) &&
                            saveSyncValue(isVerified ? digest : std::string(), verificationDigest) &&
                            saveSyncValue(time, verificationTime);
                 });
    if (!saved) throwPersistence("保存收敛核对状态失败");
}

bool V2Store::isCurrentStateVerified() {
    Lock lock(mutex_);
    try {
        auto registrations = allDeviceRegistrations();
        auto active = std::count_if(registrations.begin(), registrations.end(), [](const DeviceRegistration &entry) {
            return entry.lifecycle == DeviceLifecycle::active;
        });
        if (active < 2) return true;
        if (syncValue(verificationOK) != "1") return false;
        auto digest = syncValue(verificationDigest);
        return digest && *digest == canonicalStateDigest();
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace ZurevEdaveMac
