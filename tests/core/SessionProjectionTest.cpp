#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/SessionBuilder.h"
#include "core/support/NumberedEvents.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using namespace NumberedEvents;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using Reason = TavikSessionEndReason;
using Quality = TavikSessionEvidenceQuality;

namespace {

constexpr double cap = 7200.0;

std::string sessionIDOf(std::uint8_t n) {
    return "session:" + eventID(n).lowercaseString();
}

// Event n of a device carries sequence n unless told otherwise.
TavikEvent event(std::uint8_t n, const std::string &kind, double offset, const std::string &payload,
                 const TavikDeviceID &device = mac, std::optional<std::uint64_t> sequence = std::nullopt) {
    TavikEvent e;
    e.id = eventID(n);
    e.originDeviceID = device;
    e.originSequence = sequence.value_or(n);
    e.observedAt = Date(t0 + offset);
    e.recordedAt = Date(t0 + offset);
    e.source = "systemApp";
    e.kind = kind;
    e.sourceHash = "h";
    e.payload = ZurevEdavePlatform::bytesOf(payload);
    return e;
}

TavikEvent open(std::uint8_t n, double offset, const std::string &name = "Xcode", const TavikDeviceID &device = mac) {
    return event(n, "app.open", offset, R"({"appName":")" + name + R"("})", device);
}

// Sessions after applying an append the way a consumer does.
std::vector<TavikAppSession> applied(std::vector<TavikAppSession> sessions,
                                     const TavikSessionProjectionAppend &append) {
    for (const TavikAppSession &changed : append.changedSessions) {
        const auto same = std::find_if(sessions.begin(), sessions.end(),
                                       [&](const TavikAppSession &s) { return s.id == changed.id; });
        if (same == sessions.end()) {
            sessions.push_back(changed);
        } else {
            *same = changed;
        }
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const TavikAppSession &a, const TavikAppSession &b) {
        if (a.start != b.start) return a.start < b.start;
        return a.id < b.id;
    });
    return sessions;
}

TavikSessionProjectionSnapshot snapshotOf(const std::vector<TavikEvent> &events, double limit = cap) {
    return SessionBuilder::snapshot(events, mac, limit);
}

}  // namespace

// MARK: Snapshot

TEST(SessionProjectionSnapshot, DeviceWithoutSessionEvents) {
    const auto snapshot = SessionBuilder::snapshot(
        {open(1, 0, "Safari", phone), event(2, "location.visit.arrival", 5, "{}"), event(3, "app.open", 6, "nope")},
        mac, cap);
    EXPECT_TRUE(snapshot.sessions.empty());
    EXPECT_FALSE(snapshot.activeSession);
    EXPECT_EQ(snapshot.lastSessionSequence, 0u);
    EXPECT_FALSE(snapshot.latestSessionObservedAt);
    EXPECT_EQ(encodeJson(toJson(snapshot)),
              R"({"deviceID":"mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b","lastSessionSequence":0,"sessions":[]})");
}

TEST(SessionProjectionSnapshot, CappedInSessionsButOpenAsActive) {
    const auto snapshot = snapshotOf(
        {open(1, 0), event(2, "app.close", 8000, R"({"appName":"Other"})"), event(3, "location.fix", 9000, "{}")});
    ASSERT_EQ(snapshot.sessions.size(), 1u);
    EXPECT_EQ(snapshot.sessions[0].endReason, Reason::durationCapped);
    EXPECT_EQ(snapshot.sessions[0].end, Date(t0 + cap));
    ASSERT_TRUE(snapshot.activeSession);
    EXPECT_EQ(*snapshot.activeSession, TavikAppSession(sessionIDOf(1), mac, "xcode", "Xcode", Date(t0), std::nullopt,
                                                       Reason::stillOpen, Quality::inferred, ids({1})));
    // Only session events count for the position reached.
    EXPECT_EQ(snapshot.lastSessionSequence, 2u);
    EXPECT_EQ(snapshot.latestSessionObservedAt, Date(t0 + 8000));
}

TEST(SessionProjectionSnapshot, HighestSequenceAndLatestTimeAreTakenIndependently) {
    const auto snapshot = snapshotOf({event(1, "app.open", 50, R"({"appName":"A"})", mac, 9),
                                      event(2, "app.open", 70, R"({"appName":"B"})", mac, 4)});
    EXPECT_EQ(snapshot.lastSessionSequence, 9u);
    EXPECT_EQ(snapshot.latestSessionObservedAt, Date(t0 + 70));
    ASSERT_TRUE(snapshot.activeSession);
    EXPECT_EQ(snapshot.activeSession->id, sessionIDOf(2));
}

