// The timeline page's widgets offscreen over the real stores: what a person
// sees in the header and the cards, the chips and buttons doing what they
// say, typing into the journal editor, and screenshots of both densities.

#include "TimelinePageTestSupport.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <thread>

#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Backup/ZazarBackup.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/DigestRowView.h"
#include "app/Presentation/TavikTimelineView.h"
#include "app/Presentation/TimelineRow.h"
#include "app/Views/Timeline/TimelineAIDigestView.h"
#include "app/Views/Timeline/TimelineDayOverview.h"
#include "app/Views/Timeline/TimelinePage.h"
#include "app/Presentation/ScreenshotLooks.h"
#include "support/TextFit.h"
#include "support/TypeText.h"

using namespace ZurevEdaveMac;
using namespace TimelinePageTest;
using TimelineViewsTest::ScreenshotLook;
using TimelineViewsTest::screenshotLooks;

namespace {

class TimelinePageViewTest : public PageFixture {
protected:
    TimelinePage &makePage(Date day, TavikDensity density = TavikDensity::standard,
                           ColorScheme scheme = ColorScheme::light) {
        page = std::make_unique<TimelinePage>(environment(), day);
        TavikAppEnvironment::apply(page.get(), density, false, TavikPalette::seafoam, scheme);
        page->resize(920, 1500);
        page->show();
        page->flush();
        QCoreApplication::processEvents();
        return *page;
    }

    // Sixty sessions of ten minutes, one every quarter hour from 06:00 of
    // 1 March: the day's last lines are far below the first screen.
    void recordQuarterHours() {
        std::vector<ActivitySession> sessions;
        const char *apps[] = {"浏览器", "写作", "终端", "邮件", "聊天"};
        for (int i = 0; i < 60; ++i)
            sessions.push_back(session(apps[i % 5], Date(local("2026-03-01 06:00").secondsSince2001() + i * 900), 600,
                                       "窗口 " + std::to_string(i)));
        recordSessions(sessions);
    }

    void TearDown() override {
        page.reset();
        PageFixture::TearDown();
    }

    static QString trailingText(TavikPanel *card) {
        auto *title = qobject_cast<TavikPanelTitle *>(card->header());
        return title && title->trailingTextView() ? title->trailingTextView()->text() : QString();
    }

    static FilterChip *chip(TimelinePage &page, const QString &title) {
        for (FilterChip *chip : page.filterChips())
            if (chip->text() == title) return chip;
        return nullptr;
    }

    std::unique_ptr<TimelinePage> page;
};

void type(QWidget *widget, const QString &text) {
    ZurevEdaveTest::typeText(widget, text);
}

std::vector<ActivitySession> aWorkingDay(const std::string &day) {
    std::vector<ActivitySession> sessions;
    const char *apps[] = {"浏览器", "写作", "终端", "邮件"};
    for (int i = 0; i < 12; ++i)
        sessions.push_back(session(apps[i % 4], Date(local(day + " 08:00").secondsSince2001() + i * 450), 450,
                                   "窗口 " + std::to_string(i)));
    return sessions;
}

}  // namespace

TEST_F(TimelinePageViewTest, TodayShowsItsContextCardsAndScreenshots) {
    recordSessions({session("写作", local("2026-03-02 09:00"), 5400, "长文")});
    ASSERT_TRUE(diary->addQuickCapture("午饭后散步", std::nullopt, local("2026-03-02 12:30")));
    for (const ScreenshotLook &look : screenshotLooks) {
        SCOPED_TRACE(look.suffix);
        TimelinePage &shown = makePage(clock, look.density, look.scheme);
        EXPECT_TRUE(shown.header()->contextText()->text().endsWith(QStringLiteral(" · 已记录 1 小时 30 分")));
        EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("时间线")));
        EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("今天想留下什么？")));
        EXPECT_TRUE(shown.digestView()->isVisibleTo(&shown)) << "the page starts on the AI digest";
        EXPECT_FALSE(shown.listView()->isVisibleTo(&shown));
        const QString suffix = QLatin1String(look.suffix);
        EXPECT_TRUE(saveScreenshot(shown, QStringLiteral("timeline-page-digest-") + suffix));

        QTest::mouseClick(shown.rawChip(), Qt::LeftButton);
        shown.flush();
        EXPECT_TRUE(shown.listView()->isVisibleTo(&shown));
        EXPECT_FALSE(shown.digestView()->isVisibleTo(&shown));
        EXPECT_TRUE(saveScreenshot(shown, QStringLiteral("timeline-page-list-") + suffix));
    }
}

