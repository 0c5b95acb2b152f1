// The privacy and backup page over real stores: what a fresh page shows, the
// storage and sync cards, backup, restore and its rollback behind the busy
// dialog, the health check and the developer diagnostics.

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <sqlcipher/sqlite3.h>

#include "PrivacyTestSupport.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Backup/ZazarBackup.h"
#include "app/Design/SharedUI.h"
#include "app/Models/DailyCaptureRecord.h"
#include "app/Shell/MainWindow.h"
#include "app/Shell/RestoreRecoveryGate.h"
#include "app/Shell/ZurevEdaveMacApp.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Files.h"
#include "support/EventLoop.h"
#include "support/LockedFactStore.h"
#include "support/SQLiteThreadTrace.h"

using namespace ZurevEdaveTest::Privacy;

namespace {

class PrivacyPageTest : public PrivacyFixture {};

// The restore reads its file on a worker: the test serves the loop until it
// has ended.
void finishRestore(const PrivacySettingsModel &model) {
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !model.isRestoring(); }));
}

ActivitySession session(const char *app, Date start, Date end) {
    ActivitySession made;
    made.id = ZurevEdavePlatform::Uuid::random();
    made.appName = app;
    made.bundleID = std::string("com.example.") + app;
    made.category = "工作";
    made.start = start;
    made.end = end;
    return made;
}

// Counts the writes of the activity projection's day digests on a fact store
// connection: one per day each time the sessions' evidence is rebuilt.
class ProjectionWrites {
public:
    void watch(sqlite3 *db) {
        db_ = db;
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &ProjectionWrites::traced, this);
    }
    ~ProjectionWrites() {
        if (db_ != nullptr) sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    }
    int count() const { return count_; }

private:
    static int traced(unsigned, void *context, void *statement, void *) {
        char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
        const std::string_view text = sql != nullptr ? sql : "";
        if (text.starts_with("INSERT") && text.find("sync_state") != std::string_view::npos &&
            text.find("'activity.projection.") != std::string_view::npos)
            ++static_cast<ProjectionWrites *>(context)->count_;
        sqlite3_free(sql);
        return 0;
    }
    sqlite3 *db_ = nullptr;
    int count_ = 0;
};

std::vector<std::string> sessionIDs(ActivityStore &activity) {
    std::vector<std::string> ids;
    for (const ActivitySession &made : activity.sessions()) ids.push_back(made.id.uuidString());
    return ids;
}

QStringList groupTitles(const PrivacySettingsView &page) {
    QStringList titles;
    for (const SettingsGroup *group : page.findChildren<SettingsGroup *>())
        if (group->isVisibleTo(&page))
            for (const TavikText *text : group->heading()->findChildren<TavikText *>())
                if (!text->text().isEmpty()) {
                    titles << text->text();
                    break;
                }
    return titles;
}

TEST_F(PrivacyPageTest, FreshPageShowsFiveGroupsAndDeveloperModeAddsDiagnosticsLast) {
    openStores();
    PrivacySettingsView &view = showPage();
    const QStringList fresh = {"信任与存储", "跨设备加密同步", "数据控制", "状态与权限", "开发者模式"};
    EXPECT_EQ(groupTitles(view), fresh);
    const QStringList texts = visibleTexts(view);
    for (const char *expected : {"等待首次保存", "待保存", "等待下一次采集", "0 段 · 近 365 天", "内置快照", "未配置",
                                 "尚未选择共享文件夹", "待核对", "使用这台电脑的登录密码"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_NE(button(view, "在文件管理器中显示"), nullptr);
    EXPECT_FALSE(button(view, "立即同步并核对")->isEnabled());
    // Developer mode off reads nothing of the diagnostics.
    EXPECT_EQ(view.diagnosticsReads(), 0);

    view.findChild<TavikSwitch *>("privacy.developerMode")->click();
    view.flushRendering();
    EXPECT_EQ(groupTitles(view).last(), "Developer Diagnostics");
    // Kept for the next page, as after a restart.
    host.reset();
    PrivacySettingsView &again = showPage();
    EXPECT_EQ(groupTitles(again).last(), "Developer Diagnostics");
    const QStringList diagnostics = visibleTexts(again);
    for (const char *expected : {"0 / 0 / 0", "E 0/0 · O 0/0 · A 0/0", "— / —", "最近一次扫描未运行", "暂无已记录任务"})
        EXPECT_TRUE(diagnostics.contains(QString::fromUtf8(expected))) << expected;
}

// The rows a developer card shows, by title.
QString diagnosticsValue(const PrivacySettingsModel &model, const char *title) {
    for (const auto &row : model.diagnosticsRows())
        if (row.title == title) return row.value;
    return {};
}

// The snapshot reads the whole history: on a worker, only in developer mode
// and when the store moved, never on the window's thread.
TEST_F(PrivacyPageTest, DiagnosticsAreReadOnAWorkerOnlyInDeveloperModeAndWhenTheStoreMoved) {
    openStores();
    PrivacySettingsView &view = showPage();
    for (int round = 0; round < 3; ++round) {
        services.activity->generateDiagnosticTestEvent();
        settle();
        view.flushRendering();
    }
    EXPECT_EQ(view.diagnosticsReads(), 0);

    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(services.v2Store->db());
    view.model().setDeveloperModeEnabled(true);
    view.flushRendering();
    EXPECT_EQ(view.diagnosticsReads(), 1);
    // Until the read answers the store's rows say so.
    EXPECT_EQ(diagnosticsValue(view.model(), "Event / Session / Place"), "读取中…");
    waitForDiagnostics(view.model());
    view.flushRendering();
    EXPECT_TRUE(visibleTexts(view).contains("3 / 0 / 0"));
    for (const std::string &statement : trace.takenOnWindowThread())
        EXPECT_EQ(statement.find("raw_events"), std::string::npos) << statement;
    EXPECT_EQ(diagnosticsValue(view.model(), "Canonical digest"),
              QString::fromStdString(services.v2Store->canonicalStateDigest()));

    // A render without a change of the store reads nothing; a change reads once more.
    view.model().setSyncKeyInput("x");
    settle();
    view.flushRendering();
    EXPECT_EQ(view.diagnosticsReads(), 1);
    services.activity->generateDiagnosticTestEvent();
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] {
        view.flushRendering();
        return visibleTexts(view).contains("4 / 0 / 0");
    }));
    EXPECT_EQ(view.diagnosticsReads(), 2);
}

