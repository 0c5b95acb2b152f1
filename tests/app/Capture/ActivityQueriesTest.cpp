// Quick notes as replicated events and tombstones, and the store's queries:
// sessions of an interval (other devices' included), screen time, cached day
// statistics and the place markers of a day.

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include "CaptureTestSupport.h"
#include "support/SQLiteTestQueries.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityV2Projection.h"
#include "core/StateOperationResolver.h"

using namespace ZurevEdaveMac;
using namespace CaptureTest;
using std::nullopt;
using std::string;
using ZurevEdavePlatform::Uuid;
namespace fs = std::filesystem;

namespace {

const RunningApplication kEditor = app("Xcode", string("com.apple.dt.Xcode"), 101);
const RunningApplication kBrowser = app("Google Chrome", string("com.google.Chrome"), 202);

class ActivityQueriesTest : public ::testing::Test, public CaptureFixture {
protected:
    QuickCapture note(const string &text, Date at) {
        QuickCapture capture;
        capture.id = Uuid::random();
        capture.text = text;
        capture.createdAt = at;
        return capture;
    }
    // Events and operations of this device, imported by another device.
    void syncTo(V2Store &other) {
        for (const auto &batch : facts->localEventBatches())
            ASSERT_TRUE(other.importEventBatch(batch, batch.id(), "h"));
        for (const auto &batch : facts->localStateOperationBatches())
            ASSERT_TRUE(other.importStateOperationBatch(batch, batch.id(), "h"));
    }
    // An event written by another device and imported here.
    void importFromOther(const RawEvent &event) {
        if (!other_) other_ = std::make_unique<V2Store>(root / "other.sqlite", kMacB);
        ASSERT_TRUE(other_->insertRawEvent(event));
        for (const auto &batch : other_->localEventBatches())
            ASSERT_TRUE(facts->importEventBatch(batch, batch.id(), "h"));
    }
    std::unique_ptr<V2Store> other_;
};

TEST_F(ActivityQueriesTest, AQuickNoteIsReplicatedOnceAndItsTombstoneReachesASecondDevice) {
    ActivityStore &store = open();
    const QuickCapture saved = note("买牛奶", local("2024-03-05T08:00:00Z").addingSeconds(0.25));
    ASSERT_TRUE(store.replicateQuickCapture(saved));
    ASSERT_TRUE(store.replicateQuickCapture(saved));
    const auto events = facts->rawEvents(std::vector<Uuid>{saved.id});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().persistedKind(), "quickCapture");
    EXPECT_EQ(events.front().payload.text, "买牛奶");
    EXPECT_EQ(facts->effectiveRawEvents().size(), 1u);
    // Same second, another fraction: another source hash.
    QuickCapture twin = note("买牛奶", saved.createdAt.addingSeconds(0.5));
    ASSERT_TRUE(facts->rawEvents(std::vector<Uuid>{twin.id}).empty());

    V2Store second(root / "second.sqlite", kMacB);
    syncTo(second);
    EXPECT_EQ(second.rawEvents(std::vector<Uuid>{saved.id}).size(), 1u);

    ASSERT_TRUE(store.tombstoneQuickCapture(saved));
    const std::size_t operations = facts->allStateOperations().size();
    ASSERT_TRUE(store.tombstoneQuickCapture(saved));
    EXPECT_EQ(facts->allStateOperations().size(), operations);
    EXPECT_TRUE(facts->rawEvents(std::vector<Uuid>{saved.id}).empty());

    syncTo(second);
    EXPECT_TRUE(second.rawEvents(std::vector<Uuid>{saved.id}).empty());
    EXPECT_TRUE(ZurevEdaveCore::StateOperationResolver::tombstonedObjectIDs(second.allStateOperations())
                    .contains("event:" + saved.id.uuidString()));

    // A note never replicated cannot be removed from the shared state.
    EXPECT_FALSE(store.tombstoneQuickCapture(note("从未同步", local("2024-03-05T09:00:00Z"))));
}

