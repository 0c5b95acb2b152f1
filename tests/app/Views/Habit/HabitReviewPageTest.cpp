// The habit review page offscreen over a real fact store and the loopback
// chat server: the rail's width rule, the batch overview and card numbers,
// the empty states, remembered and legacy rules, pending confirmations, the
// rhythm texts, the card's reply box and chips, the evaluation on entry, and
// screenshots.

#include <QApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "support/Motion.h"
#include "../../Habits/HabitStoreTestSupport.h"
#include "app/Design/ShellComponents.h"
#include "app/Design/SharedUI.h"
#include "app/Views/Habit/HabitReviewCardView.h"
#include "app/Views/Habit/HabitReviewPage.h"
#include "app/Views/Habit/HabitViews.h"
#include "app/Design/PageViews.h"
#include "support/WidgetTests.h"
#include "support/TextFit.h"
#include "app/Views/PageHostSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;
using ZurevEdaveCore::TavikPendingConfirmationContent;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

TavikSharedStateRecord placeQuestion(const std::string &question, std::optional<std::string> candidate,
                                     const std::string &detail = "你已经多次到访这个地点。", double created = 0) {
    TavikPendingConfirmationContent content("地点候选", question, detail, std::move(candidate), std::nullopt,
                                            std::string("place"), "place:" + question, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt);
    const Uuid id = Uuid::random();
    return TavikSharedStateRecord(id, TavikSharedStateRecordKind::pendingConfirmation, "pending",
                                  id.lowercaseString(), ZurevEdavePlatform::encodeJson(toJson(content)),
                                  Date::fromUnix(1'700'000'000 + created), Date::fromUnix(1'700'000'000 + created),
                                  std::nullopt, std::nullopt);
}

HabitPersonalRule rule(const std::string &sentence, double validFrom, bool legacy = false) {
    HabitPersonalRule value;
    value.status = HabitPersonalRule::Status::active;
    value.origin = HabitPersonalRule::Origin::userConfirmed;
    if (!legacy) value.naturalLanguageRule = sentence;
    value.conditionAppName = legacy ? sentence : "Xcode";
    value.conclusionCategory = "学习";
    value.scopeText = sentence;
    value.recordedAt = Date(validFrom);
    value.validFrom = Date(validFrom);
    return value;
}

class HabitReviewPageTest : public HabitStoreTest {
protected:
    void SetUp() override {
        widgetApplication();
        HabitStoreTest::SetUp();
        clock = kNow;
    }
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
        HabitStoreTest::TearDown();
    }

    HabitReviewPage &show(int width = 1100, TavikDensity density = TavikDensity::standard,
                          ColorScheme scheme = ColorScheme::light) {
        host.reset();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        HabitReviewPage::Environment environment;
        environment.habits = &store();
        environment.ai = &assistant();
        environment.clock = [this] { return clock; };
        environment.onOpenTimeline = [this] { ++timelineOpened; };
        environment.animatesEntrance = false;
        page = new HabitReviewPage(std::move(environment), host.get());
        return ZurevEdaveTest::showPage(*host, *page, width, 1500);
    }
    void rerender() { ZurevEdaveTest::rerenderPage(*page); }

    // A batch of `count` open cards in the store.
    std::vector<HabitReviewCard> openBatch(int count) {
        std::vector<HabitReviewCard> cards;
        for (int i = 0; i < count; ++i) {
            HabitReviewCard card = reviewCard("ai:" + std::to_string(i), at("2026-02-28T10:00:00Z").addingSeconds(i));
            card.status = HabitCardStatus::shown;
            card.question = "问题 " + std::to_string(i + 1);
            card.ruleSuggestion = "晚上写作算创作";
            card.evidence = {{"e1", "晚上", "三次在家写作", "来自时间线"}, {"e2", "周末", "一次", "备注"}};
            cards.push_back(card);
        }
        const HabitReviewBatch batch = batchOf("w-2026-03-01", cards, at("2026-02-28T09:00:00Z"));
        for (const HabitReviewCard &card : cards) storeCardRow(card, batch.id);
        storeBatchRow(batch);
        reopen();
        return store().cards();
    }
    void storeRule(const HabitPersonalRule &value) {
        ASSERT_TRUE(facts().upsertHabitRule(value.id, "active", value.encoded(), clock));
    }
    QStringList positions() {
        QStringList texts;
        for (HabitReviewCardView *view : page->cardViews())
            texts << view->inputs().positionText.value_or(QStringLiteral("-"));
        return texts;
    }

    std::unique_ptr<TavikView> host;
    HabitReviewPage *page = nullptr;
    int timelineOpened = 0;
};

