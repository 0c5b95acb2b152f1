#pragma once

// A node backup: the whole replicated state of one device in one versioned
// JSON document. Reading checks neither the format marker nor the versions;
// isSupported() tells whether this reader can use the document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ArtifactRevisions.h"
#include "core/IdentityAndEvents.h"
#include "core/StateAndArtifacts.h"

namespace ZurevEdaveCore {

struct TavikNodeBackup {
    static constexpr std::string_view formatMarker = "tavik-node-backup";
    static constexpr std::int64_t currentProtocolVersion = 1;
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::string format;
    std::int64_t protocolVersion = 0;
    std::int64_t schemaVersion = 0;
    Date exportedAt;
    TavikDeviceID sourceDeviceID;
    std::vector<TavikEvent> events;
    std::vector<StateOperation> stateOperations;
    std::vector<TavikArtifactRevision> artifactRevisions;
    std::vector<DeviceRegistration> deviceRegistrations;

    // Stores the arguments unchanged and sets the format marker.
    TavikNodeBackup(std::int64_t protocolVersion, std::int64_t schemaVersion, Date exportedAt,
                    TavikDeviceID sourceDeviceID, std::vector<TavikEvent> events,
                    std::vector<StateOperation> stateOperations, std::vector<TavikArtifactRevision> artifactRevisions,
                    std::vector<DeviceRegistration> deviceRegistrations);

    // The marker exactly and both versions equal to the current ones.
    bool isSupported() const;

    // All nine keys required; extra keys ignored.
    static TavikNodeBackup fromJson(const Json &json);
    friend bool operator==(const TavikNodeBackup &a, const TavikNodeBackup &b);

private:
    TavikNodeBackup() = default;
};
Json toJson(const TavikNodeBackup &backup);

std::size_t hashValue(const TavikNodeBackup &backup);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::TavikNodeBackup> {
    std::size_t operator()(const ZurevEdaveCore::TavikNodeBackup &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
