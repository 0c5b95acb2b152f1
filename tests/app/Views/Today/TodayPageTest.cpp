// The Today page as widgets offscreen, over real stores and a scripted AI
// store: what a person reads and can press, the error and notice lines, the
// correction sheet, the goal control, one render per turn, and screenshots
// in both densities and appearances.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "support/Motion.h"
#include "TodayStoresFixture.h"
#include "app/Analysis/EvidenceReference.h"
#include "support/TextFit.h"
#include "app/Design/Appearance.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Design/TavikScrollIndicator.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Shell/ShellView.h"
#include "app/Views/Today/DailyGoalControl.h"
#include "app/Views/Today/TodayDailyReport.h"
#include "app/Views/Today/TodayPage.h"
#include "app/Presentation/TavikDayRibbon.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Notifier.h"
#include "support/EventLoop.h"
#include "support/HeldThreadPool.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using ZurevEdavePlatform::Date;

namespace {

// What a person reads: the shown texts and badges (a render's predecessors
// linger hidden until the loop deletes them).
QStringList visibleTexts(QWidget *root) {
    QStringList texts;
    for (TavikText *view : root->findChildren<TavikText *>())
        if (view->isVisibleTo(root)) texts << view->text();
    for (StatusBadge *badge : root->findChildren<StatusBadge *>())
        if (badge->isVisibleTo(root)) texts << badge->text();
    return texts;
}

template <typename T>
T *shown(QWidget *root, const char *name) {
    for (T *view : root->findChildren<T *>(QString::fromLatin1(name)))
        if (view->isVisibleTo(root)) return view;
    return nullptr;
}

bool shows(QWidget *root, const QString &text) {
    return visibleTexts(root).contains(text);
}

QString textOf(QWidget *root, const char *name) {
    auto *view = shown<TavikText>(root, name);
    return view != nullptr ? view->text() : QString();
}

class TodayPageTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
        // The stores' and the page's clock stand late on the test day.
        clock = at(22);
        day = at(12);
    }
    void TearDown() override {
        page = nullptr;
        host.reset();
        QTest::qWait(5);
    }

    TodayDashboardView &show(int pending = 0, TavikDensity density = TavikDensity::standard,
                             ColorScheme scheme = ColorScheme::light, int width = 1100, int height = 1500) {
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), density, false, TavikPalette::seafoam, scheme);
        TodayDashboardView::Actions actions;
        actions.openTimelineItem = [this](const std::string &id) { opened.push_back(id); };
        actions.openSettings = [this] { ++settingsOpened; };
        actions.openJournal = [this] { ++journalOpened; };
        actions.openFootprints = [this] { ++footprintsOpened; };
        actions.selectTimelineItem = [this](const ActivityTimelineItem &item, const std::string &focus) {
            selected.push_back(item.id + "|" + focus);
        };
        page = new TodayDashboardView(pageStores(), day, pending, actions, host.get());
        host->resize(width, height);
        page->setGeometry(0, 0, width, height);
        host->show();
        page->flushRendering();
        QCoreApplication::processEvents();
        page->flushRendering();
        return *page;
    }

    void rerender() {
        QCoreApplication::processEvents();
        page->flushRendering();
    }

    void screenshot(const QString &name) {
        rerender();
        ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
        EXPECT_TRUE(host->grab().toImage().save(screenshotPath(name)));
    }

    QString dayKey() const { return QString::fromStdString(TodayFigures::dayKey(day)); }

    // Five sessions and two notes of the test day, no focus category among them.
    void recordDay() {
        const Date start = ZurevEdavePlatform::Calendar::current().startOfDay(day);
        std::vector<ActivitySession> sessions;
        for (int i = 0; i < 5; ++i)
            sessions.push_back(session(i + 1, "App" + std::to_string(i), "其他", start.addingSeconds((1 + i) * 3600.0),
                                       2400, std::nullopt));
        activity->restoreBackup(sessions);
    }

    // The shell over the test's stores, showing its first page, the Today page.
    struct ShellHost {
        ShellHost(TodayPageTest &test, TavikShellView::Environment environment, int height,
                  HabitReviewStore *habits = nullptr)
            : dates(test.day, test.defaults),
              services(servicesOf(test, dates, habits)),
              shell(services, std::move(environment)) {
            shell.resize(1280, height);
            shell.show();
            shell.flushRendering();
        }
        ~ShellHost() { PageRouting::registerPage(TavikDestination::today, nullptr); }
        static AppServices servicesOf(TodayPageTest &test, DateContextStore &dates, HabitReviewStore *habits) {
            TodayDashboardView::registerWithShell();
            AppServices services;
            services.defaults = test.defaults;
            services.dateContext = &dates;
            services.v2Store = test.facts.get();
            services.store = test.store.get();
            services.activity = test.activity.get();
            services.ai = test.ai.get();
            services.habits = habits;
            return services;
        }
        DateContextStore dates;
        AppServices services;
        TavikShellView shell;
    };

    Date day;
    std::unique_ptr<TavikView> host;
    TodayDashboardView *page = nullptr;
    std::vector<std::string> opened;
    std::vector<std::string> selected;
    int settingsOpened = 0;
    int journalOpened = 0;
    int footprintsOpened = 0;
};

}  // namespace