// Another process holding the store: the card keeps what it showed, asks
// again once a second (not at every render) and shows the store once freed.
TEST_F(PrivacyPageTest, ADiagnosticsReadThatMeetsALockKeepsTheCardAndReadsAgainOnceFree) {
    openStores();
    defaults->set(PrivacySettingsModel::developerModeKey, true);
    PrivacySettingsView &view = showPage();
    ASSERT_TRUE(visibleTexts(view).contains("0 / 0 / 0"));
    const int reads = view.diagnosticsReads();
    ASSERT_TRUE(services.activity->generateDiagnosticTestEvent());
    std::optional<ZurevEdaveTest::HeldLogReadLocks> locks;
    ASSERT_TRUE(ZurevEdaveTest::holdLockedOnceIdle(locks, *services.v2Store->databaseURL()));
    // The window's thread waits for such locks as the application bounds it.
    SQLiteWaitLimit::limitThisThread(100);
    for (int round = 0; round < 10; ++round) {
        view.model().setSyncKeyInput(QString::number(round));
        QTest::qWait(150);
        view.flushRendering();
    }
    SQLiteWaitLimit::limitThisThread(0);
    EXPECT_TRUE(visibleTexts(view).contains("0 / 0 / 0"));
    EXPECT_GE(view.diagnosticsReads(), reads + 1);
    EXPECT_LE(view.diagnosticsReads(), reads + 3);
    locks->release();
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] {
        view.flushRendering();
        return visibleTexts(view).contains("1 / 0 / 0");
    }));
}

// The snapshot reads whole tables: a burst of store changes within one turn
// of the event loop is one update and one read, after the turn.
TEST_F(PrivacyPageTest, ABurstOfStoreChangesInOneTurnReadsTheDiagnosticsOnce) {
    openStores();
    defaults->set(PrivacySettingsModel::developerModeKey, true);
    PrivacySettingsView &view = showPage();
    const int reads = view.diagnosticsReads();
    int notices = 0;
    const auto count = [&] { ++notices; };
    QObject::connect(services.activity, &ActivityStore::changed, &view, count);
    QObject::connect(services.ingestion, &DataIngestionStore::changed, &view, count);
    QObject::connect(&sync(), &SyncSettingsStore::changed, &view, count);
    QObject::connect(&view.model(), &PrivacySettingsModel::changed, &view, count);
    ASSERT_TRUE(services.activity->generateDiagnosticTestEvent());
    sync().setDiagnosticActionMessage("第一条");
    sync().setDiagnosticActionMessage("第二条");
    services.ingestion->setEnabled(false);
    view.model().setSyncKeyInput("a");
    view.model().setAutoDraftOn(false);
    EXPECT_GE(notices, 5);
    // Nothing is read inside the changes themselves.
    EXPECT_EQ(view.diagnosticsReads(), reads);
    settle();
    EXPECT_EQ(view.diagnosticsReads(), reads + 1);
    waitForDiagnostics(view.model());
    view.flushRendering();
    EXPECT_EQ(view.diagnosticsReads(), reads + 1);
    EXPECT_TRUE(visibleTexts(view).contains("第二条"));
    EXPECT_TRUE(visibleTexts(view).contains("1 / 0 / 0"));
}

TEST_F(PrivacyPageTest, GenerateTestEventCountsAndItsMessageOutlivesThePage) {
    openStores();
    defaults->set(PrivacySettingsModel::developerModeKey, true);
    PrivacySettingsView &view = showPage();
    click(button(view, "Generate Test Event"));
    settle();
    view.flushRendering();
    waitForDiagnostics(view.model());
    view.flushRendering();
    EXPECT_TRUE(visibleTexts(view).contains("已写入一条本机测试 Event。"));
    EXPECT_TRUE(visibleTexts(view).contains("1 / 0 / 0"));
    host.reset();
    EXPECT_TRUE(visibleTexts(showPage()).contains("已写入一条本机测试 Event。"));
}

