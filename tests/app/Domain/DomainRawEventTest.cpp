#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/Domain/RawEvent.h"
#include "app/Domain/RawEventPayload.h"
#include "platform/Json.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdaveCore::TavikDeviceID;
using ZurevEdaveCore::TavikEvent;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;
using ZurevEdavePlatform::Uuid;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
std::string text(const Bytes &data) {
    return std::string(data.begin(), data.end());
}

TavikEvent importedEvent(std::string source, std::string kind, std::string payload) {
    TavikEvent event;
    event.id = *Uuid::parse("6F1D2C3B-4A59-4867-9A0B-1C2D3E4F5A6B");
    event.originDeviceID = TavikDeviceID("iphone_0b7c5e1a-2f3d-4c5b-8a9e-0f1e2d3c4b5a");
    event.originSequence = 42;
    event.observedAt = Date(736'000'000.25);
    event.recordedAt = Date(736'000'010.5);
    event.observedTimeZoneIdentifier = "Asia/Shanghai";
    event.source = std::move(source);
    event.kind = std::move(kind);
    event.sourceHash = "sha256:abc";
    event.payload = bytes(payload);
    return event;
}

RawEvent localEvent() {
    RawEvent event;
    event.id = *Uuid::parse("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    event.originDeviceID = TavikDeviceID("mac_11111111-2222-4333-8444-555555555555");
    event.originSequence = 7;
    event.timestamp = Date(700'000'000.125);
    event.recordedAt = Date(700'000'001);
    event.source = RawEventSource::systemApp;
    event.kind = RawEventKind::appForeground;
    event.payload.appName = "Xcode";
    event.payload.bundleID = "com.apple.dt.Xcode";
    event.payload.sessionEnd = Date(700'000'600.75);
    event.sourceHash = "hash-1";
    return event;
}

TEST(RawEventTexts, ReadingRuleKeepsForeignTextsBesidePlaceholders) {
    struct Case {
        std::string text;
        RawEventSource source;
        std::optional<std::string> raw;
    };
    for (const Case &c :
         {Case{"chrome", RawEventSource::chrome, std::nullopt}, Case{"manual", RawEventSource::manual, std::nullopt},
          Case{"Chrome", RawEventSource::manual, "Chrome"}, Case{"mapkit", RawEventSource::manual, "mapkit"},
          Case{" chrome", RawEventSource::manual, " chrome"}, Case{"", RawEventSource::manual, ""}}) {
        RawEvent event;
        event.setPersistedSource(c.text);
        EXPECT_EQ(event.source, c.source) << c.text;
        EXPECT_EQ(event.sourceRawValue, c.raw) << c.text;
        EXPECT_EQ(event.persistedSource(), c.text);
    }

    struct KindCase {
        std::string text;
        RawEventKind kind;
        std::optional<std::string> raw;
    };
    for (const KindCase &c : {KindCase{"locationUpdate", RawEventKind::locationUpdate, std::nullopt},
                              KindCase{"quickCapture", RawEventKind::quickCapture, std::nullopt},
                              KindCase{"location.visit.arrival", RawEventKind::quickCapture, "location.visit.arrival"},
                              KindCase{"AppForeground", RawEventKind::quickCapture, "AppForeground"},
                              KindCase{"", RawEventKind::quickCapture, ""}}) {
        RawEvent event;
        event.kind = RawEventKind::screenLock;
        event.kindRawValue = "stale";
        event.setPersistedKind(c.text);
        EXPECT_EQ(event.kind, c.kind) << c.text;
        EXPECT_EQ(event.kindRawValue, c.raw) << c.text;
        EXPECT_EQ(event.persistedKind(), c.text);
    }
}

TEST(RawEventTexts, PresentRawTextWinsOverTheCase) {
    RawEvent event;
    event.kind = RawEventKind::appForeground;
    event.kindRawValue = "app.session";
    event.source = RawEventSource::chrome;
    EXPECT_EQ(event.persistedKind(), "app.session");
    EXPECT_EQ(event.persistedSource(), "chrome");
}

TEST(RawEventTexts, CaseListsInDeclarationOrder) {
    std::vector<std::string> sources;
    for (auto source : allRawEventSources) sources.emplace_back(toString(source));
    EXPECT_EQ(sources, (std::vector<std::string>{"systemApp", "chrome", "notes", "iosHealth", "ingestion", "manual",
                                                 "location"}));
    std::vector<std::string> kinds;
    for (auto kind : allRawEventKinds) kinds.emplace_back(toString(kind));
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"appForeground", "screenLock", "windowTitle", "urlVisit", "noteModified",
                                        "healthSnapshot", "quickCapture", "ingestionSnapshot", "locationUpdate"}));
    for (auto kind : allRawEventKinds) EXPECT_EQ(parseRawEventKind(toString(kind)), kind);
    for (auto source : allRawEventSources) EXPECT_EQ(parseRawEventSource(toString(source)), source);
}