// Every text that names a value reads whole in every look, on the digest
// and on the raw records, at the narrowest width and a wide one.
TEST_F(TimelinePageViewTest, ValuesReadWholeInEveryLook) {
    recordSessions({session("写作", local("2026-03-02 09:00"), 5400, "长文"),
                    session("浏览器", local("2026-03-02 11:00"), 1500, "一个标题很长很长的网页，讲述城市里的很多事情")});
    ASSERT_TRUE(diary->addQuickCapture("午饭后散步", std::nullopt, local("2026-03-02 12:30")));
    // Folded, then every raw session.
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "folded");
        TimelinePage *shown = nullptr;
        ZurevEdaveTest::expectWholeInEveryLook(
            [&](const ZurevEdaveTest::FitLook &look) -> QWidget * {
                shown = &makePage(clock, look.density, look.scheme);
                shown->resize(look.width, 1500);
                shown->flush();
                if (raw) {
                    QTest::mouseClick(shown->rawChip(), Qt::LeftButton);
                    shown->flush();
                }
                QCoreApplication::processEvents();
                return shown;
            },
            [&](const ZurevEdaveTest::FitLook &look) {
                if (raw) {
                    EXPECT_TRUE(saveScreenshot(*shown, QStringLiteral("timeline-fit-") + look.name()));
                }
            });
    }
}

TEST_F(TimelinePageViewTest, AnEmptyTodayAndAPastDay) {
    TimelinePage &today = makePage(clock);
    EXPECT_TRUE(today.header()->contextText()->text().endsWith(QStringLiteral(" · 正在记录，时间线会随着今天展开")));
    QTest::mouseClick(today.rawChip(), Qt::LeftButton);
    today.flush();
    ASSERT_TRUE(today.noMatchesView());
    EXPECT_TRUE(today.visibleTexts().contains(QStringLiteral("这一天还没有记录。")));
    ASSERT_EQ(today.filterChips().size(), 1u) << "a day without items offers only 全部";
    EXPECT_TRUE(saveScreenshot(today, QStringLiteral("timeline-page-empty-today")));

    TimelinePage &past = makePage(local("2026-03-01 12:00"));
    EXPECT_EQ(past.header()->contextText()->text(),
              QString::fromStdString(TimelinePageTexts::monthDay(local("2026-03-01 12:00")) + " · " +
                                     TimelinePageTexts::weekday(local("2026-03-01 12:00"))));
}

// A page left open over midnight shows yesterday from then on: its journal
// card asks about that date, not about today, without any store changing.
TEST_F(TimelinePageViewTest, AtMidnightTheJournalCardNamesTheDayThatEnded) {
    timing.nowRefreshInterval = 15;
    clock = local("2026-03-02 23:59:50");
    TimelinePage &shown = makePage(clock);
    ASSERT_TRUE(shown.visibleTexts().contains(QStringLiteral("今天想留下什么？")));

    clock = local("2026-03-03 00:00:10");
    const QString ended =
        QString::fromStdString(TimelinePageTexts::monthDay(local("2026-03-02 12:00")) + "想留下什么？");
    const QString context = QString::fromStdString(TimelinePageTexts::monthDay(local("2026-03-02 12:00")) + " · " +
                                                   TimelinePageTexts::weekday(local("2026-03-02 12:00")));
    // The journal card is drawn in the turn after the change that moved the
    // header on, and its replaced header goes with the turn after that.
    const auto cardMovedOn = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown.header()->contextText()->text() == context && shown.visibleTexts().contains(ended);
    };
    for (int i = 0; i < 50 && !cardMovedOn(); ++i) serve(20);
    ASSERT_EQ(shown.header()->contextText()->text(), context) << "the page went on as today";
    EXPECT_TRUE(shown.visibleTexts().contains(ended)) << shown.visibleTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(shown.visibleTexts().contains(QStringLiteral("今天想留下什么？")));
}

