#include "core/IdentityAndEvents.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace {

using ZurevEdavePlatform::JsonError;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

constexpr std::uint64_t maxSequence = std::numeric_limits<std::uint64_t>::max();

void combineOptionalText(std::size_t &seed, const std::optional<std::string> &value) {
    ZurevEdavePlatform::hashCombine(seed, value.has_value());
    if (value) ZurevEdavePlatform::hashCombine(seed, Text::hash(*value));
}

using ZurevEdavePlatform::putOptional;

}  // namespace

// MARK: Device identity

TavikDeviceID::TavikDeviceID(std::string_view kind, const Uuid &uuid) {
    rawValue.reserve(kind.size() + 37);
    rawValue.append(kind);
    rawValue.push_back('_');
    rawValue.append(uuid.lowercaseString());
}

TavikDeviceID TavikDeviceID::fromJson(const Json &json) { return TavikDeviceID(JsonRead::as<std::string>(json)); }

bool operator==(const TavikDeviceID &a, const TavikDeviceID &b) { return Text::equal(a.rawValue, b.rawValue); }

Json toJson(const TavikDeviceID &deviceID) { return Json(deviceID.rawValue); }

// MARK: Metrics and payload

TavikEventMetrics TavikEventMetrics::fromJson(const Json &json) {
    JsonRead::object(json, "metrics");
    TavikEventMetrics metrics;
    metrics.steps = JsonRead::optional<std::int64_t>(json, "steps");
    metrics.distanceKm = JsonRead::optional<double>(json, "distanceKm");
    metrics.activeEnergyKcal = JsonRead::optional<double>(json, "activeEnergyKcal");
    metrics.sleepHours = JsonRead::optional<double>(json, "sleepHours");
    metrics.coreSleepMinutes = JsonRead::optional<std::int64_t>(json, "coreSleepMinutes");
    metrics.deepSleepMinutes = JsonRead::optional<std::int64_t>(json, "deepSleepMinutes");
    metrics.remSleepMinutes = JsonRead::optional<std::int64_t>(json, "remSleepMinutes");
    metrics.awakeMinutes = JsonRead::optional<std::int64_t>(json, "awakeMinutes");
    metrics.screenMinutes = JsonRead::optional<std::int64_t>(json, "screenMinutes");
    return metrics;
}

Json toJson(const TavikEventMetrics &metrics) {
    Json json = Json::object();
    putOptional(json, "steps", metrics.steps);
    putOptional(json, "distanceKm", metrics.distanceKm);
    putOptional(json, "activeEnergyKcal", metrics.activeEnergyKcal);
    putOptional(json, "sleepHours", metrics.sleepHours);
    putOptional(json, "coreSleepMinutes", metrics.coreSleepMinutes);
    putOptional(json, "deepSleepMinutes", metrics.deepSleepMinutes);
    putOptional(json, "remSleepMinutes", metrics.remSleepMinutes);
    putOptional(json, "awakeMinutes", metrics.awakeMinutes);
    putOptional(json, "screenMinutes", metrics.screenMinutes);
    return json;
}

TavikEventPayload TavikEventPayload::fromJson(const Json &json) {
    JsonRead::object(json, "payload");
    TavikEventPayload payload;
    payload.appName = JsonRead::optional<std::string>(json, "appName");
    payload.bundleID = JsonRead::optional<std::string>(json, "bundleID");
    payload.windowTitle = JsonRead::optional<std::string>(json, "windowTitle");
    payload.url = JsonRead::optional<std::string>(json, "url");
    payload.text = JsonRead::optional<std::string>(json, "text");
    payload.latitude = JsonRead::optional<double>(json, "latitude");
    payload.longitude = JsonRead::optional<double>(json, "longitude");
    payload.horizontalAccuracy = JsonRead::optional<double>(json, "horizontalAccuracy");
    payload.sessionEnd = JsonRead::optional<Date>(json, "sessionEnd");
    payload.locationName = JsonRead::optional<std::string>(json, "locationName");
    payload.mapAddress = JsonRead::optional<std::string>(json, "mapAddress");
    payload.poiCategory = JsonRead::optional<std::string>(json, "poiCategory");
    payload.mapProvider = JsonRead::optional<std::string>(json, "mapProvider");
    payload.mapResultIdentifier = JsonRead::optional<std::string>(json, "mapResultIdentifier");
    payload.metrics = JsonRead::optionalWith(json, "metrics", &TavikEventMetrics::fromJson);
    return payload;
}

