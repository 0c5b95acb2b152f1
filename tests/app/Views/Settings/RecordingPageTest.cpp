// The recording page over real stores: live capture and its switches, the
// pause window, application categories, the daily collection, the snapshot
// export and the diary baseline, as a person reads and clicks them.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include "SettingsTestSupport.h"
#include "app/Design/SharedUI.h"
#include "app/Views/Settings/RecordingSettingsView.h"
#include "app/Design/SettingsControls.h"
#include "support/EventLoop.h"
#include "support/HeldThreadPool.h"

using namespace ZurevEdaveTest::Settings;

namespace {

class RecordingPageTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        workspace.setFrontmost(editor);
    }
    void TearDown() override {
        host.reset();
        SettingsFixture::TearDown();
    }

    RecordingSettingsView &show() {
        if (!activity) openStores();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam,
                                   ColorScheme::light);
        page = new RecordingSettingsView({store.get(), activity.get(), ai.get(), ingestion.get()}, host.get());
        host->resize(880, 2400);
        page->setGeometry(0, 0, 880, 2400);
        host->show();
        settle();
        return *page;
    }

    template <class T>
    T *named(const char *name) {
        T *found = page->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QStringList texts() {
        page->flushRendering();
        return visibleTexts(*page);
    }
    QAbstractButton *shown(const QString &title) {
        page->flushRendering();
        return button(*page, title);
    }
    // The confirmation's button with that role.
    static QAbstractButton *answer(QMessageBox *box, const char *name) {
        return box->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    // The page rendered with the sum of the applications' times its render
    // asked the activity store for.
    void categoriesSummed() {
        page->flushRendering();
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !activity->isSummingCategoryAppOptions(); }));
        settle();
        page->flushRendering();
    }
    void captureAndWait() {
        ingestion->captureNow(false);
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ingestion->isRunning() && ingestion->dailyRecord(); }));
        settle();
    }

    inline static const RunningApplication editor{"编辑器", "com.example.editor", 1001};
    inline static const RunningApplication terminal{"终端", "com.example.terminal", 1002};
    std::unique_ptr<TavikView> host;
    RecordingSettingsView *page = nullptr;
};

TEST_F(RecordingPageTest, RecordingOffStartsWithItsPromptAndTitlesAskForTheCheckOnlyWhenOn) {
    show();
    EXPECT_TRUE(texts().contains("未开启"));
    EXPECT_TRUE(texts().contains("实时记录已暂停"));
    // Titles off: no permission row, whatever the trust.
    EXPECT_EQ(shown("打开权限"), nullptr);
    EXPECT_FALSE(texts().contains("未授予：标题一条也读不到，足迹只能记到应用名。"));

    click(shown("开始记录"));
    EXPECT_TRUE(activity->isTracking());
    EXPECT_TRUE(activity->activeSession().has_value());
    EXPECT_TRUE(texts().contains("事件驱动记录已开启；片段会在应用切换或退出后保存。"));
    EXPECT_TRUE(texts().contains("已开启"));
    EXPECT_NE(shown("停止记录"), nullptr);

    // Titles on without trust: the row says so and offers the check.
    click(named<TavikSwitch>("recording.titles"));
    EXPECT_TRUE(activity->capturesTitles());
    EXPECT_TRUE(texts().contains("未授予：标题一条也读不到，足迹只能记到应用名。"));
    EXPECT_TRUE(texts().contains("正在保存应用切换片段（辅助功能未授权，读不到标题）"));
    click(shown("打开权限"));
    EXPECT_FALSE(activity->accessibilityGranted());
    EXPECT_NE(shown("打开权限"), nullptr);
    EXPECT_FALSE(activity->isTitleSamplingScheduled());

    // Once titles can be read, the check stores the answer and sampling starts.
    workspace.setTrusted(true);
    click(shown("打开权限"));
    EXPECT_TRUE(activity->accessibilityGranted());
    EXPECT_TRUE(activity->isTitleSamplingScheduled());
    EXPECT_TRUE(texts().contains("已允许。标题会在片段进行中每 25 秒重新读一次。"));
    click(shown("刷新"));
    EXPECT_TRUE(activity->accessibilityGranted());
    EXPECT_TRUE(activity->isTitleSamplingScheduled());

    click(named<TavikSwitch>("recording.titles"));
    EXPECT_FALSE(activity->capturesTitles());
    EXPECT_EQ(shown("刷新"), nullptr);
    click(shown("停止记录"));
    EXPECT_FALSE(activity->isTracking());
    EXPECT_TRUE(texts().contains("已停止 macOS 实时记录。"));
}

