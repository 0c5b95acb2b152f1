// The phone data replicated into the fact store laid over the export file's
// data: per-day health snapshots by recording time against the file's age,
// mood decisions, quick captures and their deletions.

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include "IngestionStoreHarness.h"
#include "support/SQLiteTestQueries.h"
#include "app/Domain/RawEvent.h"
#include "core/OperationCatalogue.h"
#include "platform/Uuid.h"

using namespace ZurevEdaveMac;
using namespace IngestionTest;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace fs = std::filesystem;

namespace {

Date iso(const char *text) {
    const auto date = DataIngestionStore::parseISODate(text);
    EXPECT_TRUE(date) << text;
    return date.value_or(Date());
}

class ReplicatedOverlayTest : public StoreTest {
protected:
    // A fresh, empty fact store.
    void resetFacts() {
        ingestion_.reset();
        facts = std::make_unique<V2Store>(freshFolder("facts") / "tavik-v2.db", testMac);
    }
    DataIngestionStore &ingestion() {
        if (!ingestion_) ingestion_ = makeStore();
        return *ingestion_;
    }

    RawEvent event(const std::string &source, const std::string &kind, Date timestamp, Date recordedAt,
                   const char *zone = IngestionTest::zone) {
        RawEvent event;
        event.id = Uuid::random();
        event.timestamp = timestamp;
        event.recordedAt = recordedAt;
        event.observedTimeZoneIdentifier = zone;
        event.source = RawEventSource::manual;
        if (source != "manual") event.sourceRawValue = source;
        if (kind == "quickCapture")
            event.kind = RawEventKind::quickCapture;
        else
            event.kindRawValue = kind;
        return event;
    }
    RawEvent sleep(Date timestamp, Date recordedAt, std::optional<double> hours, const char *source = "healthkit",
                   const char *zone = IngestionTest::zone) {
        RawEvent snapshot = event(source, "health.sleep.snapshot", timestamp, recordedAt, zone);
        RawEventMetrics metrics;
        metrics.sleepHours = hours;
        metrics.deepSleepMinutes = 80;
        metrics.coreSleepMinutes = 200;
        snapshot.payload.metrics = metrics;
        return snapshot;
    }
    void store(const RawEvent &event) { ASSERT_TRUE(facts->insertRawEvent(event)) << facts->lastError().value_or(""); }

    static IngestedUserData fileWithNight(std::optional<std::string> updatedAt) {
        IngestedUserData file;
        file.version = 2;
        file.syncedAt = iso("2025-03-09T12:00:00Z");
        file.sourceUpdatedAt = std::move(updatedAt);
        file.sleepNights = {{"2025-03-08", 6.5, 60, 90, 10}};
        return file;
    }

