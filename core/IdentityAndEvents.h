#pragma once

// Device identities, events and validated event batches: the replicated
// values every device creates, exchanges and reads in the same JSON form.
// Everything here is a plain value; nothing stores, sends or clocks anything.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;

// The identity of one installation. Any text is a valid identity; the
// kind-underscore-UUID form is only how this system makes new ones and is
// never parsed back. Texts compare by their NFC forms.
struct TavikDeviceID {
    std::string rawValue;

    TavikDeviceID() = default;
    explicit TavikDeviceID(std::string rawValue) : rawValue(std::move(rawValue)) {}
    // kind + "_" + the UUID's lower-case text; nothing is checked or trimmed.
    TavikDeviceID(std::string_view kind, const Uuid &uuid);

    const std::string &description() const { return rawValue; }

    // A bare JSON string; anything but a string fails to decode.
    static TavikDeviceID fromJson(const Json &json);

    friend bool operator==(const TavikDeviceID &a, const TavikDeviceID &b);
};
Json toJson(const TavikDeviceID &deviceID);

// Figures of a day (health and screen time); every field optional.
struct TavikEventMetrics {
    std::optional<std::int64_t> steps;
    std::optional<double> distanceKm;
    std::optional<double> activeEnergyKcal;
    std::optional<double> sleepHours;
    std::optional<std::int64_t> coreSleepMinutes;
    std::optional<std::int64_t> deepSleepMinutes;
    std::optional<std::int64_t> remSleepMinutes;
    std::optional<std::int64_t> awakeMinutes;
    std::optional<std::int64_t> screenMinutes;

    static TavikEventMetrics fromJson(const Json &json);
    friend bool operator==(const TavikEventMetrics &, const TavikEventMetrics &) = default;
};
Json toJson(const TavikEventMetrics &metrics);

// The facts an event carries (as the UTF-8 JSON bytes of its payload).
struct TavikEventPayload {
    std::optional<std::string> appName;
    std::optional<std::string> bundleID;
    std::optional<std::string> windowTitle;
    std::optional<std::string> url;
    std::optional<std::string> text;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> horizontalAccuracy;
    std::optional<Date> sessionEnd;
    std::optional<std::string> locationName;
    std::optional<std::string> mapAddress;
    std::optional<std::string> poiCategory;
    std::optional<std::string> mapProvider;
    std::optional<std::string> mapResultIdentifier;
    std::optional<TavikEventMetrics> metrics;

    static TavikEventPayload fromJson(const Json &json);
    friend bool operator==(const TavikEventPayload &a, const TavikEventPayload &b);
};
Json toJson(const TavikEventPayload &payload);

// One immutable observation, numbered 1, 2, 3 … per originating device.
// The payload bytes are opaque: carried and compared exactly as received.
struct TavikEvent {
    Uuid id;
    TavikDeviceID originDeviceID;
    std::uint64_t originSequence = 0;
    Date observedAt;
    Date recordedAt;
    std::optional<std::string> observedTimeZoneIdentifier;
    std::string source;
    std::string kind;
    std::string sourceHash;
    Bytes payload;

    // All-or-nothing; the payload is only base64-decoded, never interpreted.
    static TavikEvent fromJson(const Json &json);
    friend bool operator==(const TavikEvent &a, const TavikEvent &b);
};
Json toJson(const TavikEvent &event);

// Failures of batch validation and artifact resolution. No description of its
// own: what() gives the case name, a caller that shows it supplies wording.
class TavikProtocolError : public std::exception {
public:
    enum class Kind {
        emptyBatch,
        mixedDeviceBatch,
        duplicateEventID,
        duplicateSequence,
        nonContiguousBatch,
        invalidFrontier,
        invalidArtifactSet,
    };

