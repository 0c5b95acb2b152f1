#pragma once

// Shared page pieces: the scrolling settings page frame and its groups,
// footnotes and inline notices, and the shared controls (empty state, inset
// note, segmented picker, search field, filter chip).

#include <QVariant>

#include <functional>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Design/Panels.h"

class QLineEdit;
class QScrollArea;

namespace ZurevEdaveMac {

class TavikScrollIndicator;

using TavikAction = std::function<void()>;

class TavikAnimatedValue;

// Where a scrolled-to child comes to rest in the visible area.
enum class ScrollAnchor { top, center, nearest };

// Moves a scroll area vertically so that a child of its content sits at an
// anchor: at once, or eased out over 0.28 s (at once under Reduce Motion).
class TavikScrollMotion : public QObject {
    Q_OBJECT
public:
    explicit TavikScrollMotion(QScrollArea *area);
    // The scroll position that puts child at the anchor, within the range.
    int targetFor(const QWidget *child, ScrollAnchor anchor) const;
    void scrollTo(const QWidget *child, ScrollAnchor anchor, bool animated);
    // Scrolls at once so that the child's top stands `y` below the visible
    // area's top, as far as the range allows.
    void holdAt(const QWidget *child, int y);
    bool isAnimating() const;
    // Where the current motion ends.
    int destination() const { return destination_; }

private:
    void settleSizes();

