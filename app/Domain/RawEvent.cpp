#include "app/Domain/RawEvent.h"

#include "app/Models/RecordJson.h"

#include <cmath>

#include "app/Models/RecordSupport.h"
#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdaveCore::TavikDeviceID;
using ZurevEdaveCore::TavikEvent;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::Uuid;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;
using namespace RecordSupport;

Json finiteDate(Date date, JsonDateCoding coding, const char *key) {
    if (!std::isfinite(date.t2001)) throw JsonError(std::string("key \"") + key + "\": date is not finite");
    return encodeDate(date, coding);
}

}  // namespace

std::string_view toString(RawEventSource source) {
    switch (source) {
        case RawEventSource::systemApp:
            return "systemApp";
        case RawEventSource::chrome:
            return "chrome";
        case RawEventSource::notes:
            return "notes";
        case RawEventSource::iosHealth:
            return "iosHealth";
        case RawEventSource::ingestion:
            return "ingestion";
        case RawEventSource::manual:
            return "manual";
        case RawEventSource::location:
            return "location";
    }
    return "manual";
}

std::optional<RawEventSource> parseRawEventSource(std::string_view text) {
    return RecordJson::parseCase(allRawEventSources, text);
}

std::string_view toString(RawEventKind kind) {
    switch (kind) {
        case RawEventKind::appForeground:
            return "appForeground";
        case RawEventKind::screenLock:
            return "screenLock";
        case RawEventKind::windowTitle:
            return "windowTitle";
        case RawEventKind::urlVisit:
            return "urlVisit";
        case RawEventKind::noteModified:
            return "noteModified";
        case RawEventKind::healthSnapshot:
            return "healthSnapshot";
        case RawEventKind::quickCapture:
            return "quickCapture";
        case RawEventKind::ingestionSnapshot:
            return "ingestionSnapshot";
        case RawEventKind::locationUpdate:
            return "locationUpdate";
    }
    return "quickCapture";
}

std::optional<RawEventKind> parseRawEventKind(std::string_view text) {
    return RecordJson::parseCase(allRawEventKinds, text);
}

std::string RawEvent::persistedSource() const {
    return sourceRawValue ? *sourceRawValue : std::string(toString(source));
}

std::string RawEvent::persistedKind() const {
    return kindRawValue ? *kindRawValue : std::string(toString(kind));
}

void RawEvent::setPersistedSource(std::string_view text) {
    if (auto known = parseRawEventSource(text)) {
        source = *known;
        sourceRawValue.reset();
    } else {
        source = RawEventSource::manual;
        sourceRawValue = std::string(text);
    }
}

void RawEvent::setPersistedKind(std::string_view text) {
    if (auto known = parseRawEventKind(text)) {
        kind = *known;
        kindRawValue.reset();
    } else {
        kind = RawEventKind::quickCapture;
        kindRawValue = std::string(text);
    }
}

std::optional<TavikEvent> RawEvent::replica() const {
    if (!originDeviceID || originSequence == 0) return std::nullopt;
    std::string payloadText;
    try {
        payloadText = ZurevEdavePlatform::encodeJson(toJson(payload, JsonDateCoding::secondsSince2001));
    } catch (const JsonError &) {
        return std::nullopt;
    }
    TavikEvent event;
    event.id = id;
    event.originDeviceID = *originDeviceID;
    event.originSequence = originSequence;
    event.observedAt = timestamp;
    event.recordedAt = recordedAt;
    event.observedTimeZoneIdentifier = observedTimeZoneIdentifier;
    event.source = persistedSource();
    event.kind = persistedKind();
    event.sourceHash = sourceHash;
    event.payload.assign(payloadText.begin(), payloadText.end());
    return event;
}

RawEvent RawEvent::fromReplica(const TavikEvent &replicated) {
    RawEvent event;
    try {
        std::string_view bytes(reinterpret_cast<const char *>(replicated.payload.data()), replicated.payload.size());
        event.payload = RawEventPayload::fromJson(ZurevEdavePlatform::parseJson(bytes));
    } catch (const JsonError &) {
        event.payload = RawEventPayload{};
    }
    event.setPersistedSource(replicated.source);
    event.setPersistedKind(replicated.kind);
    event.id = replicated.id;
    event.originDeviceID = replicated.originDeviceID;
    event.originSequence = replicated.originSequence;
    event.timestamp = replicated.observedAt;
    event.recordedAt = replicated.recordedAt;
    event.observedTimeZoneIdentifier = replicated.observedTimeZoneIdentifier;
    event.sourceHash = replicated.sourceHash;
    return event;
}