TEST_F(PrivacyPageTest, ConfirmedMemoriesAreNotPending) {
    openStores();
    V2Store &facts = *services.v2Store;
    const auto memory = [&](const char *title) {
        Memory made;
        made.id = ZurevEdavePlatform::Uuid::random();
        made.title = title;
        made.body = title;
        made.createdAt = clock;
        EXPECT_TRUE(facts.insertMemory(made));
        return made.id;
    };
    const auto confirmed = memory("已确认");
    const auto declined = memory("未确认");
    memory("没有记录");
    ASSERT_TRUE(facts.setMemoryConfirmation(confirmed, true, "好"));
    ASSERT_TRUE(facts.setMemoryConfirmation(declined, false, ""));
    PrivacySettingsModel model(pageStores());
    model.readDiagnostics();
    waitForDiagnostics(model);
    EXPECT_EQ(diagnosticsValue(model, "Pending confirmations"), "通用 0 · 习惯卡 0 · 记忆 2");
}

TEST_F(PrivacyPageTest, DiagnosticsReportIsSavedWithTheControllersBytes) {
    openStores();
    defaults->set(PrivacySettingsModel::developerModeKey, true);
    PrivacySettingsView &view = showPage();
    // The dialog opens once the report is read on its worker.
    view.chooseReportTarget();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] {
        dialog = view.findChild<QFileDialog *>("reportTargetDialog");
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->defaultSuffix(), "json");
    // Cancelling writes no message.
    dialog->reject();
    settle();
    EXPECT_FALSE(view.model().diagnosticMessage().has_value());
    ASSERT_TRUE(prepareReport(view.model()));
    const std::string bytes = *view.model().diagnosticsDocument();
    view.model().saveDiagnosticsReport(root / "x.json");
    EXPECT_EQ(view.model().diagnosticMessage().value_or(""), "诊断报告已导出到 x.json。");
    const auto saved = ZurevEdavePlatform::Files::readFile(root / "x.json");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), bytes);
}

TEST_F(PrivacyPageTest, StorageCardFollowsTheStores) {
    openStores();
    PrivacySettingsModel model(pageStores());
    EXPECT_EQ(model.encryptionTitle(), "等待首次保存");
    EXPECT_EQ(model.encryptionBadge(), (PrivacySettingsModel::Badge{"待保存", StatusTone::neutral}));
    EXPECT_EQ(model.lastCaptureText(), "等待下一次采集");
    services.ingestion->setEnabled(false);
    EXPECT_EQ(model.lastCaptureText(), "未启用");
    EXPECT_FALSE(services.store->autoDraftPaused());
    model.setAutoDraftOn(false);
    EXPECT_TRUE(services.store->autoDraftPaused());
    model.setAutoDraftOn(true);
    EXPECT_FALSE(services.store->autoDraftPaused());

    const auto row = [&](const char *title) {
        for (const auto &made : model.storageRows())
            if (made.title == QString::fromUtf8(title)) return made.value;
        return QString();
    };
    EXPECT_EQ(row("项目数据源"), "内置快照");
    services.store->setExternalSourceURL(root / "data.json");
    EXPECT_EQ(row("项目数据源"), "已连接");
    // A capture at 09:05 reads as today's, also later in the day.
    clock = at(9, 5);
    services.ingestion->captureNow(false);
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return services.ingestion->dailyRecord().has_value(); }));
    clock = at(14);
    EXPECT_EQ(model.lastCaptureText(), "今天 09:05");
    EXPECT_EQ(row("最近采集"), "今天 09:05");
}

TEST_F(PrivacyPageTest, ProposedFileNamesUseTheGregorianDayKeyInAnyLocale) {
    openStores();
    clock = ZurevEdavePlatform::Calendar::withTimeZone("Asia/Shanghai").parseDayKey("2024-03-05")->addingSeconds(36000);
    PrivacySettingsModel model(pageStores());
    EXPECT_EQ(model.proposedBackupName(), "ZurevEdaveBackup-2024-03-05.tavikbackup");
    EXPECT_EQ(model.proposedDataName(), "ZurevEdave-2024-03-05.json");
    PrivacySettingsView &view = showPage();
    QFileDialog *save = view.chooseBackupTarget();
    EXPECT_EQ(save->defaultSuffix(), "tavikbackup");
    save->reject();
    QFileDialog *open = view.chooseBackupToRestore();
    EXPECT_EQ(open->nameFilters(), QStringList({"加密备份 (*.tavikbackup)", "所有文件 (*)"}));
    open->reject();
    QFileDialog *json = view.chooseDataTarget();
    EXPECT_EQ(json->defaultSuffix(), "json");
    json->reject();
    settle();
    // Any cancel shows nothing.
    EXPECT_TRUE(toast().isEmpty());
    EXPECT_FALSE(view.model().showsRestoreConfirmation());
    view.model().exportBackup(root / model.proposedBackupName().toStdString());
    EXPECT_EQ(toast(), "已创建加密备份：ZurevEdaveBackup-2024-03-05.tavikbackup");
}

