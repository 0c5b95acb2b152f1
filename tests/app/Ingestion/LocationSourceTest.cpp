// The location source over a real fact store: which fixes become location
// events, restoring the last one, names from known places, the health state
// and text, and fixes replayed from NMEA sentences.

#include <gtest/gtest.h>

#include <QBuffer>

#include <cmath>

#include "IngestionStoreHarness.h"
#include "app/Domain/RawEvent.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "support/SQLiteTestQueries.h"
#include "platform/Uuid.h"

using namespace ZurevEdaveMac;
using namespace IngestionTest;
using ZurevEdavePlatform::Date;

namespace {

constexpr double latitude = 31.2304;
constexpr double longitude = 121.4737;
// Degrees of latitude per metre.
constexpr double degreesPerMetre = 1.0 / 111194.9266;

// "$", the body, "*" and its checksum (the XOR of the body's bytes).
QByteArray sentence(const char *body) {
    unsigned char sum = 0;
    for (const char *c = body; *c != '\0'; ++c) sum ^= static_cast<unsigned char>(*c);
    return QByteArray("$") + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

class LocationSourceTest : public StoreTest {
protected:
    LocationSourceTest() { clock = local("2025-03-08 10:00:00"); }

    LocationSourceStore &source() {
        if (!source_) {
            LocationSourceStore::Environment environment;
            environment.v2Store = facts.get();
            auto provider = std::make_unique<ScriptedLocationProvider>();
            provider_ = provider.get();
            environment.provider = std::move(provider);
            environment.clock = [this] { return clock; };
            source_ = std::make_unique<LocationSourceStore>(std::move(environment));
        }
        return *source_;
    }
    ScriptedLocationProvider &provider() {
        source();
        return *provider_;
    }
    // A fix `north` metres north of the reference point, `age` seconds old.
    LocationFix fix(double north, double age = 0, double accuracy = 20) const {
        return {latitude + north * degreesPerMetre, longitude, accuracy, clock.addingSeconds(-age)};
    }
    std::vector<RawEvent> locationEvents() {
        std::vector<RawEvent> events;
        for (const RawEvent &event : facts->effectiveRawEvents())
            if (event.kind == RawEventKind::locationUpdate) events.push_back(event);
        return events;
    }

    std::unique_ptr<LocationSourceStore> source_;
    ScriptedLocationProvider *provider_ = nullptr;
};

TEST_F(LocationSourceTest, OnlyValidRecentAndDistinctFixesBecomeEvents) {
    struct Step {
        const char *name;
        double north;  // metres from the reference point
        double age;    // seconds before now
        double accuracy;
        bool recorded;
    };
    const Step steps[] = {
        {"invalid accuracy", 0, 0, -1, false},
        {"301 s old", 0, 301, 20, false},
        {"300 s old", 0, 300, 20, true},
        {"59 s later, 99 m away", 99, 241, 20, false},
        {"59 s later, 101 m away", 101, 241, 20, true},
        {"60 s later, same place", 101, 181, 20, true},
    };
    std::size_t expected = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const LocationFix given = fix(step.north, step.age, step.accuracy);
        provider().deliver({given});
        if (step.recorded) ++expected;
        EXPECT_EQ(locationEvents().size(), expected);
        // Every delivered fix is the latest location, recorded or not.
        EXPECT_EQ(source().latestLocation()->timestamp, given.timestamp);
    }
    const RawEvent last = locationEvents().back();
    EXPECT_EQ(last.source, RawEventSource::location);
    EXPECT_EQ(last.observedTimeZoneIdentifier, IngestionTest::zone);
    EXPECT_EQ(last.recordedAt, clock);
    EXPECT_NEAR(*last.payload.latitude, latitude + 101 * degreesPerMetre, 1e-9);
    EXPECT_EQ(last.payload.horizontalAccuracy, 20);
    // No place knows this spot: no name.
    EXPECT_FALSE(last.payload.locationName);
    EXPECT_FALSE(facts->places().empty());
}

TEST_F(LocationSourceTest, OfABatchOnlyTheLastFixCounts) {
    provider().deliver({fix(0), fix(1000), fix(2000), fix(3000), fix(4000)});
    const auto events = locationEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(*events[0].payload.latitude, latitude + 4000 * degreesPerMetre, 1e-9);
    provider().deliver({});
    EXPECT_EQ(locationEvents().size(), 1u);
}

TEST_F(LocationSourceTest, TheLastStoredFixIsRestoredAndComparedWith) {
    {
        RawEvent unplaced;
        unplaced.id = ZurevEdavePlatform::Uuid::random();
        unplaced.timestamp = clock.addingSeconds(-100);
        unplaced.recordedAt = clock;
        unplaced.source = RawEventSource::location;
        unplaced.kind = RawEventKind::locationUpdate;
        ASSERT_TRUE(facts->insertRawEvent(unplaced));
        LocationSourceStore::Environment environment;
        environment.v2Store = facts.get();
        environment.provider = std::make_unique<ScriptedLocationProvider>();
        const LocationSourceStore withoutCoordinates(std::move(environment));
        EXPECT_FALSE(withoutCoordinates.latestLocation());
        EXPECT_EQ(withoutCoordinates.statusDetail(), "点击连接位置后开始");
    }
    RawEvent stored;
    stored.id = ZurevEdavePlatform::Uuid::random();
    stored.timestamp = clock.addingSeconds(-30);
    stored.recordedAt = clock;
    stored.source = RawEventSource::location;
    stored.kind = RawEventKind::locationUpdate;
    stored.payload.latitude = latitude;
    stored.payload.longitude = longitude;
    stored.payload.locationName = "图书馆";
    ASSERT_TRUE(facts->insertRawEvent(stored));

    EXPECT_EQ(source().latestLocation()->timestamp, stored.timestamp);
    EXPECT_EQ(source().latestLocation()->horizontalAccuracy, 0);
    EXPECT_EQ(source().latestPlaceName(), "图书馆");
    EXPECT_EQ(source().statusState(), SourceHealthState::healthy);
    EXPECT_EQ(source().statusDetail(), "最近位置：图书馆");
    // 30 s after the restored event at the same spot: nothing new.
    provider().deliver({fix(5)});
    EXPECT_EQ(locationEvents().size(), 2u);
}

TEST_F(LocationSourceTest, AKnownPlaceNamesTheFixAndTheNextEvent) {
    // A visit the phone named, from which the fact store derives a place.
    RawEvent named;
    named.id = ZurevEdavePlatform::Uuid::random();
    named.timestamp = clock.addingSeconds(-7200);
    named.recordedAt = clock.addingSeconds(-7200);
    named.source = RawEventSource::location;
    named.kind = RawEventKind::locationUpdate;
    named.payload.latitude = latitude;
    named.payload.longitude = longitude;
    named.payload.horizontalAccuracy = 10;
    named.payload.locationName = "图书馆";
    ASSERT_TRUE(facts->insertRawEvent(named));
    ASSERT_TRUE(facts->rebuildPlaces());

    source().connectSource();
    provider().deliver({fix(1000)});
    EXPECT_EQ(source().latestPlaceName(), "图书馆");  // restored
    provider().deliver({fix(20, 0, 15)});
    EXPECT_EQ(source().latestPlaceName(), "图书馆");
    clock = clock.addingSeconds(120);
    provider().deliver({fix(30)});
    EXPECT_EQ(locationEvents().back().payload.locationName, "图书馆");
}

TEST_F(LocationSourceTest, HealthFollowsErrorsFixesConnectionAndPermission) {
    EXPECT_EQ(source().statusState(), SourceHealthState::missing);
    EXPECT_EQ(source().statusDetail(), "点击连接位置后开始");

    source().connectSource();
    EXPECT_EQ(provider().authorizationRequests, 1);
    EXPECT_EQ(provider().startRequests, 1);
    EXPECT_EQ(source().statusState(), SourceHealthState::collecting);
    EXPECT_EQ(source().statusDetail(), "等待位置权限或定位结果");

    provider().setAuthorization(LocationAuthorization::authorizedAlways);
    EXPECT_EQ(provider().startRequests, 2);

    // Denied sets the error text, so the state is error rather than paused.
    provider().setAuthorization(LocationAuthorization::denied);
    EXPECT_EQ(source().statusState(), SourceHealthState::error);
    EXPECT_EQ(source().statusDetail(), "系统位置权限未开启");

    source().setConnected(false);
    source().connectSource();  // clears the error
    source().setConnected(false);
    EXPECT_EQ(source().statusState(), SourceHealthState::paused);
    EXPECT_EQ(source().statusDetail(), "系统位置权限未开启");

    provider().fail("定位来源出错");
    EXPECT_EQ(source().statusDetail(), "定位来源出错");
    source().connectSource();
    provider().deliver({fix(0, 0, -1)});
    EXPECT_EQ(source().statusState(), SourceHealthState::healthy);
    EXPECT_EQ(source().statusDetail(), "最近位置已在本机收到");
}

TEST_F(LocationSourceTest, AFailedWriteIsNamedAndStillCountsAsRecorded) {
    exec(facts->db(), "CREATE TRIGGER refuse BEFORE INSERT ON raw_events BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    provider().deliver({fix(0)});
    ASSERT_TRUE(source().errorMessage());
    EXPECT_EQ(source().errorMessage()->rfind("位置事件写入失败：", 0), 0u) << *source().errorMessage();
    EXPECT_EQ(source().statusState(), SourceHealthState::error);
}

TEST_F(LocationSourceTest, NmeaSentencesReplayAsFixes) {
    // 2025-03-08 02:00:05 UTC, 31°13.824'N 121°28.422'E, HDOP 1.2.
    clock = DataIngestionStore::parseISODate("2025-03-08T02:00:10Z").value();
    QBuffer nmea;
    nmea.open(QIODevice::ReadWrite);
    const auto replay = PositioningLocationProvider::nmeaReplay(&nmea);
    ASSERT_TRUE(replay->hasSource());
    std::vector<LocationFix> fixes;
    QObject::connect(replay.get(), &LocationProvider::locationsUpdated, [&](const std::vector<LocationFix> &delivered) {
        fixes.insert(fixes.end(), delivered.begin(), delivered.end());
    });
    replay->requestWhenInUseAuthorization();
    EXPECT_EQ(replay->authorizationStatus(), LocationAuthorization::authorizedAlways);
    replay->startUpdatingLocation();
    const qint64 end = nmea.pos();
    nmea.write(sentence("GPRMC,020005.00,A,3113.824,N,12128.422,E,0.0,0.0,080325,,,A") +
               sentence("GPGGA,020005.00,3113.824,N,12128.422,E,1,08,1.2,10.0,M,0.0,M,,"));
    nmea.seek(end);
    ASSERT_TRUE(spinUntil([&] { return !fixes.empty(); }));
    EXPECT_NEAR(fixes[0].latitude, 31.2304, 1e-4);
    EXPECT_NEAR(fixes[0].longitude, 121.4737, 1e-4);
    EXPECT_EQ(fixes[0].timestamp, clock.addingSeconds(-5));
}

}  // namespace