TEST_F(TodayPageTest, EmptyDayShowsHonestUnknownsAndInvitesAConnection) {
    TodayDashboardView &view = show();
    EXPECT_TRUE(shows(&view, QString::fromStdString(TodayFigures::pageTitle(day))));
    EXPECT_TRUE(shows(&view, "今天"));
    EXPECT_TRUE(shows(&view, "已暂停"));  // recording off, not in the pause window
    EXPECT_TRUE(shows(&view, "暂时没有可计的片段"));
    EXPECT_TRUE(shows(&view, "0 段活动 · 0 条快记"));
    EXPECT_TRUE(shows(&view, "还没有已标注地点"));
    EXPECT_TRUE(shows(&view, "今天还没有可分类的时间记录。"));
    EXPECT_TRUE(shows(&view, "今天暂时没有需要确认的时间片。"));
    EXPECT_TRUE(shows(&view, "暂无待确认项"));
    EXPECT_TRUE(shows(&view, "健康数据未知，不按零计算"));
    EXPECT_TRUE(shows(&view, "今天没有可识别的娱乐片段"));
    EXPECT_TRUE(shows(&view, "连接并验证 AI 模型后，我可以结合活动、时间和已有地点线索，尝试概括今天的生活节奏。"));
    EXPECT_TRUE(shows(&view, "证据不足"));
    EXPECT_EQ(view.generateButton()->text(), "连接模型后生成 AI 日报");
    EXPECT_FALSE(shown<QWidget>(&view, "habitReviewEntry"));
    // Pressing it without a model opens the settings and sends nothing.
    view.generateButton()->click();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(runner.requests.empty());
}

TEST_F(TodayPageTest, HeroNumbersAndBreakdownOfARecordedDay) {
    recordDay();
    ASSERT_TRUE(store->addQuickCapture("买菜", std::nullopt, day));
    TodayDashboardView &view = show(3);
    EXPECT_TRUE(shows(&view, "占全部记录 0%"));
    EXPECT_TRUE(shows(&view, "3 小时 20 分"));
    EXPECT_TRUE(shows(&view, "5 段活动 · 1 条快记"));
    EXPECT_TRUE(shows(&view, "习惯回顾 · 有 3 个观察想和你聊聊"));
    auto *entry = shown<QAbstractButton>(&view, "habitReviewEntry");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->accessibleName(), "打开习惯回顾，有 3 个观察想和你聊聊");
    // Five undescribed 40-minute slices: four rows, counted as shown.
    EXPECT_TRUE(shows(&view, "4 段活动需要补充理解"));
    const auto rows =
        shown<QWidget>(&view, "evidenceInbox")->findChildren<QAbstractButton *>(QRegularExpression("^today-review:"));
    ASSERT_EQ(rows.size(), 4);
    rows[0]->click();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], view.lastRender().inbox[0].item.id + "|today-review:" + view.lastRender().inbox[0].item.id);
}