bool operator==(const TavikEventPayload &a, const TavikEventPayload &b) {
    return Text::equalOptional(a.appName, b.appName) && Text::equalOptional(a.bundleID, b.bundleID) &&
           Text::equalOptional(a.windowTitle, b.windowTitle) && Text::equalOptional(a.url, b.url) && Text::equalOptional(a.text, b.text) &&
           a.latitude == b.latitude && a.longitude == b.longitude && a.horizontalAccuracy == b.horizontalAccuracy &&
           a.sessionEnd == b.sessionEnd && Text::equalOptional(a.locationName, b.locationName) &&
           Text::equalOptional(a.mapAddress, b.mapAddress) && Text::equalOptional(a.poiCategory, b.poiCategory) &&
           Text::equalOptional(a.mapProvider, b.mapProvider) && Text::equalOptional(a.mapResultIdentifier, b.mapResultIdentifier) &&
           a.metrics == b.metrics;
}

Json toJson(const TavikEventPayload &payload) {
    Json json = Json::object();
    putOptional(json, "appName", payload.appName);
    putOptional(json, "bundleID", payload.bundleID);
    putOptional(json, "windowTitle", payload.windowTitle);
    putOptional(json, "url", payload.url);
    putOptional(json, "text", payload.text);
    putOptional(json, "latitude", payload.latitude);
    putOptional(json, "longitude", payload.longitude);
    putOptional(json, "horizontalAccuracy", payload.horizontalAccuracy);
    if (payload.sessionEnd) json["sessionEnd"] = ZurevEdavePlatform::jsonValue(*payload.sessionEnd);
    putOptional(json, "locationName", payload.locationName);
    putOptional(json, "mapAddress", payload.mapAddress);
    putOptional(json, "poiCategory", payload.poiCategory);
    putOptional(json, "mapProvider", payload.mapProvider);
    putOptional(json, "mapResultIdentifier", payload.mapResultIdentifier);
    if (payload.metrics) json["metrics"] = toJson(*payload.metrics);
    return json;
}

// MARK: Event

TavikEvent TavikEvent::fromJson(const Json &json) {
    JsonRead::object(json, "event");
    TavikEvent event;
    event.id = JsonRead::required<Uuid>(json, "id");
    event.originDeviceID = JsonRead::requiredWith(json, "originDeviceID", &TavikDeviceID::fromJson);
    event.originSequence = JsonRead::required<std::uint64_t>(json, "originSequence");
    event.observedAt = JsonRead::required<Date>(json, "observedAt");
    event.recordedAt = JsonRead::required<Date>(json, "recordedAt");
    event.observedTimeZoneIdentifier = JsonRead::optional<std::string>(json, "observedTimeZoneIdentifier");
    event.source = JsonRead::required<std::string>(json, "source");
    event.kind = JsonRead::required<std::string>(json, "kind");
    event.sourceHash = JsonRead::required<std::string>(json, "sourceHash");
    event.payload = JsonRead::required<Bytes>(json, "payload");
    return event;
}

bool operator==(const TavikEvent &a, const TavikEvent &b) {
    return a.id == b.id && a.originDeviceID == b.originDeviceID && a.originSequence == b.originSequence &&
           a.observedAt == b.observedAt && a.recordedAt == b.recordedAt &&
           Text::equalOptional(a.observedTimeZoneIdentifier, b.observedTimeZoneIdentifier) && Text::equal(a.source, b.source) &&
           Text::equal(a.kind, b.kind) && Text::equal(a.sourceHash, b.sourceHash) && a.payload == b.payload;
}

