#include "app/Shell/ZurevEdaveMacApp.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QWindow>

#include <ostream>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Design/DesignSystem.h"
#include "app/Design/Palettes.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Library/JournalEditorStore.h"
#include "app/Shell/AppCommands.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Shell/AppStores.h"
#include "app/Support/LaunchNotices.h"
#include "app/Support/UserFacingError.h"
#include "app/Shell/MainWindow.h"
#include "app/Shell/MenuBarExtra.h"
#include "app/Views/Settings/SettingsWindow.h"
#include "app/Shell/ShellView.h"
#include "app/Storage/LaunchFactsCheck.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Sync/SyncControllerTarget.h"
#include "app/Sync/SyncSettingsStore.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Design/AccountViews.h"
#include "app/Views/Settings/SettingsRedesignView.h"
#include "app/Views/Database/DatabaseOverviewPage.h"
#include "app/Views/Ask/AskPage.h"
#include "app/Views/Memory/MemoryPage.h"
#include "app/Views/Progress/ProgressPage.h"
#include "app/Views/Sources/SourcesOverviewView.h"
#include "app/Views/Health/HealthPage.h"
#include "app/Views/WorkLearn/WorkLearnPage.h"
#include "app/Views/Footprints/FootprintsPage.h"
#include "app/Views/Habit/HabitReviewPage.h"
#include "app/Views/Review/ReviewPage.h"
#include "app/Views/Today/TodayPage.h"
#include "app/Views/Timeline/TimelinePageRoute.h"
#include "platform/Keychain.h"
#include "platform/Memory.h"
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

void ZurevEdaveMacApp::prepareProcess() {
    // Before any thread: where glibc's heap is the process's (jemalloc not
    // linked), the workers share its few arenas instead of keeping the freed
    // pages of one each, and freed pages wait for a quiet moment to go back.
    ZurevEdavePlatform::Memory::applyHeapPolicy();
    ZurevEdavePlatform::Keychain::preventSessionBusAutolaunch();
}

ZurevEdaveMacApp::ZurevEdaveMacApp(Options options, QObject *parent) : QObject(parent), options_(std::move(options)) {
    // The window's thread waits on the fact store's locks a tenth of any
    // second at most: a store another process holds locked fails a read or a
    // write with its Chinese text, and the window keeps answering.
    SQLiteWaitLimit::limitThisThread(windowThreadLockWaitMilliseconds);
    // What can wait for the window's first frame waits from before the stores open.
    firstFrameWait_ = std::make_unique<FirstFrame::Hold>();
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
    notices_->checkKeychain();

    if (!restoreRecovery_->error()) openStores();
    // A retry that succeeds opens the stores without a relaunch, and with them
    // the services of a user already signed in.
    connect(restoreRecovery_.get(), &RestoreRecoveryBootstrap::errorChanged, this, [this] {
        if (!restoreRecovery_->error() && !services_.hasDataStores()) {
            openStores();
            if (isSignedIn()) startSignedInServices();
        }
        if (mainWindow_) mainWindow_->refreshGate();
    });

    TodayDashboardView::registerWithShell();
    ReviewPage::registerWithShell();
    ProgressPage::registerWithShell();
    SourcesOverviewView::registerWithShell();
    DatabaseOverviewPage::registerWithShell();
    AskPage::registerWithShell();
    MemoryPage::registerWithShell();
    HealthPage::registerWithShell();
    WorkLearnPage::registerWithShell();
    FootprintsPage::registerWithShell();
    HabitReviewPage::registerWithShell();
    registerTimelinePage();
    SettingsRedesignView::registerWithSettingsWindow();
    MainWindow::Builders builders;
    builders.shell = [this](QWidget *parent) { return makeShell(parent); };
    builders.signIn = [this](QWidget *parent) { return makeSignIn(parent); };
    builders.openSettings = [this] { openSettings(); };
    builders.presentImport = [this] { presentImport(); };
    builders.quit = [this] { quit(); };
    // Made with the gate it opens on: a user signed in at an earlier launch
    // does not wait for a sign-in screen that would be thrown away.
    mainWindow_ = std::make_unique<MainWindow>(services_, builders, isSignedIn());
    // The window has no native handle before it is shown; its exposure is watched from then.
    mainWindow_->installEventFilter(this);

    auto &notifier = ZurevEdavePlatform::Notifier::instance();
    connect(&notifier, &ZurevEdavePlatform::Notifier::reopenMain, this, [this] { mainWindow_->reopen(); });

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
    // Counted from here: making the stores may take long on a slow disk.
    QTimer::singleShot(firstFrameWaitMilliseconds, this, &ZurevEdaveMacApp::endFirstFrameWait);
}