TEST_F(HabitReviewPageTest, TheRailStandsBesideTheColumnFrom1278PointsOn) {
    openBatch(2);
    show(1278);
    EXPECT_TRUE(page->showsRail());
    EXPECT_TRUE(page->rail()->isVisibleTo(page));
    const QStringList rail = page->visibleTexts(page->rail());
    EXPECT_TRUE(rail.contains("这条问题的依据"));
    EXPECT_TRUE(rail.contains("三次在家写作"));
    EXPECT_TRUE(rail.contains("你的回顾节奏"));
    EXPECT_EQ(page->rhythmPanel()->parentWidget(), page->rail());

    show(1277);
    EXPECT_FALSE(page->showsRail());
    EXPECT_FALSE(page->rail()->isVisibleTo(page));
    EXPECT_EQ(page->rhythmPanel()->parentWidget(), page->mainColumn());
    QWidget *last = stackOf(page->mainColumn())->itemAt(stackOf(page->mainColumn())->count() - 1)->widget();
    EXPECT_EQ(last, page->rhythmPanel());
    EXPECT_LE(page->mainColumn()->width(), 920);
    EXPECT_FALSE(page->visibleTexts().contains("这条问题的依据"));
}

TEST_F(HabitReviewPageTest, AFreshBatchGreetsThenCountsWhatIsLeft) {
    const std::vector<HabitReviewCard> cards = openBatch(3);
    show();
    auto headline = [&] { return page->overviewPanel()->findChild<TavikText *>("overviewHeadline")->text(); };
    EXPECT_EQ(headline(), "我最近留意到一些和你有关的事");
    EXPECT_EQ(positions(), QStringList({"第 1 个观察 / 共 3 个", "第 2 个观察 / 共 3 个", "第 3 个观察 / 共 3 个"}));

    // "记住这点" on the first card: the store publishes inside the click, the
    // page rebuilds once on the next turn.
    const int renders = page->renderCount();
    TavikButton *accept = page->cardViews().front()->button("记住这点");
    ASSERT_NE(accept, nullptr);
    QTest::mouseClick(accept, Qt::LeftButton);
    EXPECT_EQ(page->renderCount(), renders);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->renderCount(), renders + 1);

    EXPECT_EQ(headline(), "还有 2 件我想和你聊聊");
    EXPECT_EQ(positions(), QStringList({"第 1 个观察 / 共 2 个", "第 2 个观察 / 共 2 个", "-"}));
    HabitReviewCardView *answered = page->cardViews().back();
    EXPECT_EQ(answered->inputs().card.id, cards.front().id);
    EXPECT_TRUE(answered->visibleTexts().contains("我会记住这条习惯"));
    EXPECT_TRUE(answered->visibleTexts().contains("已记住：晚上写作算创作"));
    // The rule is stored as a replicated habit rule and listed as remembered.
    EXPECT_EQ(reopen().rules().size(), 1u);
    EXPECT_TRUE(page->visibleTexts().contains("晚上写作算创作"));
}