TEST_F(TodayPageTest, ReportPanelFollowsTheDailyStateAndItsButton) {
    recordDay();
    verifyConnection();
    TodayDashboardView &view = show();
    // A verified connection and no answer: the day hook asks for one once the
    // day's stored results are read.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !runner.requests.empty(); }));
    ASSERT_EQ(runner.requests.size(), 1u);
    EXPECT_EQ(view.generateButton()->text(), "生成今日日报");
    ai->setDaily(std::nullopt, dayKey().toStdString(), true);
    rerender();
    EXPECT_EQ(view.generateButton()->text(), "正在生成…");
    EXPECT_FALSE(view.generateButton()->isEnabled());

    // Model text is plain text: markup shows as typed.
    const auto &work = view.lastRender().snapshot.timeline->items;
    std::string answer = "<!-- digest: {\"headline\":\"<b>整理</b>的一天\",\"points\":[]} -->\n上午 <i>写</i> 代码。";
    for (int i = 0; i < 9; ++i)
        answer += " capture:" + ZurevEdaveTest::fixtureUuid(0xCA, static_cast<std::uint64_t>(i)).uuidString();
    answer += " zazar:" + dayKey().toStdString();
    ai->setDaily(answer, dayKey().toStdString());
    runner.completions[0](true);
    rerender();
    EXPECT_EQ(textOf(&view, "judgment"), "<b>整理</b>的一天");
    EXPECT_TRUE(textOf(&view, "reportText").startsWith("上午 <i>写</i> 代码。"));
    EXPECT_EQ(view.generateButton()->text(), "重新生成日报");
    EXPECT_FALSE(view.lastRender().report->empty());
    ASSERT_FALSE(work.empty());
    // Ten distinct references: links from the first six sorted only; the
    // notes are unknown here, the diary citation sorts last: no chip at all.
    for (FilterChip *chip : view.findChildren<FilterChip *>()) EXPECT_FALSE(chip->isVisibleTo(&view));
    EXPECT_TRUE(shows(&view, "支持这个判断的片段"));

    // An unverified answer counts as none: the local badge and the button offer generation.
    ai->setDaily(std::string(AIAssistantStore::unverifiedMark) + " 今天很忙", dayKey().toStdString());
    rerender();
    auto *badge = shown<StatusBadge>(&view, "reportBadge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "事实摘要");
    EXPECT_EQ(view.generateButton()->text(), "生成今日日报");
    // A failed generation without a text from the store.
    view.generateButton()->click();
    ai->setDaily(std::nullopt, dayKey().toStdString());
    runner.completions.back()(false);
    rerender();
    EXPECT_EQ(textOf(&view, "reportError"), "日报生成失败，请稍后重试。");
}

TEST_F(TodayPageTest, TheCollapsedBriefEndsInNoReferenceWhereverItsCutFalls) {
    recordDay();
    TodayDashboardView &view = show();
    // "raw:<id>0" is no reference and passes the check as prose; a brief that
    // ends inside its last digit would read as a reference never offered.
    const std::string cited = "capture:" + ZurevEdaveTest::fixtureUuid(0xCA, 1).uuidString();
    const std::string never = "raw:00000000-0000-4000-8000-0000000000AA0";
    const auto transform = AIAssistantStore::verifiedAnalysisTransform({cited});
    for (std::size_t filler = TodayReport::briefLength - never.size() - 10; filler <= TodayReport::briefLength;
         ++filler) {
        SCOPED_TRACE("filler " + std::to_string(filler));
        std::string body;
        for (std::size_t index = 0; index < filler; ++index) body += "记";
        const std::string answer = transform(body + never + "。后面还有更多内容。" + cited);
        ASSERT_FALSE(answer.starts_with(AIAssistantStore::unverifiedMark));
        ai->setDaily(answer, dayKey().toStdString());
        rerender();
        bool briefShown = false;
        for (const QString &text : visibleTexts(&view)) {
            briefShown = briefShown || text.startsWith("记记记");
            EXPECT_TRUE(EvidenceReference::extract(text.toStdString()).empty()) << text.toStdString();
        }
        EXPECT_TRUE(briefShown);
    }
}

TEST_F(TodayPageTest, NineCitedReferencesGiveAtMostSixChips) {
    recordDay();
    verifyConnection();
    ai->setDaily("先占位", dayKey().toStdString());
    TodayDashboardView &view = show();
    // A checked answer lists its references in the comment it ends with.
    std::string answer = "今天的判断。\n\n<!-- evidence: ";
    for (const ActivitySession &s : view.lastRender().snapshot.timeline->sessions)
        answer += "raw:" + s.id.uuidString() + ",";
    for (int i = 0; i < 4; ++i) answer += "zazar:2026-03-0" + std::to_string(i + 1) + (i < 3 ? "," : " -->");
    ai->setDaily(answer, dayKey().toStdString());
    rerender();
    QList<FilterChip *> chips;
    for (FilterChip *chip : view.findChildren<FilterChip *>())
        if (chip->isVisibleTo(&view)) chips << chip;
    EXPECT_EQ(chips.size(), 6);
    EXPECT_TRUE(shows(&view, "AI 引用 6 条可核对记录"));
    // The diary chips open the journal, an activity chip its slice.
    for (FilterChip *chip : chips)
        if (chip->text().startsWith("日记 · ")) {
            chip->click();
            break;
        }
    EXPECT_EQ(journalOpened, 1);
    for (FilterChip *chip : chips)
        if (chip->text().startsWith("活动 · ")) {
            chip->click();
            break;
        }
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(TodayPageTest, CorrectionSheetSavesAndReportsBothWays) {
    recordDay();
    verifyConnection();
    ai->setDaily("今天在写代码。", dayKey().toStdString());
    TodayDashboardView &view = show();
    auto *open = shown<QAbstractButton>(&view, "openCorrection");
    ASSERT_TRUE(open);
    open->click();
    rerender();
    ASSERT_TRUE(view.correctionSheet());
    ASSERT_TRUE(view.correctionPicker());
    EXPECT_EQ(view.correctionPicker()->count(), 5);
    EXPECT_FALSE(view.correctionSaveButton()->isEnabled());
    view.correctionField()->setPlainText("  \n");
    rerender();
    EXPECT_FALSE(view.correctionSaveButton()->isEnabled());
    view.correctionField()->setPlainText("这是个人项目，不是工作");
    rerender();
    ASSERT_TRUE(view.correctionSaveButton()->isEnabled());
    screenshot("today-correction-sheet");
    view.correctionSaveButton()->click();
    rerender();
    EXPECT_FALSE(view.correctionSheet());
    EXPECT_TRUE(shows(&view, "已更新这条时间片；长期习惯需在习惯回顾中单独确认。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.requests.empty(); }, 2000));
}

TEST_F(TodayPageTest, CorrectionSheetWithoutSlicesCannotSave) {
    verifyConnection();
    ai->setDaily("今天什么也没记录。", dayKey().toStdString());
    TodayDashboardView &view = show();
    shown<QAbstractButton>(&view, "openCorrection")->click();
    rerender();
    ASSERT_TRUE(view.correctionSheet());
    EXPECT_TRUE(shows(view.correctionSheet(), "今天还没有可标注的活动片段。"));
    EXPECT_FALSE(view.correctionSaveButton()->isEnabled());
    view.findChild<QAbstractButton *>("cancelCorrection")->click();
    rerender();
    EXPECT_FALSE(view.correctionSheet());
}

// Escape leaves the sheet as "取消" does, from the field being written in or,
// without slices, from the sheet itself; the page keeps working afterwards.
TEST_F(TodayPageTest, EscapeClosesTheCorrectionSheetLikeCancel) {
    verifyConnection();
    for (const bool withSlices : {false, true}) {
        SCOPED_TRACE(withSlices);
        if (withSlices) recordDay();
        ai->setDaily("今天在写代码。", dayKey().toStdString());
        TodayDashboardView &view = show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        shown<QAbstractButton>(&view, "openCorrection")->click();
        rerender();
        ASSERT_TRUE(view.correctionSheet());
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(view.correctionSheet()->isAncestorOf(focus) || focus == view.correctionSheet());
        if (withSlices) {
            EXPECT_EQ(focus, view.correctionField());
            QTest::keyClicks(focus, "side project");
        }
        QTest::keyClick(focus, Qt::Key_Escape);
        rerender();
        EXPECT_FALSE(view.correctionSheet());
        EXPECT_FALSE(view.model().showsCorrectionSheet());
        // Opened again, the sheet comes back.
        shown<QAbstractButton>(&view, "openCorrection")->click();
        rerender();
        EXPECT_TRUE(view.correctionSheet());
    }
}

namespace {
class TodayUnreadablePageTest : public TodayPageTest {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state",
                                               ZurevEdavePlatform::bytesOf("not sealed"));
        openStores();
        clock = at(22);
        day = at(12);
    }
};
}  // namespace

TEST_F(TodayUnreadablePageTest, RefusedCorrectionAndGoalShowTheStoreTexts) {
    recordDay();
    verifyConnection();
    ai->setDaily("今天在写代码。", dayKey().toStdString());
    TodayDashboardView &view = show();
    shown<QAbstractButton>(&view, "openCorrection")->click();
    rerender();
    view.correctionField()->setPlainText("其实在休息");
    rerender();
    view.correctionSaveButton()->click();
    rerender();
    EXPECT_EQ(textOf(&view, "reportError"), "纠正未能保存：本地日记尚未成功读取，暂时不能整理片段。");
    EXPECT_TRUE(view.correctionSheet());

    DailyGoalControl &goal = *view.goalControl();
    goal.setGoalButton()->click();
    goal.setDraft("写完周报");
    goal.save();
    EXPECT_TRUE(goal.isEditing());
    EXPECT_TRUE(shows(&goal, "保存失败：本地状态尚未成功读取，暂时不能保存目标。"));
}

TEST_F(TodayPageTest, GoalControlSetsRewordsCompletesAndRemoves) {
    TodayDashboardView &view = show();
    DailyGoalControl &goal = *view.goalControl();
    EXPECT_TRUE(shows(&goal, "今日目标"));
    EXPECT_TRUE(shows(&goal, "尚未设定；完成状态由你确认，不会由 AI 推断。"));
    goal.setGoalButton()->click();
    ASSERT_TRUE(goal.isEditing());
    goal.setDraft("  \n");
    EXPECT_FALSE(goal.saveButton()->isEnabled());
    goal.save();
    EXPECT_TRUE(goal.isEditing());
    EXPECT_FALSE(goal.errorMessage());
    goal.setDraft(" 写完周报 \n");
    EXPECT_TRUE(goal.saveButton()->isEnabled());
    QTest::keyClick(goal.editor(), Qt::Key_Return);
    EXPECT_FALSE(goal.isEditing());
    ASSERT_TRUE(store->dailyGoal(day));
    EXPECT_EQ(store->dailyGoal(day)->title, "写完周报");
    EXPECT_TRUE(shows(&goal, "进行中"));
    goal.completionButton()->click();
    EXPECT_TRUE(shows(&goal, "手动确认完成"));
    EXPECT_EQ(goal.completionButton()->text(), "恢复进行中");
    // Rewording keeps it completed.
    goal.editButton()->click();
    EXPECT_EQ(goal.editor()->text(), "写完周报");
    goal.setDraft("写完季度周报");
    goal.save();
    EXPECT_TRUE(store->dailyGoal(day)->isCompleted);
    goal.removeButton()->click();
    EXPECT_TRUE(shows(&goal, "移除今日目标？"));
    goal.confirmRemoveButton()->click();
    EXPECT_FALSE(store->dailyGoal(day));
    EXPECT_TRUE(shows(&goal, "尚未设定；完成状态由你确认，不会由 AI 推断。"));
    // Another day closes the editor and names its date.
    goal.startEditing();
    goal.setDraft("草稿");
    goal.setDate(day.addingSeconds(-86400));
    EXPECT_FALSE(goal.isEditing());
    EXPECT_TRUE(goal.draft().isEmpty());
    EXPECT_EQ(goal.dateName(), QString::fromStdString(TodayFigures::selectedDateLabel(day.addingSeconds(-86400))));
}

TEST_F(TodayPageTest, StoreSignalsOfOneTurnRenderOnce) {
    TodayDashboardView &view = show();
    const int before = view.renderCount();
    for (int i = 0; i < 5; ++i) {
        Q_EMIT store->dataChanged();
        Q_EMIT activity->changed();
        Q_EMIT ai->changed();
    }
    EXPECT_EQ(view.renderCount(), before);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.renderCount(), before + 1);
}

// An application switch changes the day by one session: the page shows it,
// while the sections and inbox rows that show the same keep their widgets.
TEST_F(TodayPageTest, AnApplicationSwitchShowsItsSessionWhileUnchangedRowsKeepTheirWidgets) {
    recordDay();
    workspace.setFrontmost(RunningApplication{"编辑器", "com.example.editor", 7});
    activity->startTracking(false);
    TodayDashboardView &view = show();
    std::map<QString, QWidget *> rows;
    for (auto *row : view.findChildren<TodayRowButton *>())
        if (row->isVisibleTo(&view) && row->objectName().startsWith("today-review:")) rows[row->objectName()] = row;
    ASSERT_FALSE(rows.empty());
    QWidget *facts = shown<QWidget>(&view, "factsPanel");
    QWidget *header = shown<QWidget>(&view, "todayHeader");
    auto *recorded = shown<TodayHeroStat>(&view, "heroRecorded");
    ASSERT_TRUE(facts && header && recorded);
    const QString recordedBefore = recorded->valueText()->text();
    QWidget *breakdown = shown<QWidget>(&view, "timeBreakdown");
    const QList<TodayCategoryBar *> barsBefore = breakdown->findChildren<TodayCategoryBar *>();
    ASSERT_EQ(barsBefore.size(), 1);
    const QString barBefore = barsBefore.front()->accessibleName();

    // Nothing changed: nothing is built, and what is shown stays.
    Q_EMIT store->dataChanged();
    rerender();
    EXPECT_EQ(view.builtWidgetCount(), 0);
    EXPECT_EQ(shown<QWidget>(&view, "factsPanel"), facts);

    // Ten minutes in the editor, then a switch to the browser.
    clock = clock.addingSeconds(600);
    workspace.activate(RunningApplication{"浏览器", "com.example.browser", 8});
    rerender();
    const std::vector<ActivitySession> &sessions = view.lastRender().snapshot.timeline->sessions;
    EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(), [](const ActivitySession &session) {
        return session.appName == "编辑器" && session.end.secondsSince(session.start) == 600;
    }));
    EXPECT_TRUE(shows(&view, QString("%1 段活动 · 0 条快记").arg(sessions.size())));
    // The hero figures change in the widgets that showed them.
    EXPECT_EQ(shown<TodayHeroStat>(&view, "heroRecorded"), recorded);
    EXPECT_NE(recorded->valueText()->text(), recordedBefore);
    EXPECT_TRUE(recorded->accessibleName().contains(recorded->valueText()->text()));
    // So do the category times: the same categories keep the panel and bars.
    EXPECT_EQ(shown<QWidget>(&view, "timeBreakdown"), breakdown);
    EXPECT_EQ(breakdown->findChildren<TodayCategoryBar *>(), barsBefore);
    EXPECT_EQ(barBefore, QStringLiteral("其他 3 小时 20 分"));
    EXPECT_EQ(barsBefore.front()->accessibleName(), QStringLiteral("其他 3 小时 30 分"));
    const std::vector<ActivityTimelineItem> &drawn = view.ribbon()->model().items();
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const ActivityTimelineItem &item) {
        return std::any_of(item.sessions.begin(), item.sessions.end(),
                           [](const ActivitySession &session) { return session.appName == "编辑器"; });
    }));
    // Every inbox row that still shows the same is the widget it was.
    for (auto *row : view.findChildren<TodayRowButton *>()) {
        if (!row->isVisibleTo(&view) || !row->objectName().startsWith("today-review:")) continue;
        if (const auto before = rows.find(row->objectName()); before != rows.end()) {
            EXPECT_EQ(before->second, row) << row->objectName().toStdString();
        }
    }
    for (const auto &[name, row] : rows) EXPECT_TRUE(row->isVisibleTo(&view)) << name.toStdString();
    EXPECT_EQ(shown<QWidget>(&view, "factsPanel"), facts);
    EXPECT_EQ(shown<QWidget>(&view, "todayHeader"), header);
    // The capsule's detail follows the switch in the kept header.
    EXPECT_TRUE(shown<QWidget>(&view, "recordingCapsule")->accessibleName().startsWith("正在记录。浏览器 · "));

    // A new density builds every section again with its spacings.
    TavikAppEnvironment::apply(host.get(), TavikDensity::compact, false, TavikPalette::seafoam, ColorScheme::light);
    rerender();
    EXPECT_NE(shown<QWidget>(&view, "factsPanel"), facts);
    EXPECT_TRUE(shown<QWidget>(&view, "factsPanel"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChildren<QWidget *>("factsPanel").size(), 1);
    EXPECT_EQ(view.findChildren<QWidget *>("glanceHero").size(), 1);
    EXPECT_TRUE(view.ribbon()->isVisibleTo(&view));
}

