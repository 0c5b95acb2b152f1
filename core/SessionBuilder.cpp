#include "core/SessionBuilder.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <unordered_map>

#include "platform/Hashing.h"
#include "platform/PermuteInPlace.h"

namespace ZurevEdaveCore {

namespace {

using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::putOptional;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

using Reason = TavikSessionEndReason;
using Quality = TavikSessionEvidenceQuality;

constexpr std::string_view sessionIDPrefix = "session:";
constexpr std::string_view defaultDisplayName = "应用";

// MARK: Session events

enum class SessionRole { none, complete, open, close };

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The kind lower-cased in its composed form, so byte comparison with the
// ASCII kind names is comparison under canonical equivalence.
std::string normalizedKind(std::string_view kind) {
    if (isAscii(kind)) {
        std::string lower(kind);
        for (char &c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }
    return Text::nfc(Text::lowercased(kind));
}

SessionRole roleOf(std::string_view kind, const TavikEventPayload &payload) {
    const std::string k = normalizedKind(kind);
    // A reported whole session is recognised before an open or close.
    if (k == "app.session") return SessionRole::complete;
    if (k.starts_with("app.") && payload.sessionEnd) return SessionRole::complete;
    if (k == "app.open" || k == "app.opened") return SessionRole::open;
    if (k == "app.close" || k == "app.closed") return SessionRole::close;
    return SessionRole::none;
}

std::optional<TavikEventPayload> decodePayload(const Bytes &bytes) {
    try {
        return TavikEventPayload::fromJson(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(bytes)));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// A decoded session event; nothing for undecodable payloads and other kinds.
struct SessionEvent {
    const TavikEvent *event = nullptr;
    TavikEventPayload payload;
    SessionRole role = SessionRole::none;
};

std::optional<SessionEvent> classify(const TavikEvent &event) {
    std::optional<TavikEventPayload> payload = decodePayload(event.payload);
    if (!payload) return std::nullopt;
    const SessionRole role = roleOf(event.kind, *payload);
    if (role == SessionRole::none) return std::nullopt;
    return SessionEvent{&event, std::move(*payload), role};
}

double effectiveLimit(double maximumUnclosedDuration) {
    // Also turns not-a-number into 0.
    return maximumUnclosedDuration >= 0 ? maximumUnclosedDuration : 0;
}

Date laterOf(Date a, Date b) {
    return b > a ? b : a;
}

std::string sessionID(const Uuid &eventID) {
    std::string id(sessionIDPrefix);
    id += eventID.lowercaseString();
    return id;
}

bool hasName(const std::optional<std::string> &appName) {
    return appName && !appName->empty();
}
bool hasName(const TavikEventPayload &payload) {
    return hasName(payload.appName);
}

// A session one event reported whole; nothing without a name or with its end
// before its start.
std::optional<TavikAppSession> completeSession(const Uuid &eventID, const TavikDeviceID &device, Date observedAt,
                                               const std::string *appName, std::optional<Date> sessionEnd,
                                               std::string applicationID) {
    if (!appName || appName->empty()) return std::nullopt;
    const Date end = sessionEnd.value_or(observedAt);
    if (end < observedAt) return std::nullopt;
    return TavikAppSession(sessionID(eventID), device, std::move(applicationID), *appName, observedAt, end,
                           Reason::observedSessionBoundary, Quality::observed, {eventID});
}

std::optional<TavikAppSession> completeSession(const TavikEvent &event, const std::optional<std::string> &appName,
                                               std::optional<Date> sessionEnd, std::string applicationID) {
    return completeSession(event.id, event.originDeviceID, event.observedAt, appName ? &*appName : nullptr, sessionEnd,
                           std::move(applicationID));
}

// Distinct ids, ascending by upper-case text (the order of their bytes).
std::vector<Uuid> sortedEvidence(std::vector<Uuid> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool sessionLess(const TavikAppSession &a, const TavikAppSession &b) {
    if (a.start < b.start) return true;
    if (b.start < a.start) return false;
    const int device = Text::compare(a.originDeviceID.rawValue, b.originDeviceID.rawValue);
    if (device != 0) return device < 0;
    return Text::compare(a.id, b.id) < 0;
}

void sortSessions(std::vector<TavikAppSession> &sessions) {
    std::stable_sort(sessions.begin(), sessions.end(), sessionLess);
}

// How an open ends when the device opens something else (or the same
// application again, later than the repeat window).
struct InterruptedEnd {
    Date end;
    Reason reason;
};

InterruptedEnd interruptedEnd(Date start, Date openedAt, bool sameApplication, double limit) {
    const Date cap = start.addingSeconds(limit);
    const Date candidate = laterOf(openedAt, start);
    const Date end = cap < candidate ? cap : candidate;
    Reason reason = sameApplication ? Reason::repairedRepeatedOpen : Reason::inferredNextApp;
    if (openedAt >= cap) reason = Reason::durationCapped;
    return {end, reason};
}

// A session made from its opening event, with evidence made distinct and
// sorted. makeSession and the builder share it.
TavikAppSession sessionFrom(const Uuid &eventID, const TavikDeviceID &device, Date observedAt,
                            const std::string *appName, std::string applicationID, std::vector<Uuid> evidence,
                            std::optional<Date> end, Reason reason, Quality quality) {
    return TavikAppSession(sessionID(eventID), device, std::move(applicationID),
                           appName ? *appName : std::string(defaultDisplayName), observedAt, end, reason, quality,
                           sortedEvidence(std::move(evidence)));
}

TavikAppSession sessionFrom(const TavikEvent &event, const std::optional<std::string> &appName,
                            std::string applicationID, std::vector<Uuid> evidence, std::optional<Date> end,
                            Reason reason, Quality quality) {
    return sessionFrom(event.id, event.originDeviceID, event.observedAt, appName ? &*appName : nullptr,
                       std::move(applicationID), std::move(evidence), end, reason, quality);
}

// A device text exactly as the events spell it, with the slot of its rank.
struct DeviceSpelling {
    TavikDeviceID id;
    const std::uint32_t *slot = nullptr;
};

// Device texts ranked in text order, so sorting and per-device state work on
// small integers instead of comparing texts for every event. Spellings are
// kept byte for byte: sessions carry their event's own text, while texts
// equal under canonical equivalence share one rank.
class DeviceRanks {
public:
    const DeviceSpelling *spelling(const TavikDeviceID &device) {
        if (last_ && last_->id.rawValue == device.rawValue) return last_;
        auto [entry, inserted] = spellings_.try_emplace(device.rawValue);
        if (inserted) {
            entry->second.id = device;
            entry->second.slot = &ranks_.try_emplace(device.rawValue, 0).first->second;
        }
        last_ = &entry->second;
        return last_;
    }
    std::size_t assign() {
        std::uint32_t rank = 0;
        for (auto &entry : ranks_) entry.second = rank++;
        return rank;
    }

private:
    std::unordered_map<std::string, DeviceSpelling> spellings_;
    std::map<std::string, std::uint32_t, Text::Less> ranks_;
    const DeviceSpelling *last_ = nullptr;
};

// Texts kept once each, byte for byte, and named by number: a day repeats a
// few dozen application names thousands of times.
class TextTable {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    std::uint32_t intern(std::string_view text) {
        if (const auto found = index_.find(text); found != index_.end()) return found->second;
        const auto number = static_cast<std::uint32_t>(texts_.size());
        index_.emplace(texts_.emplace_back(text), number);
        return number;
    }
    std::uint32_t internOptional(const std::optional<std::string> &text) { return text ? intern(*text) : none; }
    const std::string &operator[](std::uint32_t number) const { return texts_[number]; }
    const std::string *find(std::uint32_t number) const { return number == none ? nullptr : &texts_[number]; }
    // Equal numbers are equal bytes; different bytes may still be equal texts.
    bool equal(std::uint32_t a, std::uint32_t b) const { return a == b || Text::equal(texts_[a], texts_[b]); }

private:
    std::deque<std::string> texts_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
};

// A session event decoded once, in input order: all the sweep needs of it in
// one cache line, so the sweep in time order never returns to the events.
struct DecodedEvent {
    Uuid id;
    Date observedAt;
    std::optional<Date> sessionEnd;
    const DeviceSpelling *device = nullptr;
    SessionRole role = SessionRole::none;
    std::uint32_t appName = TextTable::none;
    std::uint32_t applicationID = TextTable::none;
};

// Sort keys kept apart from the decoded events, so sorting touches neither.
struct EventKey {
    double observedAt = 0;
    std::uint32_t device = 0;
    std::uint64_t sequence = 0;
    std::uint32_t index = 0;
};

// A device's open session: what the session will be made of.
struct OpenState {
    const DecodedEvent *opening = nullptr;
    std::uint32_t appName = TextTable::none;
    std::uint32_t applicationID = TextTable::none;
    std::vector<Uuid> evidence;
};

// The open session of `activeOpenSession`'s replay.
struct ReplayOpen {
    SessionBuilder::OpenSession open;
    std::string applicationID;
};

std::vector<const TavikEvent *> pointersTo(const std::vector<TavikEvent> &events) {
    std::vector<const TavikEvent *> pointers;
    pointers.reserve(events.size());
    for (const TavikEvent &event : events) pointers.push_back(&event);
    return pointers;
}

constexpr std::size_t prefetchDistance = 8;

struct FinishedKey {
    double start = 0;
    std::uint32_t device = 0;
    std::uint32_t index = 0;
};

std::vector<TavikAppSession> buildSessions(const std::vector<TavikEvent> &events, double maximumUnclosedDuration) {
    const double limit = effectiveLimit(maximumUnclosedDuration);

    // Decoding is most of the work: do it in input order, one pass over the
    // events. Undecodable payloads and other kinds take no part at all, not
    // even in the device's latest observation.
    std::vector<DecodedEvent> decoded;
    std::vector<EventKey> order;
    decoded.reserve(events.size());
    order.reserve(events.size());
    DeviceRanks ranks;
    TextTable texts;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Payloads lie wherever they were allocated: ask for the bytes of an
        // event a few places ahead while this one decodes.
        if (i + prefetchDistance < events.size()) {
            const TavikEvent &ahead = events[i + prefetchDistance];
            __builtin_prefetch(ahead.payload.data());
            __builtin_prefetch(ahead.originDeviceID.rawValue.data());
        }
        const TavikEvent &event = events[i];
        std::optional<SessionEvent> classified = classify(event);
        if (!classified) continue;
        TavikEventPayload &payload = classified->payload;
        order.push_back(
            EventKey{event.observedAt.t2001, 0, event.originSequence, static_cast<std::uint32_t>(decoded.size())});
        decoded.push_back(DecodedEvent{
            event.id, event.observedAt, payload.sessionEnd, ranks.spelling(event.originDeviceID), classified->role,
            texts.internOptional(payload.appName), texts.intern(SessionBuilder::normalizedAppID(payload))});
    }
    const std::size_t deviceCount = ranks.assign();
    for (EventKey &key : order) key.device = *decoded[key.index].device->slot;
    std::stable_sort(order.begin(), order.end(), [](const EventKey &a, const EventKey &b) {
        if (a.observedAt < b.observedAt) return true;
        if (b.observedAt < a.observedAt) return false;
        if (a.device != b.device) return a.device < b.device;
        return a.sequence < b.sequence;
    });

    std::vector<std::optional<OpenState>> openByDevice(deviceCount);
    std::vector<std::optional<Date>> latestByDevice(deviceCount);
    std::vector<TavikAppSession> finished;
    std::vector<std::uint32_t> finishedDevice;
    // Every session starts at an open or a whole session.
    finished.reserve(decoded.size());
    finishedDevice.reserve(decoded.size());
    const auto finish = [&](TavikAppSession session, std::uint32_t device) {
        finished.push_back(std::move(session));
        finishedDevice.push_back(device);
    };
    const auto finishOpen = [&](OpenState &state, std::uint32_t device, std::optional<Date> end, Reason reason,
                                Quality quality, std::optional<Uuid> additional) {
        if (additional) state.evidence.push_back(*additional);
        const DecodedEvent &opening = *state.opening;
        finish(sessionFrom(opening.id, opening.device->id, opening.observedAt, texts.find(state.appName),
                           texts[state.applicationID], std::move(state.evidence), end, reason, quality),
               device);
    };

    for (std::size_t k = 0; k < order.size(); ++k) {
        // Time order visits the decoded events out of their input order.
        if (k + prefetchDistance < order.size()) __builtin_prefetch(&decoded[order[k + prefetchDistance].index]);
        const EventKey &key = order[k];
        const DecodedEvent &event = decoded[key.index];
        std::optional<Date> &latest = latestByDevice[key.device];
        latest = latest ? laterOf(*latest, event.observedAt) : event.observedAt;
        std::optional<OpenState> &open = openByDevice[key.device];

        switch (event.role) {
            case SessionRole::complete:
                // Never touches the device's open session.
                if (std::optional<TavikAppSession> session =
                        completeSession(event.id, event.device->id, event.observedAt, texts.find(event.appName),
                                        event.sessionEnd, texts[event.applicationID])) {
                    finish(std::move(*session), key.device);
                }
                break;
            case SessionRole::open:
                if (open) {
                    const bool same = texts.equal(open->applicationID, event.applicationID);
                    const Date start = open->opening->observedAt;
                    if (same && event.observedAt.secondsSince(start) <= SessionBuilder::repeatedOpenWindow) {
                        open->evidence.push_back(event.id);
                        break;
                    }
                    const InterruptedEnd ended = interruptedEnd(start, event.observedAt, same, limit);
                    finishOpen(*open, key.device, ended.end, ended.reason, Quality::inferred, event.id);
                    open.reset();
                }
                if (event.appName != TextTable::none && !texts[event.appName].empty()) {
                    open = OpenState{&event, event.appName, event.applicationID, {event.id}};
                }
                break;
            case SessionRole::close: {
                if (!open) break;
                if (!texts[event.applicationID].empty() && !texts.equal(event.applicationID, open->applicationID))
                    break;
                // A close is believed whatever its distance from the open: no cap.
                const Date end = laterOf(event.observedAt, open->opening->observedAt);
                finishOpen(*open, key.device, end, Reason::observedClose, Quality::observed, event.id);
                open.reset();
                break;
            }
            case SessionRole::none:
                break;
        }
    }

    for (std::size_t device = 0; device < deviceCount; ++device) {
        std::optional<OpenState> &open = openByDevice[device];
        if (!open) continue;
        const Date start = open->opening->observedAt;
        const Date reached = latestByDevice[device].value_or(start);
        const Date cap = start.addingSeconds(limit);
        const auto rank = static_cast<std::uint32_t>(device);
        if (reached >= cap) {
            finishOpen(*open, rank, cap, Reason::durationCapped, Quality::inferred, std::nullopt);
        } else {
            finishOpen(*open, rank, std::nullopt, Reason::stillOpen, Quality::inferred, std::nullopt);
        }
    }

    std::vector<FinishedKey> sessionOrder(finished.size());
    for (std::size_t i = 0; i < finished.size(); ++i) {
        sessionOrder[i] = FinishedKey{finished[i].start.t2001, finishedDevice[i], static_cast<std::uint32_t>(i)};
    }
    std::stable_sort(sessionOrder.begin(), sessionOrder.end(), [&](const FinishedKey &a, const FinishedKey &b) {
        if (a.start < b.start) return true;
        if (b.start < a.start) return false;
        if (a.device != b.device) return a.device < b.device;
        return Text::compare(finished[a.index].id, finished[b.index].id) < 0;
    });
    // Put the sessions into that order in place.
    std::vector<std::uint32_t> source(sessionOrder.size());
    for (std::size_t i = 0; i < sessionOrder.size(); ++i) source[i] = sessionOrder[i].index;
    ZurevEdavePlatform::permuteInPlace(finished, source);
    return finished;
}

void combineText(std::size_t &seed, std::string_view text) {
    ZurevEdavePlatform::hashCombine(seed, Text::hash(text));
}

void combineDate(std::size_t &seed, Date date) {
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(date.t2001));
}

void combineOptionalDate(std::size_t &seed, const std::optional<Date> &date) {
    ZurevEdavePlatform::hashCombine(seed, date.has_value());
    if (date) combineDate(seed, *date);
}

void combineOptionalSession(std::size_t &seed, const std::optional<TavikAppSession> &session) {
    ZurevEdavePlatform::hashCombine(seed, session.has_value());
    if (session) ZurevEdavePlatform::hashCombine(seed, hashValue(*session));
}

}  // namespace

// MARK: Enumerations

std::string_view toString(TavikSessionEndReason reason) {
    switch (reason) {
        case Reason::observedClose:
            return "observedClose";
        case Reason::inferredNextApp:
            return "inferredNextApp";
        case Reason::repairedRepeatedOpen:
            return "repairedRepeatedOpen";
        case Reason::durationCapped:
            return "durationCapped";
        case Reason::stillOpen:
            return "stillOpen";
        case Reason::observedSessionBoundary:
            return "observedSessionBoundary";
    }
    return "stillOpen";
}

std::optional<TavikSessionEndReason> parseTavikSessionEndReason(std::string_view text) {
    for (const Reason reason : {Reason::observedClose, Reason::inferredNextApp, Reason::repairedRepeatedOpen,
                                Reason::durationCapped, Reason::stillOpen, Reason::observedSessionBoundary}) {
        if (text == toString(reason)) return reason;
    }
    return std::nullopt;
}

Json toJson(TavikSessionEndReason reason) {
    return Json(std::string(toString(reason)));
}

TavikSessionEndReason sessionEndReasonFromJson(const Json &json) {
    const std::string text = JsonRead::as<std::string>(json);
    const std::optional<Reason> reason = parseTavikSessionEndReason(text);
    if (!reason) throw JsonError("not a session end reason: \"" + text + "\"");
    return *reason;
}

std::optional<TavikSessionEvidenceQuality> parseTavikSessionEvidenceQuality(std::int64_t value) {
    if (value == 1) return Quality::inferred;
    if (value == 2) return Quality::observed;
    return std::nullopt;
}

Json toJson(TavikSessionEvidenceQuality quality) {
    return Json(rawValue(quality));
}

TavikSessionEvidenceQuality sessionEvidenceQualityFromJson(const Json &json) {
    const std::int64_t value = JsonRead::as<std::int64_t>(json);
    const std::optional<Quality> quality = parseTavikSessionEvidenceQuality(value);
    if (!quality) throw JsonError("not a session evidence quality: " + std::to_string(value));
    return *quality;
}

// MARK: Session record

TavikAppSession::TavikAppSession(std::string id, TavikDeviceID originDeviceID, std::string applicationIdentifier,
                                 std::string displayName, Date start, std::optional<Date> end,
                                 TavikSessionEndReason endReason, TavikSessionEvidenceQuality quality,
                                 std::vector<Uuid> evidenceEventIDs)
    : id(std::move(id)),
      originDeviceID(std::move(originDeviceID)),
      applicationIdentifier(std::move(applicationIdentifier)),
      displayName(std::move(displayName)),
      start(start),
      end(end),
      endReason(endReason),
      quality(quality),
      evidenceEventIDs(std::move(evidenceEventIDs)) {}

std::optional<double> TavikAppSession::duration() const {
    if (!end || *end < start) return std::nullopt;
    return end->secondsSince(start);
}

TavikAppSession TavikAppSession::fromJson(const Json &json) {
    JsonRead::object(json, "session");
    TavikAppSession session;
    session.id = JsonRead::required<std::string>(json, "id");
    session.originDeviceID = JsonRead::requiredWith(json, "originDeviceID", &TavikDeviceID::fromJson);
    session.applicationIdentifier = JsonRead::required<std::string>(json, "applicationIdentifier");
    session.displayName = JsonRead::required<std::string>(json, "displayName");
    session.start = JsonRead::required<Date>(json, "start");
    session.end = JsonRead::optional<Date>(json, "end");
    session.endReason = JsonRead::requiredWith(json, "endReason", &sessionEndReasonFromJson);
    session.quality = JsonRead::requiredWith(json, "quality", &sessionEvidenceQualityFromJson);
    session.evidenceEventIDs = JsonRead::requiredWith(json, "evidenceEventIDs",
                                                      [](const Json &items) { return JsonRead::arrayOf<Uuid>(items); });
    return session;
}

bool operator==(const TavikAppSession &a, const TavikAppSession &b) {
    return Text::equal(a.id, b.id) && a.originDeviceID == b.originDeviceID &&
           Text::equal(a.applicationIdentifier, b.applicationIdentifier) && Text::equal(a.displayName, b.displayName) &&
           a.start == b.start && a.end == b.end && a.endReason == b.endReason && a.quality == b.quality &&
           a.evidenceEventIDs == b.evidenceEventIDs;
}

Json toJson(const TavikAppSession &session) {
    Json json = Json::object();
    json["id"] = session.id;
    json["originDeviceID"] = toJson(session.originDeviceID);
    json["applicationIdentifier"] = session.applicationIdentifier;
    json["displayName"] = session.displayName;
    json["start"] = ZurevEdavePlatform::jsonValue(session.start);
    putOptional(json, "end", session.end);
    json["endReason"] = toJson(session.endReason);
    json["quality"] = toJson(session.quality);
    Json evidence = Json::array();
    for (const Uuid &id : session.evidenceEventIDs) evidence.push_back(ZurevEdavePlatform::jsonValue(id));
    json["evidenceEventIDs"] = std::move(evidence);
    return json;
}

// MARK: Projection records

TavikSessionProjectionSnapshot TavikSessionProjectionSnapshot::fromJson(const Json &json) {
    JsonRead::object(json, "session projection snapshot");
    TavikSessionProjectionSnapshot snapshot;
    snapshot.deviceID = JsonRead::requiredWith(json, "deviceID", &TavikDeviceID::fromJson);
    snapshot.sessions = JsonRead::requiredWith(json, "sessions", [](const Json &items) {
        return JsonRead::arrayOf<TavikAppSession>(items, &TavikAppSession::fromJson);
    });
    snapshot.activeSession = JsonRead::optionalWith(json, "activeSession", &TavikAppSession::fromJson);
    snapshot.lastSessionSequence = JsonRead::required<std::uint64_t>(json, "lastSessionSequence");
    snapshot.latestSessionObservedAt = JsonRead::optional<Date>(json, "latestSessionObservedAt");
    return snapshot;
}

bool operator==(const TavikSessionProjectionSnapshot &a, const TavikSessionProjectionSnapshot &b) {
    return a.deviceID == b.deviceID && a.sessions == b.sessions && a.activeSession == b.activeSession &&
           a.lastSessionSequence == b.lastSessionSequence && a.latestSessionObservedAt == b.latestSessionObservedAt;
}

Json toJson(const TavikSessionProjectionSnapshot &snapshot) {
    Json json = Json::object();
    json["deviceID"] = toJson(snapshot.deviceID);
    Json sessions = Json::array();
    for (const TavikAppSession &session : snapshot.sessions) sessions.push_back(toJson(session));
    json["sessions"] = std::move(sessions);
    if (snapshot.activeSession) json["activeSession"] = toJson(*snapshot.activeSession);
    json["lastSessionSequence"] = snapshot.lastSessionSequence;
    putOptional(json, "latestSessionObservedAt", snapshot.latestSessionObservedAt);
    return json;
}

bool operator==(const TavikSessionProjectionAppend &a, const TavikSessionProjectionAppend &b) {
    return a.deviceID == b.deviceID && a.changedSessions == b.changedSessions && a.activeSession == b.activeSession &&
           a.lastSessionSequence == b.lastSessionSequence && a.latestSessionObservedAt == b.latestSessionObservedAt;
}

// MARK: Builder

namespace SessionBuilder {

bool isSessionEvent(const TavikEvent &event) {
    return classify(event).has_value();
}

std::vector<TavikAppSession> build(const std::vector<TavikEvent> &events, double maximumUnclosedDuration) {
    return buildSessions(events, maximumUnclosedDuration);
}

std::string normalizedAppID(const TavikEventPayload &payload) {
    const std::optional<std::string> &name = payload.bundleID ? payload.bundleID : payload.appName;
    if (!name) return {};
    return Text::lowercased(Text::trimmed(*name));
}

TavikAppSession makeSession(const OpenSession &open, std::optional<Date> end, TavikSessionEndReason reason,
                            TavikSessionEvidenceQuality quality, const std::vector<Uuid> &additionalEvidence) {
    std::vector<Uuid> evidence = open.evidence;
    evidence.insert(evidence.end(), additionalEvidence.begin(), additionalEvidence.end());
    return sessionFrom(open.event, open.payload.appName, normalizedAppID(open.payload), std::move(evidence), end,
                       reason, quality);
}

TavikAppSession replacing(const TavikAppSession &session, std::optional<Date> end, TavikSessionEndReason endReason,
                          TavikSessionEvidenceQuality quality, const std::vector<Uuid> &additionalEvidence) {
    std::vector<Uuid> evidence = session.evidenceEventIDs;
    evidence.insert(evidence.end(), additionalEvidence.begin(), additionalEvidence.end());
    return TavikAppSession(session.id, session.originDeviceID, session.applicationIdentifier, session.displayName,
                           session.start, end, endReason, quality, sortedEvidence(std::move(evidence)));
}

// MARK: Per-device projection

TavikSessionProjectionSnapshot snapshot(const std::vector<TavikEvent> &events, const TavikDeviceID &device,
                                        double maximumUnclosedDuration) {
    std::vector<TavikEvent> kept;
    for (const TavikEvent &event : events) {
        if (event.originDeviceID == device && isSessionEvent(event)) kept.push_back(event);
    }

    TavikSessionProjectionSnapshot result;
    result.deviceID = device;
    result.sessions = build(kept, maximumUnclosedDuration);
    result.activeSession = activeOpenSession(kept, device);
    for (const TavikEvent &event : kept) {
        result.lastSessionSequence = std::max(result.lastSessionSequence, event.originSequence);
        if (!result.latestSessionObservedAt || *result.latestSessionObservedAt < event.observedAt) {
            result.latestSessionObservedAt = event.observedAt;
        }
    }
    return result;
}

std::optional<TavikAppSession> activeOpenSession(const std::vector<TavikEvent> &events, const TavikDeviceID &device) {
    std::vector<const TavikEvent *> order;
    for (const TavikEvent &event : events) {
        if (event.originDeviceID == device) order.push_back(&event);
    }
    std::stable_sort(order.begin(), order.end(), [](const TavikEvent *a, const TavikEvent *b) {
        if (a->observedAt < b->observedAt) return true;
        if (b->observedAt < a->observedAt) return false;
        return a->originSequence < b->originSequence;
    });

    std::optional<ReplayOpen> open;
    for (const TavikEvent *event : order) {
        std::optional<SessionEvent> classified = classify(*event);
        if (!classified) continue;
        const TavikEventPayload &payload = classified->payload;
        if (classified->role == SessionRole::open) {
            if (open && Text::equal(open->applicationID, normalizedAppID(payload)) &&
                event->observedAt.secondsSince(open->open.event.observedAt) <= repeatedOpenWindow) {
                open->open.evidence.push_back(event->id);
                continue;
            }
            open.reset();
            if (hasName(payload))
                open = ReplayOpen{OpenSession{*event, payload, {event->id}}, normalizedAppID(payload)};
        } else if (classified->role == SessionRole::close) {
            if (!open) continue;
            const std::string closing = normalizedAppID(payload);
            if (closing.empty() || Text::equal(closing, open->applicationID)) open.reset();
        }
    }
    if (!open) return std::nullopt;
    return makeSession(open->open, std::nullopt, Reason::stillOpen, Quality::inferred, {});
}

void append(const TavikEvent &event, const TavikEventPayload &payload, SessionMap &changed,
            std::optional<TavikAppSession> &active, double maximumUnclosedDuration) {
    const double limit = effectiveLimit(maximumUnclosedDuration);
    switch (roleOf(event.kind, payload)) {
        case SessionRole::complete:
            if (std::optional<TavikAppSession> session =
                    completeSession(event, payload.appName, payload.sessionEnd, normalizedAppID(payload))) {
                changed.insert_or_assign(session->id, std::move(*session));
            }
            return;
        case SessionRole::open:
            if (active) {
                const bool same = Text::equal(normalizedAppID(payload), active->applicationIdentifier);
                if (same && event.observedAt.secondsSince(active->start) <= repeatedOpenWindow) {
                    active = replacing(*active, std::nullopt, Reason::stillOpen, active->quality, {event.id});
                    return;
                }
                const InterruptedEnd ended = interruptedEnd(active->start, event.observedAt, same, limit);
                TavikAppSession finished = replacing(*active, ended.end, ended.reason, Quality::inferred, {event.id});
                changed.insert_or_assign(finished.id, std::move(finished));
                active.reset();
            }
            if (hasName(payload)) {
                active = TavikAppSession(sessionID(event.id), event.originDeviceID, normalizedAppID(payload),
                                         *payload.appName, event.observedAt, std::nullopt, Reason::stillOpen,
                                         Quality::inferred, {event.id});
            }
            return;
        case SessionRole::close: {
            if (!active) return;
            const std::string closing = normalizedAppID(payload);
            if (!closing.empty() && !Text::equal(closing, active->applicationIdentifier)) return;
            TavikAppSession finished = replacing(*active, laterOf(event.observedAt, active->start),
                                                 Reason::observedClose, Quality::observed, {event.id});
            changed.insert_or_assign(finished.id, std::move(finished));
            active.reset();
            return;
        }
        case SessionRole::none:
            return;
    }
}

std::optional<TavikSessionProjectionAppend> appending(const std::vector<TavikEvent> &events,
                                                      const TavikSessionProjectionSnapshot &snapshot,
                                                      double maximumUnclosedDuration) {
    if (snapshot.activeSession &&
        (!(snapshot.activeSession->originDeviceID == snapshot.deviceID) || snapshot.activeSession->end)) {
        return std::nullopt;
    }

    std::vector<const TavikEvent *> order = pointersTo(events);
    std::stable_sort(order.begin(), order.end(),
                     [](const TavikEvent *a, const TavikEvent *b) { return a->originSequence < b->originSequence; });
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (order[i - 1]->originSequence == order[i]->originSequence) return std::nullopt;
    }