TEST_F(HabitReviewPageTest, TheEmptyStateFollowsTheConnectionAndTheLastError) {
    disconnectModel();
    show();
    EXPECT_TRUE(page->visibleTexts().contains("连接模型后，我可以更懂你的日常"));
    // A refused decision leaves its text in the store: with a model it is the message.
    store().resolvePendingConfirmation(placeQuestion("这里是「家」吗？", "家"),
                                       ZurevEdaveCore::TavikPendingConfirmationResolution::confirmed, std::nullopt);
    ASSERT_TRUE(store().lastError().has_value());
    rerender();
    EXPECT_FALSE(page->visibleTexts().contains(QString::fromStdString(*store().lastError())));
    page = nullptr;
    host.reset();
    ai.reset();
    connectModel();
    show();
    EXPECT_TRUE(page->visibleTexts().contains("我还没有发现值得打扰你的新问题"));
    EXPECT_TRUE(page->visibleTexts().contains(QString::fromStdString(*store().lastError())));

    // The message table, whatever produced the error.
    const std::string failed(HabitReviewStore::replyFailedText);
    EXPECT_EQ(HabitReviewFigures::emptyStateMessage(true, failed, std::string("3月8日 周日 晚上 8:00")),
              QString::fromStdString(failed));
    EXPECT_EQ(HabitReviewFigures::emptyStateMessage(false, failed, std::nullopt),
              "接入 AI 后，我会结合时间线和你确认过的习惯，理解每天发生的事；有真正值得确认的模式时再来和你聊。");
    EXPECT_EQ(HabitReviewFigures::emptyStateMessage(true, std::nullopt, std::string("3月8日 周日 晚上 8:00")),
              "我会继续留意新的活动脉络，不重复问已经熟悉的情境。下一次回顾在 3月8日 周日 晚上 8:00。");
}

TEST_F(HabitReviewPageTest, RememberedRulesShowTheFourNewestAndLegacyRulesTheirNote) {
    for (int i = 0; i < 6; ++i) storeRule(rule("规则 " + std::to_string(i), 1000.0 + i));
    show();
    QStringList shown;
    for (QWidget *row : page->rememberedPanel()->findChildren<QWidget *>("rememberedRule"))
        if (row->isVisibleTo(page)) shown << row->findChild<TavikText *>()->text();
    EXPECT_EQ(shown, QStringList({"规则 5", "规则 4", "规则 3", "规则 2"}));
    // "不再记" retires the rule; the next one moves up.
    QTest::mouseClick(page->rememberedPanel()->findChildren<TavikButton *>().front(), Qt::LeftButton);
    rerender();
    EXPECT_TRUE(page->visibleTexts().contains("规则 1"));
    EXPECT_FALSE(page->visibleTexts().contains("规则 5"));
}

TEST_F(HabitReviewPageTest, OnlyLegacyRulesShowTheNoteWithoutARule) {
    storeRule(rule("Xcode", 1000, true));
    show();
    const QStringList texts = page->visibleTexts(page->rememberedPanel());
    EXPECT_TRUE(texts.contains("旧版按应用确认的归类只作参考，我不会单凭应用名判断用途。"));
    EXPECT_TRUE(texts.contains("Xcode → 学习"));
    EXPECT_EQ(page->rememberedPanel()->findChild<QWidget *>("legacyRule"), nullptr);
    bool stop = false;
    for (TavikButton *button : page->rememberedPanel()->findChildren<TavikButton *>())
        stop = stop || button->text() == "停用";
    EXPECT_TRUE(stop);
}

