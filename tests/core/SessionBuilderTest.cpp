#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/SessionBuilder.h"
#include "core/support/NumberedEvents.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using namespace NumberedEvents;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;
using Reason = TavikSessionEndReason;
using Quality = TavikSessionEvidenceQuality;

namespace {

constexpr double cap = 7200.0;

std::string sessionIDOf(std::uint8_t n) {
    return "session:" + eventID(n).lowercaseString();
}

TavikEvent event(std::uint8_t n, std::string kind, double offset, std::string payload,
                 const TavikDeviceID &device = mac, std::optional<std::uint64_t> sequence = std::nullopt) {
    TavikEvent e;
    e.id = eventID(n);
    e.originDeviceID = device;
    e.originSequence = sequence.value_or(n);
    e.observedAt = Date(t0 + offset);
    e.recordedAt = Date(t0 + offset + 0.5);
    e.source = "systemApp";
    e.kind = std::move(kind);
    e.sourceHash = "hash";
    e.payload = ZurevEdavePlatform::bytesOf(payload);
    return e;
}

std::string app(const std::string &name) {
    return R"({"appName":")" + name + R"(","bundleID":"com.example.)" + name + R"("})";
}

TavikEvent open(std::uint8_t n, double offset, const std::string &name = "Xcode", const TavikDeviceID &device = mac) {
    return event(n, "app.open", offset, app(name), device);
}

TavikEvent close(std::uint8_t n, double offset, const std::string &payload, const TavikDeviceID &device = mac) {
    return event(n, "app.close", offset, payload, device);
}

TavikAppSession sampleSession() {
    return TavikAppSession(sessionIDOf(0x0A), mac, "com.example.xcode", "Xcode", Date(t0), Date(t0 + 60.5),
                           Reason::inferredNextApp, Quality::inferred, ids({0x0A, 0x0B}));
}

}  // namespace

// MARK: Session record

TEST(AppSessionRecord, WritesTheExchangedFormAndReadsItBack) {
    const TavikAppSession session = sampleSession();
    EXPECT_EQ(encodeJson(toJson(session)),
              R"({"applicationIdentifier":"com.example.xcode","displayName":"Xcode","end":736214460.5,)"
              R"("endReason":"inferredNextApp","evidenceEventIDs":["0A000000-0000-4000-8000-000000000000",)"
              R"("0B000000-0000-4000-8000-000000000000"],"id":"session:0a000000-0000-4000-8000-000000000000",)"
              R"("originDeviceID":"mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b","quality":1,"start":736214400})");
    EXPECT_EQ(TavikAppSession::fromJson(toJson(session)), session);
    EXPECT_EQ(hashValue(TavikAppSession::fromJson(toJson(session))), hashValue(session));

    TavikAppSession observed = session;
    observed.quality = Quality::observed;
    observed.endReason = Reason::observedSessionBoundary;
    EXPECT_EQ(toJson(observed)["quality"], 2);
    EXPECT_EQ(toJson(observed)["endReason"], "observedSessionBoundary");
}

TEST(AppSessionRecord, DurationAndCompleteness) {
    TavikAppSession session = sampleSession();
    session.end.reset();
    session.endReason = Reason::stillOpen;
    EXPECT_FALSE(toJson(session).contains("end"));
    EXPECT_FALSE(session.duration());
    EXPECT_FALSE(session.isComplete());

    session.end = session.start;
    EXPECT_EQ(session.duration(), 0.0);
    EXPECT_TRUE(session.isComplete());

    // Read from JSON, an end before the start is kept: complete, no duration.
    Json json = toJson(sampleSession());
    json["end"] = t0 - 1;
    const TavikAppSession backwards = TavikAppSession::fromJson(json);
    EXPECT_TRUE(backwards.isComplete());
    EXPECT_FALSE(backwards.duration());

    EXPECT_EQ(sampleSession().duration(), 60.5);
}

TEST(AppSessionRecord, MissingOrNullEndReadsAsOpen) {
    Json json = toJson(sampleSession());
    json.erase("end");
    EXPECT_FALSE(TavikAppSession::fromJson(json).end);
    json["end"] = nullptr;
    EXPECT_FALSE(TavikAppSession::fromJson(json).end);
    json["unknownKey"] = "ignored";
    EXPECT_NO_THROW(TavikAppSession::fromJson(json));
}

