// The habit review page's model over a real fact store, without widgets: a
// batch another device stored reaches the figures through the store's reload,
// the user's intents are habit store operations, and a refused decision is
// published as the store's text under its record.

#include <QSignalSpy>

#include "../../Habits/HabitStoreTestSupport.h"
#include "app/Views/Habit/HabitPageModel.h"
#include "platform/Notifier.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;
using ZurevEdaveCore::TavikPendingConfirmationContent;
using ZurevEdaveCore::TavikPendingConfirmationResolution;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

// A place candidate waiting for the user's decision, named `candidate`.
TavikSharedStateRecord placeCandidate(const std::string &candidate) {
    TavikPendingConfirmationContent content("地点候选", "这里是「" + candidate + "」吗？", "", candidate, std::nullopt,
                                            std::string("place"), "place:" + candidate, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt);
    const Uuid id = Uuid::random();
    return TavikSharedStateRecord(id, TavikSharedStateRecordKind::pendingConfirmation, "pending", id.lowercaseString(),
                                  ZurevEdavePlatform::encodeJson(toJson(content)), Date::fromUnix(1'700'000'000),
                                  Date::fromUnix(1'700'000'000), std::nullopt, std::nullopt);
}

class HabitPageModelTest : public HabitStoreTest {
protected:
    void SetUp() override {
        // The program's widget tests need the widget application, made first.
        widgetApplication();
        HabitStoreTest::SetUp();
    }
    void TearDown() override {
        model.reset();
        HabitStoreTest::TearDown();
    }

    HabitPageModel &open() {
        HabitPageModel::Stores stores;
        stores.habits = &store();
        stores.ai = &assistant();
        stores.clock = [this] { return clock; };
        model = std::make_unique<HabitPageModel>(stores);
        return *model;
    }
    // Two shown cards with a rule suggestion, in a batch, as a sync writes them.
    std::vector<HabitReviewCard> storeBatch() {
        std::vector<HabitReviewCard> cards;
        for (int i = 0; i < 2; ++i) {
            HabitReviewCard card = reviewCard("ai:" + std::to_string(i), at("2026-02-28T10:00:00Z").addingSeconds(i));
            card.status = HabitCardStatus::shown;
            card.ruleSuggestion = "晚上写作算创作";
            cards.push_back(card);
        }
        const HabitReviewBatch batch = batchOf("w-2026-03-01", cards, at("2026-02-28T09:00:00Z"));
        for (const HabitReviewCard &card : cards) storeCardRow(card, batch.id);
        storeBatchRow(batch);
        return cards;
    }
    std::optional<TavikSharedStateRecord> stored(const Uuid &id) {
        for (const TavikSharedStateRecord &record : facts().sharedUserRecords())
            if (record.id == id) return record;
        return std::nullopt;
    }

    std::unique_ptr<HabitPageModel> model;
};

TEST_F(HabitPageModelTest, ABatchAnotherDeviceStoredReachesTheFiguresAfterTheSync) {
    open();
    EXPECT_FALSE(model->figures().batch.has_value());
    EXPECT_TRUE(model->figures().pending.empty());
    EXPECT_TRUE(model->figures().aiConfigured);

    const std::vector<HabitReviewCard> cards = storeBatch();
    HabitPersonalRule rule;
    rule.status = HabitPersonalRule::Status::active;
    rule.origin = HabitPersonalRule::Origin::userConfirmed;
    rule.naturalLanguageRule = "通勤路上听播客算学习";
    rule.conditionAppName = "Podcasts";
    rule.conclusionCategory = "学习";
    rule.recordedAt = clock;
    rule.validFrom = clock;
    ASSERT_TRUE(facts().upsertHabitRule(rule.id, "active", rule.encoded(), clock));
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    ASSERT_TRUE(spinUntil([&] { return model->figures().pending.size() == 2; }));
    ASSERT_TRUE(model->figures().batch.has_value());
    EXPECT_EQ(model->figures().displayed.size(), 2u);
    EXPECT_EQ(model->figures().displayed.front().id, cards.front().id);
    ASSERT_EQ(model->figures().remembered.size(), 1u);
    EXPECT_EQ(model->figures().remembered.front().naturalLanguageRule, "通勤路上听播客算学习");

    // Signals in one turn make the figures once, on the next turn.
    const int before = model->refreshCount();
    QSignalSpy published(model.get(), &HabitPageModel::changed);
    Q_EMIT store().changed();
    Q_EMIT assistant().changed();
    EXPECT_EQ(published.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(model->refreshCount(), before + 1);
}

TEST_F(HabitPageModelTest, IntentsAreHabitStoreOperations) {
    const std::vector<HabitReviewCard> cards = storeBatch();
    reopen();
    open();
    ASSERT_EQ(model->figures().pending.size(), 2u);

    model->acceptRuleSuggestion(cards.front().id);
    EXPECT_EQ(store().rules().size(), 1u);
    EXPECT_EQ(model->figures().pending.size(), 2u) << "published on the next turn";
    model->flush();
    EXPECT_EQ(model->figures().pending.size(), 1u);
    ASSERT_EQ(model->figures().remembered.size(), 1u);
    model->retireRule(model->figures().remembered.front());
    model->flush();
    EXPECT_TRUE(model->figures().remembered.empty());
    model->undoAnswer(cards.front().id);
    model->flush();
    EXPECT_EQ(model->figures().pending.size(), 2u);

    model->setCadence(HabitReviewCadence::manual);
    model->setTimePreset(HabitReviewTimePreset::morning);
    EXPECT_EQ(store().cadence(), HabitReviewCadence::manual);
    EXPECT_EQ(store().timePreset(), HabitReviewTimePreset::morning);
    model->flush();
    EXPECT_EQ(model->figures().cadence, HabitReviewCadence::manual);
    EXPECT_EQ(model->figures().timePreset, HabitReviewTimePreset::morning);
    EXPECT_FALSE(model->figures().nextReviewText.has_value());

    // Only a correction carries the typed name.
    const auto confirmed = placeCandidate("咖啡馆");
    const auto corrected = placeCandidate("公园");
    for (const auto &record : {confirmed, corrected}) ASSERT_TRUE(facts().persistSharedUserRecord(record));
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    ASSERT_TRUE(spinUntil([&] { return model->figures().confirmations.size() == 2; }));
    EXPECT_TRUE(model->resolveConfirmation(confirmed, TavikPendingConfirmationResolution::confirmed, "图书馆"));
    EXPECT_TRUE(model->resolveConfirmation(corrected, TavikPendingConfirmationResolution::corrected, " 城市公园 "));
    EXPECT_EQ(stored(confirmed.id)->status, "confirmed");
    EXPECT_FALSE(stored(confirmed.id)->pendingConfirmationContent()->correction.has_value());
    EXPECT_EQ(stored(corrected.id)->status, "corrected");
    EXPECT_EQ(stored(corrected.id)->pendingConfirmationContent()->correction, " 城市公园 ");
    model->flush();
    EXPECT_TRUE(model->figures().confirmations.empty());
}

TEST_F(HabitPageModelTest, ARefusedDecisionIsPublishedUnderItsRecordUntilOneSucceeds) {
    const auto unnamed = placeCandidate("");
    const auto other = placeCandidate("公园");
    for (const auto &record : {unnamed, other}) ASSERT_TRUE(facts().persistSharedUserRecord(record));
    reopen();
    open();
    ASSERT_EQ(model->figures().confirmations.size(), 2u);

    EXPECT_FALSE(model->resolveConfirmation(unnamed, TavikPendingConfirmationResolution::confirmed, std::nullopt));
    EXPECT_FALSE(model->resolveConfirmation(other, TavikPendingConfirmationResolution::corrected, std::nullopt));
    model->flush();
    const auto &errors = model->figures().confirmationErrors;
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.at(unnamed.id), "地点候选名称为空，不能确认");
    EXPECT_EQ(errors.at(other.id), "请填写地点名称后再保存");
    EXPECT_EQ(model->figures().lastError, "请填写地点名称后再保存");
    EXPECT_EQ(model->figures().confirmations.size(), 2u);

    // A decision that succeeds takes its record's text away, and only its own.
    EXPECT_TRUE(model->resolveConfirmation(unnamed, TavikPendingConfirmationResolution::corrected, "某处"));
    model->flush();
    EXPECT_FALSE(model->figures().confirmationErrors.contains(unnamed.id));
    EXPECT_TRUE(model->figures().confirmationErrors.contains(other.id));
    EXPECT_EQ(model->figures().confirmations.size(), 1u);
}

// One evaluation per model; the batch counts as seen only while the page still shows.
TEST_F(HabitPageModelTest, TheEvaluationRunsOnceAndMarksTheBatchOnlyWhileShown) {
    storeWritingEvidence();
    clock = at("2026-03-01T21:00:00Z");
    const std::string proposal =
        R"({"topic":"写作","observation":"你最近几个晚上都在写作","opening":"这是固定安排吗？",)"
        R"("suggestedReplies":["是的"],"evidenceRefs":[")" + raw(20) + R"(",")" + raw(22) + R"("]})";
    server.enqueueAnswer(R"({"conversations":[)" + proposal + "]}", std::chrono::milliseconds(100));
    open();
    bool shown = false;
    model->evaluateOnEntry([&] { return shown; });
    model->evaluateOnEntry([&] { return true; });
    EXPECT_EQ(model->evaluationCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return !store().isEvaluating(); }));
    ASSERT_TRUE(spinUntil([&] { return model->figures().batch.has_value(); }));
    EXPECT_FALSE(model->figures().batch->shownAt.has_value());

    // The next entry finds the period's batch and marks it while shown.
    open();
    model->evaluateOnEntry([] { return true; });
    ASSERT_TRUE(spinUntil([&] { return model->figures().batch->shownAt.has_value(); }));
    EXPECT_EQ(server.chatRequests().size(), 1u);
}

}  // namespace