TEST_F(TimelinePageViewTest, TypingWaitsForAPauseAndFiltersWithoutReadingTheDayAgain) {
    recordSessions(aWorkingDay("2026-03-01"));
    TimelinePage &shown = makePage(local("2026-03-01 12:00"));
    QTest::mouseClick(shown.rawChip(), Qt::LeftButton);
    shown.flush();
    const std::size_t all = shown.listView()->displayRows().size();
    const int readings = shown.model().evaluationCount();

    // Keystrokes restart the pause and do nothing else. Typing delivers its
    // events at once and the pause's own clock is read, so a slow machine
    // cannot make the keystrokes look too far apart.
    auto *pause = shown.findChild<QTimer *>(QStringLiteral("timelineSearchPause"));
    ASSERT_TRUE(pause);
    type(shown.searchField()->lineEdit(), QStringLiteral("找不"));
    ASSERT_TRUE(pause->isActive());
    EXPECT_EQ(shown.model().query(), "");
    EXPECT_EQ(shown.listView()->displayRows().size(), all);
    // Half the pause, or all of it on a slow machine (then the filter ran).
    (void)QTest::qWaitFor([&] { return pause->remainingTime() < TimelinePage::searchPauseMilliseconds / 2; }, 5'000);
    const int leftBefore = pause->isActive() ? pause->remainingTime() : -1;
    type(shown.searchField()->lineEdit(), QStringLiteral("到"));
    ASSERT_TRUE(pause->isActive());
    EXPECT_GT(pause->remainingTime(), leftBefore) << "the pause starts again with each keystroke";
    if (leftBefore >= 0) {
        EXPECT_EQ(shown.model().query(), "") << "nothing is filtered before the pause ends";
    }
    EXPECT_EQ(shown.searchField()->text(), QStringLiteral("找不到"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !pause->isActive(); }, 5'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.model().query(), "找不到");
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("换一个关键词，或清除筛选查看全部 %1 个节点。")
                                                  .arg(shown.model().timeline().recordedNodeCount())));
    EXPECT_EQ(shown.model().evaluationCount(), readings) << "a filter does not read and fold the day again";
}

TEST_F(TimelinePageViewTest, TheToolbarFiltersAndCountsLikeItSays) {
    recordSessions(aWorkingDay("2026-03-01"));
    TimelinePage &shown = makePage(local("2026-03-01 12:00"));
    const QString nodes = QString::number(shown.model().timeline().recordedNodeCount());
    ASSERT_GT(nodes.toInt(), 1);
    EXPECT_EQ(trailingText(shown.timelineCard()), QString()) << "no count in digest mode";
    QTest::mouseClick(shown.rawChip(), Qt::LeftButton);
    shown.flush();
    EXPECT_EQ(trailingText(shown.timelineCard()), nodes + QStringLiteral(" 条原始记录"));

    // Blanks are no filter: 全部 stays selected and 清除筛选 hidden.
    QTest::keyClicks(shown.searchField()->lineEdit(), QStringLiteral("   "));
    shown.flush();
    ASSERT_TRUE(chip(shown, QStringLiteral("全部")));
    EXPECT_TRUE(chip(shown, QStringLiteral("全部"))->isSelected());
    EXPECT_FALSE(shown.clearFiltersButton()->isVisibleTo(&shown));

    type(shown.searchField()->lineEdit(), QStringLiteral("找不到"));
    shown.flush();
    EXPECT_TRUE(shown.clearFiltersButton()->isVisibleTo(&shown));
    EXPECT_FALSE(chip(shown, QStringLiteral("全部"))->isSelected());
    EXPECT_TRUE(
        shown.visibleTexts().contains(QStringLiteral("换一个关键词，或清除筛选查看全部 %1 个节点。").arg(nodes)));
    EXPECT_EQ(shown.searchField()->text(), QStringLiteral("   找不到")) << "the field keeps what was typed";
    EXPECT_TRUE(saveScreenshot(shown, QStringLiteral("timeline-page-no-matches")));

    QTest::mouseClick(shown.clearFiltersButton(), Qt::LeftButton);
    shown.flush();
    EXPECT_EQ(shown.model().query(), "");
    EXPECT_EQ(shown.searchField()->text(), QString());
    EXPECT_FALSE(shown.listView()->displayRows().empty());
}