// A switch's render is whole in its own turn: the page does not lose a part
// for a turn and take it back in the next, which would move what follows and
// flash the scroll thumb after every switch.
TEST_F(TodayPageTest, AnApplicationSwitchKeepsThePageHeightSteadyAndTheScrollThumbHidden) {
    recordDay();
    workspace.setFrontmost(RunningApplication{"编辑器", "com.example.editor", 7});
    activity->startTracking(false);
    TodayDashboardView &view = show(0, TavikDensity::standard, ColorScheme::light, 1100, 500);
    auto *area = static_cast<QWidget *>(view.scrollPage())->findChild<QAbstractScrollArea *>();
    auto *indicator = static_cast<QWidget *>(view.scrollPage())->findChild<TavikScrollIndicator *>();
    ASSERT_TRUE(area && indicator);
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return indicator->hasAppeared(); }));
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    ASSERT_EQ(indicator->targetOpacity(), 0);

    for (const char *name : {"浏览器", "编辑器", "浏览器"}) {
        clock = clock.addingSeconds(600);
        workspace.activate(RunningApplication{name, std::string("com.example.") + name, 8});
        std::vector<int> heights;
        for (int turn = 0; turn < 6; ++turn) {
            QCoreApplication::processEvents();
            heights.push_back(area->verticalScrollBar()->maximum());
        }
        for (int height : heights) EXPECT_EQ(height, heights.back()) << name;
        EXPECT_EQ(indicator->targetOpacity(), 0) << name;
        EXPECT_FALSE(indicator->isFadeScheduled()) << name;
    }
}