TEST_F(PrivacyPageTest, BackupWithTheFactStoreClosedFailsBeforeTheStoreWrites) {
    // A fact store whose folder cannot be made: it never opens.
    std::ofstream(root / "blocked") << "x";
    legacy = std::make_unique<AppDatabase>(root / "legacy.db");
    auto facts = std::make_unique<V2Store>(root / "blocked" / "tavik-v2.db", device);
    ASSERT_EQ(facts->db(), nullptr);
    openStores();
    ActivityStore::Environment environment;
    environment.activityDirectory = root / "closed-activity";
    environment.preferences = defaults;
    environment.v2Store = facts.get();
    environment.workspace = &workspace;
    ActivityStore closed(std::move(environment));
    PrivacySettingsModel::Stores made = pageStores();
    made.activity = &closed;
    PrivacySettingsModel model(made);
    model.exportBackup(root / "b.tavikbackup");
    EXPECT_EQ(toast(), "备份失败：数据库无法通过密钥校验：V2 数据库尚未打开");
    EXPECT_FALSE(fs::exists(root / "b.tavikbackup"));
}

TEST_F(PrivacyPageTest, BackupAndRestoreBringBackSessionsAndEventsBehindAPaintedBusyDialog) {
    openStores();
    ActivityStore &activity = *services.activity;
    const ActivitySession first = session("Xcode", at(9), at(10));
    activity.restoreBackup({first});
    settle();
    PrivacySettingsView &view = showPage();
    const auto eventsBefore = services.v2Store->countRows(V2Table::rawEvents);
    view.model().exportBackup(root / "ZurevEdaveBackup-2026-03-10.tavikbackup");
    EXPECT_EQ(toast(), "已创建加密备份：ZurevEdaveBackup-2026-03-10.tavikbackup");

    const ActivitySession second = session("Xcode", at(11), at(12));
    activity.restoreBackup({first, second});
    ASSERT_TRUE(activity.generateDiagnosticTestEvent());
    settle();
    ASSERT_EQ(activity.sessions().size(), 2u);

    view.model().chooseBackupToRestore(root / "ZurevEdaveBackup-2026-03-10.tavikbackup");
    view.flushRendering();
    ASSERT_NE(view.restoreConfirmation(), nullptr);
    // During the restore: the busy dialog is painted, the window's loop went
    // on while the file was read, and a second confirmation does nothing.
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    int steps = 0;
    // The fact store's connection after its file was replaced: what runs on
    // it from the last step on is the rebuild after the restore.
    ProjectionWrites rebuilds;
    ZazarBackup::setRestoreStepHook([&](std::string_view step) {
        if (step == "storesFlushed") rebuilds.watch(services.v2Store->db());
        if (step != "recordWritten") return;
        ++steps;
        ASSERT_NE(view.busyDialog(), nullptr);
        EXPECT_TRUE(view.busyDialog()->isVisible());
        EXPECT_GT(view.busyDialog()->paintCount(), 0);
        EXPECT_EQ(view.busyDialog()->text(), "正在恢复备份…");
        EXPECT_TRUE(timerFired);
        view.model().restoreBackup();
    });
    view.restoreConfirmation()->findChild<QAbstractButton *>("confirm")->click();
    finishRestore(view.model());
    ZazarBackup::setRestoreStepHook({});
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(toast(), "备份已恢复。");
    EXPECT_FALSE(view.model().pendingRestoreURL().has_value());
    // The session and the event added since the backup are gone; the
    // session of the backup is back as it was.
    ASSERT_EQ(activity.sessions().size(), 1u);
    EXPECT_EQ(activity.sessions().front(), first);
    EXPECT_EQ(services.v2Store->countRows(V2Table::rawEvents), eventsBefore);
    // The evidence of the one day was rebuilt once, and nothing queued
    // rebuilds it again.
    EXPECT_EQ(rebuilds.count(), 1);
    settle();
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_EQ(view.busyDialog(), nullptr);

    // A file that is not a backup changes nothing.
    ASSERT_TRUE(activity.generateDiagnosticTestEvent());
    const auto eventsNow = services.v2Store->countRows(V2Table::rawEvents);
    const std::string digest = services.v2Store->canonicalStateDigest();
    const auto stateFile = ZurevEdavePlatform::Files::readFile(root / "support" / "journal.state");
    std::ofstream(root / "foreign.tavikbackup") << "not a backup";
    view.model().chooseBackupToRestore(root / "foreign.tavikbackup");
    view.model().closeRestoreConfirmation(true);
    finishRestore(view.model());
    EXPECT_EQ(toast(), "恢复失败：备份文件无法解密，请确认这是本应用生成的完整备份");
    EXPECT_EQ(sessionIDs(activity), std::vector<std::string>{first.id.uuidString()});
    EXPECT_EQ(services.v2Store->countRows(V2Table::rawEvents), eventsNow);
    EXPECT_EQ(services.v2Store->canonicalStateDigest(), digest);
    EXPECT_EQ(ZurevEdavePlatform::Files::readFile(root / "support" / "journal.state"), stateFile);
    EXPECT_FALSE(fs::exists(root / "support" / RestoreRecoveryJournal::recordFileName));
    settle();
    EXPECT_EQ(rebuilds.count(), 1);
    // Nothing pending: a second confirmation does nothing.
    feedback.show(QString(), FeedbackKind::info);
    view.model().restoreBackup();
    EXPECT_TRUE(toast().isEmpty());
}

