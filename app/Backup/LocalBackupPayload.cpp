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
    // Read member by member: the snapshots go from their text straight to
    // bytes and the activity sessions are built one at a time, so neither a
    // snapshot's text nor a tree of every session is ever held. A repeated
    // member counts last, as in a parsed tree.
    static constexpr std::string_view sessionsKey = "activitySessions";
    static constexpr std::string_view streamed[] = {sessionsKey};
    Json members = Json::object();
    std::optional<Bytes> legacy, v2;
    std::optional<std::vector<ActivitySession>> sessions;
    auto sessionsError = [](const std::string &what) {
        return ZurevEdavePlatform::JsonError("key \"" + std::string(sessionsKey) + "\": " + what);
    };
    ZurevEdavePlatform::JsonObjectStream stream;
    stream.streamed = streamed;
    stream.begin = [&](std::string_view, Json::value_t kind) {
        sessions.reset();
        if (kind == Json::value_t::array) {
            sessions.emplace();
        } else if (kind != Json::value_t::null) {
            // The tree's own complaint about a member of the wrong type.
            try {
                JsonRead::array(Json(kind));
            } catch (const ZurevEdavePlatform::JsonError &error) {
                throw sessionsError(error.what());
            }
        }
    };
    stream.element = [&](std::string_view, std::string_view, Json &value) {
        try {
            sessions->push_back(ActivitySession::fromJson(value, backupDates));
        } catch (const ZurevEdavePlatform::JsonError &error) {
            throw sessionsError(error.what());
        }
    };
    stream.member = [&](std::string_view key, Json &value) {
        if (key == legacySnapshotKey || key == v2SnapshotKey) {
            std::optional<Bytes> &snapshot = key == legacySnapshotKey ? legacy : v2;
            snapshot.reset();
            if (value.is_string()) {
                snapshot = ZurevEdavePlatform::base64Decode(value.get_ref<const std::string &>());
                if (!snapshot)
                    throw ZurevEdavePlatform::JsonError("key \"" + std::string(key) +
                                                        "\": string is not strict base64");
                value = nullptr;
            }
        }
        members[std::string(key)] = std::move(value);
    };
    // Not an object: the tree's reader gives the error.
    if (!ZurevEdavePlatform::parseJsonObjectStreaming(text, stream))
        return fromJson(ZurevEdavePlatform::parseJson(text));
    LocalBackupPayload payload = fromJson(members);
    payload.activitySessions = std::move(sessions);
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