TEST_F(RecordingPageTest, PausePickersStoreMinutesOfTheDayAndTheCaptureRestsInsideTheWindow) {
    show();
    EXPECT_TRUE(texts().contains("暂停期间不开新片段"));
    auto *start = named<MinuteOfDayPicker>("recording.pauseStart");
    auto *end = named<MinuteOfDayPicker>("recording.pauseEnd");
    EXPECT_FALSE(start->isVisibleTo(page));
    click(named<TavikSwitch>("recording.pause"));
    ASSERT_TRUE(activity->pauseScheduleEnabled());
    EXPECT_TRUE(texts().contains("22:00–07:00"));
    ASSERT_TRUE(start->isVisibleTo(page));
    EXPECT_EQ(start->displayFormat(), QString("HH:mm"));
    EXPECT_EQ(start->text(), QString("22:00"));
    EXPECT_EQ(end->text(), QString("07:00"));

    struct Case {
        MinuteOfDayPicker *picker;
        QTime time;
        int start;
        int end;
    };
    const Case cases[] = {
        {start, QTime(23, 59), 1439, 420},
        {start, QTime(0, 0), 0, 420},
        {end, QTime(23, 59), 0, 1439},
        {end, QTime(12, 30, 45), 0, 750},
        {start, QTime(8, 0), 480, 750},
        {end, QTime(8, 0), 480, 480},
    };
    for (const Case &c : cases) {
        c.picker->setTime(c.time);
        EXPECT_EQ(activity->pauseStartMinutes(), c.start) << c.time.toString().toStdString();
        EXPECT_EQ(activity->pauseEndMinutes(), c.end) << c.time.toString().toStdString();
        EXPECT_TRUE(activity->pauseScheduleEnabled());
    }
    // A window that starts where it ends is accepted and shown.
    EXPECT_TRUE(texts().contains("08:00–08:00"));

    // Off and on again: the earlier window comes back.
    click(named<TavikSwitch>("recording.pause"));
    page->flushRendering();
    EXPECT_FALSE(start->isVisibleTo(page));
    EXPECT_TRUE(texts().contains("暂停期间不开新片段"));
    click(named<TavikSwitch>("recording.pause"));
    EXPECT_TRUE(texts().contains("08:00–08:00"));

    // At 14:00 a window of 13:00–15:00 keeps the capture from opening sessions.
    start->setTime(QTime(13, 0));
    end->setTime(QTime(15, 0));
    click(shown("开始记录"));
    EXPECT_TRUE(activity->isCurrentlyPaused());
    workspace.activate(terminal);
    settle();
    EXPECT_FALSE(activity->activeSession().has_value());
    // Outside the window it records again.
    end->setTime(QTime(13, 30));
    EXPECT_FALSE(activity->isCurrentlyPaused());
    workspace.activate(editor);
    settle();
    ASSERT_TRUE(activity->activeSession().has_value());
    EXPECT_EQ(activity->activeSession()->bundleID, "com.example.editor");
}