TEST_F(TodayPageTest, ChangingTheDayClearsTheErrorAndRunsTheHookForTheNewDay) {
    verifyConnection();
    TodayDashboardView &view = show();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !runner.requests.empty(); }));
    ASSERT_EQ(runner.requests.size(), 1u);
    runner.completions[0](false);
    rerender();
    EXPECT_EQ(textOf(&view, "reportError"), "日报生成失败，请稍后重试。");
    view.setSelectedDate(day.addingSeconds(-86400));
    rerender();
    EXPECT_EQ(textOf(&view, "reportError"), QString());
    EXPECT_FALSE(shows(&view, "今天"));
    EXPECT_FALSE(shown<QWidget>(&view, "recordingState"));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return runner.requests.size() > 1; }));
    ASSERT_EQ(runner.requests.size(), 2u);
    EXPECT_EQ(runner.requests[1].dayKey, TodayFigures::dayKey(day.addingSeconds(-86400)));
    EXPECT_EQ(runner.requests[1].sourceSummary.rfind("Today · ", 0), 0u);
}

// While another day's build is on its way the page still shows the day
// before's: the header says so, whole at the narrowest width, under the new
// day's title, and the mark goes once that day arrives.
TEST_F(TodayPageTest, TheHeaderMarksAnotherDaysBuildOnItsWay) {
    recordDay();
    const Date yesterday = day.addingSeconds(-86400);
    activity->restoreBackup({session(90, "前一天的应用", "其他", at(9).addingSeconds(-86400), 1800, std::nullopt)});
    TodayDashboardView &view = show(0, TavikDensity::standard, ColorScheme::light, ZurevEdaveTest::narrowestPageWidth);
    const QString resting = textOf(&view, "todaySubtitle");
    ASSERT_FALSE(resting.isEmpty());
    ASSERT_NE(resting, QString::fromUtf8(TodayPageModel::loadingDayText.data(),
                                          static_cast<int>(TodayPageModel::loadingDayText.size())));
    const std::string shownDay = view.lastRender().dayKey;
    {
        // Painting fills large areas on the same pool: nothing is painted
        // while it is held, the page still renders and lays out.
        host->setUpdatesEnabled(false);
        ZurevEdaveTest::HeldThreadPool held;
        view.setSelectedDate(yesterday);
        // The page's coalesced render, without waiting for the held build.
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.model().isLoadingDay());
        EXPECT_EQ(textOf(&view, "todaySubtitle").toStdString(), std::string(TodayPageModel::loadingDayText));
        EXPECT_TRUE(shows(&view, QString::fromStdString(TodayFigures::pageTitle(yesterday))));
        EXPECT_EQ(view.lastRender().dayKey, shownDay) << "the day before's stays until the new one is built";
        auto *header = shown<QWidget>(&view, "todayHeader");
        ASSERT_TRUE(header);
        EXPECT_EQ(ZurevEdaveTest::cutValueTexts(header), QString());
        for (const ZurevEdaveTest::CutText &cut : ZurevEdaveTest::cutTexts(header))
            EXPECT_FALSE(cut.name.endsWith(QStringLiteral("todaySubtitle"))) << cut.how.toStdString();
        held.release();
        host->setUpdatesEnabled(true);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rerender();
            return !view.model().isLoadingDay();
        },
        5000));
    EXPECT_EQ(view.lastRender().dayKey, TodayFigures::dayKey(yesterday));
    EXPECT_EQ(textOf(&view, "todaySubtitle"), resting);
}