TEST_F(HabitReviewPageTest, ConfirmationsSendTheTypedNameOnlyWithACorrection) {
    const auto first = placeQuestion("这里是「咖啡馆」吗？", "咖啡馆", "", 1);
    const auto second = placeQuestion("这里是「公园」吗？", "公园", "你已经多次到访这个地点。", 2);
    const auto third = placeQuestion("这里是「」吗？", "", "你已经多次到访这个地点。", 3);
    for (const auto &record : {first, second, third}) ASSERT_TRUE(facts().persistSharedUserRecord(record));
    reopen();
    show();
    ASSERT_NE(page->confirmationsPanel(), nullptr);
    const auto rules = page->confirmationsPanel()->findChildren<QWidget *>("confirmationRule");
    EXPECT_EQ(rules.size(), 2);
    EXPECT_FALSE(page->visibleTexts(page->confirmationsPanel()).contains(""));

    auto row = [&](const TavikSharedStateRecord &record) {
        return page->confirmationsPanel()->findChild<QWidget *>(QStringLiteral("confirmation-") +
                                                                QString::fromStdString(record.id.uuidString()));
    };
    auto button = [&](QWidget *in, const char *text) -> TavikButton * {
        for (TavikButton *candidate : in->findChildren<TavikButton *>())
            if (candidate->text() == QString::fromUtf8(text)) return candidate;
        return nullptr;
    };
    QLineEdit *field = row(first)->findChild<QLineEdit *>();
    QTest::keyClicks(field, " ");
    field->insert("\n");
    EXPECT_FALSE(button(row(first), "保存修改")->isEnabled());
    field->clear();
    field->insert(QStringLiteral("图书馆"));
    EXPECT_TRUE(button(row(first), "保存修改")->isEnabled());
    EXPECT_TRUE(row(second)->findChild<QLineEdit *>()->text().isEmpty());

    // "确认" with a typed name: confirmed, and the name stays unsent.
    QTest::mouseClick(button(row(first), "确认"), Qt::LeftButton);
    rerender();
    std::optional<TavikPendingConfirmationContent> resolved;
    for (const auto &record : facts().sharedUserRecords())
        if (record.id == first.id) {
            EXPECT_EQ(record.status, "confirmed");
            resolved = record.pendingConfirmationContent();
        }
    ASSERT_TRUE(resolved);
    EXPECT_FALSE(resolved->correction.has_value());
    EXPECT_EQ(page->confirmationsPanel()->findChildren<QWidget *>("confirmationRule").size(), 1);

    // A refusal shows under its row, and what was typed stays.
    row(third)->findChild<QLineEdit *>()->insert(QStringLiteral("某处"));
    QTest::mouseClick(button(row(third), "确认"), Qt::LeftButton);
    rerender();
    ASSERT_NE(row(third), nullptr);
    EXPECT_TRUE(page->visibleTexts(row(third)).contains("地点候选名称为空，不能确认"));
    EXPECT_EQ(row(third)->findChild<QLineEdit *>()->text(), "某处");

    // "保存修改" carries the name as typed.
    row(second)->findChild<QLineEdit *>()->insert(QStringLiteral(" 城市公园 "));
    QTest::mouseClick(button(row(second), "保存修改"), Qt::LeftButton);
    rerender();
    for (const auto &record : facts().sharedUserRecords())
        if (record.id == second.id) {
            EXPECT_EQ(record.status, "corrected");
            EXPECT_EQ(record.pendingConfirmationContent()->correction, " 城市公园 ");
        }
}

// A change the habit or AI store publishes rebuilds the confirmations panel
// while a name is being typed there: the keystrokes that follow still land
// in the field, at the caret.
TEST_F(HabitReviewPageTest, ANameBeingTypedKeepsFocusAndCaretWhenAStoreChangeRebuildsThePanel) {
    const auto record = placeQuestion("这里是「咖啡馆」吗？", "咖啡馆", "", 1);
    ASSERT_TRUE(facts().persistSharedUserRecord(record));
    reopen();
    show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    const auto field = [&] {
        return page->confirmationsPanel()->findChild<QLineEdit *>(QStringLiteral("correctionField"));
    };
    QTest::mouseClick(field(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ac"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);

    struct Publisher {
        const char *name;
        std::function<void()> publish;
    };
    const Publisher publishers[] = {
        {"habit store", [&] { Q_EMIT store().changed(); }},
        {"AI store", [&] { Q_EMIT assistant().changed(); }},
    };
    QString expected = QStringLiteral("ac");
    int caret = 1;
    for (const Publisher &publisher : publishers) {
        SCOPED_TRACE(publisher.name);
        const QPointer<QLineEdit> before = field();
        const int renders = page->renderCount();
        publisher.publish();
        rerender();
        ASSERT_GT(page->renderCount(), renders);
        QCoreApplication::processEvents();
        ASSERT_TRUE(before.isNull() || before != field()) << "the panel was rebuilt";
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), field());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("b"));
        expected.insert(caret++, QLatin1Char('b'));
        EXPECT_EQ(field()->text(), expected);
    }
}