TEST_F(ActivityQueriesTest, ANoteMatchesAnotherDevicesEventOfEqualTextWithinAMinute) {
    ActivityStore &store = open();
    const Date at = local("2024-03-05T08:00:00Z");
    RawEvent theirs;
    theirs.id = Uuid::random();
    theirs.timestamp = at.addingSeconds(59);
    theirs.recordedAt = theirs.timestamp;
    theirs.source = RawEventSource::manual;
    theirs.kind = RawEventKind::quickCapture;
    theirs.payload.text = "同一条";
    importFromOther(theirs);

    const QuickCapture near = note("同一条", at);
    EXPECT_TRUE(store.replicateQuickCapture(near));
    EXPECT_TRUE(facts->rawEvents(std::vector<Uuid>{near.id}).empty());
    const QuickCapture far = note("同一条", at.addingSeconds(-1));
    EXPECT_TRUE(store.replicateQuickCapture(far));
    EXPECT_EQ(facts->rawEvents(std::vector<Uuid>{far.id}).size(), 1u);

    // An id already taken by other content is refused by the fact store.
    QuickCapture changed = far;
    changed.text = "改过的";
    EXPECT_FALSE(store.replicateQuickCapture(changed));

    // Read for many notes at once, only a note's own event under its own id
    // counts: not another device's twin, other text or another moment.
    QuickCapture moved = far;
    moved.createdAt = far.createdAt.addingSeconds(1);
    EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs({near, far, changed, moved, note("新的", at)}),
              std::set<Uuid>{far.id});
    EXPECT_TRUE(store.quickCapturesStoredUnderTheirIDs({}).empty());
}

TEST_F(ActivityQueriesTest, ANoteLooksOnlyAtTheQuickNotesOfItsMinute) {
    ActivityStore &store = open();
    // Months of sessions in the fact store around the note.
    ASSERT_TRUE(facts->writeTogether([&] {
        for (int index = 0; index < 2000; ++index) {
            ActivitySession session;
            session.id = Uuid::random();
            session.appName = "Xcode";
            session.bundleID = "com.apple.dt.Xcode";
            session.category = "工作";
            session.start = local("2024-01-01T08:00:00Z").addingSeconds(index * 900.0);
            session.end = session.start.addingSeconds(300);
            if (!facts->insertRawEvent(ActivityV2Projection::rawEvent(session, false, session.end))) return false;
        }
        return true;
    }));
    SQLiteRowCounter counter(facts->db());
    const QuickCapture first = note("读完第三章", local("2024-02-01T09:00:00Z"));
    EXPECT_TRUE(store.replicateQuickCapture(first));
    const std::size_t rows = counter.stop();
    EXPECT_LT(rows, 50u);
    EXPECT_EQ(facts->rawEvents(std::vector<Uuid>{first.id}).size(), 1u);
}

TEST_F(ActivityQueriesTest, NotesFoundStoredAreReadAgainOnlyOnceChangedOrRemoved) {
    ActivityStore &store = open();
    std::vector<QuickCapture> notes;
    std::set<Uuid> saved;
    for (int index = 0; index < 40; ++index) {
        notes.push_back(note("第 " + std::to_string(index) + " 条", local("2024-03-05T08:00:00Z").addingSeconds(index * 60)));
        ASSERT_TRUE(store.replicateQuickCapture(notes.back()));
        saved.insert(notes.back().id);
    }
    notes.push_back(note("从未保存", local("2024-03-05T12:00:00Z")));
    // Each note left its mark when it was stored: only the note never stored
    // is looked up, at every launch.
    for (int launch = 0; launch < 2; ++launch) {
        SQLiteRowCounter counter(facts->db());
        EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
        EXPECT_LT(counter.stop(), 5u);
    }
    // A fact store without the marks (written before there were any) finds
    // its notes by their events once, and marks them.
    ASSERT_TRUE(facts->setUserPref(std::string(ActivityStore::storedNoteMarksKey), ""));
    EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
    {
        SQLiteRowCounter counter(facts->db());
        EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
        EXPECT_LT(counter.stop(), 5u);
    }
    // A note whose text changed no longer matches its event; one whose event
    // was removed is not stored; the others still are.
    notes[0].text = "改过";
    saved.erase(notes[0].id);
    ASSERT_TRUE(store.tombstoneQuickCapture(notes[1]));
    saved.erase(notes[1].id);
    EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
    EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
    // The marks are the fact store's: the stores opened again find them.
    CaptureFixture::store.reset();
    facts = std::make_unique<V2Store>(root / "facts.sqlite", kMacA);
    ActivityStore &reopened = open();
    SQLiteRowCounter counter(facts->db());
    EXPECT_EQ(reopened.quickCapturesStoredUnderTheirIDs(notes), saved);
    EXPECT_LT(counter.stop(), 10u);
}