TEST_F(RecordingPageTest, CategoryRowsListTheTwelveLongestApplicationsAndAutomaticDropsTheOverride) {
    show();
    categoriesSummed();
    auto *panel = named<QWidget>("appCategories");
    QStringList shownTexts = visibleTexts(*panel);
    EXPECT_TRUE(shownTexts.contains("还没有实时足迹。"));
    EXPECT_FALSE(shownTexts.contains("只改解释，不改原始记录：映射随时可改回「自动」。"));
    EXPECT_TRUE(panel->findChildren<SettingsMenu *>().isEmpty());

    const Date morning = at(8);
    // Two spellings of one application count as one, named as the capture
    // named it last.
    recordSession("X 编辑器", "Com.X", 30, morning);
    recordSession("x-other", "com.x", 29, morning.addingSeconds(100));
    recordSession("Solitaire", "com.example.solitaire", 7200, morning.addingSeconds(200));
    for (int i = 1; i <= 10; ++i)
        recordSession("应用 " + std::to_string(i), "com.example.app" + std::to_string(i), 60.0 * (i + 1),
                      morning.addingSeconds(8000 + 1000 * i));
    storeSessions();
    settle();
    categoriesSummed();
    auto menus = [&] {
        page->flushRendering();
        settle();
        QList<SettingsMenu *> visible;
        for (SettingsMenu *menu : panel->findChildren<SettingsMenu *>())
            if (menu->isVisibleTo(page)) visible << menu;
        return visible;
    };
    // The menu of an application as shown now (rows made before wait for deletion).
    auto menuOf = [&](const char *bundleID) -> SettingsMenu * {
        for (SettingsMenu *menu : menus())
            if (menu->objectName() == QString("category:") + bundleID) return menu;
        return nullptr;
    };
    EXPECT_EQ(menus().size(), 12);
    shownTexts = visibleTexts(*panel);
    EXPECT_TRUE(shownTexts.contains("x-other"));
    EXPECT_FALSE(shownTexts.contains("X 编辑器"));
    EXPECT_TRUE(shownTexts.contains("已记录 不到 1 分钟"));
    EXPECT_TRUE(shownTexts.contains("已记录 2 小时"));
    EXPECT_TRUE(shownTexts.contains("只改解释，不改原始记录：映射随时可改回「自动」。"));
    ASSERT_NE(menuOf("com.x"), nullptr);
    EXPECT_EQ(menuOf("com.x")->accessibleName(), QString("x-other 的类别"));

    // A thirteenth, shorter application is not listed.
    recordSession("短暂", "com.example.brief", 10, at(12));
    storeSessions();
    categoriesSummed();
    EXPECT_EQ(menus().size(), 12);
    EXPECT_EQ(menuOf("com.example.brief"), nullptr);

    // A category chosen for an application is its category in the day's
    // figures; "自动" gives it back to the keywords.
    const auto categories = [&] {
        QStringList names;
        for (const UsageItem &item : activity->dayStats({}, clock).categoryUsage)
            names << QString::fromStdString(item.name);
        return names;
    };
    ASSERT_FALSE(categories().contains("工作"));
    SettingsMenu *solitaire = menuOf("com.example.solitaire");
    ASSERT_NE(solitaire, nullptr);
    EXPECT_EQ(solitaire->currentText(), QString("自动"));
    Q_EMIT solitaire->activated(solitaire->findText("工作"));
    EXPECT_EQ(activity->categoryOverride("com.example.solitaire"), std::optional<std::string>("工作"));
    EXPECT_TRUE(categories().contains("工作"));
    solitaire = menuOf("com.example.solitaire");
    EXPECT_EQ(solitaire->currentText(), QString("工作"));
    Q_EMIT solitaire->activated(solitaire->findText("自动"));
    EXPECT_EQ(activity->categoryOverride("com.example.solitaire"), std::nullopt);
    EXPECT_FALSE(categories().contains("工作"));
}

// The applications' times are summed on a worker: the list says it is reading
// until the sum arrives, and sessions stored while it waits are in the list
// it then shows.
TEST_F(RecordingPageTest, CategoryRowsSayTheyAreReadingUntilTheSumArrivesWithWhatWasStoredMeanwhile) {
    openStores();
    recordSession("Solitaire", "com.example.solitaire", 7200, at(8));
    storeSessions();
    const auto shownMenus = [&] {
        QStringList names;
        for (SettingsMenu *menu : named<QWidget>("appCategories")->findChildren<SettingsMenu *>())
            if (menu->isVisibleTo(page)) names << menu->objectName();
        return names;
    };
    {
        ZurevEdaveTest::HeldThreadPool held;
        show();
        EXPECT_TRUE(visibleTexts(*named<QWidget>("appCategories")).contains("正在读取…"));
        EXPECT_TRUE(shownMenus().isEmpty());
        recordSession("终端", "com.example.terminal", 600, at(10));
        storeSessions();
        page->flushRendering();
        EXPECT_TRUE(visibleTexts(*named<QWidget>("appCategories")).contains("正在读取…"));
    }
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] {
        page->flushRendering();
        return shownMenus() == QStringList{"category:com.example.solitaire", "category:com.example.terminal"};
    }));
    EXPECT_FALSE(visibleTexts(*named<QWidget>("appCategories")).contains("正在读取…"));
}