// Every text that names a value reads whole in every look, at the
// narrowest width the window leaves the page and at a wide one.
TEST_F(TodayPageTest, ValuesReadWholeInEveryLook) {
    recordDay();
    ASSERT_TRUE(store->addQuickCapture("读完一章", std::nullopt, day));
    ZurevEdaveTest::expectPageWholeInEveryLook(
        QStringLiteral("today"), 1700,
        [&](const ZurevEdaveTest::FitLook &look) {
            show(2, look.density, look.scheme, look.width, 1700);
            return ZurevEdaveTest::ShownPage{host.get(), page};
        },
        [&] { rerender(); });
}

TEST_F(TodayPageTest, ScreenshotsInBothDensitiesAndAppearances) {
    recordDay();
    ASSERT_TRUE(store->addQuickCapture("读完一章", std::nullopt, day));
    verifyConnection();
    // Written in the sections the daily report asks for.
    std::string answer =
        "<!-- digest: {\"headline\":\"以零散任务为主的一天\",\"points\":[]} -->\n**结论**\n更像零散工作的一天。\n"
        "**上午**\n在几个应用间切换。\n**下午**\n集中处理一段较长的任务。\n**晚上**\n记下了一条快记。";
    // A verified answer carries its citations in the hidden evidence comment.
    answer += "\n<!-- evidence:";
    for (int i = 0; i < 2; ++i)
        answer += " raw:" + ZurevEdaveTest::fixtureUuid(0x5E55, static_cast<std::uint64_t>(i + 1)).uuidString();
    answer += " zazar:" + dayKey().toStdString() + " -->";
    ai->setDaily(answer, dayKey().toStdString());
    for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            show(2, density, scheme);
            const QString name = QStringLiteral("today-%1-%2")
                                     .arg(density == TavikDensity::standard ? "standard" : "compact")
                                     .arg(scheme == ColorScheme::light ? "light" : "dark");
            EXPECT_EQ(page->generateButton()->text(), "重新生成日报");
            // The section labels read as headings, never with their asterisks.
            QStringList headings;
            for (TavikText *heading : page->findChildren<TavikText *>("reportHeading"))
                if (heading->isVisibleTo(page)) headings << heading->text();
            EXPECT_EQ(headings, QStringList({"结论", "上午", "下午", "晚上"}));
            for (const QString &text : visibleTexts(page)) EXPECT_FALSE(text.contains("**")) << text.toStdString();
            screenshot(name);
            // Every section has come in: none is left behind its entry fade.
            for (QWidget *section : {shown<QWidget>(page, "dayBrief"), shown<QWidget>(page, "glanceHero"),
                                     shown<QWidget>(page, "evidenceInbox")}) {
                ASSERT_TRUE(section);
                EXPECT_EQ(section->graphicsEffect(), nullptr) << section->objectName().toStdString();
            }
            // The facts are read whole: each value as written, each detail within its two lines.
            const auto rows = shown<QWidget>(page, "factsPanel")->findChildren<TavikValueRow *>();
            ASSERT_EQ(rows.size(), 3);
            for (TavikValueRow *row : rows) {
                TavikText *value = row->valueText();
                EXPECT_EQ(value->displayedSingleLine(value->width()), value->text())
                    << name.toStdString() << " " << row->titleText()->text().toStdString();
                TavikText whole(row->detailText()->text(), row->detailText()->fontSpec(), Color::secondaryInk());
                EXPECT_LE(whole.lineCount(row->detailText()->width()), 2) << row->titleText()->text().toStdString();
            }
            EXPECT_EQ(rows[2]->titleText()->text(), "足迹");
            EXPECT_EQ(rows[2]->valueText()->text(), "未知");
        }
}

