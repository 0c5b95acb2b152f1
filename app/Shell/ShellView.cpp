#include "app/Shell/ShellView.h"

#include "app/Design/IconRegistry.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include "app/AI/AIAssistantStore.h"
#include "app/Design/Palettes.h"
#include "app/Design/Panels.h"
#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Library/AskEvidence.h"
#include "app/Library/JournalEditorStore.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/Announcer.h"
#include "app/Shell/AppLock.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Shell/AppStores.h"
#include "app/Shell/CommandPalette.h"
#include "app/Presentation/DateContext.h"
#include "app/Shell/FeedbackBanner.h"
#include "app/Shell/PageLeave.h"
#include "app/Support/FirstFrame.h"
#include "app/Support/HeapGiveBack.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Support/LaunchNotices.h"
#include "app/Presentation/PageRouting.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Shell/QuickNoteSheet.h"
#include "app/Shell/ShellDates.h"
#include "app/Shell/Sidebar.h"
#include "app/Views/EvidenceConsole/EvidenceConsoleView.h"
#include "app/Views/Inspector/InspectorPanel.h"
#include "platform/Notifier.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::UserDefaults;

bool ShellLayout::usesSideInspector(double windowWidth) {
    return windowWidth >= sideInspectorMinimumWidth;
}

double ShellLayout::compactInspectorWidth(double windowWidth) {
    return std::min(std::max(windowWidth - sidebarIdealWidth - 24, 280.0), 348.0);
}

namespace {

// Hides `page` now and deletes it a little after its window has painted the next frame:
// taking down a large page (a busy day's rows) costs milliseconds the new
// page's first frame should not wait for. A window that does not paint soon
// (hidden, minimised) lets it go after half a second.
void retireAfterNextFrame(QWidget *page) {
    constexpr int afterFrameMilliseconds = 30;
    page->hide();
    QWidget *window = page->window();
    if (window == page || !window->isVisible()) {
        page->deleteLater();
        return;
    }
    class FrameWatch : public QObject {
    public:
        FrameWatch(QWidget *page, QWidget *window) : QObject(page), page_(page) { window->installEventFilter(this); }
        bool eventFilter(QObject *, QEvent *event) override {
            // The window paints while it handles this event. The deletion
            // waits a little longer: asked for now, it would run right after
            // the paint, and input arriving meanwhile would wait for both.
            if (event->type() == QEvent::UpdateRequest && !asked_) {
                asked_ = true;
                QTimer::singleShot(afterFrameMilliseconds, page_, [page = page_] { page->deleteLater(); });
            }
            return false;
        }

    private:
        QWidget *page_;
        bool asked_ = false;
    };
    new FrameWatch(page, window);
    QTimer::singleShot(500, page, [page] { page->deleteLater(); });
}

// The dimmed layer behind a sheet; it swallows the clicks meant for the
// window below.
class SheetScrim : public QWidget {
public:
    explicit SheetScrim(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("sheetScrim")); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 60));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

class ShellContent : public TavikView {
public:
    explicit ShellContent(QWidget *parent) : TavikView(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Color::workspace().qcolor(dark()));
    }
};

}  // namespace