TEST_F(RecordingPageTest, DailyCollectionFollowsItsScheduleTimeSourcesAndRunningCapture) {
    show();
    auto *badge = page->findChild<QWidget *>("dailyCollection")->findChild<StatusBadge *>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QString("每日 22:30"));
    EXPECT_EQ(badge->tone(), StatusTone::positive);
    EXPECT_TRUE(texts().contains("已开启 · 每天 22:30 采集与 AI 整理"));
    // With no chosen export and no sync folder there is no place to read from yet.
    ASSERT_FALSE(ingestion->sourceURL().has_value());
    EXPECT_TRUE(texts().contains("未选择 iOS 数据源，默认读取 iCloud 沃岚日记目录"));

    named<MinuteOfDayPicker>("collection.time")->setTime(QTime(7, 5));
    EXPECT_EQ(ingestion->captureHour(), 7);
    EXPECT_EQ(ingestion->captureMinute(), 5);
    page->flushRendering();
    EXPECT_EQ(badge->text(), QString("每日 07:05"));
    EXPECT_TRUE(texts().contains("每日 07:05 自动采集与 AI 时间线整理已开启"));

    click(named<TavikSwitch>("collection.schedule"));
    EXPECT_FALSE(ingestion->enabled());
    page->flushRendering();
    EXPECT_EQ(badge->text(), QString("已关闭"));
    EXPECT_EQ(badge->tone(), StatusTone::neutral);
    EXPECT_TRUE(texts().contains("已关闭，不会自动采集或整理"));
    EXPECT_TRUE(texts().contains("定时采集与 AI 分析已关闭"));

    // One switch writes all four sources and says so.
    click(named<TavikSwitch>("collection.source.备忘录"));
    EXPECT_FALSE(ingestion->collectsNotes());
    EXPECT_TRUE(ingestion->collectsHealth() && ingestion->collectsChrome() && ingestion->collectsScreenTime());
    for (const char *key : {"ingestion.collectsHealth", "ingestion.collectsChrome", "ingestion.collectsScreenTime"})
        EXPECT_EQ(defaults->boolValue(key), std::optional<bool>(true)) << key;
    EXPECT_EQ(defaults->boolValue("ingestion.collectsNotes"), std::optional<bool>(false));
    EXPECT_TRUE(texts().contains("数据源设置已更新。"));

    // While a capture runs the badge says so, whatever the schedule.
    EXPECT_FALSE(texts().join('|').contains("今日记录："));
    QStringList runningBadges;
    const QMetaObject::Connection watch = QObject::connect(ingestion.get(), &DataIngestionStore::changed, page, [&] {
        if (!ingestion->isRunning()) return;
        page->flushRendering();
        runningBadges << badge->text() + "/" + QString::number(static_cast<int>(badge->tone()));
    });
    click(shown("立即采集"));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ingestion->isRunning() && ingestion->dailyRecord(); }));
    QObject::disconnect(watch);
    ASSERT_FALSE(runningBadges.isEmpty());
    EXPECT_EQ(runningBadges.first(), "采集中/" + QString::number(static_cast<int>(StatusTone::attention)));
    page->flushRendering();
    EXPECT_EQ(badge->text(), QString("已关闭"));
    EXPECT_TRUE(texts().join('|').contains("今日记录："));
    EXPECT_TRUE(texts().join('|').contains("最近采集："));

    // A failure replaces the status line, in the error colour.
    page->model().chooseSource(root / "missing.json");
    page->flushRendering();
    auto *error = named<TavikText>("collection.error");
    EXPECT_TRUE(error->isVisibleTo(page));
    EXPECT_EQ(error->text(), QString("数据源文件不存在。"));
    EXPECT_FALSE(texts().contains(QString::fromStdString(ingestion->lastStatus())));
}