TEST(RawEventReplica, ForeignTextsSurviveTheReplicaRoundTrip) {
    TavikEvent imported = importedEvent(
        "mapkit", "location.visit.arrival",
        R"({"longitude":121.47,"latitude":31.23,"locationName":"外滩","deviceOnly":{"x":1},"mapProvider":"amap"})");
    RawEvent event = RawEvent::fromReplica(imported);

    EXPECT_EQ(event.source, RawEventSource::manual);
    EXPECT_EQ(event.sourceRawValue, "mapkit");
    EXPECT_EQ(event.kind, RawEventKind::quickCapture);
    EXPECT_EQ(event.kindRawValue, "location.visit.arrival");
    EXPECT_EQ(event.persistedKind(), "location.visit.arrival");
    EXPECT_EQ(event.timestamp, imported.observedAt);
    EXPECT_EQ(event.payload.latitude, 31.23);
    EXPECT_EQ(event.payload.locationName, "外滩");

    std::optional<TavikEvent> replica = event.replica();
    ASSERT_TRUE(replica);
    EXPECT_EQ(replica->id, imported.id);
    EXPECT_EQ(replica->originDeviceID, imported.originDeviceID);
    EXPECT_EQ(replica->originSequence, 42u);
    EXPECT_EQ(replica->observedAt, imported.observedAt);
    EXPECT_EQ(replica->recordedAt, imported.recordedAt);
    EXPECT_EQ(replica->observedTimeZoneIdentifier, "Asia/Shanghai");
    EXPECT_EQ(replica->source, "mapkit");
    EXPECT_EQ(replica->kind, "location.visit.arrival");
    EXPECT_EQ(replica->sourceHash, "sha256:abc");
    // Rewritten with sorted keys and only the payload's own members.
    EXPECT_EQ(text(replica->payload),
              R"({"latitude":31.23,"locationName":"外滩","longitude":121.47,"mapProvider":"amap"})");
    EXPECT_EQ(RawEvent::fromReplica(*replica), event);
}

TEST(RawEventReplica, LocalEventWritesItsPayloadSortedWithNumericDates) {
    RawEvent event = localEvent();
    event.payload.url = "https://example.com/a/b";
    std::optional<TavikEvent> replica = event.replica();
    ASSERT_TRUE(replica);
    EXPECT_EQ(replica->source, "systemApp");
    EXPECT_EQ(replica->kind, "appForeground");
    EXPECT_FALSE(replica->observedTimeZoneIdentifier);
    EXPECT_EQ(text(replica->payload), R"({"appName":"Xcode","bundleID":"com.apple.dt.Xcode","sessionEnd":700000600.75,)"
                                      R"("url":"https:\/\/example.com\/a\/b"})");
    EXPECT_EQ(RawEvent::fromReplica(*replica), event);
}