TEST(SessionProjectionSnapshot, JsonRoundTrip) {
    const auto snapshot = snapshotOf({open(1, 0), open(2, 2), open(3, 60, "Safari")});
    const Json json = toJson(snapshot);
    EXPECT_TRUE(json.contains("activeSession"));
    EXPECT_EQ(json["latestSessionObservedAt"], t0 + 60);
    EXPECT_EQ(TavikSessionProjectionSnapshot::fromJson(json), snapshot);
    EXPECT_EQ(hashValue(TavikSessionProjectionSnapshot::fromJson(json)), hashValue(snapshot));

    Json nulls = json;
    nulls["activeSession"] = nullptr;
    nulls["latestSessionObservedAt"] = nullptr;
    const auto read = TavikSessionProjectionSnapshot::fromJson(nulls);
    EXPECT_FALSE(read.activeSession);
    EXPECT_FALSE(read.latestSessionObservedAt);

    for (const char *key : {"deviceID", "sessions", "lastSessionSequence"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(TavikSessionProjectionSnapshot::fromJson(missing), JsonError) << key;
    }
    Json negative = json;
    negative["lastSessionSequence"] = -1;
    EXPECT_THROW(TavikSessionProjectionSnapshot::fromJson(negative), JsonError);
}

TEST(SessionProjectionSnapshot, ActiveOpenSessionReplaysOpensAndCloses) {
    EXPECT_FALSE(SessionBuilder::activeOpenSession({}, mac));
    // A close of another application leaves the open session; a nameless close ends it.
    auto active = SessionBuilder::activeOpenSession(
        {open(1, 0), event(2, "app.close", 10, R"({"appName":"Safari"})"), open(3, 2)}, mac);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->evidenceEventIDs, ids({1, 3}));
    EXPECT_FALSE(SessionBuilder::activeOpenSession({open(1, 0), event(2, "app.closed", 10, "{}")}, mac));
    // A nameless open drops it; a complete session does not.
    EXPECT_FALSE(SessionBuilder::activeOpenSession({open(1, 0), event(2, "app.open", 10, "{}")}, mac));
    active =
        SessionBuilder::activeOpenSession({open(1, 0), event(2, "app.session", 10, R"({"appName":"Notes"})")}, mac);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, sessionIDOf(1));
    // Never capped, and only the given device counts.
    active = SessionBuilder::activeOpenSession({open(1, 0), open(2, 5, "Safari", phone)}, mac);
    ASSERT_TRUE(active);
    EXPECT_FALSE(active->end);
}

// MARK: Appending

TEST(SessionProjectionAppend, NoEventsReturnsTheActiveSessionAndPosition) {
    auto snapshot = snapshotOf({open(1, 0), event(2, "app.close", 100, R"({"appName":"Other"})")});
    auto append = SessionBuilder::appending({}, snapshot, cap);
    ASSERT_TRUE(append);
    EXPECT_EQ(append->deviceID, mac);
    EXPECT_EQ(append->lastSessionSequence, 2u);
    EXPECT_EQ(append->latestSessionObservedAt, Date(t0 + 100));
    EXPECT_EQ(append->changedSessions, std::vector<TavikAppSession>{*snapshot.activeSession});
    EXPECT_EQ(append->activeSession, snapshot.activeSession);

    // Once the latest time has reached the cap, the change is capped.
    snapshot = snapshotOf({open(1, 0), event(2, "app.close", cap, R"({"appName":"Other"})")});
    append = SessionBuilder::appending({}, snapshot, cap);
    ASSERT_TRUE(append);
    ASSERT_EQ(append->changedSessions.size(), 1u);
    EXPECT_EQ(append->changedSessions[0].endReason, Reason::durationCapped);
    EXPECT_EQ(append->changedSessions[0].end, Date(t0 + cap));
    EXPECT_FALSE(append->activeSession->end);

    append = SessionBuilder::appending({}, snapshotOf({}), cap);
    ASSERT_TRUE(append);
    EXPECT_TRUE(append->changedSessions.empty());
    EXPECT_FALSE(append->activeSession);
    EXPECT_FALSE(append->latestSessionObservedAt);
}

TEST(SessionProjectionAppend, OpenOfAnotherApplication) {
    const auto snapshot = snapshotOf({open(1, 0)});
    const auto append = SessionBuilder::appending({open(2, 60, "Safari")}, snapshot, cap);
    ASSERT_TRUE(append);
    const TavikAppSession safari(sessionIDOf(2), mac, "safari", "Safari", Date(t0 + 60), std::nullopt,
                                 Reason::stillOpen, Quality::inferred, ids({2}));
    EXPECT_EQ(
        append->changedSessions,
        (std::vector<TavikAppSession>{TavikAppSession(sessionIDOf(1), mac, "xcode", "Xcode", Date(t0), Date(t0 + 60),
                                                      Reason::inferredNextApp, Quality::inferred, ids({1, 2})),
                                      safari}));
    EXPECT_EQ(append->activeSession, safari);
    EXPECT_EQ(append->lastSessionSequence, 2u);
}

