// The review page's AI reading against a model on loopback: the header and
// the run button while it runs, the source summary sent, the answer shown as
// plain text, the chips of the checked references and the inspector list
// they open, a failed run, and a reading of another period never shown.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "ReviewStoresFixture.h"
#include "app/AI/AIKeychain.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/SharedUI.h"
#include "app/Presentation/ReviewContentView.h"
#include "app/Views/Review/ReviewPage.h"
#include "app/Presentation/ReviewViews.h"
#include "support/FakeChatServer.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Review;
using ZurevEdavePlatform::Date;

namespace {

class ReviewEndToEndTest : public ReviewStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        AIKeychain::saveKey("sk-test", "P1");
        // Readings are stored at the page's time, so the month's letter finds them.
        aiClock = [this] { return clock; };
        openStores();
        ai->setProfiles({AIProfile{"P1", "测试", AIProvider::openAICompatible, model.endpoint(), "test-model"}});
        ai->setSelectedProfileID("P1");
        ai->recordRequest(true, "连接成功");
        ASSERT_TRUE(ai->hasVerifiedConnection());
        // Five written days and twelve sessions of 1,000 s in the week of 3 to 9 May.
        for (int day = 4; day <= 8; ++day) {
            const std::string key = "2026-05-0" + std::to_string(day);
            ZazarEntry entry;
            entry.pageID = "local-" + key;
            entry.date = key;
            store->saveWriting(entry, "写了一点今天的事。", 70);
        }
        for (int i = 0; i < 12; ++i)
            sessions.push_back(session(static_cast<std::uint64_t>(i + 1), "Editor", "工作",
                                       reviewDay("2026-05-05", 8).addingSeconds(i * 1200.0), 1000));
        activity->restoreBackup(sessions);
    }
    void TearDown() override {
        host.reset();
        // What the page handed to the loop to delete goes before the stores do.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ReviewContentView &show() {
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam,
                                   ColorScheme::light);
        page = new ReviewPage(
            reviewStores(), clock,
            [this](const QString &title, const std::vector<AskEvidence> &items) {
                revealedTitle = title;
                revealed = items;
            },
            host.get());
        host->resize(1100, 2200);
        page->setGeometry(0, 0, 1100, 2200);
        host->show();
        rerender();
        return *page->content();
    }

    void rerender() {
        settle(page->content()->model());
        page->content()->flushRendering();
    }

    // The answer a model gives: every session cited, markup that must stay text.
    std::string answer() const {
        std::string text = "我注意到这周写作稳定，<b>x</b> 周二的记录最集中。";
        for (const ActivitySession &s : sessions) text += " raw:" + s.id.uuidString();
        return text + "\n如果你想，可以继续。";
    }

    bool finished() {
        const std::optional<AITaskState> state = ai->state(AITask::analysisWeekly);
        return state && !state->isLoading;
    }

    // The run has ended and the recovery pass its end hands over has come and gone.
    bool runEnded() {
        return ZurevEdaveTest::spinUntil([&] { return finished(); }) && ZurevEdaveTest::serveHandedOver() &&
               ZurevEdaveTest::spinUntil([&] { return !ai->isResumingAnalysisJobs(); });
    }

    ZurevEdaveTest::FakeChatServer model;
    std::vector<ActivitySession> sessions;
    std::unique_ptr<TavikView> host;
    ReviewPage *page = nullptr;
    QString revealedTitle;
    std::vector<AskEvidence> revealed;
};

}  // namespace