TEST_F(TimelinePageViewTest, DismissingTheTitleNoticeStoresIt) {
    workspace.setTrusted(false);
    activity->setCapturesTitles(true);
    activity->refreshAccessibility();
    TimelinePage &shown = makePage(clock);
    ASSERT_TRUE(shown.titleNotice());
    EXPECT_TRUE(shown.visibleTexts().contains(
        QStringLiteral("窗口标题没有采集到：辅助功能权限未授予。这一天的证据只能记到应用名。")));
    ASSERT_TRUE(shown.titleNotice()->dismissButton());
    QTest::mouseClick(shown.titleNotice()->dismissButton(), Qt::LeftButton);
    shown.flush();
    serve(20);
    EXPECT_EQ(defaults->boolValue("timeline.titleNoticeDismissed"), true);
    EXPECT_EQ(shown.titleNotice(), nullptr);
}

TEST_F(TimelinePageViewTest, TypingInTheJournalSavesADraftAndSavingShowsTheCount) {
    TimelinePage &shown = makePage(clock);
    shown.model().setJournalExpanded(true);
    shown.flush();
    ASSERT_TRUE(shown.journalEditor()->isVisibleTo(&shown));
    shown.journalEditor()->setFocus();
    type(shown.journalEditor(), QStringLiteral("已"));
    shown.flush();
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("正在加密保存草稿…")));
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("草稿未保存")));
    ASSERT_TRUE(waitUntil([&] {
        shown.flush();
        return shown.visibleTexts().contains(QStringLiteral("草稿已加密保存在本机"));
    }));
    // The cards' headers stay the widgets they were while what they say
    // stays: a header made again is shown again, a wait on the display
    // server at every keystroke and every stored change.
    const QPointer<QWidget> journalHeader = shown.journalCard()->header();
    const QPointer<QWidget> dayHeader = shown.timelineCard()->header();
    type(shown.journalEditor(), QStringLiteral("保存"));
    shown.flush();
    EXPECT_EQ(shown.journalEditor()->toPlainText(), QStringLiteral("已保存")) << "the editor keeps its text";
    EXPECT_TRUE(saveScreenshot(shown, QStringLiteral("timeline-page-journal-draft")));
    EXPECT_EQ(shown.journalCard()->header(), journalHeader.data());
    shown.model().saveJournal();
    shown.flush();
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("已保存 3 字")));
    EXPECT_NE(shown.journalCard()->header(), journalHeader.data()) << "saved: the header says so";
    EXPECT_EQ(shown.timelineCard()->header(), dayHeader.data()) << "the day's header says what it said";
}

// The save button's click saves; the card, told of it by the diary, the
// editor's buffers and the model, is drawn once, after the click returned,
// so the clicked button is not hidden under its own handler.
TEST_F(TimelinePageViewTest, ASavedJournalDrawsItsCardOnceAfterTheClick) {
    TimelinePage &shown = makePage(clock);
    shown.model().setJournalExpanded(true);
    shown.flush();
    shown.journalEditor()->setFocus();
    type(shown.journalEditor(), QStringLiteral("今天"));
    shown.flush();
    QAbstractButton *save = nullptr;
    for (QAbstractButton *button : shown.findChildren<QAbstractButton *>())
        if (button->text() == QStringLiteral("保存") && button->isVisibleTo(&shown)) save = button;
    ASSERT_NE(save, nullptr);

    const int drawn = shown.journalRenderCount();
    save->click();
    EXPECT_EQ(diary->overview(diary->entry(clock)), "今天");
    EXPECT_EQ(shown.journalRenderCount(), drawn) << "drawn inside the click";
    EXPECT_TRUE(save->isVisibleTo(&shown));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.journalRenderCount(), drawn + 1);
    EXPECT_FALSE(save->isVisibleTo(&shown));
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("已保存 2 字")));
}