TEST(AppSessionRecord, ReadingFailsOnBadMembers) {
    struct Case {
        const char *what;
        std::function<void(Json &)> edit;
    };
    const std::vector<Case> cases = {
        {"quality 0", [](Json &j) { j["quality"] = 0; }},
        {"quality 3", [](Json &j) { j["quality"] = 3; }},
        {"quality as name", [](Json &j) { j["quality"] = "inferred"; }},
        {"quality fractional", [](Json &j) { j["quality"] = 1.5; }},
        {"reason in other case", [](Json &j) { j["endReason"] = "StillOpen"; }},
        {"unknown reason", [](Json &j) { j["endReason"] = "closed"; }},
        {"reason as number", [](Json &j) { j["endReason"] = 1; }},
        {"malformed evidence id", [](Json &j) { j["evidenceEventIDs"] = Json::array({"0A000000-0000"}); }},
        {"evidence not an array", [](Json &j) { j["evidenceEventIDs"] = "0A000000-0000-4000-8000-000000000000"; }},
        {"start as text", [](Json &j) { j["start"] = "2024-05-01T00:00:00Z"; }},
        {"end as text", [](Json &j) { j["end"] = "later"; }},
        {"device as object",
         [](Json &j) {
             j["originDeviceID"] = Json::object({{"rawValue", "mac"}});
         }},
        {"missing id", [](Json &j) { j.erase("id"); }},
        {"missing originDeviceID", [](Json &j) { j.erase("originDeviceID"); }},
        {"missing applicationIdentifier", [](Json &j) { j.erase("applicationIdentifier"); }},
        {"missing displayName", [](Json &j) { j.erase("displayName"); }},
        {"missing start", [](Json &j) { j.erase("start"); }},
        {"missing endReason", [](Json &j) { j.erase("endReason"); }},
        {"missing quality", [](Json &j) { j.erase("quality"); }},
        {"missing evidence", [](Json &j) { j.erase("evidenceEventIDs"); }},
        {"null id", [](Json &j) { j["id"] = nullptr; }},
    };
    for (const Case &c : cases) {
        Json json = toJson(sampleSession());
        c.edit(json);
        EXPECT_THROW(TavikAppSession::fromJson(json), JsonError) << c.what;
    }
}

TEST(AppSessionRecord, EnumerationTexts) {
    for (const Reason reason : {Reason::observedClose, Reason::inferredNextApp, Reason::repairedRepeatedOpen,
                                Reason::durationCapped, Reason::stillOpen, Reason::observedSessionBoundary}) {
        EXPECT_EQ(parseTavikSessionEndReason(toString(reason)), reason);
        EXPECT_EQ(sessionEndReasonFromJson(toJson(reason)), reason);
    }
    EXPECT_FALSE(parseTavikSessionEndReason("observedclose"));
    EXPECT_FALSE(parseTavikSessionEndReason(""));
    EXPECT_EQ(parseTavikSessionEvidenceQuality(1), Quality::inferred);
    EXPECT_EQ(parseTavikSessionEvidenceQuality(2), Quality::observed);
    EXPECT_FALSE(parseTavikSessionEvidenceQuality(0));
    EXPECT_FALSE(parseTavikSessionEvidenceQuality(-1));
    EXPECT_EQ(encodeJson(toJson(Quality::observed)), "2");
}

TEST(AppSessionRecord, EqualityCoversEveryFieldAndEvidenceOrder) {
    const TavikAppSession base = sampleSession();
    TavikAppSession reordered = base;
    std::swap(reordered.evidenceEventIDs[0], reordered.evidenceEventIDs[1]);
    EXPECT_NE(reordered, base);

    TavikAppSession otherReason = base;
    otherReason.endReason = Reason::repairedRepeatedOpen;
    EXPECT_NE(otherReason, base);

    // Texts compare under canonical equivalence, and hash alike.
    TavikAppSession composed = base;
    composed.displayName = "Caf\xC3\xA9";
    TavikAppSession decomposed = base;
    decomposed.displayName = "Cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(hashValue(composed), hashValue(decomposed));
}