    std::optional<TavikAppSession> active = snapshot.activeSession;
    SessionMap changed;
    std::uint64_t last = snapshot.lastSessionSequence;
    std::optional<Date> latest = snapshot.latestSessionObservedAt;

    for (const TavikEvent *event : order) {
        if (!(event->originDeviceID == snapshot.deviceID)) return std::nullopt;
        const std::optional<SessionEvent> classified = classify(*event);
        if (!classified) return std::nullopt;
        if (event->originSequence <= last) return std::nullopt;
        if (latest && event->observedAt < *latest) return std::nullopt;
        append(*event, classified->payload, changed, active, maximumUnclosedDuration);
        latest = event->observedAt;
        last = event->originSequence;
    }

    if (active) {
        const Date cap = active->start.addingSeconds(effectiveLimit(maximumUnclosedDuration));
        if (latest && *latest >= cap) {
            changed.insert_or_assign(active->id,
                                     replacing(*active, cap, Reason::durationCapped, Quality::inferred, {}));
        } else {
            changed.insert_or_assign(active->id, *active);
        }
    }

    TavikSessionProjectionAppend result;
    result.deviceID = snapshot.deviceID;
    result.changedSessions.reserve(changed.size());
    for (auto &entry : changed) result.changedSessions.push_back(std::move(entry.second));
    sortSessions(result.changedSessions);
    result.activeSession = std::move(active);
    result.lastSessionSequence = last;
    result.latestSessionObservedAt = latest;
    return result;
}

}  // namespace SessionBuilder

// MARK: Hashing

std::size_t hashValue(const TavikAppSession &session) {
    std::size_t seed = Text::hash(session.id);
    ZurevEdavePlatform::hashCombine(seed, hashValue(session.originDeviceID));
    combineText(seed, session.applicationIdentifier);
    combineText(seed, session.displayName);
    combineDate(seed, session.start);
    combineOptionalDate(seed, session.end);
    combineText(seed, toString(session.endReason));
    ZurevEdavePlatform::hashCombine(seed, static_cast<std::size_t>(rawValue(session.quality)));
    for (const Uuid &id : session.evidenceEventIDs) {
        ZurevEdavePlatform::hashCombine(seed, std::hash<std::string_view>{}(std::string_view(
                                                  reinterpret_cast<const char *>(id.bytes.data()), id.bytes.size())));
    }
    return seed;
}

std::size_t hashValue(const TavikSessionProjectionSnapshot &snapshot) {
    std::size_t seed = hashValue(snapshot.deviceID);
    for (const TavikAppSession &session : snapshot.sessions) ZurevEdavePlatform::hashCombine(seed, hashValue(session));
    combineOptionalSession(seed, snapshot.activeSession);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::uint64_t>{}(snapshot.lastSessionSequence));
    combineOptionalDate(seed, snapshot.latestSessionObservedAt);
    return seed;
}

std::size_t hashValue(const TavikSessionProjectionAppend &append) {
    std::size_t seed = hashValue(append.deviceID);
    for (const TavikAppSession &session : append.changedSessions) {
        ZurevEdavePlatform::hashCombine(seed, hashValue(session));
    }
    combineOptionalSession(seed, append.activeSession);
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::uint64_t>{}(append.lastSessionSequence));
    combineOptionalDate(seed, append.latestSessionObservedAt);
    return seed;
}

}  // namespace ZurevEdaveCore