TEST_F(ReviewEndToEndTest, AReadingOfTheWeekIsRunShownAndItsEvidenceOpened) {
    ReviewContentView &view = show();
    EXPECT_TRUE(visibleTexts(&view).contains("按需生成一份带范围依据的本周期观察"));
    model.enqueueAnswer(answer(), std::chrono::milliseconds(400));
    view.runButton()->click();
    rerender();
    EXPECT_EQ(view.runButton()->text(), "生成中…");
    EXPECT_FALSE(view.runButton()->isEnabled());
    ASSERT_TRUE(runEnded());
    rerender();

    ASSERT_EQ(model.chatRequests().size(), 1u);
    EXPECT_EQ(ai->state(AITask::analysisWeekly)->sourceSummary,
              std::optional<std::string>("本机回顾 · 7 天 · 日记 5 天 · 足迹 3 小时 20 分"));
    ASSERT_TRUE(view.answerLabel()) << (ai->state(AITask::analysisWeekly)->error.value_or(""));
    EXPECT_TRUE(view.answerLabel()->text().contains("<b>x</b>"));
    EXPECT_FALSE(view.answerLabel()->text().contains("raw:"));
    EXPECT_EQ(view.runButton()->text(), "生成阅读");
    EXPECT_TRUE(visibleTexts(&view).contains("结论引用了 12 条本机记录")) << visibleTexts(&view).join("|").toStdString();
    QList<FilterChip *> chips;
    for (FilterChip *chip : view.findChildren<FilterChip *>())
        if (chip->isVisibleTo(&view) && chip->objectName().startsWith("evidence:")) chips << chip;
    ASSERT_EQ(chips.size(), 8);
    chips.at(3)->click();
    EXPECT_EQ(revealedTitle, "AI 结论依据");
    EXPECT_EQ(revealed.size(), 8u);

    // Thirty days: the week's reading is not this period's.
    view.rangePicker()->segments().at(1)->click();
    rerender();
    EXPECT_FALSE(view.answerLabel());
    EXPECT_FALSE(visibleTexts(&view).contains("结论引用了 12 条本机记录"));
    // Back to the week: the stored reading comes back by itself.
    view.rangePicker()->segments().at(0)->click();
    rerender();
    ASSERT_TRUE(view.answerLabel());
    EXPECT_TRUE(view.answerLabel()->text().contains("<b>x</b>"));
    EXPECT_EQ(model.chatRequests().size(), 1u);
}

TEST_F(ReviewEndToEndTest, AFailedRunShowsItsErrorTextAndRefreshesTheLibrary) {
    ReviewContentView &view = show();
    const int refreshes = library->refreshes();
    ZurevEdaveTest::ScriptedReply refusal;
    refusal.status = 500;
    refusal.body = R"({"error":{"message":"overloaded"}})";
    for (int i = 0; i < 4; ++i) model.enqueueReply(refusal);
    view.runButton()->click();
    ASSERT_TRUE(runEnded());
    rerender();
    const std::optional<AITaskState> state = ai->state(AITask::analysisWeekly);
    ASSERT_TRUE(state && state->error);
    EXPECT_TRUE(visibleTexts(&view).contains(QString::fromStdString(*state->error)));
    EXPECT_FALSE(view.answerLabel());
    // The memory page reads what the run left behind, once the library's
    // read on a worker arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isRefreshing(); }, 10'000));
    EXPECT_GT(library->refreshes(), refreshes);
}

// A refusal is about the answer: the connection stays verified and the
// reading can be asked for again at once.
TEST_F(ReviewEndToEndTest, ARefusedReadingLeavesTheConnectionVerifiedAndTheButtonAvailable) {
    ReviewContentView &view = show();
    const struct {
        const char *name;
        std::string answer;
    } refusals[] = {
        {"no citation that checks out",
         "我注意到这周写作稳定。raw:00000000-0000-4000-8000-0000000000AA zazar:2099-01-01\n如果你想，可以继续。"},
        {"citations split and hidden",
         "我注意到这周 ra**w:00000000-0000-4000-8000-0000000000AA 写作稳定，<!-- evidence: zazar:2099-01-01 -->"},
        {"an empty answer", ""},
        {"an answer of blanks", " \n\t "},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        model.setAnswerer([answer = refusal.answer](const ZurevEdaveTest::CapturedChat &) { return answer; });
        const std::size_t before = model.chatRequests().size();
        ASSERT_TRUE(view.runButton()->isEnabled());
        view.runButton()->click();
        ASSERT_TRUE(runEnded());
        rerender();
        EXPECT_GT(model.chatRequests().size(), before);
        const std::optional<AITaskState> state = ai->state(AITask::analysisWeekly);
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->error) << "the answer is refused";
        EXPECT_FALSE(view.answerLabel());
        EXPECT_TRUE(ai->hasVerifiedConnection());
        EXPECT_TRUE(visibleTexts(&view).contains("按需生成一份带范围依据的本周期观察"))
            << visibleTexts(&view).join("|").toStdString();
        EXPECT_EQ(view.runButton()->text(), "生成阅读");
        EXPECT_TRUE(view.runButton()->isEnabled());
    }
}

