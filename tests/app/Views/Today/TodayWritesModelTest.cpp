// The Today page's writes without widgets: the day's goal and the tray's
// quick note go through their models, which read the diary store on every ask
// and publish its refusals; the page's start button goes through the page model.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "TodayStoresFixture.h"
#include "app/Views/Today/DailyGoalModel.h"
#include "app/Views/Today/QuickCaptureModel.h"
#include "platform/Files.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

class TodayWritesModelTest : public TodayStoresFixture {};

TEST_F(TodayWritesModelTest, TheGoalIsReadFromTheStoreOnEveryAskAndWrittenThroughIt) {
    openStores();
    const Date day = at(9);
    DailyGoalModel goal(*store, day, [this] { return clock; });
    QSignalSpy changes(&goal, &DailyGoalModel::changed);
    EXPECT_EQ(goal.dateName(), "今日");
    EXPECT_FALSE(goal.goal());

    // A goal that arrives in the store from elsewhere is what the model shows.
    DailyGoal arrived;
    arrived.title = "别处写的目标";
    arrived.updatedAt = at(8);
    store->saveDailyGoal(arrived, day);
    EXPECT_GE(changes.count(), 1);
    ASSERT_TRUE(goal.goal());
    EXPECT_EQ(goal.goal()->title, "别处写的目标");

    // Editing starts from the stored title; a blank draft saves nothing.
    goal.startEditing();
    EXPECT_EQ(goal.draft(), "别处写的目标");
    goal.setDraft("  \n");
    EXPECT_FALSE(goal.canSave());
    goal.save();
    EXPECT_TRUE(goal.isEditing());
    EXPECT_EQ(store->dailyGoal(day)->title, "别处写的目标");

    // Completion is kept when the goal is reworded; removal takes it away.
    goal.toggleCompletion();
    EXPECT_TRUE(store->dailyGoal(day)->isCompleted);
    goal.setDraft(" 写完周报 ");
    goal.save();
    EXPECT_FALSE(goal.isEditing());
    EXPECT_EQ(store->dailyGoal(day)->title, "写完周报");
    EXPECT_TRUE(store->dailyGoal(day)->isCompleted);
    goal.askToRemove();
    EXPECT_TRUE(goal.showsRemoveConfirmation());
    goal.dismissRemoveConfirmation();
    goal.removeGoal();
    EXPECT_FALSE(store->dailyGoal(day));
    EXPECT_FALSE(goal.errorMessage());

    // Another day closes the editor and is named by its date.
    goal.startEditing();
    goal.setDraft("草稿");
    goal.setDate(day.addingSeconds(-86400));
    EXPECT_FALSE(goal.isEditing());
    EXPECT_TRUE(goal.draft().empty());
    EXPECT_NE(goal.dateName(), "今日");
}

TEST_F(TodayWritesModelTest, AGoalTheStoreRefusesKeepsTheEditorOpenWithTheStoresWords) {
    ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state", ZurevEdavePlatform::bytesOf("x"));
    openStores();
    DailyGoalModel goal(*store, at(9), [this] { return clock; });
    goal.startEditing();
    goal.setDraft("写完周报");
    goal.save();
    EXPECT_TRUE(goal.isEditing());
    EXPECT_EQ(goal.errorMessage(), "保存失败：本地状态尚未成功读取，暂时不能保存目标。");
    EXPECT_FALSE(store->dailyGoal(at(9)));
}

TEST_F(TodayWritesModelTest, AQuickNoteIsKeptInTodaysNotesAndTheDraftStateFollowsTheStore) {
    openStores();
    QuickCaptureModel capture(*store, [this] { return clock; });
    QSignalSpy changes(&capture, &QuickCaptureModel::changed);
    EXPECT_FALSE(capture.keep(" \n "));
    EXPECT_TRUE(store->captures(store->entry(clock)).empty());
    EXPECT_TRUE(capture.keep("买牛奶"));
    ASSERT_EQ(store->captures(store->entry(clock)).size(), 1u);
    EXPECT_EQ(store->captures(store->entry(clock))[0].text, "买牛奶");
    EXPECT_TRUE(std::holds_alternative<JournalSaveState::Saved>(capture.saveState().value));

    const int before = changes.count();
    EXPECT_FALSE(capture.autoDraftPaused());
    store->setAutoDraftPaused(true);
    EXPECT_GT(changes.count(), before);
    EXPECT_TRUE(capture.autoDraftPaused());
}

TEST_F(TodayWritesModelTest, TheStartButtonsIntentStartsRecording) {
    openStores();
    const auto model = makeModel(at(9));
    ASSERT_FALSE(activity->isTracking());
    EXPECT_FALSE(model->render().isTracking);
    model->startTracking();
    EXPECT_TRUE(activity->isTracking());
    // What the page draws of the recorder comes from the model's render.
    EXPECT_TRUE(model->render().isTracking);
}

}  // namespace
