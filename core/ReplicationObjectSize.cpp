#include "core/ReplicationObjectSize.h"

#include "platform/Json.h"

namespace ZurevEdaveCore::ReplicationObjectSize {

namespace {

// A JSON string of `text`: quotes and, at worst, six bytes per byte.
std::size_t textBound(std::string_view text) {
    return 6 * text.size() + 2;
}

// A number, a date, a UUID or a key with its quotes and separators.
constexpr std::size_t fieldBound = 64;

std::size_t sequenceMapBound(const DeviceSequenceMap &map) {
    std::size_t length = 2;
    for (const auto &[device, sequence] : map) length += textBound(device) + fieldBound;
    return length;
}

}  // namespace

std::size_t encodedLengthBound(const TavikEvent &event) {
    std::size_t length = base64Length(event.payload.size()) + 16 * fieldBound;
    length += textBound(event.originDeviceID.rawValue);
    if (event.observedTimeZoneIdentifier) length += textBound(*event.observedTimeZoneIdentifier);
    length += textBound(event.source) + textBound(event.kind) + textBound(event.sourceHash);
    return length;
}

std::size_t encodedLengthBound(const StateOperation &operation) {
    std::size_t length = base64Length(operation.payload.size()) + 16 * fieldBound;
    length += textBound(operation.actorDeviceID.rawValue) + textBound(operation.clock.deviceID.rawValue);
    length += textBound(operation.targetID) + textBound(operation.fieldKey) + textBound(operation.operationType);
    length += sequenceMapBound(operation.causalFrontier.sequences);
    length += sequenceMapBound(operation.causalFrontier.operationSequences);
    return length;
}

std::size_t encodedLength(const TavikArtifactRevision &revision) {
    return ZurevEdavePlatform::encodeJson(toJson(revision)).size();
}

bool fitsOneObject(const TavikEvent &event) {
    return encodedLengthBound(event) <= maximumRecordLength;
}

bool fitsOneObject(const StateOperation &operation) {
    return encodedLengthBound(operation) <= maximumRecordLength;
}

bool fitsOneObject(const TavikArtifactRevision &revision) {
    // Its content alone decides first, without encoding a huge revision.
    if (base64Length(revision.content.size()) > maximumRecordLength) return false;
    return encodedLength(revision) <= maximumRecordLength;
}

}  // namespace ZurevEdaveCore::ReplicationObjectSize