TavikShellView::TavikShellView(AppServices &services, Environment environment, QWidget *parent)
    : TavikView(parent), services_(services), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("shell"));
    setFocusPolicy(Qt::StrongFocus);
    content_ = new ShellContent(this);
    announcer_ = environment_.announcer;
    if (announcer_ == nullptr) {
        ownedAnnouncer_ = std::make_unique<AccessibleAnnouncer>(this);
        announcer_ = ownedAnnouncer_.get();
    }

    ShellSidebar::Actions actions;
    actions.navigate = [this](TavikDestination d) { setDestination(d); };
    actions.openCommandPalette = [this] { setShowsCommandPalette(true); };
    actions.writeNote = [this] { setShowsCapture(true); };
    actions.openSettings = [this] { openSettings(); };
    sidebar_ = new ShellSidebar(*services_.dateContext, actions, content_);
    detail_ = new QWidget(content_);
    detail_->setObjectName(QStringLiteral("detail"));

    pageRefresh_ = new CoalescedRefresh([this] { rebuildPage(); }, this);
    sidebarRefresh_ = new CoalescedRefresh([this] { refreshSidebar(); }, this);

    // What the launch read and left behind goes back once it settled.
    heapGiveBack_ = new HeapGiveBack({}, HeapGiveBack::quietMilliseconds, this);
    connect(heapGiveBack_, &HeapGiveBack::aboutToGiveBack, this, [this] { PageLeave::releaseFactStoreCache(services_); });
    heapGiveBack_->request();
    // A sync run reads and writes whole days: what it freed goes back too.
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange,
            heapGiveBack_, &HeapGiveBack::request);

    journal_ = new JournalEditorStore(this);
    connect(journal_, &JournalEditorStore::buffersChanged, sidebarRefresh_, &CoalescedRefresh::request);
    if (services_.v2Store != nullptr) {
        library_ = new MemoryLibraryStore(services_.v2Store, this);
        // A read of the library walks every memory and episode: what it left
        // behind goes back once it is in.
        connect(library_, &MemoryLibraryStore::refreshingChanged, this, [this] {
            if (!library_->isRefreshing()) heapGiveBack_->request();
        });
    }
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::analysisRunDidChange, this,
            [this] { refreshMemoryLibrary(); });

    connect(services_.dateContext, &DateContextStore::selectedDateChanged, this, [this] {
        requestPageRebuildOnChange();
        // Each day a page walks through reads and builds that day and drops
        // the last: once the moves stop, what they freed goes back too.
        heapGiveBack_->request();
    });
    if (services_.store != nullptr) {
        connect(services_.store, &ZazarStore::dataChanged, this, [this] {
            refreshMemoryLibraryIfCountsChanged();
            requestPageRebuildOnChange();
        });
        // Quick notes and letters are published as local state.
        connect(services_.store, &ZazarStore::localStateChanged, this,
                [this] { refreshMemoryLibraryIfCountsChanged(); });
    }
    if (services_.ingestion != nullptr)
        connect(services_.ingestion, &DataIngestionStore::changed, sidebarRefresh_, &CoalescedRefresh::request);
    // Activity changes at every switch of application; the sidebar only
    // follows whether its sessions can be written.
    if (services_.activity != nullptr) {
        const auto followFailure = [this] {
            if (services_.activity->writeFailure() != shownActivityFailure_) sidebarRefresh_->request();
        };
        connect(services_.activity, &ActivityStore::storageChanged, this, followFailure);
        connect(services_.activity, &ActivityStore::changed, this, [this, followFailure] {
            followFailure();
            // The year read in the background has joined the sessions: its
            // readers' pages go back.
            if (!launchReadGivenBack_ && services_.activity->hasLoaded(ZurevEdavePlatform::Date())) {
                launchReadGivenBack_ = true;
                heapGiveBack_->request();
            }
        });
    }
    // The badge counts the habit cards waiting for an answer.
    if (services_.habits != nullptr)
        connect(services_.habits, &HabitReviewStore::changed, sidebarRefresh_, &CoalescedRefresh::request);
    if (services_.location != nullptr)
        connect(services_.location, &LocationSourceStore::changed, sidebarRefresh_, &CoalescedRefresh::request);
    // The launch's check of the fact store answers after the first frame.
    if (services_.notices != nullptr)
        connect(services_.notices, &LaunchNotices::changed, sidebarRefresh_, &CoalescedRefresh::request);
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::menuCommand, this,
            [this](const QVariant &, const QVariantMap &userInfo) {
                const QVariant value = userInfo.value(QStringLiteral("value"));
                if (value.typeId() != QMetaType::QString) return;
                handleMenuCommand(value.toString(), userInfo);
            });
    connect(&PaletteController::shared(), &PaletteController::paletteChanged, this, [this] {
        // Another palette rebuilds the page with fresh view state.
        applyAppearance();
        rebuildPage();
    });
    // The desktop's contrast setting is read again whenever it changes.
    connect(&AppearanceProvider::shared(), &AppearanceProvider::changed, this, [this] { applyAppearance(); });
    // Display mode and density chosen in the settings window.
    connect(&ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::notified, this,
            [this](const QString &name) {
                if (name == QLatin1String(ShellAppearance::didChangeNotification)) applyAppearance();
            });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationDidBecomeActive();
    });
    if (services_.feedback != nullptr) toasts_ = new FeedbackBannerHost(*services_.feedback, this);

    applyAppearance();
    rebuildPage();
    refreshSidebar();
}

TavikShellView::~TavikShellView() = default;

bool TavikShellView::usesSideInspector() const {
    return ShellLayout::usesSideInspector(width());
}

