#pragma once

// Turns the shell's current page into the widget shown in the detail column.
// Each area registers its page's builder; a page without a builder shows an
// empty page with its title. Pages never navigate themselves: they call the
// shell's actions in the context they are built with.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Presentation/Destinations.h"
#include "platform/Date.h"

class QWidget;

namespace ZurevEdaveMac {

struct AppServices;
struct ActivityTimelineItem;
struct AskEvidence;
struct Memory;
struct MemoryArchiveDay;
struct MonthlyLetter;
class JournalEditorStore;
class MemoryLibraryStore;

// What a page is built with: the stores, the selected day and the shell's
// actions (the letters are those of the routing table).
struct ShellPageContext {
    ShellPageContext(AppServices &services, ZurevEdavePlatform::Date selectedDate)
        : services(services), selectedDate(selectedDate) {}
    AppServices &services;
    ZurevEdavePlatform::Date selectedDate;
    // Owned by the shell for the life of the window.
    JournalEditorStore *journal = nullptr;
    MemoryLibraryStore *library = nullptr;
    std::function<void(TavikDestination)> navigate;                                                 // A
    std::function<void(const std::string &itemID)> openTimelineItem;                                // B
    std::function<void()> openJournal;                                                              // C
    std::function<void(const ActivityTimelineItem &item, const std::string &focusID)> selectTimelineItem;  // D
    std::function<void()> showCapture;                                                              // E
    std::function<void(const QString &query)> openAsk;                                              // F
    std::function<void()> openSettings;                                                             // G
    // Shows the evidence list under its title in the inspector.
    std::function<void(const QString &title, const std::vector<AskEvidence> &items)> revealEvidence;
    // Show a memory page item in the inspector.
    std::function<void(const MemoryArchiveDay &)> inspectArchive;
    std::function<void(const Memory &)> inspectMemory;
    std::function<void(const MonthlyLetter &)> inspectReflection;
    std::function<void(ZurevEdavePlatform::Date)> setSelectedDate;  // through the date context
    // The shell's two requests to the timeline page and their consumption,
    // and the inspector's source focus binding.
    std::optional<std::string> requestedTimelineItemID;
    std::function<void()> consumeTimelineItemRequest;
    bool shouldExpandJournalEditor = false;
    std::function<void()> consumeJournalRequest;
    std::function<void(std::optional<std::string>)> setInspectorSourceFocusID;
    // The page hands the shell what gives keyboard focus back to the element
    // named by an identifier; the shell calls it when the inspector closes.
    std::function<void(std::function<void(const std::string &focusID)>)> setInspectorFocusReturn;
    // The shell's Ask question, kept across page switches.
    QString askQuery;
    std::function<void(const QString &)> setAskQuery;
    // Pending habit review cards, counted when the page is built.
    int habitReviewPendingCount = 0;
};

using PageBuilder = std::function<QWidget *(ShellPageContext &)>;

// When the shell builds a page again. A page that follows its own stores and
// the date context keeps its widgets (a half-typed text, a scroll position,
// a running task) across data changes; a page without observers is rebuilt
// whenever the diary or the selected day changes.
enum class PageRefresh { rebuildOnChanges, observesOwnInputs };

namespace PageRouting {
// Replaces the builder of a page.
void registerPage(TavikDestination destination, PageBuilder builder,
                  PageRefresh refresh = PageRefresh::rebuildOnChanges);
bool hasBuilder(TavikDestination destination);
PageRefresh refreshPolicy(TavikDestination destination);
// Exactly one page for the destination.
QWidget *build(TavikDestination destination, ShellPageContext &context);
// The empty page with the destination's title.
QWidget *placeholder(TavikDestination destination);
}  // namespace PageRouting

}  // namespace ZurevEdaveMac
