// The Ask page as widgets offscreen over real stores: the question bar, the
// answer with its counts, blocks and evidence button, the empty answer with
// its place hint, the recent and saved questions, Ctrl+F, and screenshots of
// every state in both densities and appearances.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/Motion.h"
#include "AskStoresFixture.h"
#include "support/TextFit.h"
#include "app/Design/ChipFlow.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Views/Ask/AskPage.h"
#include "app/Views/PageHostSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Ask;
using ZurevEdavePlatform::Date;

namespace {

QStringList shownButtons(QWidget *root) {
    QStringList texts;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(root) && !button->text().isEmpty()) texts << button->text();
    return texts;
}

class AskPageTest : public AskStoresFixture {
protected:
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
        AskStoresFixture::TearDown();
    }

    AskPage &show(TavikDensity density = TavikDensity::standard, ColorScheme scheme = ColorScheme::light,
                  int width = 1000, int height = 1400, QString query = QStringLiteral("这周主要做了什么？")) {
        host.reset();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        AskPage::Actions actions;
        actions.openFootprints = [this] { ++footprintsOpened; };
        actions.showEvidence = [this](const QString &title, const std::vector<AskEvidence> &items) {
            shownTitle = title;
            shown = items;
        };
        page = new AskPage(askStores(), clock, std::move(query), std::move(actions), host.get());
        return ZurevEdaveTest::showPage(*host, *page, width, height);
    }

    void rerender() { ZurevEdaveTest::rerenderPage(*page); }

    void askAndShow(const QString &question) {
        page->model().ask(question);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->model().isSearching(); }, 20'000));
        rerender();
    }

    void screenshot(const QString &name) {
        rerender();
        ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
        EXPECT_TRUE(host->grab().toImage().save(screenshotPath(name)));
    }

    std::unique_ptr<TavikView> host;
    AskPage *page = nullptr;
    int footprintsOpened = 0;
    QString shownTitle;
    std::vector<AskEvidence> shown;
};

}  // namespace

TEST_F(AskPageTest, ABlankQuestionDisablesTheSearchWhileTheClearButtonShows) {
    AskPage &view = show();
    EXPECT_TRUE(visibleTexts(&view).contains("询问你的过去，答案会回到证据。"));
    EXPECT_EQ(view.searchField()->text(), "这周主要做了什么？");
    EXPECT_TRUE(view.searchButton()->isEnabled());
    ASSERT_TRUE(view.suggestionsPanel());
    EXPECT_FALSE(view.recentSection()) << "no history yet";

    view.searchField()->lineEdit()->clear();
    QTest::keyClicks(view.searchField()->lineEdit(), QStringLiteral("   "));
    EXPECT_EQ(view.model().query(), "   ");
    EXPECT_FALSE(view.searchButton()->isEnabled());
    EXPECT_TRUE(view.searchField()->clearButton()->isVisibleTo(&view));
    QTest::keyClick(view.searchField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(view.model().isSearching());
    EXPECT_EQ(search.started(), 0);
    view.searchField()->clearButton()->click();
    EXPECT_EQ(view.model().query(), "");
}

TEST_F(AskPageTest, QuickNotesOnlyShowTheirCountsOneBlockAndTheirSources) {
    search.open();
    ASSERT_TRUE(store->addQuickCapture("早上在楼下喝了一杯咖啡", std::nullopt, clock.addingSeconds(-3600)));
    ASSERT_TRUE(store->addQuickCapture("下午又买了咖啡豆", std::nullopt, clock.addingSeconds(-1800)));
    AskPage &view = show();
    askAndShow(QStringLiteral("咖啡"));
    ASSERT_TRUE(view.answerPanel());
    const MemoryAnswer &memory = view.model().answer()->memory;
    ASSERT_EQ(memory.matchedCaptures.size(), 2u) << memory.summary;
    ASSERT_TRUE(memory.entries.empty());
    const QStringList texts = visibleTexts(view.answerPanel());
    const QStringList expected{"0", "天", QString::number(memory.notes.size()), "篇笔记", "2", "条快记"};
    const qsizetype start = texts.indexOf(QStringLiteral("0"));
    ASSERT_GE(start, 0) << texts.join("|").toStdString();
    EXPECT_EQ(texts.mid(start, 6), expected) << texts.join("|").toStdString();
    EXPECT_FALSE(texts.contains("相关日记"));
    EXPECT_TRUE(texts.contains("证据片段"));
    EXPECT_EQ(shownOf<QWidget>(view.answerPanel(), QStringLiteral("askBlock:证据片段")).size(), 1);
    TavikButton *evidence = button(&view, QStringLiteral("基于 2 个来源 · 查看依据"));
    ASSERT_TRUE(evidence) << shownButtons(&view).join("|").toStdString();
    evidence->click();
    EXPECT_EQ(shownTitle, "咖啡");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, AskEvidence::Kind::capture);
    screenshot(QStringLiteral("ask-answer-standard-light"));
}