void TavikShellView::setDestination(TavikDestination destination) {
    if (destination == destination_) return;
    destination_ = destination;
    // Another page: the inspector closes without giving the focus back.
    inspectorReturnFocusID_.reset();
    inspectorSourceFocusID_.reset();
    if (inspectorContent_) {
        inspectorContent_.reset();
        rebuildInspector();
    }
    PageLeave::releaseCaches(services_);
    // After the left page's widgets are gone.
    heapGiveBack_->request();
    pageRefresh_->request();
    sidebarRefresh_->request();
    Q_EMIT destinationChanged();
}

void TavikShellView::setInspectorContent(std::optional<InspectorContent> content) {
    inspectorContent_ = std::move(content);
    rebuildInspector();
}

void TavikShellView::setInspectorSourceFocusID(std::optional<std::string> focusID) {
    inspectorSourceFocusID_ = std::move(focusID);
}

void TavikShellView::handleMenuCommand(const QString &command, const QVariantMap &userInfo) {
    // Nothing behind the lock answers a command.
    if (showsLockGate()) return;
    const auto text = [&](const char *key) -> std::optional<QString> {
        const QVariant value = userInfo.value(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QString) return std::nullopt;
        return value.toString();
    };
    if (command == QLatin1String("navigate")) {
        if (const auto raw = text("destination"))
            if (const auto destination = parseDestination(*raw)) setDestination(*destination);
    } else if (command == QLatin1String("openSettings")) {
        openSettings();
    } else if (command == QLatin1String("goToday")) {
        setDestination(TavikDestination::today);
    } else if (command == QLatin1String("goDate")) {
        if (const auto raw = text("date"))
            if (const auto day = ShellDates::parseDayKey(raw->toStdString(), services_.dateContext->calendar())) {
                services_.dateContext->setSelectedDate(*day);
                setDestination(TavikDestination::today);
            }
    } else if (command == QLatin1String("goMemory")) {
        setDestination(TavikDestination::memory);
    } else if (command == QLatin1String("goAsk")) {
        setDestination(TavikDestination::ask);
    } else if (command == QLatin1String("writeNote")) {
        setShowsCapture(true);
    } else if (command == QLatin1String("openCommandPalette")) {
        setShowsCommandPalette(true);
    }
}

void TavikShellView::closeInspector() {
    const std::optional<std::string> returnFocus = inspectorReturnFocusID_;
    inspectorReturnFocusID_.reset();
    if (!inspectorContent_) return;
    inspectorContent_.reset();
    rebuildInspector();
    if (returnFocus)
        QTimer::singleShot(0, this, [this, returnFocus] {
            inspectorSourceFocusID_ = returnFocus;
            if (returnFocus_) returnFocus_(*returnFocus);
        });
}

void TavikShellView::inspectTimelineItem(const ActivityTimelineItem &item, const std::string &focusID) {
    inspectorReturnFocusID_ = focusID;
    inspectorSourceFocusID_ = focusID;
    const std::string title = item.title();
    inspectorContent_ = InspectorContent{InspectorContent::Episode{item.id, title, item}};
    rebuildInspector();
    announceInspector(QString::fromStdString(title));
}

void TavikShellView::announceInspector(const QString &title) {
    announcer_->announce(QStringLiteral("已打开详情：") + title, 2);
}

bool TavikShellView::activateFocusedTimelineItem() {
    if (inspectorContent_) return false;
    if (!inspectorSourceFocusID_) return false;
    const std::string focusID = *inspectorSourceFocusID_;
    const std::size_t colon = focusID.find(':');
    if (colon == std::string::npos) return false;
    const std::string itemID = focusID.substr(colon + 1);
    if (!environment_.timelineItem) return false;
    const std::optional<ActivityTimelineItem> item = environment_.timelineItem(itemID);
    if (!item) return false;
    inspectTimelineItem(*item, focusID);
    return true;
}

void TavikShellView::setShowsCapture(bool shows) {
    if (shows == showsCapture()) return;
    if (!shows) {
        closeSheet(quickNote_);
        return;
    }
    if (services_.store == nullptr || services_.feedback == nullptr) return;
    // One sheet at a time: the note replaces the palette.
    if (palette_ != nullptr) closeSheet(palette_);
    quickNote_ = new QuickNoteSheet(*services_.store, services_.dateContext->selectedDate(), *services_.feedback,
                                    [this] { setShowsCapture(false); });
    showSheet(quickNote_);
    quickNote_->focusEditor();
}