// Bytes the read calls of the calling thread ("thread-self") or of the whole
// process ("self") have brought in so far.
std::uint64_t bytesRead(const char *who) {
    std::ifstream counters(std::string("/proc/") + who + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (counters >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no read counters for " << who;
    return 0;
}

// A file with the sealed files' header and the length of a large backup,
// all zeros past it: refused from its start, read off the window's thread,
// with nothing changed. What was read is counted, not timed, so a loaded
// machine changes nothing: the window's thread reads none of it, and the
// process no more than the start.
TEST_F(PrivacyPageTest, AHugeFileThatIsNoBackupIsRefusedWithoutHoldingTheWindow) {
    openStores();
    ActivityStore &activity = *services.activity;
    const ActivitySession kept = session("Xcode", at(9), at(10));
    activity.restoreBackup({kept});
    settle();
    PrivacySettingsView &view = showPage();
    const std::string digest = services.v2Store->canonicalStateDigest();
    for (const std::uint64_t size : {std::uint64_t{2} << 30, std::uint64_t{15} << 30}) {
        SCOPED_TRACE(size);
        const fs::path crafted = root / "crafted.tavikbackup";
        {
            std::ofstream out(crafted, std::ios::binary | std::ios::trunc);
            out << StateEncryption::magic;
        }
        fs::resize_file(crafted, size);
        const std::uint64_t readByWindow = bytesRead("thread-self");
        const std::uint64_t readByProcess = bytesRead("self");
        view.model().chooseBackupToRestore(crafted);
        view.model().closeRestoreConfirmation(true);
        EXPECT_TRUE(view.model().isRestoring());
        finishRestore(view.model());
        EXPECT_EQ(toast(), "恢复失败：备份文件无法解密，请确认这是本应用生成的完整备份");
        EXPECT_LT(bytesRead("thread-self") - readByWindow, std::uint64_t{1} << 20) << "the window read the file";
        EXPECT_LT(bytesRead("self") - readByProcess, std::uint64_t{64} << 20) << "the file was read whole";
        EXPECT_EQ(sessionIDs(activity), std::vector<std::string>{kept.id.uuidString()});
        EXPECT_EQ(services.v2Store->canonicalStateDigest(), digest);
        EXPECT_FALSE(fs::exists(root / "support" / RestoreRecoveryJournal::recordFileName));
        fs::remove(crafted);
    }
}

TEST_F(PrivacyPageTest, RollbackRunsEveryStepAndNamesEachFailure) {
    openStores();
    ActivityStore &activity = *services.activity;
    const ActivitySession kept = session("Safari", at(9), at(10));
    ExternalDataCheckpoint checkpoint;
    checkpoint.sessions = {kept};
    checkpoint.legacySnapshot = {1, 2, 3};
    checkpoint.v2Snapshot = {4, 5, 6};
    const auto rollback = externalDataRollback(*legacy, *services.v2Store, activity, checkpoint);
    try {
        rollback();
        FAIL() << "no error";
    } catch (const RestoreRollbackError &error) {
        EXPECT_EQ(error.code(), 12);
        EXPECT_EQ(error.domain(), "ZurevEdaveMac");
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("兼容数据库：", 0), 0u) << text;
        EXPECT_NE(text.find("；V2 事实库："), std::string::npos) << text;
        EXPECT_EQ(text.find("实时足迹："), std::string::npos) << text;
    }
    // The sessions were put back although both databases failed first.
    ASSERT_EQ(activity.sessions().size(), 1u);
    EXPECT_EQ(activity.sessions().front().appName, "Safari");
}

TEST_F(PrivacyPageTest, FailedRollbackKeepsTheRecordAndNamesTheFactStore) {
    openStores();
    ActivityStore &activity = *services.activity;
    const ActivitySession first = session("Xcode", at(9), at(10));
    activity.restoreBackup({first});
    settle();
    PrivacySettingsModel model(pageStores());
    model.exportBackup(root / "b.tavikbackup");
    ASSERT_EQ(toast(), "已创建加密备份：b.tavikbackup");
    const ActivitySession second = session("Xcode", at(11), at(12));
    activity.restoreBackup({first, second});
    settle();

    // The databases are replaced, then the step fails; the rollback's second
    // database replacement (the fact store's) fails too.
    ZazarBackup::setRestoreStepHook([](std::string_view step) {
        if (step != "databasesReplaced") return;
        auto staged = std::make_shared<int>(0);
        ZurevEdaveMac::DatabaseCipher::CrashPoints::setHook([staged](std::string_view point) {
            if (point == "replacement.staged" && ++*staged == 2) throw std::runtime_error("磁盘已满");
        });
        throw std::runtime_error("步骤失败");
    });
    model.chooseBackupToRestore(root / "b.tavikbackup");
    model.closeRestoreConfirmation(true);
    finishRestore(model);
    ZazarBackup::setRestoreStepHook({});
    ZurevEdaveMac::DatabaseCipher::CrashPoints::setHook({});
    EXPECT_EQ(toast().indexOf("恢复失败：备份恢复失败："), 0) << toast().toStdString();
    EXPECT_TRUE(toast().contains("V2 事实库：")) << toast().toStdString();
    EXPECT_EQ(activity.sessions().size(), 2u);
    EXPECT_FALSE(model.pendingRestoreURL().has_value());
    // The record stays for the launch, which shows the restore gate.
    EXPECT_TRUE(fs::exists(root / "support" / RestoreRecoveryJournal::recordFileName));
}

// The restore fails after both databases were replaced, and the rollback
// cannot put the fact store back (its staging path is taken by a folder, as
// a full or damaged disk would refuse it): the legacy database and the
// sessions are back, the record stays, and the next start on the same data
// folder stops at the restore gate until the rollback succeeds.
TEST_F(PrivacyPageTest, AFailedRollbackIsToldAndTheNextStartShowsTheRestoreGate) {
    // The application's own layout of its data folder, which the next start
    // rolls back from.
    const fs::path support = root / "support";
    factsURL = support / "Database" / "V2" / "tavik-v2.db";
    activityFolder = support / "Activity";
    legacy = std::make_unique<AppDatabase>(support / "Database" / "tavik-zazar.db");
    openStores();
    ActivityStore &activity = *services.activity;
    const auto setMood = [&](std::int64_t mood) {
        DailyCaptureRecord record;
        record.date = "2026-03-10";
        record.capturedAt = at(8);
        ASSERT_TRUE(legacy->transaction([&](sqlite3 *db) {
            return legacy->upsertDailyRecord(record, mood, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0, db);
        }));
    };
    const auto mood = [&] {
        std::optional<std::int64_t> found;
        legacy->transaction([&](sqlite3 *db) {
            if (const auto record = legacy->existingDailyRecord("2026-03-10", db)) found = record->moodScore;
            return true;
        });
        return found;
    };
    const ActivitySession first = session("Xcode", at(9), at(10));
    activity.restoreBackup({first});
    setMood(1);
    settle();
    PrivacySettingsView &view = showPage();
    view.model().exportBackup(root / "b.tavikbackup");
    ASSERT_EQ(toast(), "已创建加密备份：b.tavikbackup");
    const ActivitySession second = session("Safari", at(11), at(12));
    activity.restoreBackup({first, second});
    setMood(2);
    settle();

    const fs::path blocked = fs::path(factsURL.string() + ".restore-staging");
    ZazarBackup::setRestoreStepHook([&](std::string_view step) {
        if (step != "databasesReplaced") return;
        fs::create_directories(blocked / "kept");
        throw std::runtime_error("步骤失败");
    });
    view.model().chooseBackupToRestore(root / "b.tavikbackup");
    view.flushRendering();
    ASSERT_NE(view.restoreConfirmation(), nullptr);
    view.restoreConfirmation()->findChild<QAbstractButton *>("confirm")->click();
    finishRestore(view.model());
    ZazarBackup::setRestoreStepHook({});
    EXPECT_EQ(toast().indexOf("恢复失败：备份恢复失败："), 0) << toast().toStdString();
    EXPECT_TRUE(toast().contains("V2 事实库：")) << toast().toStdString();
    EXPECT_FALSE(toast().contains("兼容数据库：")) << toast().toStdString();
    EXPECT_FALSE(toast().contains("实时足迹：")) << toast().toStdString();
    const std::vector<std::string> before = {first.id.uuidString(), second.id.uuidString()};
    EXPECT_EQ(sessionIDs(activity), before);
    EXPECT_EQ(mood(), 2);
    EXPECT_FALSE(view.model().pendingRestoreURL().has_value());
    ASSERT_TRUE(fs::exists(support / RestoreRecoveryJournal::recordFileName));

    // The process ends; the application starts again on the same folder.
    host.reset();
    services.ingestion->stop();
    settle();
    stores.reset();
    legacy.reset();
    settle();
    ZurevEdaveMacApp::Options options;
    options.supportDirectory = support;
    options.v2DatabaseURL = factsURL;
    options.activityDirectory = activityFolder;
    options.defaults = defaults;
    options.trayIcon = false;
    auto application = std::make_unique<ZurevEdaveMacApp>(options);
    MainWindow &window = application->mainWindow();
    window.show();
    settle();
    EXPECT_EQ(window.gate(), MainWindow::Gate::restore);
    EXPECT_FALSE(application->services().hasDataStores());
    ASSERT_NE(window.restoreGate(), nullptr);
    EXPECT_FALSE(window.restoreGate()->messageLabel()->text().isEmpty());
    EXPECT_TRUE(fs::exists(support / RestoreRecoveryJournal::recordFileName));

    // Once the fact store can be replaced, a retry rolls everything back
    // and opens the stores with the sessions from before the restore.
    fs::remove_all(blocked);
    window.restoreGate()->retryButton()->click();
    settle();
    EXPECT_NE(window.gate(), MainWindow::Gate::restore);
    ASSERT_TRUE(application->services().hasDataStores());
    EXPECT_EQ(sessionIDs(*application->services().activity), before);
    EXPECT_FALSE(fs::exists(support / RestoreRecoveryJournal::recordFileName));
    application.reset();
    settle();
}

TEST_F(PrivacyPageTest, SyncKeyIsShownCopiedAndAFailedImportEmptiesTheField) {
    openStores();
    PrivacySettingsView &view = showPage();
    click(button(view, "显示或创建同步密钥"));
    view.flushRendering();
    const QString code = view.model().transferCode();
    EXPECT_TRUE(code.startsWith("tavik-sync-v1:"));
    EXPECT_EQ(code.size(), QString("tavik-sync-v1:").size() + 44);
    click(button(view, "复制密钥"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    click(button(view, "隐藏密钥"));
    view.flushRendering();
    EXPECT_EQ(button(view, "复制密钥"), nullptr);

    auto *field = view.findChild<QLineEdit *>("sync.keyField");
    QTest::keyClicks(field, "  ");
    view.flushRendering();
    EXPECT_FALSE(button(view, "导入")->isEnabled());
    QTest::keyClicks(field, "tavik-sync-v1:bad");
    view.flushRendering();
    click(button(view, "导入"));
    view.flushRendering();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(view.model().syncError().value_or("").startsWith("同步密钥无效："));
    // The key never reaches a toast or the diagnostics report.
    EXPECT_TRUE(toast().isEmpty());
    ASSERT_TRUE(prepareReport(view.model()));
    EXPECT_EQ(view.model().diagnosticsDocument()->find(code.mid(14).toStdString()), std::string::npos);

    // LAN without a folder: the wish is kept, the switch stays off.
    view.findChild<TavikSwitch *>("sync.lan")->click();
    view.flushRendering();
    EXPECT_TRUE(sync().preferences().boolValue(SyncSettingsStore::lanEnabledKey).value_or(false));
    EXPECT_FALSE(view.findChild<TavikSwitch *>("sync.lan")->isOn());
    EXPECT_TRUE(visibleTexts(view).contains("先连接共享复制文件夹并登记本机设备"));
}

// Three fields that two other devices set at once, each to its own value.
TEST_F(PrivacyPageTest, ConcurrentDecisionsOfOtherDevicesAreCountedOnTheSyncCard) {
    openStores();
    PrivacySettingsView &view = showPage(TavikDensity::standard, ColorScheme::light, 2400);
    EXPECT_FALSE(view.model().conflictNote().has_value());
    using namespace ZurevEdaveCore;
    const auto batch = [&](const char *device, const char *value) {
        const TavikDeviceID actor{device};
        std::vector<StateOperation> operations;
        for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
            StateOperation made;
            made.id = ZurevEdavePlatform::Uuid::random();
            made.actorDeviceID = actor;
            made.originSequence = sequence;
            made.clock = HybridLogicalClock(1714521600000 + sequence, 0, actor);
            made.causalFrontier = InputFrontier({}, {{actor.rawValue, sequence - 1}});
            made.targetID = "habit:preference:habit.review." + std::to_string(sequence);
            made.fieldKey = "value";
            made.operationType = "habit.preference.set";
            made.payload = ZurevEdavePlatform::bytesOf(std::string("\"") + value + "\"");
            operations.push_back(made);
        }
        return StateOperationBatch(std::nullopt, actor, 1, operations);
    };
    V2Store &facts = *services.v2Store;
    ASSERT_TRUE(facts.importStateOperationBatch(batch("ios_a1a1a1a1-0000-4000-8000-00000000000a", "weekly"), "a", "h"))
        << facts.lastError().value_or("");
    ASSERT_TRUE(facts.importStateOperationBatch(batch("ios_b2b2b2b2-0000-4000-8000-00000000000b", "daily"), "b", "h"))
        << facts.lastError().value_or("");
    sync().refreshDevices();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !sync().isCountingDecisionConflicts(); }));
    view.flushRendering();
    const QString note = view.model().conflictNote().value_or("");
    EXPECT_TRUE(note.startsWith("有 3 项不同设备")) << note.toStdString();
    EXPECT_TRUE(visibleTexts(view).contains(note));
}

