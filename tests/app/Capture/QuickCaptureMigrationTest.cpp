// The launch's hand-over of notes that live only in the diary: on a thread of
// its own, a transaction per batch, stoppable at its next note and resumed at
// the next start, never handing over a note changed or removed meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "CaptureTestSupport.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Notifier.h"

using namespace ZurevEdaveMac;
using namespace CaptureTest;
using ZurevEdavePlatform::Uuid;

namespace {

class QuickCaptureMigrationTest : public ::testing::Test, public CaptureFixture {
protected:
    void SetUp() override { ZazarStore::setBundledSnapshotPath(root / "no-built-in.json"); }
    void TearDown() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }

    // A diary whose notes were written before any hook was installed.
    std::unique_ptr<ZazarStore> diaryWithNotes(int count) {
        auto diary = std::make_unique<ZazarStore>(root / "diary");
        for (int index = 0; index < count; ++index)
            EXPECT_TRUE(diary->addQuickCapture("第 " + std::to_string(index) + " 条", std::nullopt,
                                               local("2024-03-01T08:00:00Z").addingSeconds(index * 3600.0)));
        return diary;
    }
    std::vector<QuickCapture> notesOf(const ZazarStore &diary) {
        std::vector<QuickCapture> notes;
        for (const auto &[day, dayNotes] : diary.quickCaptures()) notes.insert(notes.end(), dayNotes.begin(), dayNotes.end());
        return notes;
    }
    std::size_t storedEvents(const std::vector<QuickCapture> &notes) {
        std::vector<Uuid> ids;
        for (const QuickCapture &note : notes) ids.push_back(note.id);
        return facts->rawEvents(ids).size();
    }
    // The hooks of the launch, with the batch hook counting its batches and,
    // when `hold` is set, waiting after the first one until it is cleared;
    // when `holdBefore` is set, waiting before it.
    void install(ZazarStore &diary, ActivityStore &activity) {
        diary.storedQuickCaptures = [this, &activity](const std::vector<QuickCapture> &notes) {
            largestStoredAsk = std::max<std::size_t>(largestStoredAsk, notes.size());
            ++storedAsks;
            while (holdStored) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return activity.quickCapturesStoredUnderTheirIDs(notes);
        };
        diary.onQuickCaptureRemoved = [&activity](const QuickCapture &note) {
            return activity.tombstoneQuickCapture(note);
        };
        diary.onQuickCapturesMigrated = [this, &activity](const std::vector<QuickCaptureHandover> &notes,
                                                          const std::function<bool(const Uuid &)> &skip) {
            entered = true;
            while (holdBefore) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::set<Uuid> done = activity.replicateQuickCaptures(notes, skip);
            ++batches;
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return done;
        };
    }
    // Starts the migration with `held` set, waits until it reached the hold,
    // and stops it: the stop waits for the thread, which the hold lets go a
    // little later.
    void stopWhileHeld(ZazarStore &diary, std::atomic<bool> &held, const std::function<bool()> &reached,
                       std::chrono::milliseconds releaseAfter) {
        held = true;
        diary.startQuickCaptureMigration();
        while (!reached()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread release([&held, releaseAfter] {
            std::this_thread::sleep_for(releaseAfter);
            held = false;
        });
        diary.stopQuickCaptureMigration();
        release.join();
    }
    // A start after a stop: a new diary store over the same folder hands over
    // what is left; the count its migration reports. The store before ends
    // first, as at a quit, so its last write is in the file the next one reads.
    std::optional<int> handOverAtNextStart(std::unique_ptr<ZazarStore> &diary, ActivityStore &activity) {
        diary.reset();
        diary = std::make_unique<ZazarStore>(root / "diary");
        install(*diary, activity);
        std::optional<int> count;
        diary->startQuickCaptureMigration([&](int taken) { count = taken; });
        waitFor(*diary);
        return count;
    }
    // Runs the event loop until the migration ended (a loaded machine's
    // sanitized build takes its time).
    void waitFor(const ZazarStore &diary) {
        ASSERT_TRUE(spinUntil([&] { return !diary.isMigratingQuickCaptures(); }, 180'000));
    }
    std::atomic<int> batches{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> holdBefore{false};
    std::atomic<bool> entered{false};
    // The asks of what is stored already: how many, the largest, and
    // whether the next waits until cleared.
    std::atomic<int> storedAsks{0};
    std::atomic<std::size_t> largestStoredAsk{0};
    std::atomic<bool> holdStored{false};
};

TEST_F(QuickCaptureMigrationTest, NotesAreHandedOverInTheBackgroundAndAStopLeavesTheRestForTheNextStart) {
    ActivityStore &activity = open();
    std::unique_ptr<ZazarStore> diary = diaryWithNotes(200);
    const std::vector<QuickCapture> notes = notesOf(*diary);
    install(*diary, activity);

    // Held after its first batch: a quit now ends after that batch.
    stopWhileHeld(*diary, hold, [this] { return batches > 0; }, std::chrono::milliseconds(50));
    EXPECT_EQ(batches, 1);
    EXPECT_FALSE(diary->isMigratingQuickCaptures());
    const std::size_t afterStop = storedEvents(notes);
    EXPECT_GT(afterStop, 0u);
    EXPECT_LT(afterStop, notes.size());

    // The next start hands over what is left, and counts every note.
    const std::optional<int> count = handOverAtNextStart(diary, activity);
    EXPECT_EQ(count, std::optional<int>(200));
    EXPECT_EQ(storedEvents(notes), notes.size());
    // Every note left its mark: the launch after finds them all without
    // reading their events.
    EXPECT_EQ(activity.quickCapturesStoredUnderTheirIDs(notes).size(), notes.size());
}

// A quit waits for the note under way, not for the rest of its batch.
TEST_F(QuickCaptureMigrationTest, AStopEndsTheBatchUnderWayAtItsNextNote) {
    ActivityStore &activity = open();
    std::unique_ptr<ZazarStore> diary = diaryWithNotes(40);
    const std::vector<QuickCapture> notes = notesOf(*diary);
    install(*diary, activity);

    stopWhileHeld(*diary, holdBefore, [this] { return entered.load(); }, std::chrono::milliseconds(200));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(storedEvents(notes), 0u);

    // Nothing is lost: the next start hands over every note.
    const std::optional<int> count = handOverAtNextStart(diary, activity);
    EXPECT_EQ(count, std::optional<int>(40));
    EXPECT_EQ(storedEvents(notes), notes.size());
}

// Many notes are looked up a slice at a time: a quit during the look-up
// waits for the slice under way, not for the whole history.
TEST_F(QuickCaptureMigrationTest, AStopDuringTheLookUpOfStoredNotesEndsAtTheNextSlice) {
    ActivityStore &activity = open();
    std::unique_ptr<ZazarStore> diary = diaryWithNotes(300);
    const std::vector<QuickCapture> notes = notesOf(*diary);
    install(*diary, activity);

    stopWhileHeld(*diary, holdStored, [this] { return storedAsks > 0; }, std::chrono::milliseconds(200));
    EXPECT_EQ(storedAsks, 1);
    EXPECT_LT(largestStoredAsk, notes.size());
    EXPECT_EQ(batches, 0);
    EXPECT_EQ(storedEvents(notes), 0u);

    // The next start looks up every slice and hands over every note once.
    const std::optional<int> count = handOverAtNextStart(diary, activity);
    EXPECT_EQ(count, std::optional<int>(300));
    EXPECT_EQ(storedEvents(notes), notes.size());
}

// The pages read the fact store again at each announced change: the
// hand-over announces its notes now and then, not note by note.
TEST_F(QuickCaptureMigrationTest, TheHandOverAnnouncesItsNotesNowAndThenNotEachOne) {
    ActivityStore &activity = open();
    std::unique_ptr<ZazarStore> diary = diaryWithNotes(120);
    install(*diary, activity);
    int announced = 0;
    QObject::connect(&ZurevEdavePlatform::Notifier::instance(),
                     &ZurevEdavePlatform::Notifier::localCanonicalStateDidChange, &activity, [&] { ++announced; });
    const auto began = std::chrono::steady_clock::now();
    diary->startQuickCaptureMigration();
    waitFor(*diary);
    ASSERT_TRUE(spinUntil([&] { return announced > 0; }, 10'000));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(storedEvents(notesOf(*diary)), 120u);
    // About once a second however long a loaded machine takes, and far
    // fewer than the notes.
    EXPECT_LE(announced, seconds + 2);
    EXPECT_LT(announced, 120 / 4);
}

TEST_F(QuickCaptureMigrationTest, ANoteRemovedWhileTheHandOverRunsIsNotHandedOver) {
    ActivityStore &activity = open();
    std::unique_ptr<ZazarStore> diary = diaryWithNotes(150);
    const std::vector<QuickCapture> notes = notesOf(*diary);
    install(*diary, activity);

    hold = true;
    diary->startQuickCaptureMigration();
    while (batches == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A note of a later batch, removed on the window's thread meanwhile.
    const QuickCapture removed = notes.back();
    // The notes come day by day: the last one is the last day's.
    const std::string day = diary->quickCaptures().rbegin()->first;
    diary->removeQuickCapture(removed, diary->entry(*ZazarEntry::dateFormatter().date(day)));
    hold = false;
    waitFor(*diary);

    EXPECT_TRUE(facts->rawEvents(std::vector<Uuid>{removed.id}).empty());
    EXPECT_EQ(storedEvents(notes), notes.size() - 1);
}

}  // namespace