TEST_F(HabitReviewPageTest, TheRhythmTextsFollowTheStore) {
    store().setCadence(HabitReviewCadence::weekly);
    store().setTimePreset(HabitReviewTimePreset::evening);
    show(1100);
    EXPECT_EQ(page->headerMenu()->label(), "回顾节奏 · 每周日 20:00");
    EXPECT_EQ(page->rhythmPanel()->summaryText()->text(), "每周日 20:00 · 有问题才出现");
    EXPECT_EQ(page->rhythmPanel()->hintText()->text(), "每三天、每月、智能积累也可选");
    EXPECT_TRUE(page->rhythmPanel()->nextText()->isVisibleTo(page));
    EXPECT_TRUE(page->rhythmPanel()->nextText()->text().startsWith("下一次："));

    // A choice in the header menu reaches the panel's menu.
    std::unique_ptr<QMenu> menu(page->headerMenu()->buildMenu());
    for (QAction *action : menu->actions())
        if (action->text() == "仅手动") action->trigger();
    rerender();
    EXPECT_EQ(store().cadence(), HabitReviewCadence::manual);
    EXPECT_EQ(page->rhythmPanel()->summaryText()->text(), "仅手动 · 有问题才出现");
    EXPECT_EQ(page->rhythmPanel()->hintText()->text(), "其余节奏在更改频率里可选");
    EXPECT_FALSE(page->rhythmPanel()->nextText()->isVisibleTo(page));
    std::unique_ptr<QMenu> panelMenu(page->rhythmPanel()->menu()->buildMenu());
    for (QAction *action : panelMenu->actions())
        if (action->isCheckable()) {
            EXPECT_EQ(action->isChecked(), action->text() == "仅手动" || action->text() == "晚上 8:00");
        }
}