TEST_F(PrivacyPageTest, HealthCheckDiagnosesAndScores) {
    writeSnapshot(R"([{"page_id":"a","date":"2024-01-01"},{"page_id":"b","date":"2024-01-03"}])");
    // An unreadable earlier collection: an error, and still no daily record.
    const fs::path ingestion = root / "application-support" / "ZurevEdaveMac" / "Ingestion";
    fs::create_directories(ingestion);
    std::ofstream(ingestion / std::string(DataIngestionStore::legacyRecordFileName)) << "not sealed";
    openStores();
    ASSERT_TRUE(services.ingestion->lastError().has_value());
    ASSERT_FALSE(services.ingestion->dailyRecord().has_value());
    PrivacySettingsModel model(pageStores());
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return services.store->entries().size() == 2; }));
    const std::vector<QString> diagnoses = model.diagnoses();
    EXPECT_NE(std::find(diagnoses.begin(), diagnoses.end(), "连接范围内有 1 天缺少日记数据。"), diagnoses.end());
    EXPECT_NE(std::find(diagnoses.begin(), diagnoses.end(), "还没有完成每日混合数据采集。"), diagnoses.end());
    EXPECT_NE(std::find(diagnoses.begin(), diagnoses.end(), "日记数据不足 7 天，趋势类内容会比较有限。"),
              diagnoses.end());
    EXPECT_EQ(std::count_if(diagnoses.begin(), diagnoses.end(), [](const QString &m) { return m.contains("采集"); }), 1);
    // Collection on (1), titles not wanted (6), no local changes (7): 3 of 8.
    EXPECT_EQ(model.healthSummary(), "需要设置");
    EXPECT_EQ(model.healthTone(), StatusTone::neutral);
}

