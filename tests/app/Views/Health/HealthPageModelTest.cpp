// The health page's model over real stores, without widgets: its figures
// follow what the stores publish, the mood score is written through the
// diary store, and a refused save is published as its text.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "HealthStoresFixture.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Views/Health/HealthPageModel.h"
#include "platform/Files.h"
#include "support/EventLoop.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;

namespace {

class HealthPageModelTest : public HealthStoresFixture {
protected:
    void TearDown() override {
        model.reset();
        HealthStoresFixture::TearDown();
    }

    HealthPageModel &open() {
        HealthPageModel::Stores stores;
        stores.store = store.get();
        stores.activity = activity.get();
        stores.clock = [this] { return clock; };
        model = std::make_unique<HealthPageModel>(stores, clock);
        return *model;
    }
    // Touches and saves a score of 50, as the editor's record, press and save.
    void saveSuggestedScore() {
        model->recordMood();
        model->pressMood();
        ASSERT_TRUE(model->moodDraft().canSave());
        model->saveMood();
    }
    QStringList metricValues() const {
        QStringList values;
        for (const HealthMetric &metric : model->figures().metrics) values << metric.value;
        return values;
    }

    std::unique_ptr<HealthPageModel> model;
};

// A capture and a score written past the page reach the figures once per turn;
// the draft takes an arriving score only while no edit is open.
TEST_F(HealthPageModelTest, TheFiguresFollowWhatTheStoresPublish) {
    openStores();
    installReplicationHooks(*store, *facts);
    open();
    EXPECT_EQ(model->figures().dateText, "3月10日");
    EXPECT_EQ(model->figures().storedMood, std::nullopt);
    EXPECT_EQ(metricValues().count("未知"), 4);
    ASSERT_EQ(model->figures().sources.size(), 4u);

    captureHealth();
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return model->figures().storedMood == 68; }));
    EXPECT_LT(metricValues().count("未知"), 4);
    EXPECT_EQ(model->moodDraft(), MoodScoreDraft::synchronised(68));

    // Several publications in one turn make the figures once, on the next turn.
    QSignalSpy published(model.get(), &HealthPageModel::changed);
    Q_EMIT store->dataChanged();
    Q_EMIT activity->changed();
    Q_EMIT store->dataChanged();
    EXPECT_EQ(published.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(published.count(), 1);

    store->saveMood(store->entry(clock), 41);
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return model->figures().storedMood == 41; }));
    EXPECT_EQ(model->moodDraft(), MoodScoreDraft::synchronised(41));

    // An open edit keeps its value and its base.
    model->recordMood();
    model->writeMood(55);
    store->saveMood(store->entry(clock), 90);
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return model->figures().storedMood == 90; }));
    EXPECT_EQ(model->moodDraft().value, 55);
    EXPECT_EQ(model->moodDraft().persistedValue, 41);
}

TEST_F(HealthPageModelTest, ASaveWritesTheScoreThroughTheDiaryStoreAndKeepsTheDaysWriting) {
    openStores();
    store->saveWriting(store->entry(clock), "今天写下的话", std::nullopt);
    open();
    QSignalSpy drafts(model.get(), &HealthPageModel::draftChanged);
    saveSuggestedScore();
    EXPECT_EQ(drafts.count(), 3);
    EXPECT_FALSE(model->moodDraft().isEditing);
    EXPECT_FALSE(model->moodError().has_value());
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return model->figures().storedMood == 50; }));
    EXPECT_EQ(storedMood(), 50);
    EXPECT_EQ(store->overview(store->entry(clock)), "今天写下的话");
    // Nothing to save without an open edit.
    model->saveMood();
    EXPECT_EQ(drafts.count(), 3);
}

TEST_F(HealthPageModelTest, ARefusedSaveIsPublishedAsItsTextAndTheEditStaysOpen) {
    ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state",
                                           ZurevEdavePlatform::bytesOf("not sealed at all"));
    openStores();
    ASSERT_TRUE(store->localStateReadFailed());
    open();
    saveSuggestedScore();
    EXPECT_EQ(model->moodError(), QStringLiteral("评分保存失败：本地日记尚未成功读取，暂时不能保存。"));
    EXPECT_TRUE(model->moodDraft().isEditing);
    EXPECT_TRUE(model->moodDraft().canSave());
    EXPECT_EQ(storedMood(), std::nullopt);
    // The next slider write clears it; so does another day.
    model->writeMood(60);
    EXPECT_FALSE(model->moodError().has_value());
    model->saveMood();
    ASSERT_TRUE(model->moodError().has_value());
    model->setSelectedDate(at(12, 0, "2026-03-09"));
    model->flush();
    EXPECT_FALSE(model->moodError().has_value());
    EXPECT_EQ(model->moodDraft(), MoodScoreDraft::synchronised(std::nullopt));
    EXPECT_EQ(model->figures().dateText, "3月9日");
}

}  // namespace