TEST_F(AskPageTest, BlocksAreCutAndAnEmptySummaryReadsAsFound) {
    search.open();
    MemoryAnswer made;
    for (int i = 1; i <= 7; ++i) made.entries.push_back(day("2026-05-0" + std::to_string(i), "第" + std::to_string(i) + "天写了字"));
    for (int i = 1; i <= 12; ++i) made.notes.push_back(note("n" + std::to_string(i), "2026-05-01", "片段" + std::to_string(i)));
    made.usedFilters = {"最近 7 天"};
    search.answer("这周写了什么？", made);
    AskPage &view = show();
    askAndShow(QStringLiteral("这周写了什么？"));
    ASSERT_TRUE(view.summaryLabel());
    EXPECT_EQ(view.summaryLabel()->text(), "找到了与这个问题相关的记录。");
    EXPECT_EQ(view.summaryLabel()->textFormat(), Qt::PlainText);
    const auto rows = [&](const QString &block) {
        QList<QWidget *> found = shownOf<QWidget>(view.answerPanel(), QStringLiteral("askBlock:") + block);
        return found.isEmpty() ? -1 : static_cast<int>(shownOf<QWidget>(found[0], QStringLiteral("askBlockRow")).size());
    };
    EXPECT_EQ(rows(QStringLiteral("相关日记")), 5);
    EXPECT_EQ(rows(QStringLiteral("证据片段")), 8);
    const QStringList texts = visibleTexts(view.answerPanel());
    EXPECT_TRUE(texts.contains("已识别条件"));
    EXPECT_TRUE(texts.contains("最近 7 天"));
    EXPECT_TRUE(texts.contains("7") && texts.contains("12")) << texts.join("|").toStdString();
    EXPECT_TRUE(button(&view, QStringLiteral("基于 7 个来源 · 查看依据")));
}

TEST_F(AskPageTest, AnAnswerWithoutEvidenceExplainsThePlaceAndFollowsTheLocationSource) {
    search.open();
    AskPage &view = show();
    askAndShow(QStringLiteral("哪天去了图书馆？"));
    ASSERT_TRUE(view.answerPanel());
    const QString notConnected = QString::fromUtf8(AskFigures::locationEmptyMessage(false).data());
    EXPECT_TRUE(visibleTexts(&view).contains(notConnected)) << visibleTexts(&view).join("|").toStdString();
    EXPECT_TRUE(visibleTexts(&view).contains("没有找到相关记忆"));
    ASSERT_TRUE(button(&view, QStringLiteral("前往足迹")));
    ASSERT_TRUE(button(&view, QStringLiteral("换一个问题")));
    screenshot(QStringLiteral("ask-empty-place-standard-light"));
    button(&view, QStringLiteral("前往足迹"))->click();
    EXPECT_EQ(footprintsOpened, 1);

    // A fix arrives while the answer is on screen.
    locationProvider->deliver({{31.2, 121.4, 20, clock}});
    rerender();
    const QString received = QString::fromUtf8(AskFigures::locationEmptyMessage(true).data());
    EXPECT_TRUE(visibleTexts(&view).contains(received));
    EXPECT_FALSE(visibleTexts(&view).contains(notConnected));

    askAndShow(QStringLiteral("本月提到工作了吗？"));
    EXPECT_TRUE(visibleTexts(&view).contains(QString::fromUtf8(AskFigures::noEvidenceMessage.data())));
    EXPECT_FALSE(button(&view, QStringLiteral("前往足迹")));
    EXPECT_EQ(shownButtons(view.answerPanel()).count(QStringLiteral("换一个问题")), 1);
    button(&view, QStringLiteral("换一个问题"))->click();
    rerender();
    EXPECT_FALSE(view.model().answer());
    EXPECT_EQ(view.searchField()->text(), "");
    EXPECT_TRUE(view.suggestionsPanel());
    ASSERT_TRUE(view.recentSection()) << "the history stays";
    EXPECT_EQ(view.model().history().size(), 2u);
}