    std::unique_ptr<DataIngestionStore> ingestion_;
};

TEST_F(ReplicatedOverlayTest, TheNewerOfFileAndSnapshotGivesTheNight) {
    struct Case {
        const char *name;
        std::optional<std::string> updatedAt;
        const char *recordedAt;
        double hours;
    };
    const Case cases[] = {
        {"snapshot newer", "2025-03-08T23:00:00Z", "2025-03-09T07:00:00Z", 7.25},
        {"file newer", "2025-03-08T23:00:00Z", "2025-03-08T22:00:00Z", 6.5},
        {"file without age", std::nullopt, "2025-03-08T22:00:00Z", 7.25},
        // A fraction of seconds gives the file no age of its own.
        {"fractional age", "2025-03-08T23:00:00.500Z", "2025-03-08T22:00:00Z", 7.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetFacts();
        store(sleep(local("2025-03-08 07:00:00"), iso(c.recordedAt), 7.25));
        const IngestedUserData merged = ingestion().replicatedIOSUserData(fileWithNight(c.updatedAt));
        ASSERT_EQ(merged.sleepNights.size(), 1u);
        EXPECT_EQ(merged.sleepNights[0].totalHours, c.hours);
        if (c.hours == 7.25) {
            EXPECT_EQ(merged.sleepNights[0], (IngestedSleepNight{"2025-03-08", 7.25, 80, 0, 0}));
        }
    }
}

TEST_F(ReplicatedOverlayTest, SnapshotsCountByTheirOwnDayAndOnlyFromHealthSources) {
    const Date recorded = iso("2025-03-10T08:00:00Z");
    // Equal recording times: the later event in timestamp order wins.
    store(sleep(local("2025-03-08 06:00:00"), recorded, 6.0));
    store(sleep(local("2025-03-08 07:00:00"), recorded, 7.0));
    // 23:30 in New York on 8 March is already 9 March here: it counts for the 8th there.
    store(sleep(iso("2025-03-09T04:30:00Z"), iso("2025-03-10T09:00:00Z"), 9.0, "legacy-icloud", "America/New_York"));
    // Ignored: no hours; a source other than the two health sources.
    store(sleep(local("2025-03-09 07:00:00"), recorded, std::nullopt));
    store(sleep(local("2025-03-10 07:00:00"), recorded, 5.0, "iosHealth"));
    // An exercise snapshot without values writes zeros.
    RawEvent empty = event("healthkit", "health.exercise.snapshot", local("2025-03-09 20:00:00"), recorded);
    empty.payload.metrics = RawEventMetrics{};
    store(empty);

    IngestedUserData file;
    file.syncedAt = iso("2025-03-01T00:00:00Z");
    file.exerciseDays = {{"2025-03-09", 5000, 3.2, 150}, {"2025-3-8", 100, 0, 0}};
    file.sleepNights = {{"2025-3-8", 8, 0, 0, 0}};
    const IngestedUserData merged = ingestion().replicatedIOSUserData(file);

    ASSERT_EQ(merged.sleepNights.size(), 1u);
    EXPECT_EQ(merged.sleepNights[0].date, "2025-03-08");
    EXPECT_EQ(merged.sleepNights[0].totalHours, 9.0);
    EXPECT_EQ(merged.exerciseDays, (std::vector<IngestedExerciseDay>{{"2025-03-09", 0, 0, 0}}));
    // The latest recording time of any event moves syncedAt.
    EXPECT_EQ(merged.syncedAt, iso("2025-03-10T09:00:00Z"));
}

TEST_F(ReplicatedOverlayTest, EqualRecordingTimesKeepTheLaterEvent) {
    const Date recorded = iso("2025-03-10T08:00:00Z");
    store(sleep(local("2025-03-08 07:00:00"), recorded, 7.0));
    store(sleep(local("2025-03-08 06:00:00"), recorded, 6.0));
    const IngestedUserData merged = ingestion().replicatedIOSUserData(IngestedUserData{});
    ASSERT_EQ(merged.sleepNights.size(), 1u);
    EXPECT_EQ(merged.sleepNights[0].totalHours, 7.0);
}

TEST_F(ReplicatedOverlayTest, MoodDecisionsOverrideTheFile) {
    ASSERT_TRUE(facts->setMoodScore("2025-03-08", 90, iso("2025-03-09T00:00:00Z")));
    ASSERT_TRUE(facts->resetMoodScore("2025-03-09", iso("2025-03-09T00:00:00Z")));
    IngestedUserData file;
    file.moodScores = {{"2025-03-08", 40}, {"2025-03-09", 55}, {"2025-03-10", 60}};
    const IngestedUserData merged = ingestion().replicatedIOSUserData(file);
    EXPECT_EQ(merged.moodScores, (std::map<std::string, std::int64_t>{{"2025-03-08", 90}, {"2025-03-10", 60}}));
}

TEST_F(ReplicatedOverlayTest, QuickCapturesJoinTheFilesNotesAndDeletedOnesAreListed) {
    RawEvent note = event("manual", "manual.note", local("2025-03-08 09:00:00"), iso("2025-03-08T01:00:00Z"));
    note.payload.text = "  散步 \n";
    store(note);
    RawEvent blank = event("manual", "quickCapture", local("2025-03-08 10:00:00"), iso("2025-03-08T02:00:00Z"));
    blank.payload.text = " \n ";
    store(blank);
    RawEvent removed =
        event("manual", "manual.quickCapture", local("2025-03-07 10:00:00"), iso("2025-03-07T02:00:00Z"));
    removed.payload.text = "删掉的";
    store(removed);
    ASSERT_TRUE(facts->appendStateOperationsAtomically(
        {ZurevEdaveCore::OperationCatalogue::quickCaptureTombstoneDraft(removed.id, testMac)}));

    IngestedUserData file;
    file.quickNotes = {{"z-file", "2025-03-08", "文件里的", std::nullopt, "iOS 快记"},
                       {note.id.uuidString(), "2025-03-08", "旧文本", std::nullopt, "iOS 快记"},
                       {"a-file", "2025-03-09", "明天", std::nullopt, "iOS 快记"}};
    file.tombstonedQuickCaptureIDs = std::vector<std::string>{"stale"};
    const IngestedUserData merged = ingestion().replicatedIOSUserData(file);

    // Sorted by day, then id; the replicated capture replaces the file note of its id.
    const std::vector<IngestedQuickNote> expected = {
        {note.id.uuidString(), "2025-03-08", "散步", note.timestamp, "Tavik Zazar 事件"},
        {"z-file", "2025-03-08", "文件里的", std::nullopt, "iOS 快记"},
        {"a-file", "2025-03-09", "明天", std::nullopt, "iOS 快记"},
    };
    EXPECT_EQ(merged.quickNotes, expected);
    EXPECT_EQ(merged.tombstonedQuickCaptureIDs, std::vector<std::string>{removed.id.uuidString()});
}

TEST_F(ReplicatedOverlayTest, OnlyThePhonesRecordsAreReadNotTheSessionsAroundThem) {
    // Months of this Mac's sessions beside the phone's few records.
    ASSERT_TRUE(facts->writeTogether([&] {
        for (int index = 0; index < 3000; ++index) {
            RawEvent session = event("systemApp", "appForeground", local("2025-01-01 08:00:00").addingSeconds(index * 600.0),
                                     iso("2025-03-01T00:00:00Z"));
            session.source = RawEventSource::systemApp;
            session.sourceRawValue.reset();
            session.kind = RawEventKind::appForeground;
            session.kindRawValue.reset();
            session.payload.appName = "Xcode";
            if (!facts->insertRawEvent(session)) return false;
        }
        return true;
    }));
    store(sleep(local("2025-03-08 07:00:00"), iso("2025-03-09T07:00:00Z"), 7.25));
    RawEvent note = event("manual", "quickCapture", local("2025-03-08 09:00:00"), iso("2025-03-08T01:00:00Z"));
    note.payload.text = "散步";
    store(note);
    RawEvent removed = event("manual", "manual.note", local("2025-03-07 10:00:00"), iso("2025-03-07T02:00:00Z"));
    removed.payload.text = "删掉的";
    store(removed);
    ASSERT_TRUE(facts->appendStateOperationsAtomically(
        {ZurevEdaveCore::OperationCatalogue::quickCaptureTombstoneDraft(removed.id, testMac)}));
    // The newest recording is a session's.
    RawEvent newest = event("systemApp", "appForeground", local("2025-03-10 08:00:00"), iso("2025-03-10T09:00:00Z"));
    store(newest);
    ASSERT_TRUE(facts->setMoodScore("2025-03-08", 90, iso("2025-03-09T00:00:00Z")));

    SQLiteRowCounter counter(facts->db());
    const IngestedUserData merged = ingestion().replicatedIOSUserData(IngestedUserData{});
    const std::size_t rows = counter.stop();
    // A handful of rows, not one per stored session.
    EXPECT_LT(rows, 50u);
    ASSERT_EQ(merged.sleepNights.size(), 1u);
    EXPECT_EQ(merged.sleepNights[0].totalHours, 7.25);
    ASSERT_EQ(merged.quickNotes.size(), 1u);
    EXPECT_EQ(merged.quickNotes[0].id, note.id.uuidString());
    EXPECT_EQ(merged.tombstonedQuickCaptureIDs, std::vector<std::string>{removed.id.uuidString()});
    EXPECT_EQ(merged.moodScores, (std::map<std::string, std::int64_t>{{"2025-03-08", 90}}));
    EXPECT_EQ(merged.syncedAt, iso("2025-03-10T09:00:00Z"));
}

// A note filed under another day than the one it was written on keeps that
// day; one id is one note, whatever the case of its letters.
TEST_F(ReplicatedOverlayTest, AQuickNoteKeepsTheDayItsEventNamesAndItsIdIsOneNote) {
    RawEvent filed = event("manual", "quickCapture", local("2025-03-15 09:00:00"), iso("2025-03-15T01:00:00Z"));
    filed.payload.text = "给十一日";
    filed.payload.dayKey = "2025-03-11";
    store(filed);
    RawEvent misdated = event("manual", "quickCapture", local("2025-03-15 10:00:00"), iso("2025-03-15T02:00:00Z"));
    misdated.payload.text = "日期写错";
    misdated.payload.dayKey = "2025-3-11";
    store(misdated);

    IngestedUserData file;
    file.quickNotes = {{filed.id.lowercaseString(), "2025-03-15", "旧文本", std::nullopt, "iOS 快记"}};
    const IngestedUserData merged = ingestion().replicatedIOSUserData(file);

    const std::vector<IngestedQuickNote> expected = {
        {filed.id.uuidString(), "2025-03-11", "给十一日", filed.timestamp, "Tavik Zazar 事件"},
        {misdated.id.uuidString(), "2025-03-15", "日期写错", misdated.timestamp, "Tavik Zazar 事件"},
    };
    EXPECT_EQ(merged.quickNotes, expected);
}

TEST_F(ReplicatedOverlayTest, ACaptureLaysThePhoneDataOverTheFileOffTheMainThreadAndOffTheStoresConnection) {
    RawEvent note = event("manual", "quickCapture", clock.addingSeconds(-3600), clock.addingSeconds(-3600));
    note.payload.text = "手机上写的";
    store(note);
    ASSERT_TRUE(facts->setMoodScore("2025-03-08", 64, clock));
    // The read of the phone's records, a history of notes and health
    // records, is the worker's, over a connection of its own: the store's
    // lock, which the window's thread waits for, is never held for it.
    SQLiteRowsByThread rows(facts->db(), "WHERE kind IN");
    captureAndWait(ingestion());
    EXPECT_EQ(rows.here + rows.elsewhere, 0u);
    ASSERT_TRUE(ingestion().dailyRecord());
    const std::vector<IngestedQuickNote> &notes = ingestion().dailyRecord()->quickNotes;
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const auto &n) { return n.text == "手机上写的"; }));
    EXPECT_EQ(ingestion().dailyRecord()->moodScore, 64);
}

TEST_F(ReplicatedOverlayTest, AnEmptyFactStoreGivesTheFileBackSorted) {
    IngestedUserData file;
    file.syncedAt = iso("2025-03-09T12:00:00Z");
    file.sleepNights = {{"2025-03-09", 7, 0, 0, 0}, {"2025-03-08", 6, 0, 0, 0}, {"2025-03-08", 5, 0, 0, 0}};
    const IngestedUserData merged = ingestion().replicatedIOSUserData(file);
    // A later night of one day replaces the earlier one.
    EXPECT_EQ(merged.sleepNights,
              (std::vector<IngestedSleepNight>{{"2025-03-08", 5, 0, 0, 0}, {"2025-03-09", 7, 0, 0, 0}}));
    EXPECT_EQ(merged.tombstonedQuickCaptureIDs, std::vector<std::string>{});
    EXPECT_EQ(merged.syncedAt, file.syncedAt);
}

}  // namespace