    QScrollArea *area_;
    TavikAnimatedValue *position_;
    int destination_ = 0;
};

// A vertical scroll view on the workspace background holding one column of
// capped width at the leading edge, with the overlay scroll indicator.
// Subclasses set the column's spacing and padding for the density.
class TavikScrollPage : public TavikView {
    Q_OBJECT
public:
    explicit TavikScrollPage(double maxWidth, QWidget *parent = nullptr);
    void addContent(QWidget *widget);
    TavikStack *column() const { return column_; }
    QWidget *contentWidget() const { return content_; }
    QScrollArea *scrollArea() const { return scroll_; }
    TavikScrollIndicator *indicator() const { return indicator_; }
    double maxWidth() const { return maxWidth_; }
    // Scrolls so that a child of the column is in view.
    void scrollTo(QWidget *child);
    // Scrolls so that a child of the column sits at the anchor, animated when
    // asked and motion is not reduced.
    void scrollTo(const QWidget *child, ScrollAnchor anchor, bool animated);
    TavikScrollMotion *motion() const { return motion_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double maxWidth_;
    QScrollArea *scroll_;
    QWidget *content_;
    TavikStack *column_;
    TavikScrollIndicator *indicator_;
    TavikScrollMotion *motion_;
};

// The frame of one settings page: groups 20 / 16.8 apart, padded 26 / 21.84
// at the sides, 24 / 20.16 above and 32 / 26.88 below.
class SettingsPage : public TavikScrollPage {
    Q_OBJECT
public:
    explicit SettingsPage(double maxWidth, QWidget *parent = nullptr);

protected:
    void environmentChanged() override;
};

// A titled group: a section heading above the group's content.
class SettingsGroup : public TavikView {
    Q_OBJECT
public:
    SettingsGroup(const QString &title, const std::optional<QString> &detail, QWidget *parent = nullptr);
    void addContent(QWidget *widget);
    TavikSectionHeading *heading() const { return heading_; }

protected:
    void environmentChanged() override;

private:
    TavikStack *stack_;
    TavikSectionHeading *heading_;
};

// Small secondary text under a group or panel; wraps, never cut.
class SettingsFootnote : public TavikText {
    Q_OBJECT
public:
    explicit SettingsFootnote(const QString &text, QWidget *parent = nullptr);
};

// A short notice: icon, sentence, optional action and dismiss buttons, on a
// chip-coloured box.
class TavikInlineNotice : public TavikView {
    Q_OBJECT
public:
    TavikInlineNotice(const QString &systemImage, const QString &text, ThemeColor tint,
                      const std::optional<QString> &actionTitle = std::nullopt, TavikAction action = nullptr,
                      TavikAction onDismiss = nullptr, QWidget *parent = nullptr);
    TavikButton *actionButton() const { return actionButton_; }
    TavikButton *dismissButton() const { return dismissButton_; }
    TavikText *textView() const { return text_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;

private:
    TavikStack *stack_;
    int spacerIndex_;
    TavikText *text_;
    TavikButton *actionButton_ = nullptr;
    TavikButton *dismissButton_ = nullptr;
};

// What a list, chart or panel shows when it has nothing to show; with
// showsChrome it sits on its own inline panel surface.
class EmptyStateView : public TavikPanelSurface {
    Q_OBJECT
public:
    struct Content {
        QString title;
        QString message;
        QString symbol;
        std::optional<QString> actionTitle;
        TavikAction action;
        std::optional<QString> secondaryTitle;
        TavikAction secondaryAction;
        bool showsChrome = true;
    };
    explicit EmptyStateView(Content content, QWidget *parent = nullptr);
    TavikButton *primaryButton() const { return primary_; }
    TavikButton *secondaryButton() const { return secondary_; }
    QWidget *actionRow() const { return actionRow_; }

protected:
    void environmentChanged() override;

private:
    bool showsChrome_;
    TavikStack *stack_;
    TavikStack *texts_;
    TavikStack *actions_ = nullptr;
    QWidget *actionRow_ = nullptr;
    TavikButton *primary_ = nullptr;
    TavikButton *secondary_ = nullptr;
};

// An inline note on a faint accent tint: icon well, title and message.
class TavikInsetPanel : public TavikView {
    Q_OBJECT
public:
    TavikInsetPanel(const QString &symbol, const QString &title, const QString &message, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;

private:
    TavikStack *row_;
    TavikStack *texts_;
};

// One value among a few, drawn as segments on a track. Options are compared
// with ==; a click writes the segment's option, also when already selected.
class TavikSegmentedPicker : public TavikView {
    Q_OBJECT
public:
    using Label = std::function<QString(const QVariant &)>;
    TavikSegmentedPicker(const QString &title, const QVariant &selection, const QVariantList &options, Label label,
                         QWidget *parent = nullptr);
    QVariant selection() const { return selection_; }
    // The caller's value changed: redraw the indicator.
    void setSelection(const QVariant &selection);
    QList<QAbstractButton *> segments() const { return segments_; }

Q_SIGNALS:
    // A segment was clicked (the binding's write).
    void selectionWritten(const QVariant &option);

protected:
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;

private:
    QVariant selection_;
    QVariantList options_;
    TavikStack *track_;
    QList<QAbstractButton *> segments_;
};

// A one-line search box with a leading symbol and a clear button.
class TavikSearchField : public TavikView {
    Q_OBJECT
public:
    TavikSearchField(const QString &placeholder, const QString &text, const QString &symbol, bool showsClearButton,
                     QWidget *parent = nullptr);
    QString text() const;
    // The caller's value changed.
    void setText(const QString &text);
    // Return in the field calls it; absent: Return does nothing of its own.
    void setOnSubmit(TavikAction onSubmit);
    // Keyboard focus bound to the caller's flag: writes on focus changes.
    void setFocusBinding(std::function<void(bool)> write);
    // Writing true moves keyboard focus into the field.
    void setFocused(bool focused);
    QLineEdit *lineEdit() const { return edit_; }
    QAbstractButton *clearButton() const { return clear_; }

Q_SIGNALS:
    // The field's content changed by typing or clearing (the binding's write).
    void textWritten(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateClearButton();

    bool showsClear_;
    TavikStack *row_;
    QLineEdit *edit_;
    QAbstractButton *clear_;
    TavikAction onSubmit_;
    std::function<void(bool)> focusWrite_;
};

// A selectable capsule for filters, tags and quick choices. The caller sets
// isSelected; a click only emits clicked().
class FilterChip : public TavikControl {
    Q_OBJECT
public:
    FilterChip(const QString &title, bool isSelected, QWidget *parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // 0 (idle look) … 1 (selected look), animated 0.14 s ease-out.
    double selectionProgress() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A click does not toggle: the checked state stays the one setSelected gave.
    void nextCheckState() override {}

private:
    bool selected_;
    TavikAnimatedValue *progress_;
};

}  // namespace ZurevEdaveMac
