// The one builder of a day's digest inputs: what it gathers from the diary,
// the activity source and the browser history, and that a digest stamped
// from the same day reads as current, also on a day without a diary entry,
// whether the fingerprint is made where it is asked or read on a worker.

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <memory>

#include "AITestSupport.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Domain/AnalysisRun.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/DigestReadsTrace.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

namespace {

// Sessions as the activity store would give them for any day.
class ListedSessions : public IngestionActivitySource {
public:
    std::optional<ScreenTimeSnapshot> screenTimeSnapshot() override { return std::nullopt; }
    std::vector<ActivitySession> liveSessions(Date) override { return sessions; }
    std::vector<ActivitySession> sessions;
};

ActivitySession session(const std::string &app, double startUnix, double endUnix) {
    ActivitySession made;
    made.id = ZurevEdavePlatform::Uuid::random();
    made.appName = app;
    made.bundleID = "com.example." + app;
    made.category = "工作";
    made.start = Date::fromUnix(startUnix);
    made.end = Date::fromUnix(endUnix);
    return made;
}

class TimelineDigestInputsTest : public ZurevEdaveTest::IsolatedKeysTest {
protected:
    void SetUp() override {
        IsolatedKeysTest::SetUp();
        ZurevEdaveTest::ensureApplication();
        ZazarEntry::resetDateFormatterForTesting();
        root = fs::path(ZurevEdaveTest::testHome()) / "digest-inputs";
        fs::create_directories(root);
        // Two diary days; 2026-03-02 has none.
        ZurevEdavePlatform::Files::atomicWrite(
            root / "data.json",
            ZurevEdavePlatform::bytesOf(R"({"generated":"g","today":"2026-03-03","poem":"p","entries":[)"
                                        R"({"page_id":"p1","date":"2026-03-01","overview":"一号的日记"},)"
                                        R"({"page_id":"p3","date":"2026-03-03","overview":"三号的日记"}]})"));
        ZazarStore::setBundledSnapshotPath(root / "data.json");
        diary = std::make_unique<ZazarStore>(root / "diary");
        ASSERT_TRUE(QTest::qWaitFor([&] { return diary->entries().size() == 2; }, 10'000));
        facts = std::make_unique<V2Store>(root / "tavik-v2.db",
                                          ZurevEdaveCore::TavikDeviceID("mac_5a5a5a5a-0000-4000-8000-000000000001"));
        legacy = std::make_unique<AppDatabase>(root / "legacy.db");
        AIAssistantStore::Environment environment;
        environment.userDefaults = defaults;
        environment.v2Store = facts.get();
        environment.legacyDatabase = legacy.get();
        environment.clock = [] { return Date::fromUnix(1772600000.0); };
        ai = std::make_unique<AIAssistantStore>(std::move(environment));
    }
    void TearDown() override {
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZazarEntry::resetDateFormatterForTesting();
        IsolatedKeysTest::TearDown();
    }

    // Files a digest of the day with the fingerprint and shows it.
    void storeDigest(const std::string &day, const std::string &fingerprint) {
        TimelineDigest digest;
        digest.dayKey = day;
        digest.overview = "概览";
        digest.sourceFingerprint = fingerprint;
        AnalysisRun stored;
        stored.id = ZurevEdavePlatform::Uuid::random();
        stored.task = TavikTaskKind::timelineDigest;
        stored.outputText = *digest.encodedJSON();
        stored.createdAt = Date::fromUnix(1772600000.0);
        ASSERT_TRUE(facts->storeAnalysisRun(stored, "timelineDigest|d-" + day, "d-" + day, {}, std::nullopt));
        ai->restoreAnalysisResults(day, day);
        ASSERT_TRUE(ai->timelineDigest(day));
    }

    ZurevEdaveTest::ScopedEnv zone{"TZ", "UTC"};
    fs::path root;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    std::unique_ptr<ZazarStore> diary;
    std::unique_ptr<V2Store> facts;
    std::unique_ptr<AppDatabase> legacy;
    std::unique_ptr<AIAssistantStore> ai;
    ListedSessions activity;
};

// 2026-03-02 00:00 UTC.
constexpr double kMarch2 = 1772409600.0;

}  // namespace

TEST_F(TimelineDigestInputsTest, GathersTheDaysOwnEntriesNotesAndSessions) {
    activity.sessions = {session("编辑器", kMarch2 + 3600, kMarch2 + 7200)};
    ASSERT_TRUE(diary->addQuickCapture("午饭后散步", std::nullopt, Date::fromUnix(kMarch2 + 43200)));
    ASSERT_TRUE(diary->addQuickCapture("三号的快记", std::nullopt, Date::fromUnix(kMarch2 + 86400 + 600)));

    struct Case {
        double at;
        std::string key;
        std::vector<std::string> pages;
        std::vector<std::string> notes;
    } cases[] = {
        {1772323200.0 + 100, "2026-03-01", {"p1"}, {}},
        {kMarch2 + 50000, "2026-03-02", {}, {"午饭后散步"}},
        {kMarch2 + 86400, "2026-03-03", {"p3"}, {"三号的快记"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const DailyAnalysisEvidence inputs =
            TimelineDigestInputs::gather(*diary, &activity, legacy.get(), Date::fromUnix(c.at));
        EXPECT_EQ(inputs.dayKey, c.key);
        EXPECT_EQ(inputs.day, Date::fromUnix(c.at));
        std::vector<std::string> pages, notes;
        for (const ZazarEntry &entry : inputs.entries) pages.push_back(entry.pageID);
        for (const QuickCapture &note : inputs.captures) notes.push_back(note.text);
        EXPECT_EQ(pages, c.pages) << "only the diary's own entries of the day, never a placeholder";
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(inputs.sessions.size(), 1u);
    }
    EXPECT_TRUE(TimelineDigestInputs::gather(*diary, nullptr, nullptr, Date::fromUnix(kMarch2)).sessions.empty());
}

TEST_F(TimelineDigestInputsTest, ADayWithoutADiaryEntryFingerprintsEqualToItsStoredDigest) {
    activity.sessions = {session("编辑器", kMarch2 + 3600, kMarch2 + 7200),
                         // Reaches into the next day: normalised to this one.
                         session("浏览器", kMarch2 + 86000, kMarch2 + 90000)};
    ASSERT_TRUE(diary->addQuickCapture("午饭后散步", std::nullopt, Date::fromUnix(kMarch2 + 43200)));
    const Date day = Date::fromUnix(kMarch2 + 50000);
    const DailyAnalysisEvidence inputs = TimelineDigestInputs::gather(*diary, &activity, legacy.get(), day);

    // What the digest task stamps for the day: the day's evidence with no
    // diary entry, sessions clipped to the day, notes in display order.
    AIPromptContext::TimelineFingerprintInput stamped;
    stamped.dayKey = "2026-03-02";
    stamped.normalizedSessions = ActivityTimelineEngine::normalizedSessions(
        activity.sessions, {Date::fromUnix(kMarch2), Date::fromUnix(kMarch2 + 86400)});
    stamped.captures = diary->captures(diary->entry(day));
    stamped.annotations = diary->timelineAnnotations();
    stamped.ruleFingerprint = AIPromptContext::stableDigest("");
    ASSERT_EQ(stamped.normalizedSessions.size(), 2u);
    ASSERT_EQ(stamped.normalizedSessions[1].end, Date::fromUnix(kMarch2 + 86400));
    const std::string fingerprint = ai->makeTimelineFingerprint(stamped);
    EXPECT_EQ(TimelineDigestInputs::fingerprint(*ai, inputs), fingerprint);

    EXPECT_FALSE(TimelineDigestInputs::isStale(*ai, inputs)) << "no digest shown: never stale";
    storeDigest("2026-03-02", fingerprint);
    EXPECT_FALSE(TimelineDigestInputs::isStale(*ai, inputs));

    // The diary's blank placeholder in place of the day's entries would make
    // the day's digest look stale for ever.
    DailyAnalysisEvidence withPlaceholder = inputs;
    withPlaceholder.entries = {diary->entry(day)};
    EXPECT_TRUE(TimelineDigestInputs::isStale(*ai, withPlaceholder));

    // A new note changes the inputs: the shown digest is stale.
    ASSERT_TRUE(diary->addQuickCapture("傍晚跑步", std::nullopt, Date::fromUnix(kMarch2 + 64800)));
    EXPECT_TRUE(TimelineDigestInputs::isStale(*ai, TimelineDigestInputs::gather(*diary, &activity, legacy.get(), day)));
}

TEST_F(TimelineDigestInputsTest, PlaceSamplesCountOnlyWhilePlaceNamesMayBeSent) {
    auto place = [&](const char *name, std::optional<double> accuracy, double offset) {
        RawEvent event;
        event.id = ZurevEdavePlatform::Uuid::random();
        event.kind = RawEventKind::locationUpdate;
        event.source = RawEventSource::manual;
        event.timestamp = Date::fromUnix(kMarch2 + offset);
        event.recordedAt = event.timestamp;
        event.payload.locationName = std::string(name);
        event.payload.horizontalAccuracy = accuracy;
        event.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(event.id.uuidString());
        ASSERT_TRUE(facts->insertRawEvent(event)) << facts->lastError().value_or("");
    };
    place("咖啡馆", 0.0, 100);
    place("公园", 500.0, 200);
    place("太远", 500.5, 300);
    place("", 10.0, 400);
    place("无精度", std::nullopt, 500);
    place("次日", 10.0, 86400 + 10);
    const DailyAnalysisEvidence inputs =
        TimelineDigestInputs::gather(*diary, &activity, legacy.get(), Date::fromUnix(kMarch2));

    EXPECT_TRUE(TimelineDigestInputs::fingerprintInput(*ai, inputs).locationEvents.empty());
    ai->setIncludePlaceNames(true);
    std::vector<std::string> names;
    for (const RawEvent &event : TimelineDigestInputs::fingerprintInput(*ai, inputs).locationEvents)
        names.push_back(*event.payload.locationName);
    EXPECT_EQ(names, (std::vector<std::string>{"咖啡馆", "公园"}));
}

// The worker's answer is what the window's gather and fingerprint give for
// the same day (so a digest stamped before still reads as current), read
// without one statement of the stored inputs on the window's thread; only the
// newest ask is answered.
TEST_F(TimelineDigestInputsTest, AWorkerReadsTheStoredInputsAndFingerprintAsTheWindowWould) {
    ai->setIncludePlaceNames(true);
    ai->setIncludeBrowserHistory(true);
    activity.sessions = {session("编辑器", kMarch2 + 3600, kMarch2 + 7200)};
    ASSERT_TRUE(diary->addQuickCapture("午饭后散步", std::nullopt, Date::fromUnix(kMarch2 + 43200)));
    RawEvent place;
    place.id = ZurevEdavePlatform::Uuid::random();
    place.kind = RawEventKind::locationUpdate;
    place.source = RawEventSource::manual;
    place.timestamp = Date::fromUnix(kMarch2 + 600);
    place.recordedAt = place.timestamp;
    place.payload.locationName = std::string("咖啡馆");
    place.payload.horizontalAccuracy = 20.0;
    place.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(place.id.uuidString());
    ASSERT_TRUE(facts->insertRawEvent(place));
    ASSERT_TRUE(legacy->transaction([](sqlite3 *db) {
        return sqlite3_exec(db,
                            "INSERT INTO chrome_visits (date, url, title, domain, visited_at, visit_count) VALUES "
                            "('2026-03-02', 'https://example.com/a', '文档', 'example.com', NULL, 3)",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    }));
    const Date day = Date::fromUnix(kMarch2 + 50000);
    const DailyAnalysisEvidence gathered = TimelineDigestInputs::gather(*diary, &activity, legacy.get(), day);
    ASSERT_EQ(gathered.browserVisits.size(), 1u);
    ASSERT_EQ(TimelineDigestInputs::fingerprintInput(*ai, gathered).locationEvents.size(), 1u);
    const std::string stamped = TimelineDigestInputs::fingerprint(*ai, gathered);
    DailyAnalysisEvidence withoutVisits = gathered;
    withoutVisits.browserVisits.clear();
    ASSERT_NE(TimelineDigestInputs::fingerprint(*ai, withoutVisits), stamped) << "the visits count";
    storeDigest("2026-03-02", stamped);

    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts->db());
    ZurevEdaveTest::watchLegacy(trace, *legacy);
    TimelineDigestReads reads(ai.get(), legacy.get());
    std::vector<TimelineDigestReads::Answer> answers;
    QObject::connect(&reads, &TimelineDigestReads::delivered,
                     [&](const TimelineDigestReads::Answer &answer) { answers.push_back(answer); });
    const DailyAnalysisEvidence inMemory = TimelineDigestInputs::gatherInMemory(*diary, &activity, day);
    EXPECT_TRUE(inMemory.browserVisits.empty());
    reads.ask(TimelineDigestInputs::gatherInMemory(*diary, &activity, Date::fromUnix(kMarch2 - 3600)));
    const std::uint64_t newest = reads.ask(inMemory);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reads.isReading(); }, 10'000));
    QTest::qWait(50);
    ASSERT_EQ(answers.size(), 1u) << "the older ask is not answered";
    const TimelineDigestReads::Answer &answer = answers[0];
    EXPECT_EQ(answer.number, newest);
    EXPECT_EQ(answer.inputs.dayKey, "2026-03-02");
    ASSERT_EQ(answer.inputs.browserVisits.size(), 1u);
    EXPECT_EQ(answer.inputs.browserVisits[0].url, "https://example.com/a");
    EXPECT_EQ(answer.inputs.captures.size(), gathered.captures.size());
    EXPECT_EQ(answer.fingerprint, stamped);
    EXPECT_FALSE(TimelineDigestInputs::isStale(*ai, answer.inputs.dayKey, answer.fingerprint));
    EXPECT_EQ(ZurevEdaveTest::digestReadsOnWindowThread(trace), std::vector<std::string>{});
    EXPECT_GT(trace.taken().size(), 0u) << "the worker's reads are traced";
}

TEST(TimelineDigestDayInterval, ACalendarThatCannotPlaceTheDayGivesOneDayFromTheMoment) {
    const auto calendar = ZurevEdavePlatform::Calendar::withTimeZone("UTC");
    const Date placed = Date::fromUnix(kMarch2 + 100);
    EXPECT_EQ(TimelineDigestInputs::dayInterval(placed, calendar).start, Date::fromUnix(kMarch2));
    const Date unplaceable(1e15);
    const auto interval = TimelineDigestInputs::dayInterval(unplaceable, calendar);
    EXPECT_EQ(interval.start, unplaceable);
    EXPECT_EQ(interval.end.secondsSince2001(), 1e15 + 86400);
}