TEST_F(ActivityQueriesTest, SessionsOfAnIntervalClipAndIncludeOtherDevices) {
    fs::create_directories(activityFolder());
    ActivitySession stored;
    stored.id = Uuid::random();
    stored.appName = "Xcode";
    stored.bundleID = "com.apple.dt.Xcode";
    stored.category = "工作";
    stored.start = local("2024-03-05T09:50:00Z");
    stored.end = local("2024-03-05T10:10:00Z");
    ActivityDayFiles::writeDayFile({stored}, activityFolder() / "2024-03-05.activity");

    // A phone session replicated from another device.
    RawEvent phone;
    phone.id = Uuid::random();
    phone.timestamp = local("2024-03-05T10:20:00Z");
    phone.recordedAt = phone.timestamp;
    phone.source = RawEventSource::manual;
    phone.setPersistedKind("app.session");
    phone.payload.appName = "抖音";
    phone.payload.bundleID = "com.ss.iphone.ugc.Aweme";
    phone.payload.sessionEnd = local("2024-03-05T10:40:00Z");
    importFromOther(phone);

    clock = local("2024-03-05T12:00:00Z");
    workspace.setFrontmost(kBrowser);
    defaults->set(ActivityStore::enabledKey, true);
    ActivityStore &store = open();
    clock = local("2024-03-05T12:30:00Z");

    EXPECT_TRUE(store.sessions(local("2024-03-05T10:00:00Z"), local("2024-03-05T10:00:00Z")).empty());
    const auto found = store.sessions(local("2024-03-05T10:00:00Z"), local("2024-03-05T11:00:00Z"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id, stored.id);
    EXPECT_EQ(found[0].start, local("2024-03-05T10:00:00Z"));
    EXPECT_EQ(found[0].end, local("2024-03-05T10:10:00Z"));
    EXPECT_EQ(found[1].id, phone.id);
    EXPECT_EQ(found[1].appName, "抖音");
    EXPECT_EQ(found[1].category, "娱乐");
    EXPECT_EQ(found[1].originDeviceID, kMacB.rawValue);
    EXPECT_EQ(found[1].evidenceQuality, "2");
    EXPECT_EQ(found[1].endReason, "observedSessionBoundary");

    // The running session ends now, past the interval's end.
    const auto running = store.sessions(local("2024-03-05T11:00:00Z"), local("2024-03-05T12:10:00Z"));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().end, clock);

    const auto all = store.allSessionsIncludingActive();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.back().end, clock);

    // This device's sessions reaching into an interval, whole; the phone's are not among them.
    using ZurevEdavePlatform::DateInterval;
    const auto reaching = store.localSessionsIncludingActive(
        DateInterval{local("2024-03-05T10:05:00Z"), local("2024-03-05T10:30:00Z")});
    ASSERT_EQ(reaching.size(), 1u);
    EXPECT_EQ(reaching.front().id, stored.id);
    EXPECT_EQ(reaching.front().start, stored.start);
    EXPECT_TRUE(
        store.localSessionsIncludingActive(DateInterval{local("2024-03-05T11:00:00Z"), local("2024-03-05T11:30:00Z")})
            .empty());
    const auto withRunning = store.localSessionsIncludingActive(
        DateInterval{local("2024-03-05T10:00:00Z"), local("2024-03-05T12:10:00Z")});
    ASSERT_EQ(withRunning.size(), 2u);
    EXPECT_EQ(withRunning.back().end, clock);
}