ZurevEdaveMacApp::~ZurevEdaveMacApp() {
    // Nothing of this application waits any more; what did goes with its stores.
    firstFrameWait_.reset();
    SQLiteWaitLimit::onBudgetSpent({});
    if (legacyOpening_.joinable()) legacyOpening_.join();
    SettingsWindowController::shared().discard();
    extra_.reset();
    mainWindow_.reset();
    services_.account = nullptr;
}

void ZurevEdaveMacApp::openStores() {
    // The shared legacy database is first asked for while the window is shown;
    // its key derivation runs on a thread of its own while the stores open.
    // Folders of their own (tests) leave the standard location alone.
    if (!options_.supportDirectory && !legacyOpening_.joinable())
        legacyOpening_ = std::thread([] { AppDatabase::shared(); });
    AppStoresOptions storeOptions;
    storeOptions.supportDirectory = options_.supportDirectory;
    storeOptions.v2DatabaseURL = options_.v2DatabaseURL;
    storeOptions.activityDirectory = options_.activityDirectory;
    storeOptions.defaults = services_.defaults;
    storeOptions.workspace = options_.workspace;
    storeOptions.activityClock = options_.activityClock;
    storeOptions.whileFactStoreOpens = loadDesignFaces;
    stores_ = std::make_unique<AppStores>(std::move(storeOptions), services_);
    // A store found locked, at launch or by the window later, is told and
    // watched; once free, everything it holds is read again as after a sync.
    factsWatch_ = std::make_unique<FactsLockWatch>(*notices_, *services_.v2Store, [this] {
        // Sessions saved meanwhile are in their day files; their rows follow.
        services_.activity->checkProjectionAgain();
        ZurevEdavePlatform::Notifier::instance().postCanonicalSyncDidChange();
    });
    factsWatch_->check();
    SQLiteWaitLimit::onBudgetSpent([watch = QPointer<FactsLockWatch>(factsWatch_.get())] {
        if (watch) watch->lockMet();
    });
    notices_->checkDiaryState(services_.store->localStateReadFailed(), services_.store->loadError());
}

bool ZurevEdaveMacApp::isSignedIn() const {
    return account_ && account_->isSignedIn();
}

void ZurevEdaveMacApp::addSignedInService(std::function<void()> service) {
    signedInServices_.push_back(std::move(service));
}

void ZurevEdaveMacApp::startSignedInServices() {
    // Behind a restore still to be rolled back there are no stores to serve:
    // the retry that opens them starts the services.
    if (!services_.hasDataStores()) return;
    ++signedInRuns_;
    if (services_.activity != nullptr) services_.activity->startAutomaticSync();
    // It reads every shared record: at a start, after the first frame.
    FirstFrame::run(this, [this] { recoverAnalyses(); });
    for (const auto &service : signedInServices_) service();
}

void ZurevEdaveMacApp::recoverAnalyses() {
    // Interrupted analyses first; the confirmations then see what they stored.
    if (services_.ai != nullptr)
        services_.ai->resumeRecoverableAnalysisJobs([this] {
            if (services_.ai != nullptr) services_.ai->reconcilePendingTimelineConfirmations();
        });
}

void ZurevEdaveMacApp::endFirstFrameWait() {
    if (!firstFrameWait_) return;
    mainWindow_->removeEventFilter(this);
    if (QWindow *window = mainWindow_->windowHandle()) window->removeEventFilter(this);
    firstFrameWait_.reset();
}

