#pragma once

// The main window's content once the restore gate and the sign-in screen have
// stepped aside: the sidebar, the current page, the inspector (a side column
// from 1180 points of width, a floating panel below), the sheets, the lock
// gate and the toast. It holds the navigation state and reacts to the menu
// commands and to the application becoming active.

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>

#include "app/Design/Appearance.h"
#include "app/Design/DesignSystem.h"
#include "app/Presentation/AppearancePreferences.h"
#include "app/Presentation/Destinations.h"

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

struct AppServices;
struct ActivityTimelineItem;
class Announcer;
class HeapGiveBack;
class OwnerAuthenticator;
class ShellSidebar;
class CoalescedRefresh;
class CommandPaletteView;
class QuickNoteSheet;
class AppLockGate;
class FeedbackBannerHost;
class JournalEditorStore;
class MemoryLibraryStore;

namespace ShellLayout {
inline constexpr double sideInspectorMinimumWidth = 1180;
inline constexpr double sidebarIdealWidth = 236;
inline constexpr double evidenceConsoleWidth = 300;
inline constexpr double sideInspectorWidth = 348;
bool usesSideInspector(double windowWidth);
// min(max(width − 236 − 24, 280), 348).
double compactInspectorWidth(double windowWidth);
}  // namespace ShellLayout

class TavikShellView : public TavikView {
    Q_OBJECT
public:
    // How long the first appearance waits at most for the window's first
    // frame before it reads the day's capture and the library anyway.
    static constexpr int firstFrameWaitMilliseconds = 500;

    struct Environment {
        Announcer *announcer = nullptr;               // an accessible announcer of the shell when null
        OwnerAuthenticator *authenticator = nullptr;  // the shared one when null
        std::function<void()> openSettings;
        std::function<void()> presentImportPanel;
        // Looks a timeline item up by id in the selected day's timeline.
        std::function<std::optional<ActivityTimelineItem>(const std::string &itemID)> timelineItem;
        std::function<int()> pendingHabitCards;
        std::function<bool()> journalHasUnsavedChanges;
    };

    TavikShellView(AppServices &services, Environment environment, QWidget *parent = nullptr);
    ~TavikShellView() override;

    TavikDestination destination() const { return destination_; }
    // Another page closes the inspector without giving the focus back.
    void setDestination(TavikDestination destination);
    const std::optional<InspectorContent> &inspectorContent() const { return inspectorContent_; }
    void setInspectorContent(std::optional<InspectorContent> content);
    const std::optional<std::string> &inspectorSourceFocusID() const { return inspectorSourceFocusID_; }
    void setInspectorSourceFocusID(std::optional<std::string> focusID);
    const std::optional<std::string> &inspectorReturnFocusID() const { return inspectorReturnFocusID_; }
    const std::optional<std::string> &requestedTimelineItemID() const { return requestedTimelineItemID_; }
    bool shouldExpandJournalEditor() const { return shouldExpandJournalEditor_; }
    const QString &askQuery() const { return askQuery_; }
    bool showsCapture() const { return quickNote_ != nullptr; }
    bool showsCommandPalette() const { return palette_ != nullptr; }
    bool isLocked() const { return isLocked_; }
    // The lock is shown while app lock is on and the shell is locked.
    bool showsLockGate() const;
    bool usesSideInspector() const;

    void handleMenuCommand(const QString &command, const QVariantMap &userInfo);
    void closeInspector();
    // Opens the inspector on the item (its title announced), remembering the
    // row that opened it.
    void inspectTimelineItem(const ActivityTimelineItem &item, const std::string &focusID);
    // Return or Space on a focused timeline row; true when handled.
    bool activateFocusedTimelineItem();
    void setShowsCapture(bool shows);
    void setShowsCommandPalette(bool shows);
    void openSettings();
    void unlock();
    // The first-appearance and activation sequences.
    void runFirstAppearance();
    void applicationDidBecomeActive();
    // Locks at once when app lock is on.
    void lockIfEnabled();

    // The window's own stores, made once with the shell and handed to pages.
    JournalEditorStore *journalEditor() const { return journal_; }
    MemoryLibraryStore *memoryLibrary() const { return library_; }

    QWidget *pageWidget() const { return page_; }
    ShellSidebar *sidebar() const { return sidebar_; }
    QWidget *sideColumn() const { return sideColumn_; }
    QWidget *compactInspector() const { return compactInspector_; }
    CommandPaletteView *commandPalette() const { return palette_; }
    QuickNoteSheet *quickNoteSheet() const { return quickNote_; }
    AppLockGate *lockGate() const { return lockGate_; }
    FeedbackBannerHost *toastHost() const { return toasts_; }
    // Runs the coalesced rebuilds now (tests, screenshots).
    void flushRendering();
    int pageBuildCount() const { return pageBuilds_; }
    // Gives the freed heap back a while after the launch's read and after a page was left.
    HeapGiveBack *heapGiveBack() const { return heapGiveBack_; }

Q_SIGNALS:
    void destinationChanged();
    void lockedChanged(bool showsGate);
    void inspectorChanged();
    void sheetsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuildPage();
    void refreshSidebar();
    void layoutChildren();
    void rebuildInspector();
    // The evidence console over the application's stores (an empty column without them).
    QWidget *makeEvidenceConsole();
    void setLocked(bool locked);
    void refreshLockGate();
    void applyAppearance();
    void showSheet(QWidget *sheet);
    void closeSheet(QWidget *sheet);
    void announceInspector(const QString &title);
    void requestPageRebuildOnChange();
    void refreshMemoryLibrary();
    void refreshMemoryLibraryIfCountsChanged();

    AppServices &services_;
    Environment environment_;
    Announcer *announcer_;
    std::unique_ptr<Announcer> ownedAnnouncer_;

    TavikDestination destination_ = TavikDestination::today;
    std::optional<std::string> requestedTimelineItemID_;
    std::optional<InspectorContent> inspectorContent_;
    std::optional<std::string> inspectorReturnFocusID_;
    std::optional<std::string> inspectorSourceFocusID_;
    // The current page's way of giving focus back to a named element.
    std::function<void(const std::string &)> returnFocus_;
    bool shouldExpandJournalEditor_ = false;
    QString askQuery_ = QStringLiteral("这周主要做了什么？");
    bool didMigrateAppearance_ = false;
    bool isLocked_ = false;
    bool firstAppearanceDone_ = false;
    // The part of the first appearance that waits for the first frame.
    bool afterFirstFrameDone_ = false;
    void runAfterFirstFrame();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *content_;
    ShellSidebar *sidebar_;
    QWidget *detail_;
    QPointer<QWidget> page_;
    QWidget *sideColumn_ = nullptr;
    QWidget *compactInspector_ = nullptr;
    QWidget *sheetScrim_ = nullptr;
    CommandPaletteView *palette_ = nullptr;
    QuickNoteSheet *quickNote_ = nullptr;
    AppLockGate *lockGate_ = nullptr;
    FeedbackBannerHost *toasts_ = nullptr;
    JournalEditorStore *journal_;
    MemoryLibraryStore *library_ = nullptr;
    // Entries, quick notes and letters at the library's last refresh.
    std::size_t libraryEntryCount_ = 0, libraryCaptureCount_ = 0, libraryLetterCount_ = 0;
    CoalescedRefresh *pageRefresh_;
    CoalescedRefresh *sidebarRefresh_;
    // The activity write failure the sidebar shows now.
    std::optional<std::string> shownActivityFailure_;
    int pageBuilds_ = 0;
    HeapGiveBack *heapGiveBack_;
    bool launchReadGivenBack_ = false;
};

}  // namespace ZurevEdaveMac