TEST_F(ActivityQueriesTest, ScreenTimeAndCachedDayStatistics) {
    clock = local("2024-03-05T09:00:00Z");
    workspace.setFrontmost(kEditor);
    defaults->set(ActivityStore::enabledKey, true);
    ActivityStore &store = open();
    EXPECT_FALSE(store.screenTimeSnapshot());
    clock = clock.addingSeconds(59);
    EXPECT_EQ(store.screenTimeSnapshot(), (ScreenTimeSnapshot{0, {"Xcode"}}));

    const FusedDayStats first = store.dayStats({}, clock);
    EXPECT_EQ(first.liveTotal, 59);
    const FusedDayStats cached = store.dayStats({}, clock);
    EXPECT_EQ(cached.liveSessions, first.liveSessions);
    clock = clock.addingSeconds(1);
    EXPECT_EQ(store.dayStats({}, clock).liveTotal, 60);

    // A changed imported day is a new key.
    ZazarEntry imported;
    imported.pageID = "p";
    imported.date = "2024-03-05";
    imported.screenHours = 1.0;
    EXPECT_EQ(store.dayStats({imported}, clock).pipelineTotal, 3600);
    EXPECT_EQ(ActivityStore::pipelineFingerprint(nullopt), "none");
    imported.screenApps = std::vector<ScreenAppUsage>{{"Xcode", nullopt, 25}, {"Mail", nullopt, nullopt}};
    EXPECT_EQ(ActivityStore::pipelineFingerprint(imported), "p|60|Xcode:Optional(25),Mail:nil|||||4");

    EXPECT_EQ(store.summary({}, 1, clock).dateKeys, (std::vector<string>{"2024-03-05"}));
    EXPECT_TRUE(store.summary({}, 0, clock).dateKeys.empty());
    EXPECT_EQ(store.summary({}, 3, clock).dateKeys, (std::vector<string>{"2024-03-03", "2024-03-04", "2024-03-05"}));
}