TEST_F(RecordingPageTest, AShorterRetentionAsksFirstAndCancellingKeepsThePeriod) {
    show();
    auto *menu = named<SettingsMenu>("collection.retention");
    EXPECT_EQ(menu->currentText(), QString("永久保留"));
    Q_EMIT menu->activated(menu->findText("最近 90 天"));
    settle();
    QMessageBox *box = page->retentionConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString("立即清理保留期限外的本机记录？"));
    EXPECT_TRUE(box->informativeText().startsWith("这会立即且不可撤销地删除每日混合采集兼容库中早于最近 90 天的"));
    EXPECT_EQ(answer(box, "confirm")->text(), QString("删除并仅保留最近 90 天"));
    EXPECT_EQ(answer(box, "cancel")->text(), QString("取消"));
    // Until confirmed the menu shows the stored period.
    EXPECT_EQ(menu->currentText(), QString("永久保留"));
    EXPECT_EQ(ingestion->retentionDays(), 0);
    answer(box, "confirm")->click();
    settle();
    EXPECT_EQ(ingestion->retentionDays(), 90);
    EXPECT_EQ(page->retentionConfirmation(), nullptr);
    EXPECT_EQ(menu->currentText(), QString("最近 90 天"));

    // Longer applies at once.
    Q_EMIT menu->activated(menu->findText("最近 180 天"));
    settle();
    EXPECT_EQ(page->retentionConfirmation(), nullptr);
    EXPECT_EQ(ingestion->retentionDays(), 180);

    ingestion->setRetentionDays(365);
    settle();
    Q_EMIT menu->activated(menu->findText("最近 180 天"));
    settle();
    box = page->retentionConfirmation();
    ASSERT_NE(box, nullptr);
    answer(box, "cancel")->click();
    settle();
    EXPECT_EQ(ingestion->retentionDays(), 365);
    EXPECT_EQ(page->model().pendingRetentionDays(), std::nullopt);
    EXPECT_EQ(menu->currentText(), QString("最近 365 天"));
}

TEST_F(RecordingPageTest, ExportChoosesAJsonFileExportsTheRecordAndStops) {
    show();
    EXPECT_TRUE(texts().contains("检测到项目目录时会自动导出 data/ios-user-data.json"));
    EXPECT_NE(shown("开启导出"), nullptr);
    EXPECT_EQ(shown("停止导出"), nullptr);
    ASSERT_NE(shown("立即导出"), nullptr);
    EXPECT_FALSE(shown("立即导出")->isEnabled());

    captureAndWait();
    page->flushRendering();
    EXPECT_TRUE(shown("立即导出")->isEnabled());
    click(shown("开启导出"));
    auto *dialog = page->findChild<QFileDialog *>("exportPathDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->defaultSuffix(), QString("json"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // A name typed without an extension gets ".json".
    fs::create_directories(root / "exports");
    dialog->setDirectory(QString::fromStdString((root / "exports").string()));
    dialog->selectFile(QStringLiteral("快照"));
    static_cast<QDialog *>(dialog)->accept();
    settle();
    const fs::path written = root / "exports" / "快照.json";
    EXPECT_EQ(ingestion->exportURL(), std::optional<fs::path>(written));
    EXPECT_TRUE(fs::exists(written));
    EXPECT_TRUE(texts().contains("已导出 · 快照.json"));
    EXPECT_TRUE(texts().contains(QString::fromStdString(written.string())));
    EXPECT_NE(shown("更改位置"), nullptr);

    click(shown("停止导出"));
    EXPECT_TRUE(texts().contains("已停止导出。"));
    EXPECT_TRUE(texts().contains("检测到项目目录时会自动导出 data/ios-user-data.json"));
    EXPECT_NE(shown("开启导出"), nullptr);
    EXPECT_EQ(shown("停止导出"), nullptr);
}

TEST_F(RecordingPageTest, ClearingFootprintsAsksFirstAndCancelChangesNothing) {
    recordSession("编辑器", "com.example.editor", 600, at(9));
    openStores();
    storeSessions();
    show();
    click(shown("开始记录"));
    const std::string summary = activity->storageSummary();
    const std::size_t stored = activity->sessions().size();
    click(shown("清除实时足迹"));
    settle();
    QMessageBox *box = page->clearActivityConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString("要清除全部实时足迹吗？"));
    EXPECT_EQ(box->informativeText(), QString("这会删除本机保存的 macOS 实时片段，项目数据的每日汇总不会受影响。"));
    EXPECT_EQ(answer(box, "confirm")->text(), QString("清除实时足迹"));
    answer(box, "cancel")->click();
    settle();
    EXPECT_EQ(page->clearActivityConfirmation(), nullptr);
    EXPECT_FALSE(page->model().showsClearActivityConfirmation());
    EXPECT_TRUE(activity->isTracking());
    EXPECT_EQ(activity->sessions().size(), stored);
    EXPECT_EQ(activity->storageSummary(), summary);

    click(shown("清除实时足迹"));
    settle();
    answer(page->clearActivityConfirmation(), "confirm")->click();
    settle();
    EXPECT_FALSE(activity->isTracking());
    EXPECT_TRUE(activity->sessions().empty());
    EXPECT_TRUE(texts().contains("已清除 macOS 实时足迹。"));
}