// On the first day everything recorded is today's, which the period leaves
// out: nothing is sent and the page says why.
TEST_F(ReviewEndToEndTest, OnTheFirstDayTheReadingSendsNothingAndSaysWhy) {
    clock = reviewDay("2026-05-04");
    ReviewContentView &view = show();
    const QStringList texts = visibleTexts(&view);
    EXPECT_TRUE(texts.contains("这个周期还没有可以阅读的记录")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("将发送：日记 0 条 · 快记 0 条 · 实时片段 0 段 · 约 0 字"))
        << texts.join("|").toStdString();
    EXPECT_FALSE(view.runButton()->isEnabled());
    // A run would show as loading at once, before its request goes out; the
    // model itself refuses as the button does.
    view.runButton()->click();
    EXPECT_FALSE(ai->state(AITask::analysisWeekly));
    view.model().runWeekly();
    EXPECT_FALSE(ai->state(AITask::analysisWeekly));
    rerender();
    EXPECT_TRUE(model.chatRequests().empty());
    EXPECT_TRUE(ai->hasVerifiedConnection());
}

TEST_F(ReviewEndToEndTest, AHostileReadingLeavesNoUncheckedReferenceOnThePageOrInTheLetter) {
    ReviewContentView &view = show();
    const std::string never = "00000000-0000-4000-8000-0000000000AA";
    // The emphasis split, a nested comment and a zero-width space: none of
    // them a reference the check sees, each one after a reader's change.
    std::string text = "我注意到这周 ra**w:" + never + " 写作稳定，zaza**r:2025-12-25 也是。" +
                       "<!<!-- -->-- evidence: zazar:2099-01-01 --> raw:" + never.substr(0, 8) + "\u200B" +
                       never.substr(8);
    for (const ActivitySession &s : sessions) text += " raw:" + s.id.uuidString();
    model.enqueueAnswer(text + "\n如果你想，可以继续。");
    view.runButton()->click();
    ASSERT_TRUE(runEnded());
    rerender();

    ASSERT_TRUE(view.answerLabel()) << (ai->state(AITask::analysisWeekly)->error.value_or(""));
    const std::string shown = view.answerLabel()->text().toStdString();
    EXPECT_TRUE(shown.starts_with("结论\n我注意到这周")) << shown;
    for (const std::string &unwanted : {never, std::string("2025-12-25"), std::string("2099"), std::string("<!--"),
                                        std::string("**"), std::string("\u200B")})
        EXPECT_EQ(shown.find(unwanted), std::string::npos) << unwanted << " in: " << shown;
    EXPECT_TRUE(EvidenceReference::extract(shown).empty()) << shown;

    // The month's letter quotes the reading's headline.
    ASSERT_TRUE(view.letterEditor());
    const std::string letter = view.letterEditor()->field()->toPlainText().toStdString();
    EXPECT_NE(letter.find("AI 周读的一个观察：我注意到这周"), std::string::npos) << letter;
    EXPECT_TRUE(EvidenceReference::extract(letter).empty()) << letter;
    for (const std::string &unwanted : {never, std::string("2025-12-25"), std::string("<!--")})
        EXPECT_EQ(letter.find(unwanted), std::string::npos) << unwanted << " in: " << letter;
}