bool ZurevEdaveMacApp::eventFilter(QObject *watched, QEvent *event) {
    if (watched == mainWindow_.get() && event->type() == QEvent::Show) {
        if (QWindow *window = mainWindow_->windowHandle()) window->installEventFilter(this);
    } else if (event->type() == QEvent::Expose && watched == mainWindow_->windowHandle() &&
               static_cast<QWindow *>(watched)->isExposed()) {
        // The window paints and shows its frame while handling its first
        // exposure; what waited is queued now and runs after that.
        endFirstFrameWait();
    }
    return QObject::eventFilter(watched, event);
}

int ZurevEdaveMacApp::afterSyncRuns() const {
    return stores_ ? stores_->afterSyncRuns() : 0;
}

TavikShellView *ZurevEdaveMacApp::makeShell(QWidget *parent) {
    TavikShellView::Environment environment;
    environment.pendingHabitCards = [this] {
        return services_.habits != nullptr ? static_cast<int>(services_.habits->pendingCards().size()) : 0;
    };
    // The selected day's timeline, built again for each look-up.
    environment.timelineItem = [this](const std::string &itemID) -> std::optional<ActivityTimelineItem> {
        ActivityStore *activity = services_.activity;
        ZazarStore *store = services_.store;
        if (activity == nullptr || store == nullptr) return std::nullopt;
        const ZurevEdavePlatform::Date day = dateContext_->selectedDate();
        const ActivityTimeline timeline = ActivityTimelineEngine::build(
            day, activity->liveSessions(day), store->captures(store->entry(day)), activity->locationMarkers(day),
            true, ZurevEdavePlatform::Calendar::current(), store->timelineAnnotations());
        for (const ActivityTimelineItem &item : timeline.items)
            if (item.id == itemID) return item;
        return std::nullopt;
    };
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

void ZurevEdaveMacApp::quit(QuitAsked asked) {
    if (quitting_) return;
    quitting_ = true;
    // Words typed in the last half second wait on a timer that will not run again.
    if (TavikShellView *shell = mainWindow_->shell()) shell->journalEditor()->persistPendingNow();
    // The diary's last edits reach its file before anything stops.
    if (services_.store != nullptr) {
        try {
            services_.store->flushState();
        } catch (const std::exception &error) {
            // The edits live only in this process now: the user chooses.
            if (asked == QuitAsked::byUser) {
                quitting_ = false;
                const auto *failed = std::get_if<JournalSaveState::Failed>(&services_.store->saveState().value);
                askBeforeLosingEdits(
                    QString::fromStdString(failed != nullptr ? failed->message : UserFacingError::message(error)));
                return;
            }
        }
    }
    // The preferences' last change is written behind too: it reaches the
    // file before the process ends.
    if (services_.defaults) (void)services_.defaults->synchronize();
    endProcess();
}

void ZurevEdaveMacApp::askBeforeLosingEdits(const QString &why) {
    mainWindow_->show();
    mainWindow_->raise();
    auto *box = new QMessageBox(mainWindow_.get());
    box->setObjectName(QStringLiteral("unwrittenEditsOnQuit"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("日记还有修改没能写入本机，仍要退出吗？"));
    box->setInformativeText(why + QStringLiteral("\n退出会丢失这些修改；取消后可以先解决问题再退出。"));
    QPushButton *leave = box->addButton(QStringLiteral("仍然退出"), QMessageBox::DestructiveRole);
    leave->setObjectName(QStringLiteral("quitAnyway"));
    QPushButton *cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelQuit"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, leave] {
        if (box->clickedButton() != leave || quitting_) return;
        quitting_ = true;
        endProcess();
    });
    box->open();
}

void ZurevEdaveMacApp::endProcess() {
    if (services_.ingestion != nullptr) services_.ingestion->stop();
    SettingsWindowController::shared().hide();
    mainWindow_->allowClose();
    mainWindow_->close();
    QCoreApplication::quit();
}

}  // namespace ZurevEdaveMac