TEST_F(ActivityQueriesTest, CachedDaysFollowEveryChangeOfTheirSessions) {
    auto stored = [](const char *app, const char *bundle, const char *start, double seconds) {
        ActivitySession s;
        s.id = Uuid::random();
        s.appName = app;
        s.bundleID = bundle;
        s.category = ActivityClassifier::category(app, nullopt);
        s.start = local(start);
        s.end = s.start.addingSeconds(seconds);
        return s;
    };
    fs::create_directories(activityFolder());
    // A late session of the 3rd runs an hour into the 4th; on the 4th a
    // restored copy overlaps the original recording.
    ActivityDayFiles::writeDayFile({stored("Xcode", "com.apple.dt.Xcode", "2024-03-03T23:30:00Z", 3600)},
                                   activityFolder() / "2024-03-03.activity");
    ActivityDayFiles::writeDayFile({stored("Xcode", "com.apple.dt.Xcode", "2024-03-04T09:00:00Z", 1800),
                                    stored("Xcode", "com.apple.dt.Xcode", "2024-03-04T09:10:00Z", 1800)},
                                   activityFolder() / "2024-03-04.activity");
    clock = local("2024-03-05T09:00:00Z");
    workspace.setFrontmost(kEditor);
    defaults->set(ActivityStore::enabledKey, true);
    ActivityStore &store = open();
    auto totals = [&] {
        std::vector<double> result;
        for (const FusedDayStats &day : store.summary({}, 3, clock).dayStats) result.push_back(day.liveTotal);
        return result;
    };
    EXPECT_EQ(totals(), (std::vector<double>{1800, 1800 + 2400, 0}));
    EXPECT_EQ(totals(), (std::vector<double>{1800, 1800 + 2400, 0}));
    // A range holds the figures of its days, never a copy of their sessions;
    // the day's own statistics still list them.
    {
        const FusedRangeStats range = store.summary({}, 3, clock);
        EXPECT_TRUE(range.liveSessions.empty());
        EXPECT_TRUE(range.focusSessions.empty());
        for (const FusedDayStats &day : range.dayStats) EXPECT_TRUE(day.liveSessions.empty()) << day.dateKey;
        EXPECT_FALSE(store.dayStats({}, local("2024-03-04T12:00:00Z")).liveSessions.empty());
        EXPECT_EQ(totals(), (std::vector<double>{1800, 1800 + 2400, 0}));
    }

    // A switch stores the editor's half hour; the browser runs on.
    std::uint64_t revision = store.sessionsRevision();
    activate(kBrowser, local("2024-03-05T09:30:00Z"));
    EXPECT_GT(store.sessionsRevision(), revision);
    EXPECT_EQ(totals(), (std::vector<double>{1800, 4200, 1800}));
    clock = local("2024-03-05T09:40:00Z");
    EXPECT_EQ(totals(), (std::vector<double>{1800, 4200, 2400}));
    EXPECT_EQ(store.dayStats({}, clock).appUsage.front().name, "Xcode");

    // A category chosen for an application relabels every day.
    revision = store.sessionsRevision();
    store.setCategoryOverride(string("学习"), "com.apple.dt.Xcode");
    EXPECT_GT(store.sessionsRevision(), revision);
    const FusedRangeStats relabelled = store.summary({}, 3, clock);
    EXPECT_EQ(relabelled.dayStats[0].categoryUsage.front().name, "学习");
    EXPECT_EQ(relabelled.dayStats[1].focusTotal, 4200);

    // An imported day changes only its own statistics.
    ZazarEntry imported;
    imported.pageID = "p";
    imported.date = "2024-03-04";
    imported.screenHours = 2.0;
    const FusedRangeStats withImport = store.summary({imported}, 3, clock);
    EXPECT_EQ(withImport.dayStats[1].pipelineTotal, 7200);
    EXPECT_EQ(withImport.pipelineTotal, 7200);

    store.clearActivity();
    EXPECT_EQ(totals(), (std::vector<double>{0, 0, 0}));
}

TEST_F(ActivityQueriesTest, PlaceMarkersOfADay) {
    auto visit = [&](const char *kind, const char *at, std::optional<string> name) {
        RawEvent event;
        event.id = Uuid::random();
        event.timestamp = local(at);
        event.recordedAt = event.timestamp;
        event.source = RawEventSource::location;
        event.setPersistedKind(kind);
        event.payload.locationName = name;
        event.payload.mapAddress = string("  南京西路 1 号 ");
        importFromOther(event);
        return event;
    };
    const RawEvent arrival = visit("location.visit.arrival", "2024-03-05T09:00:00Z", string(" 公司 "));
    visit("location.visit.departure", "2024-03-05T18:00:00Z", nullopt);
    visit("locationUpdate", "2024-03-05T12:00:00Z", string("路上"));
    visit("location.significant", "2024-03-06T00:00:00Z", nullopt);
    // The day's first instant belongs to it, the one before does not.
    visit("location.significant", "2024-03-05T00:00:00Z", string("家"));
    RawEvent late = visit("location.significant", "2024-03-04T23:59:59Z", string("路口"));
    ActivityStore &store = open();
    const auto markers = store.locationMarkers(local("2024-03-05T12:00:00Z"));
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].title, "移动到 家");
    EXPECT_EQ(markers[1], (ActivityTimelinePlaceMarker{arrival.id, arrival.timestamp, "到达 公司",
                                                       "南京西路 1 号 · 来自 " + kMacB.rawValue, kMacB.rawValue}));
    EXPECT_EQ(markers[2].title, "离开一个地点");
    EXPECT_EQ(store.locationMarkers(late.timestamp).back().title, "移动到 路口");
}

}  // namespace