// A restore brings back an earlier text of the day: the open card without
// unsaved text shows it at once, and what is typed next is added to it.
TEST_F(TimelinePageViewTest, AfterARestoreTheOpenJournalCardShowsTheRestoredText) {
    diary->saveWriting(diary->entry(clock), "备份里的日记", std::nullopt);
    const fs::path backup = root / "journal.tavikbackup";
    ZazarBackup(*diary).exportFullBackup(backup, {}, std::nullopt, std::nullopt);
    diary->saveWriting(diary->entry(clock), "恢复前的日记", std::nullopt);
    TimelinePage &shown = makePage(clock);
    shown.model().setJournalExpanded(true);
    shown.flush();
    ASSERT_EQ(shown.journalEditor()->toPlainText(), QStringLiteral("恢复前的日记"));

    ZazarBackup(*diary).restoreFullBackup(backup, {}, std::nullopt);
    ASSERT_EQ(diary->overview(diary->entry(clock)), "备份里的日记");
    EXPECT_TRUE(waitUntil([&] { return shown.journalEditor()->toPlainText() == QStringLiteral("备份里的日记"); }, 2000))
        << shown.journalEditor()->toPlainText().toStdString();
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("已保存 6 字")));

    shown.journalEditor()->setFocus();
    shown.journalEditor()->moveCursor(QTextCursor::End);
    type(shown.journalEditor(), QStringLiteral("。"));
    shown.model().saveJournal();
    EXPECT_EQ(diary->overview(diary->entry(clock)), "备份里的日记。");
}

// The journal card keeps its natural height whatever the window's (the spare
// height stays below the cards), and the open editor, 110 to 180 px high,
// sits on the editor colour inside a rounded frame with a hairline border.
TEST_F(TimelinePageViewTest, TheJournalCardKeepsItsHeightAndTheEditorItsFrame) {
    for (const bool expanded : {false, true}) {
        SCOPED_TRACE(expanded);
        TimelinePage &shown = makePage(clock);
        shown.model().setJournalExpanded(expanded);
        shown.flush();
        std::vector<int> heights;
        for (const int windowHeight : {900, 2000}) {
            shown.resize(920, windowHeight);
            QCoreApplication::processEvents();
            shown.flush();
            QCoreApplication::processEvents();
            heights.push_back(shown.journalCard()->height());
        }
        EXPECT_EQ(heights[0], heights[1]) << "the card follows its content, not the window";
        EXPECT_LT(heights[1], 420);
        if (!expanded) continue;

        QPlainTextEdit *editor = shown.journalEditor();
        ASSERT_TRUE(editor->isVisibleTo(&shown));
        EXPECT_GE(editor->height(), 110);
        EXPECT_LE(editor->height(), 180);
        QWidget *frame = editor->parentWidget();
        const QImage image = shown.grab().toImage();
        const QPoint origin = frame->mapTo(&shown, QPoint(0, 0));
        const auto pixel = [&](int x, int y) { return image.pixelColor(origin + QPoint(x, y)); };
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
                   std::abs(a.blue() - b.blue()) <= 3;
        };
        const QColor fill = Color::editor().qcolor(false);
        const QColor inside = pixel(frame->width() / 2, frame->height() - 3);
        EXPECT_TRUE(near(inside, fill)) << inside.name().toStdString() << " inside, editor colour "
                                        << fill.name().toStdString();
        const QColor edge = pixel(frame->width() / 2, 0);
        EXPECT_FALSE(near(edge, fill)) << "a border line on the top edge";
        EXPECT_FALSE(near(pixel(1, 1), fill)) << "a rounded corner";
        EXPECT_TRUE(saveScreenshot(shown, QStringLiteral("timeline-page-journal-tall-window")));
    }
}