TEST(RawEventReplica, NoReplicaWithoutIdentityNumberOrWritablePayload) {
    RawEvent noDevice = localEvent();
    noDevice.originDeviceID.reset();
    EXPECT_FALSE(noDevice.replica());

    RawEvent unnumbered = localEvent();
    unnumbered.originSequence = 0;
    EXPECT_FALSE(unnumbered.replica());

    RawEvent nanLatitude = localEvent();
    nanLatitude.payload.latitude = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nanLatitude.replica());

    RawEvent infiniteEnd = localEvent();
    infiniteEnd.payload.sessionEnd = Date(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(infiniteEnd.replica());

    RawEvent infiniteMetric = localEvent();
    infiniteMetric.payload.metrics = RawEventMetrics{};
    infiniteMetric.payload.metrics->sleepHours = -std::numeric_limits<double>::infinity();
    EXPECT_FALSE(infiniteMetric.replica());
}

TEST(RawEventReplica, UnreadablePayloadBecomesTheEmptyPayload) {
    for (const char *payload : {"not json", "", "[1,2]", R"({"sessionEnd":"2024-03-07T10:00:00Z"})",
                                R"({"latitude":"31.2"})", R"({"metrics":{"steps":12.5}})"}) {
        RawEvent event = RawEvent::fromReplica(importedEvent("iosHealth", "healthSnapshot", payload));
        EXPECT_EQ(event.payload, RawEventPayload{}) << payload;
        EXPECT_EQ(event.source, RawEventSource::iosHealth);
        EXPECT_EQ(event.originSequence, 42u);
        EXPECT_EQ(event.sourceHash, "sha256:abc");
        std::optional<TavikEvent> replica = event.replica();
        ASSERT_TRUE(replica);
        EXPECT_EQ(text(replica->payload), "{}");
    }
}

TEST(RawEventJson, ForeignTextsWritePlaceholdersAndReadBackEqual) {
    RawEvent event = RawEvent::fromReplica(importedEvent("mapkit", "location.visit.arrival", R"({"latitude":1})"));
    Json json = toJson(event);
    EXPECT_EQ(json["source"], "manual");
    EXPECT_EQ(json["sourceRawValue"], "mapkit");
    EXPECT_EQ(json["kind"], "quickCapture");
    EXPECT_EQ(json["kindRawValue"], "location.visit.arrival");
    EXPECT_EQ(json["id"], "6F1D2C3B-4A59-4867-9A0B-1C2D3E4F5A6B");
    EXPECT_EQ(json["originDeviceID"], "iphone_0b7c5e1a-2f3d-4c5b-8a9e-0f1e2d3c4b5a");
    EXPECT_EQ(RawEvent::fromJson(parseJson(encodeJson(json))), event);

    Json handWritten = json;
    handWritten["kind"] = "location.visit.arrival";
    EXPECT_THROW(RawEvent::fromJson(handWritten), JsonError);
    handWritten = json;
    handWritten["source"] = "Chrome";
    EXPECT_THROW(RawEvent::fromJson(handWritten), JsonError);
}