// The conversation against the loopback model: the box sends trimmed text and
// empties, the button waits while the reply is awaited, chips still send,
// model text stays plain, and the rule the model proposes is remembered.
TEST_F(HabitReviewPageTest, ACardsConversationRunsAgainstTheModel) {
    openBatch(1);
    show();
    HabitReviewCardView *card = page->cardViews().front();
    HabitReplyBox *box = card->replyBox();
    box->setPlainText(" \n");
    EXPECT_FALSE(card->sendButton()->isEnabled());
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(server.chatRequests().empty());

    server.enqueueAnswer(replyJSON("<b>x</b> & y", R"("通勤路上听播客算学习")", false, R"(["<b>x</b> & y"])"),
                         std::chrono::milliseconds(400));
    box->setPlainText(" \n早上通勤\n");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->toPlainText().isEmpty());
    rerender();
    card = page->cardViews().front();
    EXPECT_EQ(card, page->cardViews().front());
    EXPECT_EQ(card->sendButton()->text(), "正在理解…");
    EXPECT_FALSE(card->sendButton()->isEnabled());
    // Typing goes on while the reply is awaited; Return keeps the text.
    box->setPlainText("还有");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->toPlainText(), "还有");

    ASSERT_TRUE(spinUntil([&] { return store().respondingCardIDs().empty(); }));
    rerender();
    ASSERT_EQ(server.chatRequests().size(), 1u);
    EXPECT_NE(server.chatRequests()[0].content("user").find("早上通勤"), std::string::npos);
    card = page->cardViews().front();
    EXPECT_EQ(box->toPlainText(), "还有");  // the unsent text survives the rebuild
    EXPECT_TRUE(card->visibleTexts().contains("<b>x</b> & y"));
    const std::vector<HabitReplyChip *> chips = card->chips();
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]->reply(), "<b>x</b> & y");
    EXPECT_EQ(chips[0]->text(), "<b>x</b> && y");
    EXPECT_TRUE(card->visibleTexts().contains("通勤路上听播客算学习"));

    // A chip sends its text unchanged, also while a reply is awaited.
    server.enqueueAnswer(replyJSON("好的", R"("通勤路上听播客算学习")", false), std::chrono::milliseconds(300));
    QTest::mouseClick(chips[0], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return server.chatRequests().size() == 2u; }));
    EXPECT_NE(server.chatRequests()[1].content("user").find("<b>x</b> & y"), std::string::npos);
    ASSERT_TRUE(spinUntil([&] { return store().respondingCardIDs().empty(); }));
    rerender();

    QTest::mouseClick(page->cardViews().front()->button("记住这点"), Qt::LeftButton);
    rerender();
    const HabitReviewStore &next = reopen();
    ASSERT_EQ(next.rules().size(), 1u);
    EXPECT_EQ(next.rules()[0].naturalLanguageRule, "通勤路上听播客算学习");
    bool replicated = false;
    for (const auto &record : facts().sharedUserRecords())
        replicated = replicated || record.kind == TavikSharedStateRecordKind::habitRule;
    EXPECT_TRUE(replicated);
}

TEST_F(HabitReviewPageTest, ReturnSendsShiftReturnAddsALineAndAnInputMethodCommitNeverSends) {
    std::vector<QString> sent;
    HabitReviewCardView::Inputs inputs;
    inputs.card = reviewCard("ai:x", kNow);
    HabitReviewCardView::Actions actions;
    actions.onSendMessage = [&](const QString &text) { sent.push_back(text); };
    HabitReviewCardView view(inputs, actions);
    view.show();
    HabitReplyBox *box = view.replyBox();
    box->setFocus();
    box->insertPlainText(QStringLiteral("第一行"));
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    box->insertPlainText(QStringLiteral("第二行"));
    EXPECT_EQ(box->toPlainText(), "第一行\n第二行");
    EXPECT_TRUE(sent.empty());
    // Composing: the Return that ends it belongs to the input method.
    QInputMethodEvent composing(QStringLiteral("tong"), {});
    QCoreApplication::sendEvent(box, &composing);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(sent.empty());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("通"));
    QCoreApplication::sendEvent(box, &commit);
    EXPECT_TRUE(sent.empty());
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "第一行\n第二行通");
    EXPECT_TRUE(box->toPlainText().isEmpty());
}

// Opening the page starts one evaluation; the batch it makes counts as seen
// only while the page is still shown.
TEST_F(HabitReviewPageTest, TheEvaluationRunsOncePerEntryAndMarksTheBatchOnlyWhileShown) {
    storeWritingEvidence();
    clock = at("2026-03-01T21:00:00Z");
    const std::string proposal =
        R"({"topic":"写作","observation":"你最近几个晚上都在写作","opening":"这是固定安排吗？",)"
        R"("suggestedReplies":["是的"],"evidenceRefs":[")" + raw(20) + R"(",")" + raw(22) + R"("]})";
    // The answer waits until the test lets it go, however slow the machine.
    server.enqueueAnswer(R"({"conversations":[)" + proposal + "]}", std::chrono::minutes(1));
    show();
    EXPECT_EQ(page->evaluationCount(), 1);
    host->hide();
    host->show();
    EXPECT_EQ(page->evaluationCount(), 1);
    // The user leaves before the model answers.
    host->hide();
    ASSERT_TRUE(spinUntil([&] { return server.chatRequests().size() == 1u; }));
    server.http().endDelays();
    ASSERT_TRUE(spinUntil([&] { return !store().isEvaluating(); }));
    ASSERT_TRUE(store().currentBatch().has_value());
    EXPECT_FALSE(store().currentBatch()->shownAt.has_value());
    EXPECT_EQ(store().pendingCards().front().status, HabitCardStatus::bundled);

    // The next entry marks it.
    show();
    ASSERT_TRUE(spinUntil([&] { return store().currentBatch()->shownAt.has_value(); }));
    EXPECT_EQ(store().pendingCards().front().status, HabitCardStatus::shown);
    EXPECT_EQ(server.chatRequests().size(), 1u);
}