    explicit TavikProtocolError(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char *what() const noexcept override;

    friend bool operator==(const TavikProtocolError &a, const TavikProtocolError &b) noexcept {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};
const char *toString(TavikProtocolError::Kind kind) noexcept;

// A gap-free run of one device's events, ascending by origin sequence. Only
// the validating constructor and decoding make one; decoding checks nothing
// and keeps the events in the order found.
class TavikEventBatch {
public:
    // Validates and sorts the events; throws TavikProtocolError. Without an
    // identifier the batch is named "events_<device>_<first>-<last>".
    TavikEventBatch(std::optional<std::string> id, TavikDeviceID deviceID, std::int64_t protocolVersion,
                    std::int64_t schemaVersion, std::vector<TavikEvent> events);

    const std::string &id() const { return id_; }
    const TavikDeviceID &deviceID() const { return deviceID_; }
    std::int64_t protocolVersion() const { return protocolVersion_; }
    std::int64_t schemaVersion() const { return schemaVersion_; }
    const std::vector<TavikEvent> &events() const { return events_; }

    // Sequence of the first / last element; 0 (numbers nothing) for a decoded
    // batch without events.
    std::uint64_t firstSequence() const;
    std::uint64_t lastSequence() const;

    static TavikEventBatch fromJson(const Json &json);
    friend bool operator==(const TavikEventBatch &a, const TavikEventBatch &b);

private:
    TavikEventBatch() = default;

    std::string id_;
    TavikDeviceID deviceID_;
    std::int64_t protocolVersion_ = 0;
    std::int64_t schemaVersion_ = 0;
    std::vector<TavikEvent> events_;
};
Json toJson(const TavikEventBatch &batch);

// An inclusive range of missing sequence numbers.
struct SequenceGap {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    static SequenceGap fromJson(const Json &json);
    friend bool operator==(const SequenceGap &, const SequenceGap &) = default;
};
Json toJson(const SequenceGap &gap);

// How far a device's stored sequence numbers run without a hole above a
// starting point. At most one gap is listed: the first hole.
struct SequenceScan {
    std::uint64_t highestObserved = 0;
    std::uint64_t contiguousThrough = 0;
    std::vector<SequenceGap> gaps;

    SequenceScan() = default;
    SequenceScan(std::uint64_t highestObserved, std::uint64_t contiguousThrough, std::vector<SequenceGap> gaps)
        : highestObserved(highestObserved), contiguousThrough(contiguousThrough), gaps(std::move(gaps)) {}
    // Scans numbers in any order, repeats allowed; never fails.
    SequenceScan(std::span<const std::uint64_t> sequences, std::uint64_t startingAfter);

    bool isContiguous() const { return gaps.empty(); }

    static SequenceScan fromJson(const Json &json);
    friend bool operator==(const SequenceScan &, const SequenceScan &) = default;
};
Json toJson(const SequenceScan &scan);

// Hash values consistent with the equalities above (texts by NFC form).
std::size_t hashValue(const TavikDeviceID &deviceID);
std::size_t hashValue(const TavikEventMetrics &metrics);
std::size_t hashValue(const TavikEventPayload &payload);
std::size_t hashValue(const TavikEvent &event);
std::size_t hashValue(const TavikEventBatch &batch);
std::size_t hashValue(const SequenceGap &gap);
std::size_t hashValue(const SequenceScan &scan);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::TavikDeviceID> {
    std::size_t operator()(const ZurevEdaveCore::TavikDeviceID &value) const { return ZurevEdaveCore::hashValue(value); }
};
template <>
struct std::hash<ZurevEdaveCore::TavikEventMetrics> {
    std::size_t operator()(const ZurevEdaveCore::TavikEventMetrics &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikEventPayload> {
    std::size_t operator()(const ZurevEdaveCore::TavikEventPayload &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikEvent> {
    std::size_t operator()(const ZurevEdaveCore::TavikEvent &value) const { return ZurevEdaveCore::hashValue(value); }
};
template <>
struct std::hash<ZurevEdaveCore::TavikEventBatch> {
    std::size_t operator()(const ZurevEdaveCore::TavikEventBatch &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::SequenceGap> {
    std::size_t operator()(const ZurevEdaveCore::SequenceGap &value) const { return ZurevEdaveCore::hashValue(value); }
};
template <>
struct std::hash<ZurevEdaveCore::SequenceScan> {
    std::size_t operator()(const ZurevEdaveCore::SequenceScan &value) const { return ZurevEdaveCore::hashValue(value); }
};
