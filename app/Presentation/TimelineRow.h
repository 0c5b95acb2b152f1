#pragma once

// One line of the timeline list drawn on the spine: time column, node, title
// and detail line, duration, and for a folded run the chevron that opens it.
// The row is painted as one widget (a day holds hundreds); it owns no data and
// every effect leaves through the three actions the list gives it.

#include <QAbstractButton>
#include <QLineF>

#include <functional>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/TimelineDisplayList.h"
#include "app/Presentation/TimelinePainting.h"
#include "app/Presentation/TimelineRowContent.h"

class QMenu;

namespace ZurevEdaveMac {

class FocusRegistry;
class StatusBadge;

// The straight line of the spine: from the middle of the top edge of rect to
// the middle of its bottom edge.
QLineF verticalSpine(const QRectF &rect);

class TimelineRow;

// The run chevron: opens or closes the run's fragments.
class TimelineRunToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit TimelineRunToggle(TimelineRow *row);
    void setExpanded(bool expanded, int fragmentCount, bool animated);
    // −90 while closed, 0 while open (animated 0.14 s ease-out).
    double rotation() const;
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TavikAnimatedValue *rotation_;
};

// The favourite star after the title: drawn by itself so that it is an
// element of its own for assistive technology, read as "已收藏". Clicks pass
// through to the row.
class TimelineRowStar : public QWidget {
    Q_OBJECT
public:
    explicit TimelineRowStar(TimelineRow *row);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TimelineRow : public TavikView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onSelect;
        std::function<void()> onToggleRun;
        std::function<void()> onWriteNote;
    };

    explicit TimelineRow(QWidget *parent = nullptr);

    // Takes the line's values; repaints only when something it shows changed.
    void setRow(TimelineDisplayList::Row row, bool isSelected, const QString &focusID);
    void setActions(Actions actions) { actions_ = std::move(actions); }
    void setFocusRegistry(FocusRegistry *registry);

    const TimelineDisplayList::Row &row() const { return row_; }
    const TimelineRowContent &content() const { return content_; }
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    // 0 … 1: how far the hover and selection looks have come in.
    double hoverProgress() const;
    double selectionProgress() const;
    QString focusID() const { return focusID_; }
    TimelineRunToggle *runToggle() const { return toggle_; }
    // Present while the item is a favourite.
    TimelineRowStar *star() const { return star_ && !star_->isHidden() ? star_ : nullptr; }
    // Keyboard focus (not a click's) shows a ring around the row.
    bool showsFocusRing() const { return focusRing_.shown && hasFocus(); }
    StatusBadge *reviewBadge() const { return badge_; }
    // The context menu's items, in order, with their effects wired.
    QMenu *makeContextMenu(QWidget *parent);
    // The title as drawn at the current width (cut in the middle).
    QString shownTitle() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The pasteboard write of the copy items: cleared, then one plain text.
    static void copyPlainText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void environmentChanged() override;

private:
    friend class TimelineRowAccessible;
    struct Metrics;
    struct TitleLine;
    Metrics metrics() const;
    TitleLine titleLine() const;
    int detailLineCount(double width) const;
    QRectF contentRect() const;
    void placeChildren();
    void select();
    void setHovered(bool hovered);

    TimelineDisplayList::Row row_;
    TimelineRowContent content_;
    bool selected_ = false;
    bool hovered_ = false;
    bool hasRow_ = false;
    QString focusID_;
    Actions actions_;
    FocusRegistry *focus_ = nullptr;
    TavikAnimatedValue *hover_;
    TavikAnimatedValue *selection_;
    TimelineRunToggle *toggle_ = nullptr;
    TimelineRowStar *star_ = nullptr;
    StatusBadge *badge_ = nullptr;
    FocusRingState focusRing_;
    // The height last measured and the width it was measured at.
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

}  // namespace ZurevEdaveMac
