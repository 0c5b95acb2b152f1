#include "app/Shell/ZurevEdaveMacApp.h"

#include <QApplication>
#include <QFileDialog>
#include <QSysInfo>

#include <ostream>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Design/Palettes.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Library/JournalEditorStore.h"
#include "app/Shell/AppCommands.h"
#include "app/Shell/DateContext.h"
#include "app/Shell/FeedbackCenter.h"
#include "app/Shell/LaunchNotices.h"
#include "app/Shell/MainWindow.h"
#include "app/Shell/MenuBarExtra.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Shell/SettingsWindow.h"
#include "app/Shell/ShellView.h"
#include "app/Storage/V2Store.h"
#include "app/Sync/SyncControllerTarget.h"
#include "app/Sync/SyncSettingsStore.h"
#include "app/Views/Account/AccountViews.h"
#include "app/Views/Progress/ProgressPage.h"
#include "app/Views/Review/ReviewPage.h"
#include "app/Views/Today/TodayPage.h"
#include "app/Views/Timeline/TimelinePageRoute.h"
#include "platform/Notifier.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

std::optional<int> ZurevEdaveMacApp::stopIfNotIsolated(std::ostream &err, const std::optional<std::string> &message) {
    if (!message) return std::nullopt;
    err << *message << '\n';
    err.flush();
    return 1;
}

ZurevEdaveMacApp::ZurevEdaveMacApp(Options options, QObject *parent) : QObject(parent), options_(std::move(options)) {
    services_.defaults = options_.defaults ? options_.defaults : ZurevEdavePlatform::UserDefaults::standard();
    feedback_ = std::make_unique<FeedbackCenter>();
    services_.feedback = feedback_.get();
    notices_ = std::make_unique<LaunchNotices>();
    services_.notices = notices_.get();
    // A data folder that takes no file is said at once, before any store
    // tries it and fails in words of its own.
    if (auto problem = DataFolder::check(options_.supportDirectory ? *options_.supportDirectory
                                                                   : ZurevEdavePlatform::Paths::storeFolder()))
        notices_->add(LaunchNotices::dataFolderNotice(*problem));
    // The rollback runs before any store reads its files.
    RestoreRecoveryBootstrap::Locations locations;
    locations.supportDirectory = options_.supportDirectory;
    locations.v2DatabaseURL = options_.v2DatabaseURL;
    restoreRecovery_ = std::make_unique<RestoreRecoveryBootstrap>(locations, services_.defaults, options_.recovery);
    services_.restoreRecovery = restoreRecovery_.get();
    dateContext_ = std::make_unique<DateContextStore>(ZurevEdavePlatform::Date::now(), services_.defaults);
    services_.dateContext = dateContext_.get();
    account_ = std::make_unique<TavikAccountSessionStore>(
        TavikAccountPlatform::macos, QSysInfo::machineHostName().toStdString(),
        options_.account ? *options_.account : TavikAccountSessionStoreDependencies::standard());
    services_.account = account_.get();
    wasSignedIn_ = account_->isSignedIn();

    if (!restoreRecovery_->error()) openStores();
    // A retry that succeeds opens the stores without a relaunch.
    connect(restoreRecovery_.get(), &RestoreRecoveryBootstrap::errorChanged, this, [this] {
        if (!restoreRecovery_->error() && !services_.hasDataStores()) openStores();
        if (mainWindow_) mainWindow_->refreshGate();
    });

    TodayDashboardView::registerWithShell();
    ReviewPage::registerWithShell();
    ProgressPage::registerWithShell();
    registerTimelinePage();
    MainWindow::Builders builders;
    builders.shell = [this](QWidget *parent) { return makeShell(parent); };
    builders.signIn = [this](QWidget *parent) { return makeSignIn(parent); };
    builders.openSettings = [this] { openSettings(); };
    builders.presentImport = [this] { presentImport(); };
    builders.quit = [this] { quit(); };
    mainWindow_ = std::make_unique<MainWindow>(services_, builders);
    mainWindow_->setSignedIn(isSignedIn());

    auto &notifier = ZurevEdavePlatform::Notifier::instance();
    connect(&notifier, &ZurevEdavePlatform::Notifier::reopenMain, this, [this] { mainWindow_->reopen(); });
    connect(&notifier, &ZurevEdavePlatform::Notifier::canonicalSyncDidChange, this,
            [this](const QVariant &report, const QVariantMap &) { runAfterSyncPipeline(report); });

    connect(account_.get(), &TavikAccountSessionStore::sessionChanged, this, [this] {
        const bool signedIn = isSignedIn();
        mainWindow_->setSignedIn(signedIn);
        // The settings window shows the account and the data of the signed-in
        // user: it goes with the session.
        if (!signedIn) SettingsWindowController::shared().hide();
        // Each sign-in starts the services; signing out stops none of them.
        if (signedIn && !wasSignedIn_) startSignedInServices();
        wasSignedIn_ = signedIn;
    });

    if (options_.trayIcon) {
        MenuBarExtra::Actions actions;
        actions.reopenMain = [this] { mainWindow_->reopen(); };
        actions.quit = [this] { quit(); };
        actions.isSignedIn = [this] { return isSignedIn(); };
        extra_ = std::make_unique<MenuBarExtra>(services_, actions);
    }
    if (isSignedIn()) startSignedInServices();
}