void TavikShellView::setShowsCommandPalette(bool shows) {
    if (shows == showsCommandPalette()) return;
    if (!shows) {
        closeSheet(palette_);
        return;
    }
    if (quickNote_ != nullptr) return;
    CommandPaletteView::Actions actions;
    actions.onNavigate = [this](TavikDestination d) { setDestination(d); };
    actions.onWriteNote = [this] { setShowsCapture(true); };
    actions.onRefresh = [this] {
        if (services_.ingestion != nullptr) services_.ingestion->captureNow(false);
    };
    actions.onOpenSource = [this] {
        if (environment_.presentImportPanel) environment_.presentImportPanel();
    };
    actions.dismiss = [this] { setShowsCommandPalette(false); };
    palette_ = new CommandPaletteView(actions);
    showSheet(palette_);
    palette_->focusSearch();
}

void TavikShellView::showSheet(QWidget *sheet) {
    if (sheetScrim_ == nullptr) sheetScrim_ = new SheetScrim(this);
    sheetScrim_->setGeometry(rect());
    sheetScrim_->show();
    sheetScrim_->raise();
    sheet->setParent(this);
    sheet->show();
    layoutChildren();
    sheet->raise();
    if (lockGate_ != nullptr) lockGate_->raise();
    Q_EMIT sheetsChanged();
}

void TavikShellView::closeSheet(QWidget *sheet) {
    if (sheet == nullptr) return;
    if (sheet == palette_) palette_ = nullptr;
    if (sheet == quickNote_) quickNote_ = nullptr;
    sheet->hide();
    sheet->deleteLater();
    if (palette_ == nullptr && quickNote_ == nullptr && sheetScrim_ != nullptr) sheetScrim_->hide();
    setFocus(Qt::OtherFocusReason);
    Q_EMIT sheetsChanged();
}

void TavikShellView::openSettings() {
    if (environment_.openSettings) environment_.openSettings();
}

bool TavikShellView::showsLockGate() const {
    return isLocked_ && services_.defaults && ShellAppearance::appLockEnabled(*services_.defaults);
}

void TavikShellView::lockIfEnabled() {
    if (services_.defaults && ShellAppearance::appLockEnabled(*services_.defaults) && !isLocked_) setLocked(true);
}

void TavikShellView::setLocked(bool locked) {
    isLocked_ = locked;
    refreshLockGate();
}

void TavikShellView::refreshLockGate() {
    const bool shows = showsLockGate();
    if (shows && lockGate_ == nullptr) {
        lockGate_ = new AppLockGate(
            true, QStringLiteral("Tavik 已锁定。"), [this] { unlock(); }, this);
        lockGate_->setGeometry(rect());
        lockGate_->show();
        lockGate_->raise();
        if (toasts_ != nullptr && toasts_->banner() != nullptr) toasts_->banner()->raise();
        // Nothing behind the gate takes a click or a key (the gate hides it).
        content_->setEnabled(false);
        if (sheetScrim_ != nullptr) sheetScrim_->setEnabled(false);
        if (palette_ != nullptr) palette_->setEnabled(false);
        if (quickNote_ != nullptr) quickNote_->setEnabled(false);
        lockGate_->unlockButton()->setFocus(Qt::OtherFocusReason);
    } else if (!shows && lockGate_ != nullptr) {
        delete lockGate_;
        lockGate_ = nullptr;
        content_->setEnabled(true);
        if (sheetScrim_ != nullptr) sheetScrim_->setEnabled(true);
        if (palette_ != nullptr) palette_->setEnabled(true);
        if (quickNote_ != nullptr) quickNote_->setEnabled(true);
    }
    Q_EMIT lockedChanged(shows);
}

void TavikShellView::unlock() {
    OwnerAuthenticator &authenticator =
        environment_.authenticator != nullptr ? *environment_.authenticator : OwnerAuthenticator::shared();
    QPointer<TavikShellView> self(this);
    AppLock::unlock(
        [self](bool success, const QString &) {
            if (self) self->setLocked(!success);
        },
        authenticator);
}