TEST_F(RecordingPageTest, BaselineConnectsAReadableFileAtOnceAndReportsOneTheReaderRejects) {
    openStores();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return store->externalSourceModifiedAt().has_value(); }));
    show();
    EXPECT_TRUE(texts().contains("当前使用应用内置快照"));
    EXPECT_TRUE(texts().join('|').contains("最近自动读取："));
    EXPECT_EQ(shown("断开"), nullptr);

    // A pipe named data.json: not a regular file, refused without blocking.
    fs::create_directories(root / "pipe");
    const fs::path pipe = root / "pipe" / "data.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    page->model().connectBaseline(pipe);
    page->flushRendering();
    auto *error = named<TavikText>("baseline.error");
    EXPECT_TRUE(error->isVisibleTo(page));
    EXPECT_TRUE(error->text().contains("data.json")) << error->text().toStdString();
    EXPECT_TRUE(texts().contains("当前使用应用内置快照"));
    EXPECT_EQ(shown("断开"), nullptr);
    EXPECT_EQ(store->externalSourceURL(), std::nullopt);

    // A readable one through the open panel: its path and "断开" at once.
    fs::create_directories(root / "external");
    const fs::path file = root / "external" / "data.json";
    fs::copy_file(root / "data.json", file);
    click(shown("连接 data.json"));
    auto *dialog = page->findChild<QFileDialog *>("baselineDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"JSON (*.json)"});
    dialog->selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog *>(dialog)->accept();
    page->flushRendering();
    EXPECT_TRUE(texts().contains(QString::fromStdString(file.string())));
    EXPECT_NE(shown("断开"), nullptr);
    EXPECT_FALSE(error->isVisibleTo(page));
    EXPECT_EQ(defaults->stringValue("externalSnapshotPath"), std::optional<std::string>(file.string()));

    click(shown("断开"));
    EXPECT_TRUE(texts().contains("当前使用应用内置快照"));
    EXPECT_EQ(shown("断开"), nullptr);
    EXPECT_EQ(defaults->stringValue("externalSnapshotPath"), std::nullopt);

    // Links are followed and what they lead to is checked, as the store's load does.
    fs::create_directories(root / "links");
    const struct {
        const char *name;
        fs::path target;
        bool connects;
    } links[] = {{"to-pipe.json", pipe, false}, {"to-zero.json", "/dev/zero", false}, {"data.json", file, true}};
    for (const auto &sample : links) {
        const fs::path link = root / "links" / sample.name;
        fs::create_symlink(sample.target, link);
        store->setExternalSourceError(std::nullopt);
        page->model().connectBaseline(link);
        page->flushRendering();
        EXPECT_EQ(store->externalSourceURL().has_value(), sample.connects) << sample.name;
        EXPECT_EQ(error->isVisibleTo(page), !sample.connects) << sample.name << ": " << error->text().toStdString();
        EXPECT_FALSE(error->text().contains("符号链接")) << error->text().toStdString();
    }
    EXPECT_EQ(defaults->stringValue("externalSnapshotPath"), std::optional<std::string>((root / "links" / "data.json").string()));
}

TEST(RecordingSettingsModel, RetentionAsksBeforeEveryShorterPeriod) {
    // Rows: the current period; columns: 永久保留, 90, 180, 365 (true: asks).
    const std::pair<int, std::array<bool, 4>> table[] = {
        {0, {false, true, true, true}},
        {90, {false, false, false, false}},
        {180, {false, true, false, false}},
        {365, {false, true, true, false}},
    };
    for (const auto &[current, asks] : table)
        for (std::size_t column = 0; column < 4; ++column)
            EXPECT_EQ(RetentionPolicy::requiresConfirmation(
                          current, RecordingSettingsModel::retentionChoices()[column].second),
                      asks[column])
                << current << " → " << RecordingSettingsModel::retentionChoices()[column].second;
    EXPECT_EQ(RecordingSettingsModel::categoryDetail(59), QString("已记录 不到 1 分钟"));
    EXPECT_EQ(RecordingSettingsModel::categoryDetail(7200), QString("已记录 2 小时"));
    EXPECT_EQ(RecordingSettingsModel::categoryDetail(3900), QString("已记录 1 小时 5 分"));
}

}  // namespace
