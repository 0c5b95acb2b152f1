// The Ask page's model answer against a model on loopback: the button while
// the request runs, one request for a double click, the answer shown as plain
// text without its hidden comments, the evidence link of what was sent, and
// when the panel hides and comes back.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "support/EventLoop.h"
#include "support/Motion.h"
#include "AskStoresFixture.h"
#include "app/AI/AIKeychain.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Design/SharedUI.h"
#include "app/Views/Ask/AskPage.h"
#include "support/FakeChatServer.h"
#include "app/Views/PageHostSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Ask;
using ZurevEdavePlatform::Date;

namespace {

class AskModelAnswerTest : public AskStoresFixture {
protected:
    void SetUp() override {
        AskStoresFixture::SetUp();
        AIKeychain::saveKey("sk-test", "P1");
        ai->setProfiles({AIProfile{"P1", "测试", AIProvider::openAICompatible, server.endpoint(), "test-model"}});
        ai->setSelectedProfileID("P1");
        ai->recordRequest(true, "连接成功");
        ASSERT_TRUE(ai->hasVerifiedConnection());
        search.open();
        MemoryAnswer made;
        made.summary = "3月有两天写到图书馆。";
        made.entries = {day("2026-03-01", "去图书馆看书"), day("2026-03-05", "又去了图书馆")};
        search.answer("哪天去了图书馆？", made);
        search.answer("别的问题", MemoryAnswer{});
    }
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
        AskStoresFixture::TearDown();
    }

    AskPage &show() {
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam,
                                   ColorScheme::light);
        AskPage::Actions actions;
        actions.showEvidence = [this](const QString &title, const std::vector<AskEvidence> &items) {
            shownTitle = title;
            shown = items;
        };
        page = new AskPage(askStores(), clock, QString(), std::move(actions), host.get());
        return ZurevEdaveTest::showPage(*host, *page, 1000, 1400);
    }

    void rerender() { ZurevEdaveTest::rerenderPage(*page); }

    void askAndShow(const QString &question) {
        page->model().ask(question);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->model().isSearching(); }, 20'000));
        rerender();
    }

    bool finished() {
        const std::optional<AITaskState> state = ai->state(AITask::memorySearch);
        return state && !state->isLoading;
    }

    void requestAndWait() {
        TavikButton *run = button(page, QStringLiteral("整理成 AI 回答"));
        ASSERT_TRUE(run);
        run->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }, 30'000));
        ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
        rerender();
    }

    ZurevEdaveTest::FakeChatServer server;
    std::unique_ptr<TavikView> host;
    AskPage *page = nullptr;
    QString shownTitle;
    std::vector<AskEvidence> shown;
};

}  // namespace

TEST_F(AskModelAnswerTest, ADoubleClickSendsOneRequestAndTheAnswerShowsAsPlainText) {
    AskPage &view = show();
    askAndShow(QStringLiteral("哪天去了图书馆？"));
    server.enqueueAnswer("答案 <b>x</b>\n\n<!-- evidence: zazar:2026-03-01 -->\n", std::chrono::milliseconds(400));
    TavikButton *run = button(&view, QStringLiteral("整理成 AI 回答"));
    ASSERT_TRUE(run);
    run->click();
    run->click();  // the second click of a double click, before any render
    rerender();
    TavikButton *running = button(&view, QStringLiteral("整理中…"));
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->isEnabled());
    EXPECT_FALSE(view.modelAnswerPanel()) << "no panel while the request runs";
    if (running->isEnabled()) running->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }, 30'000));
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    rerender();
    EXPECT_EQ(server.chatRequests().size(), 1u);

    ASSERT_TRUE(view.modelAnswerLabel()) << ai->state(AITask::memorySearch)->error.value_or("");
    const QString text = view.modelAnswerLabel()->text();
    EXPECT_EQ(view.modelAnswerLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text.contains("答案 <b>x</b>")) << text.toStdString();
    EXPECT_FALSE(text.contains("<!--"));
    EXPECT_EQ(text, text.trimmed());
    EXPECT_TRUE(button(&view, QStringLiteral("整理成 AI 回答"))->isEnabled());

    // The evidence is what was sent, not what the answer cites.
    TavikButton *link = button(&view, QStringLiteral("查看依据（2）"));
    ASSERT_TRUE(link);
    link->click();
    EXPECT_EQ(shownTitle, "哪天去了图书馆？");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, "zazar-page-2026-03-01");
    EXPECT_EQ(shown[1].id, "zazar-page-2026-03-05");
    ZurevEdaveTest::Today::app();
    ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
    EXPECT_TRUE(host->grab().toImage().save(ZurevEdaveTest::Today::screenshotPath("ask-model-answer-standard-light")));
}