// The day figures the store keeps are bounded by days, the least recently
// asked going first, and only the last week asked keeps its sessions.
TEST_F(ActivityQueriesTest, KeptDayFiguresAreBoundedByDaysAndSessionsByAWeek) {
    fs::create_directories(activityFolder());
    ActivitySession worked;
    worked.id = Uuid::random();
    worked.appName = "Xcode";
    worked.bundleID = "com.apple.dt.Xcode";
    worked.category = ActivityClassifier::category("Xcode", nullopt);
    worked.start = local("2024-03-04T09:00:00Z");
    worked.end = worked.start.addingSeconds(1800);
    ActivityDayFiles::writeDayFile({worked}, activityFolder() / "2024-03-04.activity");
    clock = local("2024-03-05T09:00:00Z");
    ActivityStore &store = open();

    EXPECT_EQ(store.summary({}, 800, clock).dayStats.size(), 800u);
    EXPECT_EQ(store.dayStatsCacheSize(), ActivityStore::dayStatsKeptDays);
    // The newest days of the range were kept: asking them again reads nothing new.
    EXPECT_EQ(store.summary({}, 2, clock).dayStats.front().liveTotal, 1800);

    const Date day = local("2024-03-04T12:00:00Z");
    EXPECT_EQ(store.dayStats({}, day).liveSessions.size(), 1u);
    for (int back = 1; back <= 10; ++back) store.dayStats({}, day.addingSeconds(-86400.0 * back));
    EXPECT_EQ(store.dayStatsCachedWithSessions(), ActivityStore::dayStatsKeptWithSessions);
    EXPECT_LE(store.dayStatsCacheSize(), ActivityStore::dayStatsKeptDays);
    // A day whose sessions were let go lists them again when asked.
    EXPECT_EQ(store.dayStats({}, day).liveSessions.size(), 1u);
}

// Leaving a page gives back the figures of the days it showed; today's stay,
// and a day let go is made again, the same, when asked.
TEST_F(ActivityQueriesTest, ReleasedDayFiguresKeepTodaysAndAreMadeAgainTheSame) {
    fs::create_directories(activityFolder());
    const auto worked = [](Date start, double seconds) {
        ActivitySession session;
        session.id = Uuid::random();
        session.appName = "Xcode";
        session.bundleID = "com.apple.dt.Xcode";
        session.category = ActivityClassifier::category("Xcode", nullopt);
        session.start = start;
        session.end = start.addingSeconds(seconds);
        return session;
    };
    ActivityDayFiles::writeDayFile({worked(local("2024-03-03T09:00:00Z"), 600)},
                                   activityFolder() / "2024-03-03.activity");
    ActivityDayFiles::writeDayFile({worked(local("2024-03-05T08:00:00Z"), 1200)},
                                   activityFolder() / "2024-03-05.activity");
    clock = local("2024-03-05T09:00:00Z");
    ActivityStore &store = open();

    const Date earlier = local("2024-03-03T12:00:00Z");
    const FusedDayStats before = store.dayStats({}, earlier);
    ASSERT_EQ(before.liveTotal, 600);
    ASSERT_EQ(store.dayStats({}, clock).liveTotal, 1200);
    store.summary({}, 30, clock);
    ASSERT_EQ(store.dayStatsCacheSize(), 30u);

    store.releaseDayStats();
    EXPECT_EQ(store.dayStatsCacheSize(), 1u);
    EXPECT_EQ(store.dayStatsCachedWithSessions(), 1u) << "today's, with its sessions";
    EXPECT_EQ(store.dayStats({}, clock).liveTotal, 1200);
    const FusedDayStats again = store.dayStats({}, earlier);
    EXPECT_EQ(again.liveTotal, before.liveTotal);
    EXPECT_EQ(again.liveSessions, before.liveSessions);
    EXPECT_EQ(again.appUsage, before.appUsage);
    EXPECT_EQ(store.summary({}, 3, clock).liveTotal, 1800);
}