TEST_F(TimelinePageViewTest, ANoteWrittenOnAnotherDayGetsTheRetrospectiveCard) {
    // Filed under 1 March, written now (months later).
    ASSERT_TRUE(diary->addQuickCapture("那天其实很累", std::nullopt, local("2026-03-01 12:00")));
    TimelinePage &shown = makePage(local("2026-03-01 12:00"));
    ASSERT_TRUE(shown.retrospectiveCard());
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("为这一天补记")));
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("以下内容写于其他日期，未指定当天的发生时间。")));
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("那天其实很累")));
    EXPECT_TRUE(saveScreenshot(shown, QStringLiteral("timeline-page-retrospective")));

    // A session recorded on another day leaves this one as it was: the day is
    // read again, and its overview and card stay the widgets they were.
    const QPointer<TimelineDayOverview> overview = shown.overview();
    const QPointer<TavikPanel> card = shown.retrospectiveCard();
    const int evaluations = shown.model().evaluationCount();
    recordSessions({session("写作", local("2026-03-02 09:00"), 1800, "长文")});
    shown.flush();
    QCoreApplication::processEvents();
    EXPECT_GT(shown.model().evaluationCount(), evaluations);
    EXPECT_TRUE(overview && shown.overview() == overview);
    EXPECT_TRUE(card && shown.retrospectiveCard() == card);
    // A second note filed under the day changes it: a new card lists both.
    ASSERT_TRUE(diary->addQuickCapture("补一句", std::nullopt, local("2026-03-01 12:00")));
    shown.flush();
    QCoreApplication::processEvents();
    EXPECT_NE(shown.retrospectiveCard(), card.data());
    EXPECT_TRUE(shown.visibleTexts().contains(QStringLiteral("补一句")));

    TimelinePage &otherDay = makePage(local("2026-02-28 12:00"));
    EXPECT_EQ(otherDay.retrospectiveCard(), nullptr) << "no notes filed: no card";
}

TEST_F(TimelinePageViewTest, ScrubbingToALineFarDownBuildsAndReachesIt) {
    recordQuarterHours();
    TimelinePage &shown = makePage(local("2026-03-01 12:00"));
    shown.resize(920, 900);
    QTest::mouseClick(shown.rawChip(), Qt::LeftButton);
    shown.flush();
    const ActivityTimelineItem last = shown.model().displayed().back();
    shown.model().scrub(Date(last.start.secondsSince2001() + 60), true);
    ASSERT_TRUE(waitUntil([&] { return shown.listView()->rowWidget(last.id) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return shown.body()->scrollArea()->verticalScrollBar()->value() > 0; }));
    EXPECT_EQ(shown.model().selectedItemID(), last.id);
}

// The row on screen that shows the item: in the record list its line, in
// the digest the row of the item, of its run or of a segment it is a source of.
QWidget *rowShowing(TimelinePage &page, const std::string &itemID) {
    if (!page.digestView()->isVisible()) return page.listView()->rowWidget(itemID);
    const auto holds = [&](const ActivityTimelineItem &item) { return item.holds(itemID); };
    for (DigestRowView *view : page.digestView()->rowViews()) {
        const DigestRow &row = view->row();
        if (row.kind == DigestRow::Kind::item ? holds(row.item)
                                              : std::any_of(row.sources.begin(), row.sources.end(), holds))
            return view;
    }
    return nullptr;
}

// An item asked for from another page (a note's row on Today) far down the
// day: the page scrolls to its row in the digest as in the record list, and
// the inspector opens on it.
TEST_F(TimelinePageViewTest, AnItemAskedForFromAnotherPageIsScrolledToInEitherList) {
    recordQuarterHours();
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "record list" : "digest");
        TimelinePage &shown = makePage(local("2026-03-01 12:00"));
        shown.resize(920, 900);
        if (raw) QTest::mouseClick(shown.rawChip(), Qt::LeftButton);
        shown.flush();
        ASSERT_EQ(shown.digestView()->isVisible(), !raw);
        const ActivityTimelineItem last = shown.model().displayed().back();
        ASSERT_EQ(rowShowing(shown, last.id), nullptr) << "far down: not made yet";
        inspected.clear();
        shown.model().setRequestedFocusItemID(last.id);
        ASSERT_TRUE(waitUntil([&] { return !inspected.empty(); }));
        EXPECT_EQ(inspected.back().first, last.id);
        QWidget *viewport = shown.body()->scrollArea()->viewport();
        ASSERT_TRUE(waitUntil([&] {
            QWidget *row = rowShowing(shown, last.id);
            return row != nullptr &&
                   viewport->rect().contains(QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()).center());
        }));
        // The digest makes the rows near it, not the whole day above it.
        if (!raw) EXPECT_LT(shown.digestView()->rowViews().size(), shown.model().displayed().size() / 2);
    }
}