// MARK: Session events and identities

TEST(SessionBuilderEvents, RecognisesSessionKindsAfterLowerCasing) {
    struct Case {
        const char *kind;
        const char *payload;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"app.open", R"({"appName":"Xcode"})", true},
        {"APP.OPENED", R"({"appName":"Xcode"})", true},
        {"App.Close", "{}", true},
        {"app.closed", "{}", true},
        {"app.session", "{}", true},
        {"app.focus", R"({"appName":"Xcode"})", false},
        {"app.focus", R"({"appName":"Xcode","sessionEnd":736214500})", true},
        {"browser.visit", R"({"sessionEnd":736214500})", false},
        {"app.open", "not json", false},
        {"app.open", "[]", false},
        {"app.open", R"({"appName":7})", false},
        {"app.open", R"({"sessionEnd":"soon"})", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SessionBuilder::isSessionEvent(event(1, c.kind, 0, c.payload)), c.expected)
            << c.kind << " " << c.payload;
    }
}

TEST(SessionBuilderEvents, NormalizedApplicationIdentity) {
    TavikEventPayload payload;
    EXPECT_EQ(SessionBuilder::normalizedAppID(payload), "");
    payload.appName = "  Visual Studio Code\n";
    EXPECT_EQ(SessionBuilder::normalizedAppID(payload), "visual studio code");
    payload.bundleID = "\u3000Com.Microsoft.VSCode ";
    EXPECT_EQ(SessionBuilder::normalizedAppID(payload), "com.microsoft.vscode");
    // A present but empty bundle identifier wins over the name.
    payload.bundleID = "";
    EXPECT_EQ(SessionBuilder::normalizedAppID(payload), "");
}

TEST(SessionBuilderEvents, MakeSessionNamesNamelessOpensAndMergesEvidence) {
    SessionBuilder::OpenSession open{event(0x20, "app.open", 5, "{}"), TavikEventPayload{}, ids({0x20, 0x22, 0x20})};
    const TavikAppSession session =
        SessionBuilder::makeSession(open, Date(t0 + 9), Reason::observedClose, Quality::observed, ids({0x21, 0x22}));
    EXPECT_EQ(session.id, sessionIDOf(0x20));
    EXPECT_EQ(session.displayName, "应用");
    EXPECT_EQ(session.applicationIdentifier, "");
    EXPECT_EQ(session.start, Date(t0 + 5));
    EXPECT_EQ(session.evidenceEventIDs, ids({0x20, 0x21, 0x22}));
}

// MARK: Building

TEST(SessionBuilderBuild, NothingToBuild) {
    EXPECT_TRUE(SessionBuilder::build({}, cap).empty());
    EXPECT_TRUE(SessionBuilder::build({event(1, "location.visit.arrival", 0, R"({"latitude":1,"longitude":2})"),
                                       event(2, "app.open", 5, "garbage")},
                                      cap)
                    .empty());
}

TEST(SessionBuilderBuild, OpenOfAnotherApplicationEndsTheSession) {
    // Given out of order: the builder sorts by time.
    const auto sessions = SessionBuilder::build({open(2, 60, "Safari"), open(1, 0, "Xcode")}, cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0], TavikAppSession(sessionIDOf(1), mac, "com.example.xcode", "Xcode", Date(t0), Date(t0 + 60),
                                           Reason::inferredNextApp, Quality::inferred, ids({1, 2})));
    EXPECT_EQ(sessions[1], TavikAppSession(sessionIDOf(2), mac, "com.example.safari", "Safari", Date(t0 + 60),
                                           std::nullopt, Reason::stillOpen, Quality::inferred, ids({2})));
}