TEST(RawEventJson, AbsentOptionalsAreLeftOutAndRequiredMembersEnforced) {
    RawEvent event = localEvent();
    event.originDeviceID.reset();
    event.originSequence = 0;
    Json json = toJson(event);
    for (const char *key : {"originDeviceID", "observedTimeZoneIdentifier", "sourceRawValue", "kindRawValue"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(RawEvent::fromJson(json), event);

    for (const char *key :
         {"id", "originSequence", "timestamp", "recordedAt", "source", "kind", "payload", "sourceHash"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(RawEvent::fromJson(missing), JsonError) << key;
        Json null = json;
        null[key] = nullptr;
        EXPECT_THROW(RawEvent::fromJson(null), JsonError) << key;
    }
}

TEST(RawEventJson, DatesFollowTheEnclosingDocumentsCoding) {
    RawEvent event = localEvent();
    event.timestamp = Date(700'000'000);
    event.payload.sessionEnd = Date(700'000'600);
    Json iso = toJson(event, JsonDateCoding::iso8601);
    EXPECT_EQ(iso["timestamp"], "2023-03-08T20:26:40Z");
    EXPECT_TRUE(iso["payload"]["sessionEnd"].is_string());
    EXPECT_EQ(RawEvent::fromJson(iso, JsonDateCoding::iso8601), event);
    EXPECT_THROW(RawEvent::fromJson(iso), JsonError);
    EXPECT_THROW(RawEvent::fromJson(toJson(event), JsonDateCoding::iso8601), JsonError);
}

TEST(RawEventValue, EqualityAndHashCoverRawTextsAndPayload) {
    RawEvent a = localEvent();
    RawEvent b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));

    b.kindRawValue = "appForeground";  // same persisted text, different value
    EXPECT_NE(a, b);
    b = a;
    b.payload.metrics = RawEventMetrics{};
    EXPECT_NE(a, b);
    b = a;
    b.originDeviceID.reset();
    EXPECT_NE(a, b);
}

TEST(RawEventPayloadJson, MembersAreWrittenOnlyWhenPresent) {
    EXPECT_EQ(encodeJson(toJson(RawEventPayload{})), "{}");
    EXPECT_EQ(RawEventPayload::fromJson(parseJson("{}")), RawEventPayload{});

    RawEventPayload emptyMetrics;
    emptyMetrics.metrics = RawEventMetrics{};
    EXPECT_EQ(encodeJson(toJson(emptyMetrics)), R"({"metrics":{}})");
    RawEventPayload readBack = RawEventPayload::fromJson(parseJson(R"({"metrics":{}})"));
    EXPECT_EQ(readBack, emptyMetrics);
    EXPECT_NE(readBack, RawEventPayload{});
    EXPECT_NE(hashValue(readBack), hashValue(RawEventPayload{}));

    RawEventPayload nulls = RawEventPayload::fromJson(
        parseJson(R"({"appName":null,"latitude":null,"metrics":null,"text":"记一笔","extra":[1]})"));
    EXPECT_FALSE(nulls.appName);
    EXPECT_FALSE(nulls.latitude);
    EXPECT_FALSE(nulls.metrics);
    EXPECT_EQ(encodeJson(toJson(nulls)), R"({"text":"记一笔"})");
}

TEST(RawEventPayloadJson, FullPayloadRoundTripsWithZeroAndNegativeNumbers) {
    RawEventPayload payload;
    payload.appName = "微信";
    payload.bundleID = "com.tencent.xinWeChat";
    payload.windowTitle = "";
    payload.url = "https://example.com";
    payload.text = "line\nbreak";
    payload.latitude = -33.8688;
    payload.longitude = 0.0;
    payload.horizontalAccuracy = -1;
    payload.sessionEnd = Date(-978307200.5);
    payload.locationName = "Sydney";
    payload.mapAddress = "George St";
    payload.poiCategory = "cafe";
    payload.mapProvider = "apple";
    payload.mapResultIdentifier = "id-1";
    payload.dayKey = "2024-12-11";
    payload.metrics = RawEventMetrics{.steps = -5,
                                      .distanceKm = 0.1,
                                      .activeEnergyKcal = 0,
                                      .sleepHours = 7.25,
                                      .coreSleepMinutes = 200,
                                      .deepSleepMinutes = 60,
                                      .remSleepMinutes = 90,
                                      .awakeMinutes = 0,
                                      .screenMinutes = 380};
    std::string written = encodeJson(toJson(payload));
    RawEventPayload readBack = RawEventPayload::fromJson(parseJson(written));
    EXPECT_EQ(readBack, payload);
    EXPECT_EQ(hashValue(readBack), hashValue(payload));
    EXPECT_EQ(parseJson(written)["sessionEnd"], -978307200.5);
    EXPECT_EQ(parseJson(written)["metrics"]["steps"], -5);
    EXPECT_EQ(parseJson(written)["dayKey"], "2024-12-11");
}

TEST(RawEventPayloadJson, WrongTypesMakeThePayloadUnreadable) {
    for (const char *json :
         {R"({"sessionEnd":"2024-03-07T10:00:00Z"})", R"({"latitude":"31.2"})", R"({"appName":3})",
          R"({"metrics":{"steps":"12"}})", R"({"metrics":{"steps":1.5}})", R"({"metrics":[]})", R"([])"}) {
        EXPECT_THROW(RawEventPayload::fromJson(parseJson(json)), JsonError) << json;
    }
}

}  // namespace