void TavikShellView::runFirstAppearance() {
    if (!didMigrateAppearance_) {
        didMigrateAppearance_ = true;
        if (services_.defaults && ShellAppearance::migrateLegacyPreference(*services_.defaults)) applyAppearance();
    }
    if (services_.store != nullptr) journal_->attach(services_.store);
    lockIfEnabled();
    // The day's capture and the library's first read wait until the window
    // has shown its first frame: the window comes first, then what fills it.
    // A window that is never exposed (started hidden) does not hold them back.
    if (QWindow *window = this->window()->windowHandle(); window != nullptr && isVisible())
        window->installEventFilter(this);
    else
        QTimer::singleShot(0, this, &TavikShellView::runAfterFirstFrame);
    QTimer::singleShot(firstFrameWaitMilliseconds, this, &TavikShellView::runAfterFirstFrame);
}

void TavikShellView::runAfterFirstFrame() {
    if (afterFirstFrameDone_) return;
    afterFirstFrameDone_ = true;
    if (QWindow *window = this->window()->windowHandle()) window->removeEventFilter(this);
    // The capture and the hand-over of notes read the shared records: they
    // start once the launch's read of them has ended, so that neither waits
    // for it holding the fact store (nor keeps a quit waiting for the rest
    // of that read).
    FirstFrame::run(this, [this] { startIngestion(services_); });
    refreshMemoryLibrary();
}

bool TavikShellView::eventFilter(QObject *watched, QEvent *event) {
    // The window paints and shows its frame while handling its first
    // exposure; what is queued now runs after that.
    if (event->type() == QEvent::Expose && watched == window()->windowHandle() &&
        static_cast<QWindow *>(watched)->isExposed())
        QTimer::singleShot(0, this, &TavikShellView::runAfterFirstFrame);
    return TavikView::eventFilter(watched, event);
}

void TavikShellView::applicationDidBecomeActive() {
    // The library is not refreshed here: what the diary brings back from
    // another device reaches it through the store's change of counts, and
    // the fact store's tables change at every application switch, so a
    // refresh at each return would read the whole library again.
    if (services_.store != nullptr) services_.store->checkExternalSnapshotChanged();
    // Every activation may bring a due habit review; only the page may start a manual one.
    if (services_.habits != nullptr && services_.ai != nullptr)
        services_.habits->evaluateWithAIIfNeeded(*services_.ai, ZurevEdavePlatform::Date::now(), false);
    lockIfEnabled();
}

namespace {
std::size_t quickNoteCount(const ZazarStore &store) {
    std::size_t count = 0;
    for (const auto &[day, notes] : store.quickCaptures()) count += notes.size();
    return count;
}
}  // namespace

void TavikShellView::requestPageRebuildOnChange() {
    // A page that follows its own inputs keeps its widgets and refreshes itself.
    if (PageRouting::refreshPolicy(destination_) == PageRefresh::rebuildOnChanges) pageRefresh_->request();
}

void TavikShellView::refreshMemoryLibrary() {
    if (library_ == nullptr || services_.store == nullptr) return;
    libraryEntryCount_ = services_.store->entries().size();
    libraryCaptureCount_ = quickNoteCount(*services_.store);
    libraryLetterCount_ = services_.store->monthlyLetters().size();
    // Read on a worker: the pages show the last library until it arrives.
    library_->refreshInBackground(*services_.store);
}

void TavikShellView::refreshMemoryLibraryIfCountsChanged() {
    // Until the first frame's step reads the library, there is nothing to follow.
    if (library_ == nullptr || services_.store == nullptr || !afterFirstFrameDone_) return;
    if (services_.store->entries().size() != libraryEntryCount_ ||
        quickNoteCount(*services_.store) != libraryCaptureCount_ ||
        services_.store->monthlyLetters().size() != libraryLetterCount_)
        refreshMemoryLibrary();
}

void TavikShellView::applyAppearance() {
    if (!services_.defaults) return;
    TavikAppEnvironment::apply(this, ShellAppearance::density(*services_.defaults),
                               TavikEnv::accessibility().increaseContrast, PaletteController::shared().palette(),
                               ShellAppearance::colorScheme(*services_.defaults));
}

