#pragma once

// Application sessions derived from the replicated events of the user's
// devices: the session record, the stateless builder over whole event lists,
// and the per-device projection that continues a snapshot with new events.
// Nothing here stores anything or performs input or output; unusable input is
// skipped, never reported.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

// MARK: Session record

enum class TavikSessionEndReason {
    observedClose,
    inferredNextApp,
    repairedRepeatedOpen,
    durationCapped,
    stillOpen,
    observedSessionBoundary,
};

std::string_view toString(TavikSessionEndReason reason);
// Exactly one of the case names, case-sensitive; anything else gives nothing.
std::optional<TavikSessionEndReason> parseTavikSessionEndReason(std::string_view text);
Json toJson(TavikSessionEndReason reason);
TavikSessionEndReason sessionEndReasonFromJson(const Json &json);

// Stored and exchanged as the integers 1 and 2, never as names.
enum class TavikSessionEvidenceQuality : std::int64_t { inferred = 1, observed = 2 };

inline std::int64_t rawValue(TavikSessionEvidenceQuality quality) {
    return static_cast<std::int64_t>(quality);
}
// 1 or 2; anything else gives nothing.
std::optional<TavikSessionEvidenceQuality> parseTavikSessionEvidenceQuality(std::int64_t value);
Json toJson(TavikSessionEvidenceQuality quality);
TavikSessionEvidenceQuality sessionEvidenceQualityFromJson(const Json &json);

// One stretch of use of one application on one device. Stores whatever it is
// given; only the builder guarantees the invariants between the fields.
struct TavikAppSession {
    std::string id;
    TavikDeviceID originDeviceID;
    std::string applicationIdentifier;
    std::string displayName;
    Date start;
    std::optional<Date> end;
    TavikSessionEndReason endReason = TavikSessionEndReason::stillOpen;
    TavikSessionEvidenceQuality quality = TavikSessionEvidenceQuality::inferred;
    std::vector<Uuid> evidenceEventIDs;

    TavikAppSession() = default;
    TavikAppSession(std::string id, TavikDeviceID originDeviceID, std::string applicationIdentifier,
                    std::string displayName, Date start, std::optional<Date> end, TavikSessionEndReason endReason,
                    TavikSessionEvidenceQuality quality, std::vector<Uuid> evidenceEventIDs);

    // end − start in seconds; absent while open or when the end precedes the start.
    std::optional<double> duration() const;
    bool isComplete() const { return end.has_value(); }

    // Every key but "end" is required.
    static TavikAppSession fromJson(const Json &json);
    friend bool operator==(const TavikAppSession &a, const TavikAppSession &b);
};
Json toJson(const TavikAppSession &session);

// MARK: Projection records

// One device's sessions with its open session and how far its stream was read.
struct TavikSessionProjectionSnapshot {
    TavikDeviceID deviceID;
    std::vector<TavikAppSession> sessions;
    std::optional<TavikAppSession> activeSession;
    std::uint64_t lastSessionSequence = 0;
    std::optional<Date> latestSessionObservedAt;

    static TavikSessionProjectionSnapshot fromJson(const Json &json);
    friend bool operator==(const TavikSessionProjectionSnapshot &a, const TavikSessionProjectionSnapshot &b);
};
Json toJson(const TavikSessionProjectionSnapshot &snapshot);

// What one append changed. A consumer replaces its sessions of equal id with
// `changedSessions`, adds the others, and carries the rest into its next
// snapshot.
struct TavikSessionProjectionAppend {
    TavikDeviceID deviceID;
    std::vector<TavikAppSession> changedSessions;
    std::optional<TavikAppSession> activeSession;
    std::uint64_t lastSessionSequence = 0;
    std::optional<Date> latestSessionObservedAt;

    friend bool operator==(const TavikSessionProjectionAppend &a, const TavikSessionProjectionAppend &b);
};

// MARK: Builder

namespace SessionBuilder {

// How long two opens of one application may lie apart and still count as one
// open (seconds, measured from the session's start).
inline constexpr double repeatedOpenWindow = 3.0;

// The working record of a session that has not ended yet.
struct OpenSession {
    TavikEvent event;
    TavikEventPayload payload;
    std::vector<Uuid> evidence;
};

// Session ids keyed by text, for the sessions an append changed.
using SessionMap = std::map<std::string, TavikAppSession, ZurevEdavePlatform::Text::Less>;

// A complete-session kind, an open or a close whose payload decodes.
bool isSessionEvent(const TavikEvent &event);

// Sessions of every device, ordered by start, then device text, then id. A
// negative or not-a-number maximum counts as 0.
std::vector<TavikAppSession> build(const std::vector<TavikEvent> &events, double maximumUnclosedDuration);

// The bundle identifier when present (even empty), else the application name,
// trimmed and lower-cased; empty when the payload names no application.
std::string normalizedAppID(const TavikEventPayload &payload);

TavikAppSession makeSession(const OpenSession &open, std::optional<Date> end, TavikSessionEndReason reason,
                            TavikSessionEvidenceQuality quality, const std::vector<Uuid> &additionalEvidence);

// MARK: Per-device projection

TavikSessionProjectionSnapshot snapshot(const std::vector<TavikEvent> &events, const TavikDeviceID &device,
                                        double maximumUnclosedDuration);

// Nothing when the events cannot continue the snapshot: a foreign or ended
// active session, repeated sequences, a foreign or non-session event, a
// sequence not above the previous one or an observation earlier than it. The
// caller then builds a new snapshot from the complete list.
std::optional<TavikSessionProjectionAppend> appending(const std::vector<TavikEvent> &events,
                                                      const TavikSessionProjectionSnapshot &snapshot,
                                                      double maximumUnclosedDuration);

// The device's open session, replayed without caps, as stillOpen.
std::optional<TavikAppSession> activeOpenSession(const std::vector<TavikEvent> &events, const TavikDeviceID &device);

// Applies one session event to the changed sessions and the active session.
void append(const TavikEvent &event, const TavikEventPayload &payload, SessionMap &changed,
            std::optional<TavikAppSession> &active, double maximumUnclosedDuration);

// The session with a new end, reason and quality, and the extra evidence
// merged in (distinct, ascending by upper-case text).
TavikAppSession replacing(const TavikAppSession &session, std::optional<Date> end, TavikSessionEndReason endReason,
                          TavikSessionEvidenceQuality quality, const std::vector<Uuid> &additionalEvidence);

}  // namespace SessionBuilder

// Hash values consistent with the equalities above (texts by NFC form).
std::size_t hashValue(const TavikAppSession &session);
std::size_t hashValue(const TavikSessionProjectionSnapshot &snapshot);
std::size_t hashValue(const TavikSessionProjectionAppend &append);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::TavikAppSession> {
    std::size_t operator()(const ZurevEdaveCore::TavikAppSession &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikSessionProjectionSnapshot> {
    std::size_t operator()(const ZurevEdaveCore::TavikSessionProjectionSnapshot &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
template <>
struct std::hash<ZurevEdaveCore::TavikSessionProjectionAppend> {
    std::size_t operator()(const ZurevEdaveCore::TavikSessionProjectionAppend &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