Json toJson(const TavikEvent &event) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(event.id);
    json["originDeviceID"] = toJson(event.originDeviceID);
    json["originSequence"] = event.originSequence;
    json["observedAt"] = ZurevEdavePlatform::jsonValue(event.observedAt);
    json["recordedAt"] = ZurevEdavePlatform::jsonValue(event.recordedAt);
    putOptional(json, "observedTimeZoneIdentifier", event.observedTimeZoneIdentifier);
    json["source"] = event.source;
    json["kind"] = event.kind;
    json["sourceHash"] = event.sourceHash;
    json["payload"] = ZurevEdavePlatform::jsonBytes(event.payload);
    return json;
}

// MARK: Protocol errors

const char *toString(TavikProtocolError::Kind kind) noexcept {
    switch (kind) {
    case TavikProtocolError::Kind::emptyBatch: return "emptyBatch";
    case TavikProtocolError::Kind::mixedDeviceBatch: return "mixedDeviceBatch";
    case TavikProtocolError::Kind::duplicateEventID: return "duplicateEventID";
    case TavikProtocolError::Kind::duplicateSequence: return "duplicateSequence";
    case TavikProtocolError::Kind::nonContiguousBatch: return "nonContiguousBatch";
    case TavikProtocolError::Kind::invalidFrontier: return "invalidFrontier";
    case TavikProtocolError::Kind::invalidArtifactSet: return "invalidArtifactSet";
    }
    return "unknown";
}

const char *TavikProtocolError::what() const noexcept { return toString(kind_); }

// MARK: Event batch

TavikEventBatch::TavikEventBatch(std::optional<std::string> id, TavikDeviceID deviceID, std::int64_t protocolVersion,
                                 std::int64_t schemaVersion, std::vector<TavikEvent> events) {
    using Kind = TavikProtocolError::Kind;
    // The order of these checks decides which error a bad batch reports.
    if (events.empty()) throw TavikProtocolError(Kind::emptyBatch);
    for (const TavikEvent &event : events) {
        if (!(event.originDeviceID == deviceID)) throw TavikProtocolError(Kind::mixedDeviceBatch);
    }
    for (const TavikEvent &event : events) {
        if (event.originSequence == 0) throw TavikProtocolError(Kind::nonContiguousBatch);
    }

    std::stable_sort(events.begin(), events.end(), [](const TavikEvent &a, const TavikEvent &b) {
        return a.originSequence < b.originSequence;
    });

    std::vector<Uuid> ids;
    ids.reserve(events.size());
    for (const TavikEvent &event : events) ids.push_back(event.id);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) throw TavikProtocolError(Kind::duplicateEventID);

    for (std::size_t i = 1; i < events.size(); ++i) {
        if (events[i].originSequence == events[i - 1].originSequence) {
            throw TavikProtocolError(Kind::duplicateSequence);
        }
    }
    for (std::size_t i = 1; i < events.size(); ++i) {
        const std::uint64_t previous = events[i - 1].originSequence;
        // The highest number has no successor.
        if (previous == maxSequence || events[i].originSequence != previous + 1) {
            throw TavikProtocolError(Kind::nonContiguousBatch);
        }
    }

    if (id) {
        id_ = std::move(*id);
    } else {
        id_ = "events_" + deviceID.rawValue + "_" + std::to_string(events.front().originSequence) + "-" +
              std::to_string(events.back().originSequence);
    }
    deviceID_ = std::move(deviceID);
    protocolVersion_ = protocolVersion;
    schemaVersion_ = schemaVersion;
    events_ = std::move(events);
}

std::uint64_t TavikEventBatch::firstSequence() const { return events_.empty() ? 0 : events_.front().originSequence; }

std::uint64_t TavikEventBatch::lastSequence() const { return events_.empty() ? 0 : events_.back().originSequence; }