void TavikShellView::rebuildPage() {
    ++pageBuilds_;
    ShellPageContext context(services_, services_.dateContext->selectedDate());
    context.journal = journal_;
    context.library = library_;
    context.navigate = [this](TavikDestination d) { setDestination(d); };
    context.openTimelineItem = [this](const std::string &itemID) {
        requestedTimelineItemID_ = itemID;
        // A timeline page on screen takes the request when it is built again.
        if (destination_ == TavikDestination::timeline) pageRefresh_->request();
        setDestination(TavikDestination::timeline);
    };
    context.openJournal = [this] {
        shouldExpandJournalEditor_ = true;
        if (destination_ == TavikDestination::timeline) pageRefresh_->request();
        setDestination(TavikDestination::timeline);
    };
    context.requestedTimelineItemID = requestedTimelineItemID_;
    context.consumeTimelineItemRequest = [this] { requestedTimelineItemID_.reset(); };
    context.shouldExpandJournalEditor = shouldExpandJournalEditor_;
    context.consumeJournalRequest = [this] { shouldExpandJournalEditor_ = false; };
    context.setInspectorSourceFocusID = [this](std::optional<std::string> id) {
        setInspectorSourceFocusID(std::move(id));
    };
    returnFocus_ = nullptr;
    context.setInspectorFocusReturn = [this](std::function<void(const std::string &)> returnFocus) {
        returnFocus_ = std::move(returnFocus);
    };
    context.selectTimelineItem = [this](const ActivityTimelineItem &item, const std::string &focusID) {
        inspectTimelineItem(item, focusID);
    };
    context.showCapture = [this] { setShowsCapture(true); };
    context.openAsk = [this](const QString &query) {
        askQuery_ = query;
        setDestination(TavikDestination::ask);
    };
    context.openSettings = [this] { openSettings(); };
    context.revealEvidence = [this](const QString &title, const std::vector<AskEvidence> &items) {
        setInspectorContent(InspectorContent{InspectorContent::Evidence{title.toStdString(), items}});
    };
    context.inspectArchive = [this](const MemoryArchiveDay &day) {
        setInspectorContent(InspectorContent{InspectorContent::ArchiveDay{day.entry.date, day}});
    };
    context.inspectMemory = [this](const Memory &memory) {
        setInspectorContent(InspectorContent{InspectorContent::DurableMemory{memory}});
    };
    context.inspectReflection = [this](const MonthlyLetter &letter) {
        setInspectorContent(InspectorContent{InspectorContent::Reflection{letter}});
    };
    context.setSelectedDate = [this](ZurevEdavePlatform::Date date) { services_.dateContext->setSelectedDate(date); };
    context.askQuery = askQuery_;
    context.setAskQuery = [this](const QString &query) { askQuery_ = query; };
    context.habitReviewPendingCount = environment_.pendingHabitCards ? environment_.pendingHabitCards() : 0;

    QWidget *page = PageRouting::build(destination_, context);
    if (page_) retireAfterNextFrame(page_);
    page_ = page;
    page->setParent(detail_);
    page->show();
    layoutChildren();
}

void TavikShellView::refreshSidebar() {
    ShellSidebar::Model model;
    model.destination = destination_;
    model.pendingHabitCards = environment_.pendingHabitCards ? environment_.pendingHabitCards() : 0;
    model.journalHasUnsavedChanges =
        environment_.journalHasUnsavedChanges ? environment_.journalHasUnsavedChanges() : journal_->hasUnsavedChanges();
    model.location = services_.location != nullptr ? services_.location->statusState() : SourceHealthState::missing;
    const std::optional<std::string> activityFailure =
        services_.activity != nullptr ? services_.activity->writeFailure() : std::nullopt;
    model.pipeline = pipelineHealth(services_.ingestion,
                                    services_.notices != nullptr && services_.notices->factsUnusable(),
                                    activityFailure.has_value());
    if (activityFailure) model.pipelineDetail = QString::fromStdString(*activityFailure);
    shownActivityFailure_ = activityFailure;
    sidebar_->update(model);
}

void TavikShellView::flushRendering() {
    pageRefresh_->flush();
    sidebarRefresh_->flush();
}

void TavikShellView::rebuildInspector() {
    const bool side = usesSideInspector();
    // Gone once the turn is over: the panel's own close button may be what
    // asked for this.
    const auto dispose = [](QWidget *&widget) {
        if (widget == nullptr) return;
        widget->hide();
        widget->deleteLater();
        widget = nullptr;
    };
    if (inspectorContent_) {
        QWidget *&slot = side ? sideColumn_ : compactInspector_;
        dispose(side ? compactInspector_ : sideColumn_);
        // The panel on screen keeps its view state across subjects.
        auto *panel = qobject_cast<InspectorPanel *>(slot);
        if (panel == nullptr) {
            dispose(slot);
            InspectorPanelModel::Stores stores;
            stores.store = services_.store;
            stores.library = library_;
            stores.feedback = services_.feedback;
            panel = new InspectorPanel(std::move(stores), [this] { closeInspector(); }, side ? detail_ : content_);
            slot = panel;
        }
        panel->setContent(*inspectorContent_);
        panel->show();
    } else {
        dispose(compactInspector_);
        if (side) {
            if (qobject_cast<EvidenceConsoleView *>(sideColumn_) == nullptr) {
                dispose(sideColumn_);
                sideColumn_ = makeEvidenceConsole();
            }
            sideColumn_->show();
        } else {
            dispose(sideColumn_);
        }
    }
    layoutChildren();
    Q_EMIT inspectorChanged();
}