TEST(SessionProjectionAppend, RepeatedOpensOfTheSameApplication) {
    const auto snapshot = snapshotOf({open(1, 0)});
    auto append = SessionBuilder::appending({open(2, 2)}, snapshot, cap);
    ASSERT_TRUE(append);
    ASSERT_EQ(append->changedSessions.size(), 1u);
    EXPECT_EQ(append->changedSessions[0].evidenceEventIDs, ids({1, 2}));
    EXPECT_EQ(append->activeSession->evidenceEventIDs, ids({1, 2}));
    EXPECT_EQ(append->activeSession->endReason, Reason::stillOpen);

    append = SessionBuilder::appending({open(2, 4)}, snapshot, cap);
    ASSERT_TRUE(append);
    ASSERT_EQ(append->changedSessions.size(), 2u);
    EXPECT_EQ(append->changedSessions[0].endReason, Reason::repairedRepeatedOpen);
    EXPECT_EQ(append->changedSessions[0].end, Date(t0 + 4));
    EXPECT_EQ(append->activeSession->id, sessionIDOf(2));

    // Past the cap, the end is the cap.
    append = SessionBuilder::appending({open(2, 9000)}, snapshot, cap);
    ASSERT_TRUE(append);
    EXPECT_EQ(append->changedSessions[0].endReason, Reason::durationCapped);
    EXPECT_EQ(append->changedSessions[0].end, Date(t0 + cap));
}

TEST(SessionProjectionAppend, ClosesAndCompleteSessions) {
    const auto snapshot = snapshotOf({open(1, 0)});
    auto append = SessionBuilder::appending(
        {event(2, "app.session", 30, R"({"appName":"Notes","sessionEnd":)" + std::to_string(t0 + 40) + "}"),
         event(3, "app.close", 5 * 3600, R"({"appName":" XCODE "})")},
        snapshot, cap);
    ASSERT_TRUE(append);
    ASSERT_EQ(append->changedSessions.size(), 2u);
    EXPECT_EQ(append->changedSessions[0],
              TavikAppSession(sessionIDOf(1), mac, "xcode", "Xcode", Date(t0), Date(t0 + 5 * 3600),
                              Reason::observedClose, Quality::observed, ids({1, 3})));
    EXPECT_EQ(append->changedSessions[1].id, sessionIDOf(2));
    EXPECT_EQ(append->changedSessions[1].endReason, Reason::observedSessionBoundary);
    EXPECT_FALSE(append->activeSession);

    // A close naming another application changes nothing.
    append = SessionBuilder::appending({event(2, "app.close", 30, R"({"appName":"Safari"})")}, snapshot, cap);
    ASSERT_TRUE(append);
    EXPECT_EQ(append->activeSession, snapshot.activeSession);
}

TEST(SessionProjectionAppend, EventsAreTakenInSequenceOrder) {
    const auto snapshot = snapshotOf({open(1, 0)});
    const auto append = SessionBuilder::appending({open(3, 120, "Mail"), open(2, 60, "Safari")}, snapshot, cap);
    ASSERT_TRUE(append);
    ASSERT_EQ(append->changedSessions.size(), 3u);
    EXPECT_EQ(append->changedSessions[1].end, Date(t0 + 120));
    EXPECT_EQ(append->activeSession->id, sessionIDOf(3));
    EXPECT_EQ(append->lastSessionSequence, 3u);
    EXPECT_EQ(append->latestSessionObservedAt, Date(t0 + 120));

    // Gaps are fine.
    EXPECT_TRUE(SessionBuilder::appending({event(9, "app.open", 200, R"({"appName":"A"})", mac, 40)}, snapshot, cap));
}