TEST_F(PrivacyPageTest, HealthSummaryScoresEachConditionOnce) {
    std::string week = "[";
    for (int day = 1; day <= 7; ++day)
        week += std::string(day > 1 ? "," : "") + R"({"page_id":"p)" + std::to_string(day) + R"(","date":"2026-03-0)" +
                std::to_string(day) + R"(","ios_health":{}})";
    writeSnapshot(week + "]");
    openStores();
    PrivacySettingsModel model(pageStores());
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return services.store->entries().size() == 7; }));
    const auto has = [&](const char *message) {
        const std::vector<QString> diagnoses = model.diagnoses();
        return std::find(diagnoses.begin(), diagnoses.end(), QString::fromUtf8(message)) != diagnoses.end();
    };
    // Seven days, none missing, each with health: none of the three day messages.
    EXPECT_FALSE(has("日记数据不足 7 天，趋势类内容会比较有限。"));
    const std::vector<QString> first = model.diagnoses();
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const QString &m) { return m.contains("缺少"); }), 0);
    struct Step {
        const char *name;
        std::function<void()> apply;
        const char *summary;
        StatusTone tone;
    };
    const Step steps[] = {
        // Collection on, more than 6 days, titles not wanted, no local changes.
        {"start", [] {}, "需要设置", StatusTone::neutral},
        {"tracking", [&] { services.activity->startTracking(false); }, "基本可用", StatusTone::attention},
        {"local AI",
         [&] {
             services.ai->setProfiles({AIProfile{"L", "本机", AIProvider::ollama, "http://127.0.0.1:9", "llama3"}});
             services.ai->setSelectedProfileID("L");
         },
         "基本可用", StatusTone::attention},
        {"external file", [&] { services.store->setExternalSourceURL(root / "data.json"); }, "基本可用",
         StatusTone::attention},
        {"daily record",
         [&] {
             services.ingestion->captureNow(false);
             ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return services.ingestion->dailyRecord().has_value(); }));
         },
         "状态良好", StatusTone::positive},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        settle();
        EXPECT_EQ(model.healthSummary(), QString::fromUtf8(step.summary));
        EXPECT_EQ(model.healthTone(), step.tone);
    }
    EXPECT_FALSE(has("尚未连接 data.json，主页和足迹暂时使用内置快照。"));
    EXPECT_FALSE(has("还没有完成每日混合数据采集。"));
    // The unverified connection is still listed: the two need not agree.
    EXPECT_TRUE(has("AI 分析还没有完成可用的模型连接验证。"));
    EXPECT_EQ(model.healthDetail(), QStringLiteral("有 ") + QString::number(model.diagnoses().size()) +
                                        QStringLiteral(" 项需要留意"));
    // A verified model connection leaves nothing to list.
    services.ai->recordRequest(true, "连接成功");
    settle();
    EXPECT_TRUE(model.diagnoses().empty()) << model.diagnoses().front().toStdString();
    EXPECT_EQ(model.healthDetail(), QStringLiteral("数据正常，字段和本地状态都可用。"));
    services.activity->stopTracking();
    services.ingestion->setEnabled(false);
    EXPECT_TRUE(has("定时数据采集已关闭，健康/评分数据不会自动更新。"));
}