QWidget *TavikShellView::makeEvidenceConsole() {
    if (services_.store == nullptr || services_.activity == nullptr || services_.ai == nullptr) {
        auto *empty = new TavikView(detail_);
        empty->setObjectName(QStringLiteral("evidenceConsole"));
        return empty;
    }
    EvidenceConsoleModel::Stores stores;
    stores.store = services_.store;
    stores.activity = services_.activity;
    stores.ai = services_.ai;
    stores.feedback = services_.feedback;
    DateContextStore *dates = services_.dateContext;
    stores.clock = [dates] { return dates->now(); };
    auto *console = new EvidenceConsoleView(
        std::move(stores), dates->selectedDate(),
        [this](const ActivityTimelineItem &item, const std::string &focusID) { inspectTimelineItem(item, focusID); },
        detail_);
    connect(dates, &DateContextStore::selectedDateChanged, console,
            [console, dates] { console->setSelectedDate(dates->selectedDate()); });
    return console;
}

void TavikShellView::layoutChildren() {
    const QRect all = rect();
    content_->setGeometry(all);
    const int sidebarWidth = static_cast<int>(ShellLayout::sidebarIdealWidth);
    sidebar_->setGeometry(0, 0, sidebarWidth, all.height());
    detail_->setGeometry(sidebarWidth, 0, std::max(0, all.width() - sidebarWidth), all.height());
    int pageWidth = detail_->width();
    if (sideColumn_ != nullptr) {
        const int columnWidth =
            static_cast<int>(inspectorContent_ ? ShellLayout::sideInspectorWidth : ShellLayout::evidenceConsoleWidth);
        pageWidth = std::max(0, detail_->width() - columnWidth);
        sideColumn_->setGeometry(pageWidth, 0, columnWidth, detail_->height());
    }
    if (page_) page_->setGeometry(0, 0, pageWidth, detail_->height());
    if (compactInspector_ != nullptr) {
        const int w = static_cast<int>(ShellLayout::compactInspectorWidth(all.width()));
        compactInspector_->setGeometry(all.width() - w, 0, w, all.height());
        compactInspector_->raise();
    }
    if (sheetScrim_ != nullptr) sheetScrim_->setGeometry(all);
    for (QWidget *sheet : {static_cast<QWidget *>(palette_), static_cast<QWidget *>(quickNote_)}) {
        if (sheet == nullptr) continue;
        const int w =
            std::min(all.width() - 40, std::max(sheet->minimumSizeHint().width(), sheet == palette_ ? 460 : 520));
        const int h = sheet->layout() != nullptr && sheet->layout()->hasHeightForWidth()
                          ? sheet->layout()->heightForWidth(w)
                          : sheet->sizeHint().height();
        sheet->setGeometry((all.width() - w) / 2, std::max(20, all.height() / 8), w, std::min(h, all.height() - 40));
    }
    if (lockGate_ != nullptr) lockGate_->setGeometry(all);
    if (toasts_ != nullptr) toasts_->reposition();
}

void TavikShellView::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    const bool side = usesSideInspector();
    const bool hasSide = sideColumn_ != nullptr;
    const bool hasCompact = compactInspector_ != nullptr;
    // The subject moves between the two presentations with the width.
    if ((side && (hasCompact || !hasSide)) || (!side && (hasSide)))
        rebuildInspector();
    else
        layoutChildren();
}

void TavikShellView::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    flushRendering();
    if (!firstAppearanceDone_) {
        firstAppearanceDone_ = true;
        runFirstAppearance();
    }
}

void TavikShellView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        if (inspectorContent_) {
            closeInspector();
            return;
        }
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (activateFocusedTimelineItem()) return;
    }
    event->ignore();
}

}  // namespace ZurevEdaveMac