TEST_F(HabitReviewPageTest, OpeningASecondCardsEvidenceClosesTheFirst) {
    openBatch(2);
    show();
    auto toggle = [&](std::size_t index) {
        QTest::mouseClick(page->cardViews()[index]->findChild<TavikButton *>("toggleEvidence"), Qt::LeftButton);
        rerender();
    };
    toggle(0);
    EXPECT_TRUE(page->cardViews()[0]->inputs().showsInlineEvidence);
    toggle(1);
    EXPECT_FALSE(page->cardViews()[0]->inputs().showsInlineEvidence);
    EXPECT_TRUE(page->cardViews()[1]->inputs().showsInlineEvidence);
    EXPECT_EQ(page->cardViews()[1]->findChild<HabitEvidenceSections *>()->ruleCount(), 1);
    QTest::mouseClick(page->cardViews()[1]->findChild<HabitEvidenceSections *>()->findChild<TavikButton *>("openTimeline"),
                      Qt::LeftButton);
    EXPECT_EQ(timelineOpened, 1);
}

// Every text that names a value reads whole in every look, at the
// narrowest width the window leaves the page and at a wide one.
TEST_F(HabitReviewPageTest, ValuesReadWholeInEveryLook) {
    openBatch(2);
    storeRule(rule("晚上在家写作都算创作", 1000));
    ASSERT_TRUE(facts().persistSharedUserRecord(placeQuestion("这里是「图书馆」吗？", "图书馆")));
    reopen();
    ZurevEdaveTest::expectPageWholeInEveryLook(
        QStringLiteral("habit"), 1700,
        [&](const ZurevEdaveTest::FitLook &look) {
            show(look.width, look.density, look.scheme);
            return ZurevEdaveTest::ShownPage{host.get(), page};
        },
        [&] { rerender(); });
}

TEST_F(HabitReviewPageTest, Screenshots) {
    for (const char *state : {"empty", "filled", "error"}) {
        if (std::string(state) == "filled") {
            openBatch(2);
            storeRule(rule("晚上在家写作都算创作", 1000));
            ASSERT_TRUE(facts().persistSharedUserRecord(placeQuestion("这里是「图书馆」吗？", "图书馆")));
            reopen();
        }
        if (std::string(state) == "error") {
            const auto unnamed = placeQuestion("这里是「」吗？", "", "你已经多次到访这个地点。", 5);
            ASSERT_TRUE(facts().persistSharedUserRecord(unnamed));
            reopen();
            EXPECT_FALSE(store().resolvePendingConfirmation(
                unnamed, ZurevEdaveCore::TavikPendingConfirmationResolution::confirmed, std::nullopt));
        }
        for (int width : {1100, 1320})
            for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
                for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                    show(width, density, scheme);
                    ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
                    rerender();
                    const QString name = QStringLiteral("habit-%1-%2-%3-%4")
                                             .arg(state)
                                             .arg(width > 1278 ? "rail" : "narrow")
                                             .arg(density == TavikDensity::standard ? "standard" : "compact")
                                             .arg(scheme == ColorScheme::light ? "light" : "dark");
                    saveScreenshot(*host, name);
                }
    }
}

}  // namespace