TEST_F(AskModelAnswerTest, ACitationOutsideTheSentRecordsIsNeverShownAsEvidence) {
    AskPage &view = show();
    askAndShow(QStringLiteral("哪天去了图书馆？"));
    server.enqueueAnswer("2025-01-01 也去过。zazar:2025-01-01\n<!-- evidence: zazar:2025-01-01 -->");
    requestAndWait();
    ASSERT_TRUE(view.modelAnswerPanel());
    const QString text = view.modelAnswerLabel()->text();
    EXPECT_FALSE(text.contains("2025-01-01")) << text.toStdString();
    EXPECT_TRUE(text.contains("我没有找到匹配的记录")) << text.toStdString();
    EXPECT_FALSE(view.modelAnswerPanel()->findChild<QWidget *>(QStringLiteral("askModelEvidence")))
        << "an answer that cites nothing that was sent offers no evidence";
}

TEST_F(AskModelAnswerTest, AnInventingModelShowsOnlyTheCitationsOfRecordsThatWereSent) {
    AskPage &view = show();
    const std::string invented =
        "**结论**\n我注意到你 1999-01-01 去过图书馆。\n**相关日期**\n- 1999-01-01：图书馆\n- 2026-03-01：图书馆\n"
        "**证据**\n- 1999-01-01 · 日记：去图书馆\n- 2026-03-01 · 日记：去图书馆看书 "
        "raw:00000000-0000-4000-8000-0000000000AA\n"
        "- 2026-03-05 · 快记：又去了 <!<!-- -->-- evidence: zazar:2099-01-01 -->\n"
        "**边界**\n只看了候选记录，相关性不代表因果关系。如果你想，可以再问。";

    // A question whose local search found nothing: every citation is invented.
    askAndShow(QStringLiteral("别的问题"));
    server.enqueueAnswer(invented);
    requestAndWait();
    ASSERT_TRUE(view.modelAnswerPanel());
    QString text = view.modelAnswerLabel()->text();
    EXPECT_TRUE(text.contains("我没有找到匹配的记录")) << text.toStdString();
    EXPECT_FALSE(text.contains("1999")) << text.toStdString();
    EXPECT_FALSE(text.contains("*")) << text.toStdString();
    EXPECT_FALSE(view.modelAnswerPanel()->findChild<QWidget *>(QStringLiteral("askModelEvidence")));
    for (TavikButton *shownButton : shownOf<TavikButton>(&view))
        EXPECT_FALSE(shownButton->text().startsWith("查看依据")) << shownButton->text().toStdString();

    // A question with two days sent: only lines citing them stay, as plain text.
    askAndShow(QStringLiteral("哪天去了图书馆？"));
    server.enqueueAnswer(invented);
    requestAndWait();
    ASSERT_TRUE(view.modelAnswerPanel());
    text = view.modelAnswerLabel()->text();
    EXPECT_FALSE(text.contains("1999")) << text.toStdString();
    EXPECT_FALSE(text.contains("2099")) << text.toStdString();
    EXPECT_FALSE(text.contains("<!")) << text.toStdString();
    EXPECT_FALSE(text.contains("raw:")) << text.toStdString();
    EXPECT_FALSE(text.contains("*")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("结论\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("- 2026-03-01：图书馆")) << text.toStdString();
    EXPECT_FALSE(text.contains("去图书馆看书")) << "a line that also cites an id never sent goes";
    EXPECT_TRUE(EvidenceReference::extract(text.toStdString()).empty());
    TavikButton *link = button(&view, QStringLiteral("查看依据（2）"));
    ASSERT_TRUE(link);
    link->click();
    ASSERT_EQ(shown.size(), 2u);
}

// An answer whose citations were all refused says nothing about the
// connection: the button stays for the next request.
TEST_F(AskModelAnswerTest, ARefusedAnswerLeavesTheConnectionVerifiedAndTheButtonAvailable) {
    AskPage &view = show();
    const struct {
        const char *question;
        std::string answer;
    } refusals[] = {
        {"哪天去了图书馆？", "1999-01-01 也去过。zazar:1999-01-01\n<!-- evidence: zazar:1999-01-01 -->"},
        {"别的问题",
         "另一条 raw:00000000-0000-4000-8000-0000000000AA\n<!-- evidence: episode:00000000-0000-4000-8000-0000000000AB -->"},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.question);
        askAndShow(QString::fromUtf8(refusal.question));
        server.setAnswerer([answer = refusal.answer](const ZurevEdaveTest::CapturedChat &) { return answer; });
        const std::size_t before = server.chatRequests().size();
        requestAndWait();
        EXPECT_GT(server.chatRequests().size(), before);
        EXPECT_TRUE(ai->hasVerifiedConnection());
        TavikButton *run = button(&view, QStringLiteral("整理成 AI 回答"));
        ASSERT_TRUE(run);
        EXPECT_TRUE(run->isEnabled());
        ASSERT_TRUE(view.modelAnswerPanel());
        EXPECT_TRUE(view.modelAnswerLabel()->text().contains("我没有找到匹配的记录"));
        for (TavikButton *shownButton : shownOf<TavikButton>(&view))
            EXPECT_FALSE(shownButton->text().startsWith("查看依据")) << shownButton->text().toStdString();
    }

    // An answer of nothing but blanks is refused the same way.
    MemoryAnswer found;
    found.summary = "3月1日写到图书馆。";
    found.entries = {day("2026-03-01", "去图书馆看书")};
    search.answer("图书馆是哪天？", found);
    search.answer("还有别的吗？", MemoryAnswer{});
    for (const auto &[question, blank] : {std::pair{"图书馆是哪天？", ""}, std::pair{"还有别的吗？", " \n\t "}}) {
        SCOPED_TRACE(std::string("blank: '") + blank + "'");
        askAndShow(QString::fromUtf8(question));
        server.setAnswerer([answer = std::string(blank)](const ZurevEdaveTest::CapturedChat &) { return answer; });
        const std::size_t before = server.chatRequests().size();
        requestAndWait();
        EXPECT_GT(server.chatRequests().size(), before);
        EXPECT_EQ(ai->state(AITask::memorySearch)->error,
                  std::optional<std::string>("AI 这次给出了空白回答，未保存也未显示；可以稍后再试。"));
        EXPECT_TRUE(ai->hasVerifiedConnection());
        TavikButton *run = button(&view, QStringLiteral("整理成 AI 回答"));
        ASSERT_TRUE(run);
        EXPECT_TRUE(run->isEnabled());
    }
}

TEST_F(AskModelAnswerTest, ThePanelFollowsTheQuestionOfTheLastRequestAndTheDay) {
    AskPage &view = show();
    askAndShow(QStringLiteral("别的问题"));
    server.enqueueAnswer("没有记录。");
    requestAndWait();
    ASSERT_TRUE(view.modelAnswerPanel());
    EXPECT_FALSE(button(&view, QStringLiteral("查看依据（0）"))) << "nothing was sent, nothing is offered";

    askAndShow(QStringLiteral("哪天去了图书馆？"));
    EXPECT_FALSE(view.modelAnswerPanel()) << "another question hides it";
    askAndShow(QStringLiteral("别的问题"));
    ASSERT_TRUE(view.modelAnswerPanel()) << "the same text brings it back";
    EXPECT_EQ(view.modelAnswerLabel()->text(), QString::fromStdString(page->model().modelAnswerText()));

    // The connection stops being verified: the button goes, the panel stays.
    ai->recordRequest(false, "失败");
    rerender();
    EXPECT_FALSE(button(&view, QStringLiteral("整理成 AI 回答")));
    EXPECT_TRUE(view.modelAnswerPanel());

    page->model().setSelectedDate(clock.addingSeconds(-86'400));
    rerender();
    EXPECT_FALSE(view.modelAnswerPanel());
    askAndShow(QStringLiteral("别的问题"));
    EXPECT_FALSE(view.modelAnswerPanel()) << "a day change hides it until a new request";
    EXPECT_EQ(server.chatRequests().size(), 1u);
}