ZurevEdaveMacApp::~ZurevEdaveMacApp() {
    SettingsWindowController::shared().discard();
    extra_.reset();
    mainWindow_.reset();
    services_.account = nullptr;
}

void ZurevEdaveMacApp::openStores() {
    v2Store_ = std::make_unique<V2Store>(options_.v2DatabaseURL);
    services_.v2Store = v2Store_.get();
    store_ = std::make_unique<ZazarStore>(options_.supportDirectory);
    services_.store = store_.get();
    // Capture runs from launch, before any sign-in; it owns the sync controller.
    ActivityStore::Environment activityEnvironment;
    activityEnvironment.activityDirectory = options_.activityDirectory;
    activityEnvironment.preferences = services_.defaults;
    activityEnvironment.v2Store = v2Store_.get();
    activityEnvironment.workspace = options_.workspace;
    activityEnvironment.makeSyncController = syncControllerFactory(
        services_.defaults, [this](SyncSettingsStore &controller) { services_.sync = &controller; });
    activity_ = std::make_unique<ActivityStore>(std::move(activityEnvironment));
    services_.activity = activity_.get();
    activity_->syncSettingsStore();
    QuickCaptureReplication quickCaptures;
    quickCaptures.replicate = [this](const QuickCapture &note) { return activity_->replicateQuickCapture(note); };
    quickCaptures.tombstone = [this](const QuickCapture &note) { return activity_->tombstoneQuickCapture(note); };
    installReplicationHooks(*store_, *v2Store_, quickCaptures);
    store_->reloadSharedTimelineAnnotations();
    store_->migrateLocalQuickCapturesToCanonicalEvents();
    ingestion_ = std::make_unique<DataIngestionStore>(v2Store_.get());
    services_.ingestion = ingestion_.get();
    AIAssistantStore::Environment aiEnvironment;
    aiEnvironment.v2Store = v2Store_.get();
    aiEnvironment.userDefaults = services_.defaults;
    ai_ = std::make_unique<AIAssistantStore>(std::move(aiEnvironment));
    services_.ai = ai_.get();
    habits_ = std::make_unique<HabitReviewStore>(*v2Store_, ZurevEdavePlatform::Calendar::current());
    services_.habits = habits_.get();
    location_ = std::make_unique<LocationSourceStore>(v2Store_.get());
    services_.location = location_.get();
    notices_->checkStores(v2Store_.get(), store_.get());
}

bool ZurevEdaveMacApp::isSignedIn() const {
    return account_ && account_->isSignedIn();
}

void ZurevEdaveMacApp::addSignedInService(std::function<void()> service) {
    signedInServices_.push_back(std::move(service));
}

void ZurevEdaveMacApp::startSignedInServices() {
    ++signedInRuns_;
    if (activity_) activity_->startAutomaticSync();
    // Interrupted analyses first; the confirmations then see what they stored.
    if (ai_)
        ai_->resumeRecoverableAnalysisJobs([this] {
            if (ai_) ai_->reconcilePendingTimelineConfirmations();
        });
    for (const auto &service : signedInServices_) service();
}