TEST(SessionBuilderBuild, RepeatedOpensWithinThreeSecondsOfTheStartJoin) {
    auto sessions = SessionBuilder::build({open(1, 0), open(2, 3.0)}, cap);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].evidenceEventIDs, ids({1, 2}));
    EXPECT_EQ(sessions[0].endReason, Reason::stillOpen);

    sessions = SessionBuilder::build({open(1, 0), open(2, 3.5)}, cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].end, Date(t0 + 3.5));
    EXPECT_EQ(sessions[0].endReason, Reason::repairedRepeatedOpen);
    EXPECT_EQ(sessions[0].quality, Quality::inferred);
    EXPECT_EQ(sessions[0].evidenceEventIDs, ids({1, 2}));
    EXPECT_EQ(sessions[1].id, sessionIDOf(2));
    EXPECT_EQ(sessions[1].start, Date(t0 + 3.5));
}

TEST(SessionBuilderBuild, RepeatIsMeasuredFromTheStartNotThePreviousRepeat) {
    const auto sessions = SessionBuilder::build({open(1, 0), open(2, 2), open(3, 4)}, cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0], TavikAppSession(sessionIDOf(1), mac, "com.example.xcode", "Xcode", Date(t0), Date(t0 + 4),
                                           Reason::repairedRepeatedOpen, Quality::inferred, ids({1, 2, 3})));
    EXPECT_EQ(sessions[1], TavikAppSession(sessionIDOf(3), mac, "com.example.xcode", "Xcode", Date(t0 + 4),
                                           std::nullopt, Reason::stillOpen, Quality::inferred, ids({3})));
}

TEST(SessionBuilderBuild, RepeatsCompareNamesUnderCanonicalEquivalence) {
    const std::string composed = R"({"appName":"Caf)"
                                 "\xC3\xA9"
                                 R"("})";
    const std::string decomposed = R"({"appName":"Cafe)"
                                   "\xCC\x81"
                                   R"("})";
    const auto sessions =
        SessionBuilder::build({event(1, "app.open", 0, composed), event(2, "app.open", 1, decomposed)}, cap);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].evidenceEventIDs, ids({1, 2}));
}

TEST(SessionBuilderBuild, LongOpensAreCappedAtTheMaximum) {
    auto sessions = SessionBuilder::build({open(1, 0, "A"), open(2, 8000, "B")}, cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].end, Date(t0 + 7200));
    EXPECT_EQ(sessions[0].endReason, Reason::durationCapped);
    EXPECT_EQ(sessions[0].quality, Quality::inferred);
    EXPECT_EQ(sessions[0].evidenceEventIDs, ids({1, 2}));

    sessions = SessionBuilder::build({open(1, 0, "A"), open(2, 7200, "B")}, cap);
    EXPECT_EQ(sessions[0].end, Date(t0 + 7200));
    EXPECT_EQ(sessions[0].endReason, Reason::durationCapped);

    // The same application reopened after the cap is capped, not repaired.
    sessions = SessionBuilder::build({open(1, 0, "A"), open(2, 9000, "A")}, cap);
    EXPECT_EQ(sessions[0].endReason, Reason::durationCapped);
}

TEST(SessionBuilderBuild, AnOpenLeftAloneIsCappedOnlyOnceItsDeviceReachesTheCap) {
    // A later session event of the same device: even one that is ignored.
    auto sessions = SessionBuilder::build({open(1, 0), close(2, 7200, app("Other"))}, cap);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].end, Date(t0 + 7200));
    EXPECT_EQ(sessions[0].endReason, Reason::durationCapped);
    EXPECT_EQ(sessions[0].evidenceEventIDs, ids({1}));

    sessions = SessionBuilder::build({open(1, 0), close(2, 7199, app("Other"))}, cap);
    EXPECT_EQ(sessions[0].endReason, Reason::stillOpen);
    EXPECT_FALSE(sessions[0].end);

    // A complete session of the device counts, events of other devices and
    // other kinds do not, and neither does an undecodable payload.
    sessions = SessionBuilder::build({open(1, 0), event(2, "app.session", 7300, R"({"appName":"Notes"})")}, cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].endReason, Reason::durationCapped);

    sessions =
        SessionBuilder::build({open(1, 0), open(2, 9000, "Safari", phone),
                               event(3, "location.visit.arrival", 9000, "{}"), event(4, "app.open", 9000, "not json")},
                              cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].originDeviceID, mac);
    EXPECT_EQ(sessions[0].endReason, Reason::stillOpen);
}

