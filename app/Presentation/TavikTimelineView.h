#pragma once

// The day's timeline as a vertical spine list: one row per display line and,
// for a day with a live recording, the now row at the end. It keeps no state
// of its own: the page owns the selection, the opened runs and the focus, and
// receives every action through callbacks. Rows are kept by line identifier
// across refreshes, so a refresh rebuilds nothing that did not change; the
// rows of lines that went (another day's) take the new lines in view, so a
// day's arrival makes no widget the day before did not already have.

#include <QHash>

#include <functional>
#include <optional>
#include <set>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/TimelineDisplayList.h"

class QScrollArea;

namespace ZurevEdaveMac {

class EmptyStateView;
class FocusRegistry;
class TimelineNowRow;
class TimelineRow;
class TavikScrollMotion;

class TavikTimelineView : public TavikView {
    Q_OBJECT
public:
    struct Inputs {
        // The lines' items: the day's own shared list when given, else items.
        SharedTimelineItems sharedItems;
        std::vector<ActivityTimelineItem> items;
        std::optional<ActivitySession> nowSession;
        std::optional<std::string> selectedItemID;
        QString focusScope = QStringLiteral("timeline");
        bool materializeAllRows = false;
        std::set<std::string> expandedRunIDs;
        const std::vector<ActivityTimelineItem> &lines() const { return sharedItems ? *sharedItems : items; }
    };
    struct Actions {
        // The row's item and its focus identifier.
        std::function<void(const ActivityTimelineItem &, const QString &)> onSelect;
        std::function<void()> onWriteNote;
        std::function<void(const ActivityTimelineItem &)> onToggleRun;
    };

    // isScrollable: the list brings its own vertical scroll view.
    TavikTimelineView(bool isScrollable, FocusRegistry *focus, QWidget *parent = nullptr);

    void setActions(Actions actions) { actions_ = std::move(actions); }
    void setClock(std::function<ZurevEdavePlatform::Date()> clock);
    // Rebuilds the lines from the inputs, keeping every row whose identifier
    // stays.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    // The lines as rows() gives them for the current inputs.
    std::vector<TimelineDisplayList::Row> displayRows() const;
    // The row widget of a line; null when the line is not shown or not built
    // yet (lines are built as they come into view unless all are asked for).
    TimelineRow *rowWidget(const std::string &rowID) const;
    // The built rows, in line order.
    std::vector<TimelineRow *> rowWidgets() const;
    // Builds the lines that lie in view (or all of them) now; returns
    // whether any was built.
    bool materializeVisibleRows();
    TimelineNowRow *nowRow() const { return nowRow_; }
    EmptyStateView *emptyState() const { return empty_; }
    QScrollArea *scrollArea() const { return scroll_; }
    // Scrollable list: brings a line to the centre, animated only when asked
    // (a scrub moves at once while dragging and glides on commit).
    void revealRow(const std::string &rowID, bool animated);

    static QString focusID(const QString &scope, const std::string &itemID);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // A part of the list was exposed: lines there are built on the next turn of the loop.
    void exposed(const QRect &area);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void environmentChanged() override;

private:
    QWidget *canvas() const;
    double layoutHeight(double width) const;
    int emptyHeight(int width) const;
    int estimatedRowHeight() const;
    void placeRows();
    void syncRows();
    TimelineRow *buildRow(std::size_t index);
    void releaseSpares();
    QRect visibleArea() const;
    void scheduleMaterialize();

    bool isScrollable_;
    FocusRegistry *focus_;
    Inputs inputs_;
    Actions actions_;
    std::function<ZurevEdavePlatform::Date()> clock_;
    QHash<QString, TimelineRow *> rows_;
    // Rows whose lines went with the last inputs, still in place: the lines
    // that come into view take them before any row is made.
    std::vector<TimelineRow *> spares_;
    // Each display line: its row once built, else the line's item (in
    // inputs_.lines()) and flags, waiting for it.
    struct Slot {
        const ActivityTimelineItem *item = nullptr;
        bool isChild = false, isFirst = false, isLast = false, isExpandedRun = false;
        TimelineRow *row = nullptr;
        bool selected = false;
        QString focusID;
        int y = 0;
        int height = 0;
    };
    std::vector<Slot> slots_;
    TimelineDisplayList::Row lineOf(const Slot &slot) const;
    bool materializeScheduled_ = false;
    QScrollArea *scroll_ = nullptr;
    QWidget *content_ = nullptr;
    TimelineNowRow *nowRow_ = nullptr;
    EmptyStateView *empty_ = nullptr;
    TavikScrollMotion *motion_ = nullptr;
};

}  // namespace ZurevEdaveMac
