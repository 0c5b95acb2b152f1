#pragma once

// The command palette: a search field over fifteen fixed commands (the twelve
// pages, a quick note, capturing now, opening a data file) and a line of key
// hints. It never acts on stores: each command calls one of the shell's four
// actions after the palette has closed itself.

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/Destinations.h"

namespace ZurevEdaveMac {

class TavikSearchField;
class EmptyStateView;

struct CommandItem {
    enum class Action { navigate, writeNote, refresh, openSource };
    QString id;
    QString title;
    QString symbol;
    QString keywords;
    std::optional<QString> shortcutText;
    Action action = Action::navigate;
    std::optional<TavikDestination> destination;
};

namespace CommandPalette {
// The fifteen rows in table order.
const std::vector<CommandItem> &all();
// Rows whose lower-cased title, else keywords, contain the trimmed,
// lower-cased query; every row for a blank query.
std::vector<CommandItem> filtered(const QString &query);
// The highlight after an arrow key with `count` rows.
int movedDown(int index, int count);
int movedUp(int index, int count);
}  // namespace CommandPalette

class CommandPaletteView : public TavikView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(TavikDestination)> onNavigate;
        std::function<void()> onWriteNote;
        std::function<void()> onRefresh;
        std::function<void()> onOpenSource;
        std::function<void()> dismiss;
    };
    explicit CommandPaletteView(Actions actions, QWidget *parent = nullptr);

    QString query() const { return query_; }
    void setQuery(const QString &query);
    int selectionIndex() const { return selection_; }
    const std::vector<CommandItem> &rows() const { return filtered_; }
    // The row buttons in list order.
    const std::vector<QAbstractButton *> &rowButtons() const { return rowButtons_; }
    bool showsEmptyState() const;
    TavikSearchField *searchField() const { return search_; }
    void runSelected();
    void moveDown();
    void moveUp();
    // Takes the keyboard focus into the search field.
    void focusSearch();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildRows();
    void refreshHighlight();
    void run(const CommandItem &item);

    Actions actions_;
    QString query_;
    int selection_ = 0;
    std::vector<CommandItem> filtered_;
    TavikSearchField *search_;
    QWidget *list_;
    QWidget *empty_;
    std::vector<QAbstractButton *> rowButtons_;
};

}  // namespace ZurevEdaveMac