// The habit review entry follows the habit store while the page stays on
// screen: a card that a sync run brings in shows without a rebuild of the
// page, and its count is the store's.
TEST_F(TodayPageTest, TheHabitReviewEntryFollowsTheCardsThatArriveWhileShown) {
    HabitReviewStore habits(*facts, ZurevEdavePlatform::Calendar::current());
    TavikShellView::Environment environment;
    environment.pendingHabitCards = [&] { return static_cast<int>(habits.pendingCards().size()); };
    ShellHost shellHost(*this, environment, 900, &habits);
    auto *today = qobject_cast<TodayDashboardView *>(shellHost.shell.pageWidget());
    ASSERT_TRUE(today);
    today->flushRendering();
    EXPECT_FALSE(shown<QWidget>(today, "habitReviewEntry"));

    // Two cards of another device's batch, as a sync run stores them.
    HabitReviewBatch batch;
    batch.periodKey = "w-2026-03-01";
    batch.createdAt = day;
    batch.introTitle = "我最近留意到一些和你有关的事";
    for (const char *question : {"晚上在家写作是固定安排吗？", "周末上午常去图书馆吗？"}) {
        HabitReviewCard card;
        card.dedupKey = std::string("ai:") + question;
        card.question = question;
        card.lead = "最近几次都是这样。";
        card.createdAt = day;
        batch.cardIDs.push_back(card.id);
        ASSERT_TRUE(facts->upsertHabitCard(card.id, batch.id, card.dedupKey, std::string(toString(card.status)),
                                           HabitJson::encode(card), card.createdAt));
    }
    ASSERT_TRUE(
        facts->upsertHabitBatch(batch.id, batch.periodKey, HabitJson::encode(batch), batch.createdAt, batch.shownAt));
    ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return habits.pendingCards().size() == 2; }, 5000));
    QCoreApplication::processEvents();
    shellHost.shell.flushRendering();
    today->flushRendering();
    EXPECT_EQ(shellHost.shell.pageWidget(), today) << "the same page, not a new one";
    auto *entry = shown<QAbstractButton>(today, "habitReviewEntry");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->accessibleName(), QString("打开习惯回顾，有 2 个观察想和你聊聊"));
    EXPECT_TRUE(shows(today, "习惯回顾 · 有 2 个观察想和你聊聊"));
}

TEST_F(TodayPageTest, ShellShowsTheTodayPageFirstAndKeepsItAcrossStoreChangesAndDays) {
    TavikShellView::Environment environment;
    environment.pendingHabitCards = [] { return 2; };
    ShellHost shellHost(*this, environment, 900);
    TavikShellView &shell = shellHost.shell;
    DateContextStore &dates = shellHost.dates;
    auto *today = qobject_cast<TodayDashboardView *>(shell.pageWidget());
    ASSERT_TRUE(today);
    today->flushRendering();
    EXPECT_TRUE(shown<QWidget>(today, "habitReviewEntry"));
    today->model().setBriefExpanded(true);
    Q_EMIT store->dataChanged();
    QCoreApplication::processEvents();
    shell.flushRendering();
    EXPECT_EQ(shell.pageWidget(), today);
    EXPECT_TRUE(today->model().isBriefExpanded());
    // Another day reaches the same page, which resets what belongs to the day.
    dates.setSelectedDate(day.addingSeconds(86400));
    QCoreApplication::processEvents();
    shell.flushRendering();
    EXPECT_EQ(shell.pageWidget(), today);
    EXPECT_EQ(today->model().dayKey(), "2026-03-11");
    EXPECT_FALSE(today->model().isBriefExpanded());
}

TEST_F(TodayPageTest, ClosingTheInspectorGivesFocusBackToTheInboxRowThatOpenedIt) {
    recordDay();
    ShellHost shellHost(*this, {}, 1400);
    TavikShellView &shell = shellHost.shell;
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    auto *today = qobject_cast<TodayDashboardView *>(shell.pageWidget());
    ASSERT_TRUE(today);
    today->flushRendering();
    const auto rows = today->findChildren<QAbstractButton *>(QRegularExpression("^today-review:"));
    ASSERT_GE(rows.size(), 2);
    QAbstractButton *second = rows[1];
    const std::string focusID = second->objectName().toStdString();
    // Focusing a row names it as the inspector's source; choosing it opens the inspector.
    second->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(shell.inspectorSourceFocusID(), focusID);
    second->click();
    ASSERT_TRUE(shell.inspectorContent());
    EXPECT_EQ(shell.inspectorReturnFocusID(), focusID);
    // Focus wanders into the inspector, the page renders again meanwhile.
    shell.setFocus();
    Q_EMIT store->dataChanged();
    QCoreApplication::processEvents();
    shell.closeInspector();
    // The row was built again by the render: the same slice, a new widget.
    const QString name = QString::fromStdString(focusID);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name; }, 2000));
    EXPECT_TRUE(QApplication::focusWidget()->isVisibleTo(today));
    EXPECT_EQ(shell.inspectorSourceFocusID(), focusID);
    // A render of the page keeps the focused row focused.
    Q_EMIT activity->changed();
    QCoreApplication::processEvents();
    today->flushRendering();
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), focusID);
}