TEST(SessionBuilderBuild, ClosesMatchTheOpenApplicationOrNone) {
    // Naming another application: ignored, the session goes on.
    auto sessions = SessionBuilder::build({open(1, 0), close(2, 30, app("Safari"))}, cap);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].endReason, Reason::stillOpen);
    EXPECT_EQ(sessions[0].evidenceEventIDs, ids({1}));

    for (const char *nameless : {"{}", R"({"appName":" \n"})", R"({"bundleID":"","appName":"Xcode"})"}) {
        sessions = SessionBuilder::build({open(1, 0), close(2, 30, nameless)}, cap);
        ASSERT_EQ(sessions.size(), 1u) << nameless;
        EXPECT_EQ(sessions[0].endReason, Reason::observedClose) << nameless;
        EXPECT_EQ(sessions[0].quality, Quality::observed);
        EXPECT_EQ(sessions[0].end, Date(t0 + 30));
        EXPECT_EQ(sessions[0].evidenceEventIDs, ids({1, 2}));
    }

    // A close never caps; a close without an open does nothing.
    sessions = SessionBuilder::build({close(1, 0, "{}"), open(2, 10), close(3, 10 + 5 * 3600, app("Xcode"))}, cap);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].id, sessionIDOf(2));
    EXPECT_EQ(sessions[0].duration(), 5 * 3600.0);
    EXPECT_EQ(sessions[0].endReason, Reason::observedClose);
    EXPECT_EQ(sessions[0].quality, Quality::observed);
}

TEST(SessionBuilderBuild, CompleteSessions) {
    // Without an end: zero length; neither form touches the open session.
    auto sessions = SessionBuilder::build({open(1, 0), event(2, "app.session", 10, R"({"appName":"Notes"})"),
                                           event(3, "app.session", 20, R"({"appName":"Notes","sessionEnd":1})")},
                                          cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].endReason, Reason::stillOpen);
    EXPECT_EQ(sessions[1], TavikAppSession(sessionIDOf(2), mac, "notes", "Notes", Date(t0 + 10), Date(t0 + 10),
                                           Reason::observedSessionBoundary, Quality::observed, ids({2})));

    // An "app.opened" with an end is complete and opens nothing; without a
    // name it gives nothing; a name of spaces is a name.
    const std::string end = std::to_string(t0 + 90);
    sessions = SessionBuilder::build({event(1, "app.opened", 0, R"({"appName":"Mail","sessionEnd":)" + end + "}"),
                                      event(2, "app.session", 5, R"({"appName":"","sessionEnd":)" + end + "}"),
                                      event(3, "app.session", 6, R"({"sessionEnd":)" + end + "}"),
                                      event(4, "app.whatever", 7, R"({"appName":"  ","sessionEnd":)" + end + "}")},
                                     cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].endReason, Reason::observedSessionBoundary);
    EXPECT_EQ(sessions[0].end, Date(t0 + 90));
    EXPECT_EQ(sessions[1].displayName, "  ");
    EXPECT_EQ(sessions[1].applicationIdentifier, "");

    // Duplicates are not removed.
    const TavikEvent whole = event(1, "app.session", 0, R"({"appName":"Notes"})");
    sessions = SessionBuilder::build({whole, whole}, cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0], sessions[1]);
}

TEST(SessionBuilderBuild, NamelessOpenEndsTheSessionAndOpensNothing) {
    const auto sessions = SessionBuilder::build({open(1, 0), event(2, "app.open", 10, R"({"bundleID":"x"})")}, cap);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].endReason, Reason::inferredNextApp);
    EXPECT_EQ(sessions[0].end, Date(t0 + 10));

    // Unless it repeats the same application within the window.
    const auto repeated = SessionBuilder::build(
        {event(1, "app.open", 0, R"({"appName":"X","bundleID":"b"})"), event(2, "app.open", 1, R"({"bundleID":"B"})")},
        cap);
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].endReason, Reason::stillOpen);
    EXPECT_EQ(repeated[0].evidenceEventIDs, ids({1, 2}));
}