TEST(SessionProjectionAppend, EventsThatCannotContinueTheSnapshotGiveNoResult) {
    const auto snapshot = snapshotOf({open(1, 0), open(2, 50, "Safari")});  // sequence 2, latest t0 + 50
    struct Case {
        const char *what;
        std::vector<TavikEvent> events;
    };
    const std::vector<Case> cases = {
        {"sequence equal to the snapshot's", {event(5, "app.open", 60, R"({"appName":"A"})", mac, 2)}},
        {"sequence below the snapshot's", {event(5, "app.open", 60, R"({"appName":"A"})", mac, 1)}},
        {"two events with one sequence",
         {event(5, "app.open", 60, R"({"appName":"A"})", mac, 7),
          event(6, "app.open", 70, R"({"appName":"B"})", mac, 7)}},
        {"observed earlier than the snapshot's latest", {event(5, "app.open", 49.5, R"({"appName":"A"})", mac, 8)}},
        {"observed earlier than the previous new event",
         {event(5, "app.open", 80, R"({"appName":"A"})", mac, 3),
          event(6, "app.open", 70, R"({"appName":"B"})", mac, 4)}},
        {"another device", {open(5, 60, "A", phone)}},
        {"not a session event", {event(5, "location.fix", 60, R"({"latitude":1,"longitude":2})")}},
        {"undecodable payload", {event(5, "app.open", 60, "{")}},
        {"a good event before a bad one", {open(5, 60, "A"), event(6, "app.open", 70, R"({"appName":"B"})", phone)}},
    };
    for (const Case &c : cases) EXPECT_FALSE(SessionBuilder::appending(c.events, snapshot, cap)) << c.what;

    // Exactly the latest time is fine.
    EXPECT_TRUE(SessionBuilder::appending({event(5, "app.open", 50, R"({"appName":"A"})", mac, 3)}, snapshot, cap));

    // The snapshot's own active session must be this device's and open.
    auto foreign = snapshot;
    foreign.activeSession->originDeviceID = phone;
    EXPECT_FALSE(SessionBuilder::appending({}, foreign, cap));
    auto ended = snapshot;
    ended.activeSession->end = Date(t0 + 55);
    EXPECT_FALSE(SessionBuilder::appending({}, ended, cap));
}

TEST(SessionProjectionAppend, NegativeLimitCapsTheActiveSessionAtItsStart) {
    const auto snapshot = snapshotOf({open(1, 0)}, -1);
    ASSERT_EQ(snapshot.sessions.size(), 1u);
    EXPECT_EQ(snapshot.sessions[0].endReason, Reason::durationCapped);
    const auto append = SessionBuilder::appending({open(2, 30, "Safari")}, snapshot, -1);
    ASSERT_TRUE(append);
    ASSERT_EQ(append->changedSessions.size(), 2u);
    EXPECT_EQ(append->changedSessions[0].end, Date(t0));
    EXPECT_EQ(append->changedSessions[0].endReason, Reason::durationCapped);
    EXPECT_EQ(append->changedSessions[1].end, Date(t0 + 30));
    EXPECT_EQ(append->changedSessions[1].endReason, Reason::durationCapped);
    EXPECT_FALSE(append->activeSession->end);
}

// Continuing a snapshot step by step must give what a rebuild from the whole
// stream gives.
TEST(SessionProjectionAppend, AppendingMatchesARebuild) {
    std::mt19937 random(11);
    const std::vector<std::string> payloads = {
        R"({"appName":"Xcode"})", R"({"appName":"Safari","bundleID":"com.apple.Safari"})",
        R"({"appName":"Mail"})",  "{}",
        R"({"appName":""})",
    };
    const std::vector<std::string> kinds = {"app.open", "app.open", "app.open", "app.close", "app.session"};
    for (int round = 0; round < 20; ++round) {
        std::vector<TavikEvent> stream;
        double offset = 0;
        for (std::uint8_t n = 1; n <= 60; ++n) {
            const double steps[] = {0, 1, 2.5, 4, 90, 3000, 8000};
            offset += steps[random() % 7];
            std::string payload = payloads[random() % payloads.size()];
            const std::string kind = kinds[random() % kinds.size()];
            if (kind == "app.session" && random() % 2) {
                payload = R"({"appName":"Notes","sessionEnd":)" + std::to_string(t0 + offset + 30) + "}";
            }
            stream.push_back(event(n, kind, offset, payload));
        }
        const auto whole = snapshotOf(stream);

        const std::size_t split = random() % stream.size();
        auto snapshot = snapshotOf({stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(split)});
        std::vector<TavikEvent> rest(stream.begin() + static_cast<std::ptrdiff_t>(split), stream.end());
        std::shuffle(rest.begin(), rest.end(), random);
        const auto append = SessionBuilder::appending(rest, snapshot, cap);
        ASSERT_TRUE(append) << "round " << round;

        EXPECT_EQ(applied(snapshot.sessions, *append), whole.sessions) << "round " << round;
        EXPECT_EQ(append->activeSession, whole.activeSession) << "round " << round;
        EXPECT_EQ(append->lastSessionSequence, whole.lastSessionSequence);
        EXPECT_EQ(append->latestSessionObservedAt, whole.latestSessionObservedAt);
    }
}