// Moving from a day to a busy one (3,000 sessions): the list holds the day's
// own rows, not a copy of thousands of items; the row widgets already on
// screen take the new lines; the overview's texts come made with the build
// and read as the day's own.
TEST_F(TimelinePageViewTest, ABusyDaysArrivalSharesItsRowsAndReusesTheRowsOnScreen) {
    const char *apps[] = {"浏览器", "写作", "终端", "邮件", "聊天"};
    std::vector<ActivitySession> sessions;
    for (int i = 0; i < 200; ++i)
        sessions.push_back(session(apps[i % 5], Date(local("2026-03-01 06:00").secondsSince2001() + i * 240), 230,
                                   "窗口 " + std::to_string(i)));
    double at = local("2026-02-28 06:00").secondsSince2001();
    for (int i = 0; i < 3000; ++i) {
        const double seconds = i % 20 == 0 ? 185 : 10;
        sessions.push_back(session(apps[i % 5], Date(at), seconds, "页 " + std::to_string(i)));
        at += seconds + 2;
    }
    recordSessions(sessions);
    TimelinePage &shown = makePage(local("2026-03-01 12:00"));
    shown.resize(920, 900);
    QTest::mouseClick(shown.rawChip(), Qt::LeftButton);
    shown.flush();
    serve(50);
    const std::vector<TimelineRow *> before = shown.listView()->rowWidgets();
    ASSERT_FALSE(before.empty());

    shown.model().setSelectedDate(local("2026-02-28 12:00"));
    shown.flush();
    ASSERT_EQ(shown.model().timeline().sessions.size(), 3000u);
    const std::vector<TimelineRow *> after = shown.listView()->rowWidgets();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(&shown.listView()->inputs().lines(), &shown.model().timeline().foldedItems)
        << "the list was handed a copy of the day's items";
    std::size_t made = 0;
    for (TimelineRow *row : after)
        if (std::find(before.begin(), before.end(), row) == before.end()) ++made;
    EXPECT_LE(made, after.size() - std::min(after.size(), before.size()))
        << made << " of " << after.size() << " rows made anew while " << before.size() << " were on screen";

    const bool written = !shown.model().writtenText().empty();
    const auto prepared = shown.model().shownOverviewTexts(local("2026-02-28 12:00"), false, written);
    ASSERT_NE(prepared, nullptr) << "the overview's texts did not come with the build";
    const TimelineDayOverviewTexts expected = TimelineDayOverviewTexts::make(
        shown.model().selectedDate(), false, shown.model().timeline(), written);
    const TimelineDayOverviewTexts &texts = shown.overview()->texts();
    EXPECT_EQ(texts.title, expected.title);
    EXPECT_EQ(texts.panelDetail, expected.panelDetail);
    EXPECT_EQ(texts.coverageNote, expected.coverageNote);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(texts.figures[i], expected.figures[i]) << i;
    EXPECT_EQ(*shown.model().shownComposedWorkItemIDs(), shown.model().composedWorkItemIDs(shown.model().timeline()));
}