void ZurevEdaveMacApp::runAfterSyncPipeline(const QVariant &report) {
    if (!services_.hasDataStores()) return;
    // A run that brought anything in refreshes today's capture (without AI).
    if (const SyncRunReportHandle handle = syncRunReport(report); handle && services_.ingestion != nullptr)
        if (handle->importedEventBatches() > 0 || handle->importedOperationBatches() > 0)
            services_.ingestion->captureNow(false);
    services_.store->reloadSharedTimelineAnnotations();
    const auto frontier = [this]() -> std::optional<ZurevEdaveCore::InputFrontier> {
        try {
            return services_.v2Store->currentInputFrontier();
        } catch (...) {
            return std::nullopt;
        }
    };
    const std::optional<ZurevEdaveCore::InputFrontier> before = frontier();
    services_.store->migrateLocalJournalStateToSharedOperations();
    services_.store->applySharedZazarRecords(services_.v2Store->sharedUserRecords());
    const std::optional<ZurevEdaveCore::InputFrontier> after = frontier();
    const bool movedAnnotations = services_.store->migrateLegacyTimelineAnnotationsToOperations();
    if (services_.ai != nullptr) {
        services_.ai->reconcilePendingTimelineConfirmations();
        const std::string today = ZazarEntry::dateFormatter().string(ZurevEdavePlatform::Date::now());
        services_.ai->restoreAnalysisResults(today, today);
        services_.ai->rebuildCurrentDayAfterSync(today, [this, today] {
            AIAssistantStore::DayRecords records;
            if (services_.store == nullptr) return records;
            for (const ZazarEntry &entry : services_.store->entries())
                if (entry.date == today) records.entries.push_back(entry);
            if (auto notes = services_.store->quickCaptures().find(today);
                notes != services_.store->quickCaptures().end())
                records.captures = notes->second;
            records.annotations = services_.store->timelineAnnotations();
            if (services_.activity != nullptr)
                records.sessions = services_.activity->liveSessions(ZurevEdavePlatform::Date::now());
            return records;
        });
    }
    // What the migrations wrote leaves with one more run, after this one has returned.
    if (before != after || movedAnnotations)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (const auto controller = activity_ ? activity_->syncSettingsStore() : nullptr)
                    controller->synchronize();
            },
            Qt::QueuedConnection);
    ++afterSyncRuns_;
}

TavikShellView *ZurevEdaveMacApp::makeShell(QWidget *parent) {
    TavikShellView::Environment environment;
    environment.pendingHabitCards = [this] { return habits_ ? static_cast<int>(habits_->pendingCards().size()) : 0; };
    environment.announcer = options_.announcer;
    environment.authenticator = options_.authenticator;
    environment.openSettings = [this] { openSettings(); };
    environment.presentImportPanel = [this] { presentImport(); };
    auto *shell = new TavikShellView(services_, environment, parent);
    connect(shell, &TavikShellView::lockedChanged, this, [this](bool locked) {
        if (AppCommands *commands = mainWindow_ ? mainWindow_->commands() : nullptr)
            commands->setContentEnabled(!locked);
        // Nothing behind the lock stays reachable, the settings window included.
        if (locked) SettingsWindowController::shared().hide();
    });
    return shell;
}

QWidget *ZurevEdaveMacApp::makeSignIn(QWidget *parent) {
    // A fresh screen each time: a sign-out leads back to an empty e-mail step.
    return new MacAccountLoginView(*account_, parent);
}

void ZurevEdaveMacApp::openSettings() {
    if (!isSignedIn()) return;
    if (TavikShellView *shell = mainWindow_ ? mainWindow_->shell() : nullptr;
        shell != nullptr && shell->showsLockGate())
        return;
    SettingsAppearance appearance;
    appearance.density = ShellAppearance::density(*services_.defaults);
    appearance.prefersHighContrast = TavikEnv::accessibility().increaseContrast;
    appearance.palette = PaletteController::shared().palette();
    appearance.colorScheme = ShellAppearance::colorScheme(*services_.defaults);
    SettingsWindowController::shared().show(services_, appearance, [this] { quit(); });
}

void ZurevEdaveMacApp::presentImport() {
    if (services_.ingestion == nullptr) return;
    // Starts in the user's home folder, never in the folder the process was started from.
    auto *dialog = new QFileDialog(mainWindow_.get(), QStringLiteral("选择 iOS 数据文件（tavik-diary-user-data.json）"),
                                   QString::fromStdString(ZurevEdavePlatform::Paths::home().string()),
                                   QStringLiteral("JSON (*.json)"));
    dialog->setObjectName(QStringLiteral("importDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &file) {
        if (!file.isEmpty() && services_.ingestion != nullptr) services_.ingestion->connectSource(file.toStdString());
    });
    dialog->open();
}

void ZurevEdaveMacApp::quit() {
    if (quitting_) return;
    quitting_ = true;
    // Words typed in the last half second wait on a timer that will not run again.
    if (TavikShellView *shell = mainWindow_->shell()) shell->journalEditor()->persistPendingNow();
    if (services_.ingestion != nullptr) services_.ingestion->stop();
    SettingsWindowController::shared().hide();
    mainWindow_->allowClose();
    mainWindow_->close();
    QCoreApplication::quit();
}

}  // namespace ZurevEdaveMac