RawEvent RawEvent::fromJson(const Json &json, JsonDateCoding dates) {
    JsonRead::object(json, "raw event");
    auto date = [dates](const Json &value) { return decodeDate(value, dates); };
    RawEvent event;
    event.id = JsonRead::required<Uuid>(json, "id");
    event.originDeviceID = JsonRead::optionalWith(json, "originDeviceID", &TavikDeviceID::fromJson);
    event.originSequence = JsonRead::required<std::uint64_t>(json, "originSequence");
    event.timestamp = JsonRead::requiredWith(json, "timestamp", date);
    event.recordedAt = JsonRead::requiredWith(json, "recordedAt", date);
    event.observedTimeZoneIdentifier = JsonRead::optional<std::string>(json, "observedTimeZoneIdentifier");
    std::string sourceText = JsonRead::required<std::string>(json, "source");
    auto source = parseRawEventSource(sourceText);
    if (!source) throw JsonError("key \"source\": unknown source \"" + sourceText + "\"");
    event.source = *source;
    event.sourceRawValue = JsonRead::optional<std::string>(json, "sourceRawValue");
    std::string kindText = JsonRead::required<std::string>(json, "kind");
    auto kind = parseRawEventKind(kindText);
    if (!kind) throw JsonError("key \"kind\": unknown kind \"" + kindText + "\"");
    event.kind = *kind;
    event.kindRawValue = JsonRead::optional<std::string>(json, "kindRawValue");
    event.payload = JsonRead::requiredWith(
        json, "payload", [dates](const Json &value) { return RawEventPayload::fromJson(value, dates); });
    event.sourceHash = JsonRead::required<std::string>(json, "sourceHash");
    return event;
}

Json toJson(const RawEvent &event, JsonDateCoding dates) {
    Json json = Json::object();
    json["id"] = ZurevEdavePlatform::jsonValue(event.id);
    if (event.originDeviceID) json["originDeviceID"] = ZurevEdaveCore::toJson(*event.originDeviceID);
    json["originSequence"] = event.originSequence;
    json["timestamp"] = finiteDate(event.timestamp, dates, "timestamp");
    json["recordedAt"] = finiteDate(event.recordedAt, dates, "recordedAt");
    ZurevEdavePlatform::putOptional(json, "observedTimeZoneIdentifier", event.observedTimeZoneIdentifier);
    json["source"] = std::string(toString(event.source));
    ZurevEdavePlatform::putOptional(json, "sourceRawValue", event.sourceRawValue);
    json["kind"] = std::string(toString(event.kind));
    ZurevEdavePlatform::putOptional(json, "kindRawValue", event.kindRawValue);
    json["payload"] = toJson(event.payload, dates);
    json["sourceHash"] = event.sourceHash;
    return json;
}

bool operator==(const RawEvent &a, const RawEvent &b) {
    return a.id == b.id && a.originDeviceID == b.originDeviceID && a.originSequence == b.originSequence &&
           a.timestamp == b.timestamp && a.recordedAt == b.recordedAt &&
           Text::equalOptional(a.observedTimeZoneIdentifier, b.observedTimeZoneIdentifier) && a.source == b.source &&
           Text::equalOptional(a.sourceRawValue, b.sourceRawValue) && a.kind == b.kind &&
           Text::equalOptional(a.kindRawValue, b.kindRawValue) && a.payload == b.payload &&
           Text::equal(a.sourceHash, b.sourceHash);
}

std::size_t hashValue(const RawEvent &event) {
    std::size_t seed = 0;
    hashUuid(seed, event.id);
    ZurevEdavePlatform::hashCombine(seed, event.originDeviceID.has_value());
    if (event.originDeviceID) ZurevEdavePlatform::hashCombine(seed, ZurevEdaveCore::hashValue(*event.originDeviceID));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::uint64_t>{}(event.originSequence));
    hashDate(seed, event.timestamp);
    hashDate(seed, event.recordedAt);
    hashOptionalText(seed, event.observedTimeZoneIdentifier);
    hashText(seed, toString(event.source));
    hashOptionalText(seed, event.sourceRawValue);
    hashText(seed, toString(event.kind));
    hashOptionalText(seed, event.kindRawValue);
    ZurevEdavePlatform::hashCombine(seed, hashValue(event.payload));
    hashText(seed, event.sourceHash);
    return seed;
}

}  // namespace ZurevEdaveMac
