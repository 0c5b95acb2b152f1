#include "core/LocalBackup.h"

#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace {

namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;
using ZurevEdavePlatform::hashCombine;

template <class T>
Json jsonArray(const std::vector<T> &items) {
    Json array = Json::array();
    for (const T &item : items) array.push_back(toJson(item));
    return array;
}

template <class T>
std::vector<T> decodeArray(const Json &json, std::string_view key) {
    return JsonRead::requiredWith(json, key, [](const Json &value) {
        return JsonRead::arrayOf<T>(value, [](const Json &item) { return T::fromJson(item); });
    });
}

}  // namespace

TavikNodeBackup::TavikNodeBackup(std::int64_t protocolVersion, std::int64_t schemaVersion, Date exportedAt,
                                 TavikDeviceID sourceDeviceID, std::vector<TavikEvent> events,
                                 std::vector<StateOperation> stateOperations,
                                 std::vector<TavikArtifactRevision> artifactRevisions,
                                 std::vector<DeviceRegistration> deviceRegistrations)
    : format(formatMarker),
      protocolVersion(protocolVersion),
      schemaVersion(schemaVersion),
      exportedAt(exportedAt),
      sourceDeviceID(std::move(sourceDeviceID)),
      events(std::move(events)),
      stateOperations(std::move(stateOperations)),
      artifactRevisions(std::move(artifactRevisions)),
      deviceRegistrations(std::move(deviceRegistrations)) {}

bool TavikNodeBackup::isSupported() const {
    return Text::equal(format, formatMarker) && protocolVersion == currentProtocolVersion &&
           schemaVersion == currentSchemaVersion;
}

TavikNodeBackup TavikNodeBackup::fromJson(const Json &json) {
    JsonRead::object(json, "node backup");
    TavikNodeBackup backup;
    backup.format = JsonRead::required<std::string>(json, "format");
    backup.protocolVersion = JsonRead::required<std::int64_t>(json, "protocolVersion");
    backup.schemaVersion = JsonRead::required<std::int64_t>(json, "schemaVersion");
    backup.exportedAt = JsonRead::required<Date>(json, "exportedAt");
    backup.sourceDeviceID = JsonRead::requiredWith(json, "sourceDeviceID", TavikDeviceID::fromJson);
    backup.events = decodeArray<TavikEvent>(json, "events");
    backup.stateOperations = decodeArray<StateOperation>(json, "stateOperations");
    backup.artifactRevisions = decodeArray<TavikArtifactRevision>(json, "artifactRevisions");
    backup.deviceRegistrations = decodeArray<DeviceRegistration>(json, "deviceRegistrations");
    return backup;
}

Json toJson(const TavikNodeBackup &backup) {
    Json json = Json::object();
    json["format"] = backup.format;
    json["protocolVersion"] = backup.protocolVersion;
    json["schemaVersion"] = backup.schemaVersion;
    json["exportedAt"] = ZurevEdavePlatform::jsonValue(backup.exportedAt);
    json["sourceDeviceID"] = toJson(backup.sourceDeviceID);
    json["events"] = jsonArray(backup.events);
    json["stateOperations"] = jsonArray(backup.stateOperations);
    json["artifactRevisions"] = jsonArray(backup.artifactRevisions);
    json["deviceRegistrations"] = jsonArray(backup.deviceRegistrations);
    return json;
}

bool operator==(const TavikNodeBackup &a, const TavikNodeBackup &b) {
    return Text::equal(a.format, b.format) && a.protocolVersion == b.protocolVersion &&
           a.schemaVersion == b.schemaVersion && a.exportedAt == b.exportedAt &&
           a.sourceDeviceID == b.sourceDeviceID && a.events == b.events && a.stateOperations == b.stateOperations &&
           a.artifactRevisions == b.artifactRevisions && a.deviceRegistrations == b.deviceRegistrations;
}

std::size_t hashValue(const TavikNodeBackup &backup) {
    std::size_t seed = Text::hash(backup.format);
    hashCombine(seed, std::hash<std::int64_t>{}(backup.protocolVersion));
    hashCombine(seed, std::hash<std::int64_t>{}(backup.schemaVersion));
    hashCombine(seed, std::hash<double>{}(backup.exportedAt.t2001));
    hashCombine(seed, hashValue(backup.sourceDeviceID));
    for (const TavikEvent &event : backup.events) hashCombine(seed, hashValue(event));
    hashCombine(seed, backup.events.size());
    for (const StateOperation &operation : backup.stateOperations) hashCombine(seed, hashValue(operation));
    hashCombine(seed, backup.stateOperations.size());
    for (const TavikArtifactRevision &revision : backup.artifactRevisions) hashCombine(seed, hashValue(revision));
    hashCombine(seed, backup.artifactRevisions.size());
    for (const DeviceRegistration &registration : backup.deviceRegistrations) {
        hashCombine(seed, hashValue(registration));
    }
    hashCombine(seed, backup.deviceRegistrations.size());
    return seed;
}

}  // namespace ZurevEdaveCore