// The digest view is handed the day's items again after every new reading of
// the day, and only then: the AI store's frequent changes leave its rows be.
TEST_F(TimelinePageViewTest, TheDigestFollowsANewSessionAndNotTheAIStoresOtherChanges) {
    recordSessions({session("写作", local("2026-03-02 09:00"), 1800, "长文")});
    TimelinePage &shown = makePage(clock);
    TimelineAIDigestView *digest = shown.digestView();
    // The restore's organise comes and goes first, however long a loaded
    // machine takes; then the row is made.
    ASSERT_TRUE(waitUntil([&] { return !organised.empty() && !shown.model().isGenerating(); }));
    ASSERT_TRUE(waitUntil([&] { return digest->rowViews().size() == 1; }));
    serve(60);
    const std::vector<DigestRowView *> first = digest->rowViews();
    ASSERT_EQ(first.size(), 1u);

    ai->recordRequest(true, "ok again");
    serve(30);
    EXPECT_EQ(digest->rowViews(), first);

    recordSessions({session("写作", local("2026-03-02 09:00"), 1800, "长文"),
                    session("终端", local("2026-03-02 10:00"), 1200, "构建")});
    const auto shownText = [&] {
        QStringList texts;
        for (DigestRowView *row : digest->rowViews()) texts << row->visibleTexts();
        return texts.join(QStringLiteral(" | "));
    };
    // However long a loaded machine takes to read the day again.
    EXPECT_TRUE(waitUntil([&] { return shownText().contains(QStringLiteral("终端")); })) << shownText().toStdString();
}

// Moving to a day, the digest view's rows come made with the day's build,
// off the window's thread; a digest of the day that arrives afterwards shows
// as its segments, and so does the day before, moved back to.
TEST_F(TimelinePageViewTest, TheDigestsRowsComeWithTheDaysBuildAndFollowADigestThatArrivesLater) {
    recordSessions({session("写作", local("2026-03-01 09:00"), 1800, "长文"),
                    session("终端", local("2026-03-01 10:00"), 1200, "构建"),
                    session("邮件", local("2026-03-02 09:00"), 1800)});
    TimelinePage &shown = makePage(clock);
    TimelineAIDigestView *view = shown.digestView();
    TimelinePageModel &model = shown.model();
    const auto shownIDs = [&] {
        std::vector<std::string> ids;
        for (DigestRowView *row : view->rowViews()) ids.push_back(row->row().id());
        return ids;
    };
    const auto expectedIDs = [&] {
        std::vector<std::string> ids;
        for (const DigestRow &row : TimelineDigestLayout::rows(model.digest(), model.timeline().foldedItems))
            ids.push_back(row.id());
        return ids;
    };
    // Rows are made as they come near: a loaded machine takes a while.
    const auto showsTheDaysRows = [&] { return waitUntil([&] { return shownIDs() == expectedIDs(); }); };

    model.setSelectedDate(local("2026-03-01 12:00"));
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading() && !model.isLoadingDay(); }));
    EXPECT_TRUE(showsTheDaysRows()) << shownIDs().size();
    EXPECT_NE(TimelineDigestLayout::lastLayoutThread(), std::this_thread::get_id());
    ASSERT_FALSE(shownIDs().empty());

    // The day's digest, filed elsewhere, is restored: one segment over both activities.
    TimelineDigest digest;
    digest.dayKey = "2026-03-01";
    digest.overview = "上午写作和构建";
    TimelineDigestSegment segment;
    segment.title = "写作与构建";
    segment.summary = "长文和构建";
    for (const ActivityTimelineItem &item : model.timeline().foldedItems)
        if (item.kind == ActivityTimelineItem::Kind::activity) segment.candidateIDs.push_back(item.id);
    ASSERT_EQ(segment.candidateIDs.size(), 2u);
    digest.segments = {segment};
    storeDigest(digest);
    ai->restoreAnalysisResults("2026-03-01", "2026-03-01");
    ASSERT_TRUE(model.digest().has_value());
    EXPECT_TRUE(showsTheDaysRows()) << shownIDs().size();
    // Rows of a digest that came after the day's build are made on a worker too.
    EXPECT_NE(TimelineDigestLayout::lastLayoutThread(), std::this_thread::get_id());
    const std::vector<DigestRowView *> rows = view->rowViews();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](DigestRowView *row) { return row->row().isAI; }))
        << "the digest's segment shows";

    // Back to the day before and forth again: each time the rows of the day shown.
    for (const char *day : {"2026-03-02 12:00", "2026-03-01 12:00"}) {
        model.setSelectedDate(local(day));
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading() && !model.isLoadingDay(); })) << day;
        EXPECT_TRUE(showsTheDaysRows()) << day;
        EXPECT_NE(TimelineDigestLayout::lastLayoutThread(), std::this_thread::get_id()) << day;
    }
}