TEST_F(AskPageTest, RecentChipsShowTheFiveNewestAndSavedChipsTheTenNewest) {
    search.open();
    for (int i = 1; i <= 11; ++i) {
        SavedQuery saved;
        saved.name = "查询" + std::to_string(i);
        saved.query = "查询" + std::to_string(i) + "？";
        saved.days = 30;
        saved.updatedAt = clock.addingSeconds(i);
        store->saveSavedQuery(saved);
    }
    AskPage &view = show();
    ASSERT_TRUE(view.savedSection());
    QList<TavikText *> count = shownOf<TavikText>(view.savedSection(), QStringLiteral("askSavedCount"));
    ASSERT_EQ(count.size(), 1);
    EXPECT_EQ(count[0]->text(), "11");
    const QList<FilterChip *> saved = shownOf<FilterChip>(view.savedSection());
    ASSERT_EQ(saved.size(), 10);
    EXPECT_EQ(saved[0]->text(), "查询11");
    EXPECT_EQ(saved[0]->toolTip(), "近 30 天");

    for (int i = 1; i <= 6; ++i) askAndShow(QStringLiteral("问题%1").arg(i));
    QList<FilterChip *> recent = shownOf<FilterChip>(view.recentSection());
    QStringList titles;
    for (FilterChip *chip : recent) titles << chip->text();
    EXPECT_EQ(titles, (QStringList{"问题6", "问题5", "问题4", "问题3", "问题2"}));
    for (FilterChip *chip : recent) EXPECT_FALSE(chip->isSelected());

    // A saved chip asks its question and leaves the saved question alone.
    saved[0]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().answer() && view.model().answer()->query == "查询11？"; },
                                20'000));
    rerender();
    EXPECT_EQ(store->savedQueries().size(), 11u);
    EXPECT_FALSE(button(view.answerPanel(), QStringLiteral("保存查询"))->isEnabled()) << "already saved";
    screenshot(QStringLiteral("ask-chips-standard-light"));
}

TEST_F(AskPageTest, FindFocusesTheQuestionFieldOnlyOnThisPage) {
    AskPage &view = show();
    view.scrollPage()->setFocus();
    QTest::keySequence(view.scrollPage(), QKeySequence::Find);
    EXPECT_TRUE(view.searchField()->lineEdit()->hasFocus());

    // Outside the page the shortcut does nothing.
    QLineEdit outside(host.get());
    outside.show();
    outside.setFocus();
    QTest::keySequence(&outside, QKeySequence::Find);
    EXPECT_TRUE(outside.hasFocus());
}

// Every text that names a value reads whole in every look, at the
// narrowest width the window leaves the page and at a wide one.
TEST_F(AskPageTest, ValuesReadWholeInEveryLook) {
    search.open();
    ASSERT_TRUE(store->addQuickCapture("早上在楼下喝了一杯咖啡", std::nullopt, clock.addingSeconds(-3600)));
    ZurevEdaveTest::expectPageWholeInEveryLook(
        QStringLiteral("ask"), 1700,
        [&](const ZurevEdaveTest::FitLook &look) {
            show(look.density, look.scheme, look.width, 1700);
            rerender();
            askAndShow(QStringLiteral("咖啡"));
            return ZurevEdaveTest::ShownPage{host.get(), page};
        },
        [&] { rerender(); });
}

TEST_F(AskPageTest, Screenshots) {
    search.open();
    ASSERT_TRUE(store->addQuickCapture("早上在楼下喝了一杯咖啡", std::nullopt, clock.addingSeconds(-3600)));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const TavikDensity density : {TavikDensity::standard, TavikDensity::compact}) {
            const QString suffix = QStringLiteral("%1-%2")
                                       .arg(density == TavikDensity::standard ? "standard" : "compact")
                                       .arg(scheme == ColorScheme::light ? "light" : "dark");
            show(density, scheme, 1000, 900);
            screenshot(QStringLiteral("ask-suggestions-") + suffix);
            askAndShow(QStringLiteral("咖啡"));
            screenshot(QStringLiteral("ask-answer-") + suffix);
            askAndShow(QStringLiteral("哪天去了图书馆？"));
            screenshot(QStringLiteral("ask-empty-") + suffix);
        }
    }
}
