#pragma once

// One immutable captured fact, observed on this Mac or on another of the
// user's devices, and its conversion to and from the replicated TavikEvent.
//
// Devices do not share one fixed vocabulary of sources and kinds. A text this
// application has no case for is kept beside a placeholder case (`manual`,
// `quickCapture`) and given back unchanged wherever the event is written out,
// so select by persistedSource()/persistedKind(), never by the cases alone:
// the placeholders are also the source and kind of a local quick capture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/Domain/RawEventPayload.h"
#include "app/Models/DateCoding.h"
#include "core/IdentityAndEvents.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

enum class RawEventSource { systemApp, chrome, notes, iosHealth, ingestion, manual, location };

inline constexpr std::array<RawEventSource, 7> allRawEventSources = {
    RawEventSource::systemApp, RawEventSource::chrome, RawEventSource::notes,    RawEventSource::iosHealth,
    RawEventSource::ingestion, RawEventSource::manual, RawEventSource::location,
};

std::string_view toString(RawEventSource source);
// Exact comparison with the case texts (letter case counts, nothing trimmed).
std::optional<RawEventSource> parseRawEventSource(std::string_view text);

enum class RawEventKind {
    appForeground,
    screenLock,
    windowTitle,
    urlVisit,
    noteModified,
    healthSnapshot,
    quickCapture,
    ingestionSnapshot,
    locationUpdate,
};

inline constexpr std::array<RawEventKind, 9> allRawEventKinds = {
    RawEventKind::appForeground, RawEventKind::screenLock,        RawEventKind::windowTitle,
    RawEventKind::urlVisit,      RawEventKind::noteModified,      RawEventKind::healthSnapshot,
    RawEventKind::quickCapture,  RawEventKind::ingestionSnapshot, RawEventKind::locationUpdate,
};

std::string_view toString(RawEventKind kind);
std::optional<RawEventKind> parseRawEventKind(std::string_view text);

struct RawEvent {
    ZurevEdavePlatform::Uuid id;
    // Absent while the event has no device identity yet.
    std::optional<ZurevEdaveCore::TavikDeviceID> originDeviceID;
    // 0 while the event is not numbered.
    std::uint64_t originSequence = 0;
    ZurevEdavePlatform::Date timestamp;
    ZurevEdavePlatform::Date recordedAt;
    std::optional<std::string> observedTimeZoneIdentifier;
    RawEventSource source = RawEventSource::manual;
    // The text as received, present only when it names no case.
    std::optional<std::string> sourceRawValue;
    RawEventKind kind = RawEventKind::quickCapture;
    std::optional<std::string> kindRawValue;
    RawEventPayload payload;
    std::string sourceHash;

    // The texts the store's columns, replication and consumers carry: the raw
    // text when present (it always wins), else the case text.
    std::string persistedSource() const;
    std::string persistedKind() const;

    // The reading rule for stored and replicated texts: a case text gives that
    // case and no raw text; any other text (an empty one included) gives the
    // placeholder case with the text kept beside it.
    void setPersistedSource(std::string_view text);
    void setPersistedKind(std::string_view text);

    // Nothing when the event has no device identity, is not numbered, or its
    // payload cannot be written. The payload bytes are the sorted compact JSON
    // with dates as seconds since 2001.
    std::optional<ZurevEdaveCore::TavikEvent> replica() const;
    // Never fails: unreadable payload bytes give the empty payload, foreign
    // texts the placeholder cases with the texts beside them.
    static RawEvent fromReplica(const ZurevEdaveCore::TavikEvent &event);

    // The whole event as a JSON object whose keys are the field names; dates
    // in the enclosing document's coding. Strict: a missing required member or
    // a source/kind that is not a case text throws JsonError.
    static RawEvent fromJson(const ZurevEdavePlatform::Json &json,
                             JsonDateCoding dates = JsonDateCoding::secondsSince2001);

    friend bool operator==(const RawEvent &a, const RawEvent &b);
};

// Throws JsonError when the payload or a date cannot be written.
ZurevEdavePlatform::Json toJson(const RawEvent &event, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

std::size_t hashValue(const RawEvent &event);

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::RawEvent> {
    std::size_t operator()(const ZurevEdaveMac::RawEvent &value) const { return ZurevEdaveMac::hashValue(value); }
};