TEST(SessionBuilderBuild, IdentityIsNormalizedWhileTheDisplayNameIsKept) {
    auto sessions = SessionBuilder::build({event(1, "app.open", 0, R"({"appName":" Final Cut PRO"})")}, cap);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].displayName, " Final Cut PRO");
    EXPECT_EQ(sessions[0].applicationIdentifier, "final cut pro");

    sessions = SessionBuilder::build({event(1, "app.open", 0, R"({"appName":"Xcode","bundleID":""})")}, cap);
    EXPECT_EQ(sessions[0].applicationIdentifier, "");
}

TEST(SessionBuilderBuild, DevicesAreIndependentAndOrderedByStartDeviceAndID) {
    // Same start on both devices; same start twice on one device via a
    // complete session.
    const auto sessions =
        SessionBuilder::build({open(9, 0, "A", mac), open(3, 0, "B", phone),
                               event(1, "app.session", 0, R"({"appName":"C"})", mac), open(4, 100, "D", phone)},
                              cap);
    ASSERT_EQ(sessions.size(), 4u);
    EXPECT_EQ(sessions[0].id, sessionIDOf(3));  // "ios_…" sorts before "mac_…"
    EXPECT_EQ(sessions[0].end, Date(t0 + 100));
    EXPECT_EQ(sessions[1].id, sessionIDOf(1));
    EXPECT_EQ(sessions[2].id, sessionIDOf(9));
    EXPECT_EQ(sessions[2].endReason, Reason::stillOpen);  // the phone's open does not end the Mac's
    EXPECT_EQ(sessions[3].id, sessionIDOf(4));
}

TEST(SessionBuilderBuild, ADeviceSpelledTwoWaysIsOneDeviceAndEachSessionKeepsItsSpelling) {
    // The same device text, composed and decomposed: one open session for
    // both spellings, while every session carries its own event's bytes.
    const TavikDeviceID composed("mac_caf\xC3\xA9");
    const TavikDeviceID decomposed("mac_cafe\xCC\x81");
    const auto sessions = SessionBuilder::build(
        {open(1, 0, "A", composed), open(2, 60, "B", decomposed), close(3, 90, app("B"), composed)}, cap);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].originDeviceID.rawValue, composed.rawValue);
    EXPECT_EQ(sessions[0].end, Date(t0 + 60));
    EXPECT_EQ(sessions[0].endReason, Reason::inferredNextApp);
    EXPECT_EQ(sessions[1].originDeviceID.rawValue, decomposed.rawValue);
    EXPECT_EQ(sessions[1].end, Date(t0 + 90));
    EXPECT_EQ(sessions[1].endReason, Reason::observedClose);
}

TEST(SessionBuilderBuild, EqualTimesOfOneDeviceFollowTheSequence) {
    const auto sessions = SessionBuilder::build(
        {event(1, "app.open", 0, app("B"), mac, 8), event(2, "app.open", 0, app("A"), mac, 7)}, cap);
    ASSERT_EQ(sessions.size(), 2u);
    // Sequence 7 (A) first, so B ends it at the same instant.
    EXPECT_EQ(sessions[0].id, sessionIDOf(1));
    EXPECT_EQ(sessions[0].endReason, Reason::stillOpen);
    EXPECT_EQ(sessions[1].id, sessionIDOf(2));
    EXPECT_EQ(sessions[1].duration(), 0.0);
    EXPECT_EQ(sessions[1].endReason, Reason::inferredNextApp);
}

TEST(SessionBuilderBuild, NegativeOrUndefinedLimitCountsAsZero) {
    for (const double limit : {-5.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto sessions = SessionBuilder::build({open(1, 0, "A"), open(2, 50, "B")}, limit);
        ASSERT_EQ(sessions.size(), 2u);
        EXPECT_EQ(sessions[0].end, Date(t0));
        EXPECT_EQ(sessions[0].endReason, Reason::durationCapped);
        // The last one: its own open is the latest observation, at its cap.
        EXPECT_EQ(sessions[1].end, Date(t0 + 50));
        EXPECT_EQ(sessions[1].endReason, Reason::durationCapped);
    }
}