// In Sao Paulo the clock jumped from 00:00 to 01:00 on 2018-11-04 and from
// 00:00 back to 23:00 of the day before on 2019-02-17: one day has no
// midnight, another has 25 hours. The walk counts calendar days either way.
TEST_F(PrivacyPageTest, HealthCheckWalksCalendarDaysAcrossMidnightClockChanges) {
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    ZazarEntry::resetDateFormatterForTesting();
    struct Restore {
        ~Restore() {
            setenv("TZ", "Asia/Shanghai", 1);
            tzset();
            ZazarEntry::resetDateFormatterForTesting();
        }
    } restore;
    ASSERT_EQ(ZurevEdavePlatform::Calendar::current().timeZoneIdentifier(), "America/Sao_Paulo");
    openStores();
    PrivacySettingsModel model(pageStores());
    struct Case {
        const char *first;
        const char *last;
        int missing;
    };
    const Case cases[] = {
        // The day without a midnight, inside the range and as its first day.
        {"2018-11-03", "2018-11-05", 1},
        {"2018-11-04", "2018-11-06", 1},
        // The day that ends at its second 23:00, and the one after it.
        {"2019-02-15", "2019-02-18", 2},
        {"2019-02-16", "2019-02-17", 0},
        // Both changes in one range: 107 days, two of them written.
        {"2018-11-03", "2019-02-17", 105},
    };
    int index = 0;
    for (const Case &range : cases) {
        SCOPED_TRACE(std::string(range.first) + " … " + range.last);
        const fs::path file = root / ("dst-" + std::to_string(++index) + ".json");
        std::ofstream(file) << R"({"generated":"","today":"","poem":"p","entries":[{"page_id":"a","date":")"
                            << range.first << R"("},{"page_id":"b","date":")" << range.last << R"("}]})";
        services.store->setExternalSourceURL(file);
        services.store->reloadSnapshot();
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] {
            const auto &entries = services.store->entries();
            return entries.size() == 2 && (entries[0].date == range.first || entries[1].date == range.first);
        }));
        const std::vector<QString> diagnoses = model.diagnoses();
        const auto gap = std::find_if(diagnoses.begin(), diagnoses.end(),
                                      [](const QString &message) { return message.startsWith("连接范围内有 "); });
        if (range.missing == 0) {
            EXPECT_EQ(gap, diagnoses.end()) << gap->toStdString();
        } else {
            ASSERT_NE(gap, diagnoses.end());
            EXPECT_EQ(gap->toStdString(), "连接范围内有 " + std::to_string(range.missing) + " 天缺少日记数据。");
        }
    }
}

}  // namespace
