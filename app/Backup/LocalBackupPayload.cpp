#include "app/Backup/LocalBackupPayload.h"

#include "app/Models/StatePartsJson.h"
#include "app/Storage/StateEncryption.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
using StatePartsJson::arrayOf;
using StatePartsJson::mapOf;
using StatePartsJson::objectOf;

constexpr JsonDateCoding backupDates = JsonDateCoding::iso8601;

Date readDate(const Json &value) {
    return decodeDate(value, backupDates);
}
Json writeDate(Date date) {
    return encodeDate(date, backupDates);
}

auto dateMap(const Json &value) {
    return StatePartsJson::dateMap(value, backupDates);
}

Bytes base64Blob(const Json &value) {
    return JsonRead::as<Bytes>(value);
}

}  // namespace

LocalBackupPayload LocalBackupPayload::fromJson(const Json &json) {
    JsonRead::object(json, "backup payload");
    LocalBackupPayload payload;
    payload.version = JsonRead::required<std::int64_t>(json, "version");
    payload.exportedAt = JsonRead::requiredWith(json, "exportedAt", readDate);
    payload.sourcePath = JsonRead::optional<std::string>(json, "sourcePath");
    payload.data = JsonRead::optionalWith(json, "data", [](const Json &v) { return ZazarData::fromJson(v); });
    payload.overrides = JsonRead::requiredWith(json, "overrides", [](const Json &value) {
        return mapOf<EntryOverride>(value, [](const Json &v) { return EntryOverride::fromJson(v, backupDates); });
    });
    payload.quickCaptures = JsonRead::requiredWith(
        json, "quickCaptures", [](const Json &value) { return StatePartsJson::captureLists(value, backupDates); });
    payload.dismissedDrafts = JsonRead::requiredWith(json, "dismissedDrafts", dateMap);
    payload.careAcknowledgments = JsonRead::requiredWith(json, "careAcknowledgments", dateMap);
    payload.autoDraftPaused = JsonRead::optional<bool>(json, "autoDraftPaused");
    payload.activitySessions = JsonRead::optionalWith(json, "activitySessions", [](const Json &value) {
        return JsonRead::arrayOf<ActivitySession>(
            value, [](const Json &v) { return ActivitySession::fromJson(v, backupDates); });
    });
    StatePartsJson::readSharedParts(json, payload, backupDates);
    payload.legacyDatabaseSnapshot = JsonRead::optionalWith(json, "legacyDatabaseSnapshot", base64Blob);
    payload.v2DatabaseSnapshot = JsonRead::optionalWith(json, "v2DatabaseSnapshot", base64Blob);
    return payload;
}

LocalBackupPayload LocalBackupPayload::decode(std::string_view text) {
    // The snapshots go from their text straight to bytes, never into the tree.
    std::optional<Bytes> legacy, v2;
    static constexpr std::string_view keys[] = {legacySnapshotKey, v2SnapshotKey};
    const ZurevEdavePlatform::JsonStringTaker take = [&](std::string_view key, std::string &value) {
        std::optional<Bytes> bytes = ZurevEdavePlatform::base64Decode(value);
        if (!bytes)
            throw ZurevEdavePlatform::JsonError("key \"" + std::string(key) + "\": string is not strict base64");
        (key == legacySnapshotKey ? legacy : v2) = std::move(bytes);
        std::string().swap(value);
    };
    LocalBackupPayload payload = fromJson(ZurevEdavePlatform::parseJsonTaking(text, keys, &take));
    if (legacy) payload.legacyDatabaseSnapshot = std::move(legacy);
    if (v2) payload.v2DatabaseSnapshot = std::move(v2);
    return payload;
}

