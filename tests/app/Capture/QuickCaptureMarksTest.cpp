// The marks of quick notes found stored: a note saved adds its mark without
// writing the marks of the whole history again, and every mark, the newest
// included, spares a launch the note's event.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CaptureTestSupport.h"
#include "support/SQLiteTestQueries.h"

using namespace ZurevEdaveMac;
using namespace CaptureTest;
using ZurevEdavePlatform::Uuid;

namespace {

class QuickCaptureMarksTest : public ::testing::Test, public CaptureFixture {
protected:
    QuickCapture note(int index) {
        QuickCapture capture;
        capture.id = Uuid::random();
        capture.text = "第 " + std::to_string(index) + " 条快记";
        capture.createdAt = local("2024-01-01T08:00:00Z").addingSeconds(3600.0 * index);
        return capture;
    }
    std::string wholeMarks() { return facts->userPref(std::string(ActivityStore::storedNoteMarksKey)).value_or(""); }
};

TEST_F(QuickCaptureMarksTest, ASavedNoteAddsItsMarkWithoutWritingTheHistorysMarksAgain) {
    ActivityStore &store = open();
    // A history handed over in one batch, as the launch's migration does.
    std::vector<QuickCapture> notes;
    std::vector<QuickCaptureHandover> history;
    for (int index = 0; index < 600; ++index) {
        notes.push_back(note(index));
        history.push_back({notes.back(), "2024-01-01", false, std::nullopt});
    }
    std::set<Uuid> saved;
    for (const QuickCapture &capture : notes) saved.insert(capture.id);
    ASSERT_EQ(store.replicateQuickCaptures(history, {}), saved);
    const std::string marked = wholeMarks();
    ASSERT_EQ(marked.size(), 600u * 16);

    // Notes saved one by one leave the history's marks as they were.
    for (int index = 600; index < 610; ++index) {
        notes.push_back(note(index));
        ASSERT_TRUE(store.replicateQuickCapture(notes.back()));
        saved.insert(notes.back().id);
        ASSERT_TRUE(wholeMarks() == marked) << "the history's marks were written again at note " << index;
    }
    // Their marks count as the others do: no note's event is read, at this
    // launch or the next.
    for (int launch = 0; launch < 2; ++launch) {
        SQLiteRowCounter counter(facts->db());
        EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
        EXPECT_LT(counter.stop(), 5u) << "launch " << launch;
    }

    // Many notes saved one by one are folded into the whole list now and
    // then, and still spare every event.
    for (int index = 610; index < 1000; ++index) {
        notes.push_back(note(index));
        ASSERT_TRUE(store.replicateQuickCapture(notes.back()));
        saved.insert(notes.back().id);
    }
    EXPECT_GT(wholeMarks().size(), 610u * 16);
    EXPECT_LT(wholeMarks().size(), 1000u * 16);
    {
        SQLiteRowCounter counter(facts->db());
        EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
        EXPECT_LT(counter.stop(), 5u);
    }
    // A note removed: the marks are written whole again, of the notes there
    // are now, and still spare every event.
    ASSERT_TRUE(store.tombstoneQuickCapture(notes[3]));
    saved.erase(notes[3].id);
    EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
    EXPECT_EQ(wholeMarks().size(), 999u * 16);
    // Only the removed note is looked up.
    SQLiteRowCounter counter(facts->db());
    EXPECT_EQ(store.quickCapturesStoredUnderTheirIDs(notes), saved);
    EXPECT_LT(counter.stop(), 10u);
}

}  // namespace