TEST_F(TodayPageTest, RecordingCapsuleAndRibbonShowTheDayWithAppNamesAsPlainText) {
    recordDay();
    workspace.setFrontmost(RunningApplication{"<b>粗体</b> 编辑器", "com.example.bold", 42});
    activity->startTracking(false);
    ASSERT_TRUE(activity->isTracking());
    TodayDashboardView &view = show();
    auto *capsule = shown<QWidget>(&view, "recordingCapsule");
    ASSERT_TRUE(capsule);
    EXPECT_TRUE(capsule->accessibleName().startsWith("正在记录。<b>粗体</b> 编辑器 · 已持续 "));
    // The tooltip reads the name as written, never as markup.
    EXPECT_TRUE(capsule->toolTip().contains("&lt;b&gt;粗体&lt;/b&gt; 编辑器"));
    EXPECT_FALSE(capsule->toolTip().contains("<b>"));
    ASSERT_TRUE(view.ribbon());
    EXPECT_TRUE(view.ribbon()->isVisibleTo(&view));
    EXPECT_EQ(view.ribbon()->model().items().size(), view.lastRender().snapshot.timeline->items.size());
    EXPECT_EQ(&view.ribbon()->model().items(), &view.lastRender().snapshot.timeline->items)
        << "the ribbon draws the day's rows where the build keeps them, not a copy";
    const TavikDayRibbon *ribbon = view.ribbon();
    // The judgement panel stays one widget (its shadow drawn once for its
    // size) while its content follows each render.
    const QWidget *brief = shown<QWidget>(&view, "dayBrief");
    ASSERT_TRUE(brief);
    const QString headline = textOf(&view, "judgment");
    Q_EMIT store->dataChanged();
    rerender();
    EXPECT_EQ(view.ribbon(), ribbon);
    EXPECT_TRUE(view.ribbon()->isVisibleTo(&view));
    EXPECT_EQ(shown<QWidget>(&view, "dayBrief"), brief);
    EXPECT_EQ(textOf(&view, "judgment"), headline);
    EXPECT_EQ(view.findChildren<QWidget *>("dayBrief").size(), 1);

    // Inside the planned pause (21:00–23:00 around the 22:00 clock): the
    // neutral badge, no capsule and no way to start what is already on.
    activity->setPauseSchedule(true, 21 * 60, 23 * 60);
    ASSERT_TRUE(activity->isCurrentlyPaused());
    rerender();
    EXPECT_FALSE(shown<QWidget>(&view, "recordingCapsule"));
    auto *state = shown<QWidget>(&view, "recordingState");
    ASSERT_TRUE(state);
    EXPECT_TRUE(shows(&view, "按计划暂停"));
    EXPECT_FALSE(shows(&view, "已暂停"));
    for (TavikButton *button : state->findChildren<TavikButton *>()) EXPECT_NE(button->text(), "开始记录");
    // Off altogether: "已暂停" and the button that starts it.
    activity->setPauseSchedule(false, std::nullopt, std::nullopt);
    activity->stopTracking();
    rerender();
    EXPECT_TRUE(shows(&view, "已暂停"));
    bool offersStart = false;
    for (TavikButton *button : shown<QWidget>(&view, "recordingState")->findChildren<TavikButton *>())
        offersStart = offersStart || (button->isVisibleTo(&view) && button->text() == "开始记录");
    EXPECT_TRUE(offersStart);
}

namespace {

// Counts, per widget of a page, the layout requests, moves, resizes, shows,
// hides and paints it receives.
class LayoutWorkCounter : public QObject {
public:
    explicit LayoutWorkCounter(QWidget *root) {
        root->installEventFilter(this);
        for (QWidget *widget : root->findChildren<QWidget *>()) widget->installEventFilter(this);
    }
    std::map<std::string, int> counts;
    int total() const {
        int sum = 0;
        for (const auto &[name, count] : counts) sum += count;
        return sum;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const char *what = nullptr;
        switch (event->type()) {
            case QEvent::LayoutRequest: what = "layout"; break;
            case QEvent::Move: what = "move"; break;
            case QEvent::Resize: what = "resize"; break;
            case QEvent::Show: what = "show"; break;
            case QEvent::Hide: what = "hide"; break;
            case QEvent::Paint: what = "paint"; break;
            default: break;
        }
        if (what != nullptr)
            ++counts[std::string(what) + " " + watched->metaObject()->className() + " " +
                     watched->objectName().toStdString()];
        return false;
    }
};

}  // namespace

// A render whose inputs did not change leaves the page as it is: no widget is
// laid out, moved, shown or drawn again (an application switch renders the
// page, and on the Today page most of it shows the same after one).
TEST_F(TodayPageTest, ARenderOfTheSameDayLaysOutAndDrawsNothingAgain) {
    recordDay();
    TodayDashboardView &view = show();
    ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
    rerender();
    LayoutWorkCounter counter(host.get());
    Q_EMIT store->dataChanged();
    rerender();
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    for (const auto &[name, count] : counter.counts) ADD_FAILURE() << name << " ×" << count;
    EXPECT_EQ(view.builtWidgetCount(), 0);
}

// A switch that changes the day's figures but not what the page is made of
// (the same categories, no new question) changes texts in place: no section
// is built again, nothing on the page moves or is resized, so the page is not
// drawn again as a whole at every switch.
TEST_F(TodayPageTest, AnApplicationSwitchChangesTheFiguresInPlaceAndMovesNothing) {
    recordDay();
    workspace.setFrontmost(RunningApplication{"编辑器", "com.example.editor", 7});
    activity->startTracking(false);
    TodayDashboardView &view = show();
    ASSERT_TRUE(ZurevEdaveTest::settleMotion(*host));
    rerender();
    const QString headline = textOf(&view, "judgment");
    LayoutWorkCounter counter(host.get());
    clock = clock.addingSeconds(600);
    workspace.activate(RunningApplication{"浏览器", "com.example.browser", 8});
    rerender();
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    for (const auto &[name, count] : counter.counts)
        if (name.rfind("move", 0) == 0 || name.rfind("resize", 0) == 0 || name.rfind("show", 0) == 0 ||
            name.rfind("hide", 0) == 0)
            ADD_FAILURE() << name << " ×" << count;
    EXPECT_EQ(view.builtWidgetCount(), 0);
    // The figures did change: the headline names the ten minutes just spent.
    EXPECT_NE(textOf(&view, "judgment"), headline);

    // Back in the editor, its category joins the breakdown, which is built
    // again: what is around it is placed once, not first around a half-built
    // render and then again.
    QWidget *breakdown = shown<QWidget>(&view, "timeBreakdown");
    LayoutWorkCounter again(host.get());
    clock = clock.addingSeconds(600);
    workspace.activate(RunningApplication{"编辑器", "com.example.editor", 7});
    rerender();
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_NE(shown<QWidget>(&view, "timeBreakdown"), breakdown);
    for (const auto &[name, count] : again.counts)
        if ((name.rfind("move", 0) == 0 || name.rfind("resize", 0) == 0) && count > 1)
            ADD_FAILURE() << name << " ×" << count;
}