TavikEventBatch TavikEventBatch::fromJson(const Json &json) {
    JsonRead::object(json, "event batch");
    TavikEventBatch batch;
    batch.id_ = JsonRead::required<std::string>(json, "id");
    batch.deviceID_ =
        JsonRead::requiredWith(json, "deviceID", &TavikDeviceID::fromJson);
    batch.protocolVersion_ = JsonRead::required<std::int64_t>(json, "protocolVersion");
    batch.schemaVersion_ = JsonRead::required<std::int64_t>(json, "schemaVersion");
    batch.events_ = JsonRead::requiredWith(json, "events", [](const Json &items) {
        return JsonRead::arrayOf<TavikEvent>(items, &TavikEvent::fromJson);
    });
    return batch;
}

bool operator==(const TavikEventBatch &a, const TavikEventBatch &b) {
    return Text::equal(a.id_, b.id_) && a.deviceID_ == b.deviceID_ && a.protocolVersion_ == b.protocolVersion_ &&
           a.schemaVersion_ == b.schemaVersion_ && a.events_ == b.events_;
}

Json toJson(const TavikEventBatch &batch) {
    Json events = Json::array();
    for (const TavikEvent &event : batch.events()) events.push_back(toJson(event));
    Json json = Json::object();
    json["id"] = batch.id();
    json["deviceID"] = toJson(batch.deviceID());
    json["protocolVersion"] = batch.protocolVersion();
    json["schemaVersion"] = batch.schemaVersion();
    json["events"] = std::move(events);
    return json;
}

// MARK: Sequence scans

SequenceScan::SequenceScan(std::span<const std::uint64_t> sequences, std::uint64_t startingAfter)
    : highestObserved(startingAfter), contiguousThrough(startingAfter) {
    // Equivalent to sorting the kept numbers and walking them, in linear time:
    // the contiguous run above the start can be at most as long as the input,
    // so one bit per input position records which offsets 1…n are present.
    const std::size_t n = sequences.size();
    std::vector<std::uint64_t> present((n + 64) / 64, 0);
    bool keptAny = false;
    for (const std::uint64_t sequence : sequences) {
        if (sequence <= startingAfter) continue;
        keptAny = true;
        highestObserved = std::max(highestObserved, sequence);
        const std::uint64_t offset = sequence - startingAfter;  // 1 … 2^64-1
        if (offset <= n) present[(offset - 1) / 64] |= std::uint64_t{1} << ((offset - 1) % 64);
    }
    if (!keptAny) return;

    std::uint64_t run = 0;  // offsets 1 … run are all present
    for (const std::uint64_t word : present) {
        const int ones = std::countr_one(word);
        run += static_cast<std::uint64_t>(ones);
        if (ones < 64) break;
    }
    contiguousThrough = startingAfter + run;
    if (contiguousThrough == highestObserved) return;

    // contiguousThrough + 1 is missing and something above it was seen.
    std::uint64_t next = highestObserved;
    for (const std::uint64_t sequence : sequences) {
        if (sequence > contiguousThrough && sequence < next) next = sequence;
    }
    gaps.push_back(SequenceGap{contiguousThrough + 1, next - 1});
}

SequenceGap SequenceGap::fromJson(const Json &json) {
    JsonRead::object(json, "sequence gap");
    return SequenceGap{JsonRead::required<std::uint64_t>(json, "first"),
                       JsonRead::required<std::uint64_t>(json, "last")};
}

Json toJson(const SequenceGap &gap) {
    Json json = Json::object();
    json["first"] = gap.first;
    json["last"] = gap.last;
    return json;
}

SequenceScan SequenceScan::fromJson(const Json &json) {
    JsonRead::object(json, "sequence scan");
    SequenceScan scan;
    scan.highestObserved = JsonRead::required<std::uint64_t>(json, "highestObserved");
    scan.contiguousThrough = JsonRead::required<std::uint64_t>(json, "contiguousThrough");
    scan.gaps = JsonRead::requiredWith(json, "gaps", [](const Json &items) {
        return JsonRead::arrayOf<SequenceGap>(items, &SequenceGap::fromJson);
    });
    return scan;
}

