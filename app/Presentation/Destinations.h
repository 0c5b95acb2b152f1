#pragma once

// The twelve pages of the main window with their titles, icons and keyboard
// shortcuts, and the subjects the inspector can show. Plain values without
// state; every place that navigates speaks in these cases or their raw values.

#include <QKeySequence>
#include <QString>

#include <any>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/Domain/Memory.h"
#include "app/Models/MonthlyLetter.h"

namespace ZurevEdaveMac {

enum class TavikDestination {
    today,
    timeline,
    dailyReview,
    habitReview,
    health,
    footprints,
    workLearn,
    memory,
    ask,
    progress,
    database,
    sources,
};

inline constexpr std::array<TavikDestination, 12> allDestinations = {
    TavikDestination::today,       TavikDestination::timeline, TavikDestination::dailyReview,
    TavikDestination::habitReview, TavikDestination::health,   TavikDestination::footprints,
    TavikDestination::workLearn,   TavikDestination::memory,   TavikDestination::ask,
    TavikDestination::progress,    TavikDestination::database, TavikDestination::sources,
};

// The keyboard shortcut of a page. The desktop's Control key takes the place
// of the Command key; the label is the text the desktop shows for the key
// sequence, so what is shown and what is bound cannot differ.
struct TavikNavigationShortcut {
    QString key;  // one lower-case character
    Qt::KeyboardModifiers modifiers;
    QString label;

    QKeySequence sequence() const;
    friend bool operator==(const TavikNavigationShortcut &, const TavikNavigationShortcut &) = default;
};

std::string_view toString(TavikDestination destination);
// Exact, case-sensitive comparison with the twelve raw values.
std::optional<TavikDestination> parseDestination(std::string_view raw);
std::optional<TavikDestination> parseDestination(const QString &raw);
QString title(TavikDestination destination);
QString symbol(TavikDestination destination);
TavikNavigationShortcut navigationShortcut(TavikDestination destination);

// The label of a key sequence as the desktop writes it ("Ctrl+Shift+R").
QString shortcutLabel(const QKeySequence &sequence);

// The keys of the application's commands: the menus and buttons bind these,
// and every text that names a shortcut takes its label from here.
namespace AppShortcuts {
QKeySequence writeNote();  // the quick-note sheet
QKeySequence commandPalette();
QKeySequence settings();
QKeySequence closeWindow();
QKeySequence quit();
QKeySequence previousDay();
QKeySequence nextDay();
QKeySequence saveNote();  // inside the quick-note sheet
}  // namespace AppShortcuts

// What the inspector shows. The shell reads only what the identifier needs
// (and an episode's title, for the announcement); the full records travel in
// `item`, `items` and `day` for the inspector panel.
struct InspectorContent {
    struct Episode {
        std::string itemID;
        std::string title;
        std::any item;
    };
    struct Evidence {
        std::string title;
        std::any items;
    };
    struct ArchiveDay {
        std::string dayKey;  // the archive day's diary entry date
        std::any day;
    };
    struct DurableMemory {
        Memory memory;
    };
    struct Reflection {
        MonthlyLetter letter;
    };

    std::variant<Episode, Evidence, ArchiveDay, DurableMemory, Reflection> value;

    // Two subjects with one identifier are the same subject.
    std::string id() const;
};

}  // namespace ZurevEdaveMac