namespace {

// Every member but the two database snapshots.
Json jsonWithoutSnapshots(const LocalBackupPayload &payload) {
    Json json = Json::object();
    json["version"] = payload.version;
    json["exportedAt"] = writeDate(payload.exportedAt);
    ZurevEdavePlatform::putOptional(json, "sourcePath", payload.sourcePath);
    if (payload.data) json["data"] = toJson(*payload.data);
    json["overrides"] = objectOf(payload.overrides, [](const EntryOverride &e) { return toJson(e, backupDates); });
    json["quickCaptures"] = StatePartsJson::captureListsJson(payload.quickCaptures, backupDates);
    json["dismissedDrafts"] = StatePartsJson::dateMapJson(payload.dismissedDrafts, backupDates);
    json["careAcknowledgments"] = StatePartsJson::dateMapJson(payload.careAcknowledgments, backupDates);
    ZurevEdavePlatform::putOptional(json, "autoDraftPaused", payload.autoDraftPaused);
    if (payload.activitySessions)
        json["activitySessions"] =
            arrayOf(*payload.activitySessions, [](const ActivitySession &s) { return toJson(s, backupDates); });
    StatePartsJson::writeSharedParts(json, payload, backupDates);
    return json;
}

}  // namespace

Json toJson(const LocalBackupPayload &payload) {
    Json json = jsonWithoutSnapshots(payload);
    if (payload.legacyDatabaseSnapshot)
        json[std::string(LocalBackupPayload::legacySnapshotKey)] =
            ZurevEdavePlatform::jsonBytes(*payload.legacyDatabaseSnapshot);
    if (payload.v2DatabaseSnapshot)
        json[std::string(LocalBackupPayload::v2SnapshotKey)] =
            ZurevEdavePlatform::jsonBytes(*payload.v2DatabaseSnapshot);
    return json;
}

void writeSealed(const LocalBackupPayload &payload, const std::optional<Bytes> &legacyDatabaseSnapshot,
                 const std::optional<Bytes> &v2DatabaseSnapshot, const ZurevEdavePlatform::Files::Writer &output) {
    const Json json = jsonWithoutSnapshots(payload);
    std::vector<ZurevEdavePlatform::JsonBytesMember> snapshots;
    if (legacyDatabaseSnapshot) snapshots.push_back({LocalBackupPayload::legacySnapshotKey, &*legacyDatabaseSnapshot});
    if (v2DatabaseSnapshot) snapshots.push_back({LocalBackupPayload::v2SnapshotKey, &*v2DatabaseSnapshot});
    StateEncryption::Sealer sealer(output);
    ZurevEdavePlatform::encodeJsonStreaming(json, snapshots, [&](std::string_view piece) { sealer.add(piece); });
    sealer.finish();
}

std::string encode(const LocalBackupPayload &payload) {
    return ZurevEdavePlatform::encodeJson(toJson(payload));
}

bool operator==(const LocalBackupPayload &a, const LocalBackupPayload &b) {
    const bool sameData = a.data.has_value() == b.data.has_value() && (!a.data || toJson(*a.data) == toJson(*b.data));
    return sameData && a.version == b.version && a.exportedAt == b.exportedAt && a.sourcePath == b.sourcePath &&
           a.overrides == b.overrides && a.quickCaptures == b.quickCaptures && a.dismissedDrafts == b.dismissedDrafts &&
           a.careAcknowledgments == b.careAcknowledgments && a.autoDraftPaused == b.autoDraftPaused &&
           a.activitySessions == b.activitySessions && a.monthlyLetters == b.monthlyLetters &&
           a.savedQueries == b.savedQueries && a.timelineAnnotations == b.timelineAnnotations &&
           a.dailyGoals == b.dailyGoals && a.journalDrafts == b.journalDrafts && a.letterDrafts == b.letterDrafts &&
           a.letterDraftUpdatedAt == b.letterDraftUpdatedAt && a.letterDraftDeletedAt == b.letterDraftDeletedAt &&
           a.legacyDatabaseSnapshot == b.legacyDatabaseSnapshot && a.v2DatabaseSnapshot == b.v2DatabaseSnapshot;
}

}  // namespace ZurevEdaveMac