Json toJson(const SequenceScan &scan) {
    Json gaps = Json::array();
    for (const SequenceGap &gap : scan.gaps) gaps.push_back(toJson(gap));
    Json json = Json::object();
    json["highestObserved"] = scan.highestObserved;
    json["contiguousThrough"] = scan.contiguousThrough;
    json["gaps"] = std::move(gaps);
    return json;
}

// MARK: Hashing

std::size_t hashValue(const TavikDeviceID &deviceID) { return Text::hash(deviceID.rawValue); }

std::size_t hashValue(const TavikEventMetrics &metrics) {
    std::size_t seed = 0;
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.steps);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.distanceKm);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.activeEnergyKcal);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.sleepHours);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.coreSleepMinutes);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.deepSleepMinutes);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.remSleepMinutes);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.awakeMinutes);
    ZurevEdavePlatform::hashCombineOptional(seed, metrics.screenMinutes);
    return seed;
}

std::size_t hashValue(const TavikEventPayload &payload) {
    std::size_t seed = 0;
    combineOptionalText(seed, payload.appName);
    combineOptionalText(seed, payload.bundleID);
    combineOptionalText(seed, payload.windowTitle);
    combineOptionalText(seed, payload.url);
    combineOptionalText(seed, payload.text);
    ZurevEdavePlatform::hashCombineOptional(seed, payload.latitude);
    ZurevEdavePlatform::hashCombineOptional(seed, payload.longitude);
    ZurevEdavePlatform::hashCombineOptional(seed, payload.horizontalAccuracy);
    ZurevEdavePlatform::hashCombine(seed, payload.sessionEnd.has_value());
    if (payload.sessionEnd) ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(payload.sessionEnd->t2001));
    combineOptionalText(seed, payload.locationName);
    combineOptionalText(seed, payload.mapAddress);
    combineOptionalText(seed, payload.poiCategory);
    combineOptionalText(seed, payload.mapProvider);
    combineOptionalText(seed, payload.mapResultIdentifier);
    ZurevEdavePlatform::hashCombine(seed, payload.metrics.has_value());
    if (payload.metrics) ZurevEdavePlatform::hashCombine(seed, hashValue(*payload.metrics));
    return seed;
}

std::size_t hashValue(const TavikEvent &event) {
    std::size_t seed = 0;
    for (const std::uint8_t byte : event.id.bytes) ZurevEdavePlatform::hashCombine(seed, byte);
    ZurevEdavePlatform::hashCombine(seed, hashValue(event.originDeviceID));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::uint64_t>{}(event.originSequence));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(event.observedAt.t2001));
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(event.recordedAt.t2001));
    combineOptionalText(seed, event.observedTimeZoneIdentifier);
    ZurevEdavePlatform::hashCombine(seed, Text::hash(event.source));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(event.kind));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(event.sourceHash));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string_view>{}(
                      std::string_view(reinterpret_cast<const char *>(event.payload.data()), event.payload.size())));
    return seed;
}

std::size_t hashValue(const TavikEventBatch &batch) {
    std::size_t seed = Text::hash(batch.id());
    ZurevEdavePlatform::hashCombine(seed, hashValue(batch.deviceID()));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(batch.protocolVersion()));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(batch.schemaVersion()));
    for (const TavikEvent &event : batch.events()) ZurevEdavePlatform::hashCombine(seed, hashValue(event));
    return seed;
}

std::size_t hashValue(const SequenceGap &gap) {
    std::size_t seed = std::hash<std::uint64_t>{}(gap.first);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::uint64_t>{}(gap.last));
    return seed;
}

std::size_t hashValue(const SequenceScan &scan) {
    std::size_t seed = std::hash<std::uint64_t>{}(scan.highestObserved);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::uint64_t>{}(scan.contiguousThrough));
    for (const SequenceGap &gap : scan.gaps) ZurevEdavePlatform::hashCombine(seed, hashValue(gap));
    return seed;
}

}  // namespace ZurevEdaveCore
