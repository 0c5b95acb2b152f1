#pragma once

// The controls the settings pages are made of, beyond the design system's:
// a switch (label hidden, or shown beside it), a menu of labelled values, a
// picker of a minute of the day, an action button that shows a spinner and a
// busy text while its work runs, a grid of adaptive columns, and the small
// helpers every page uses to lay out rows.

#include <QComboBox>
#include <QLayout>
#include <QTime>
#include <QTimeEdit>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

#include "app/Design/DesignSystem.h"

class QFileDialog;
class QLineEdit;
class QMessageBox;
class QTimer;

namespace ZurevEdaveMac {

class TavikPanel;
class TavikText;

// A two-state switch tinted with the accent. The caller's value decides what
// it shows: a click only emits switched() with the opposite of that value.
class TavikSwitch : public TavikControl {
    Q_OBJECT
public:
    // `label` is the accessible name; shown beside the switch at `labelSize`
    // when `showsLabel`.
    TavikSwitch(const QString &label, bool on, bool showsLabel = false, double labelSize = 12,
                QWidget *parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    QString label() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void switched(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    QString label_;
    bool on_;
    bool showsLabel_;
    double labelSize_;
};

// A menu of entries, each a label and a value; the caller's value decides the
// selected entry (none when no entry has it). Only a choice by the user emits
// picked().
class SettingsMenu : public QComboBox {
    Q_OBJECT
public:
    struct Entry {
        QString label;
        QVariant value;
    };
    SettingsMenu(const QString &accessibleName, double width, QWidget *parent = nullptr);
    // Replaces the entries when they differ and selects `value`.
    void setEntries(const std::vector<Entry> &entries, const QVariant &value);
    // Changes the first entry alone and selects it (or nothing), leaving the
    // others as they are: a long menu is not made again.
    void setLeadingEntry(const Entry &entry, bool selected);
    void setValue(const QVariant &value);
    QVariant value() const;
    std::vector<Entry> entries() const;

Q_SIGNALS:
    void picked(const QVariant &value);

protected:
    void changeEvent(QEvent *event) override;

private:
    bool constructing_ = true;
};

// A column of lines under a panel's rows, `above` points below them; both
// spacings follow the density.
class LinesColumn : public TavikView {
    Q_OBJECT
public:
    LinesColumn(double above, double spacing, QWidget *parent = nullptr);
    TavikStack *stack() const { return stack_; }

protected:
    void environmentChanged() override;

private:
    double above_;
    double spacing_;
    TavikStack *stack_;
};

// A minute of the day as hours and minutes ("HH:mm", 00:00 … 23:59).
class MinuteOfDayPicker : public QTimeEdit {
    Q_OBJECT
public:
    explicit MinuteOfDayPicker(const QString &accessibleName, QWidget *parent = nullptr);
    // hour × 60 + minute of a time; the seconds do not count.
    static int minutesOf(const QTime &time);
    static QTime timeOf(int minutes);
    int minutes() const { return minutesOf(time()); }
    // The caller's value; does not emit picked().
    void setMinutes(int minutes);

Q_SIGNALS:
    // The user set a time.
    void picked(int minutes);
};

// A small action button whose label turns into a spinner and `busyTitle`
// while busy; it is disabled then.
class BusyActionButton : public TavikButton {
    Q_OBJECT
public:
    BusyActionButton(const QString &title, const QString &busyTitle, bool dark, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    void setDark(bool dark);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QString busyTitle_;
    bool busy_ = false;
    bool enabledWhenIdle_ = true;
    int angle_ = 0;
    QTimer *spin_;
};

// Columns at least `minimumColumn` wide, as many as fit, sharing the width;
// children fill the columns row by row. Spacings follow the density.
class AdaptiveGrid : public QLayout {
    Q_OBJECT
public:
    AdaptiveGrid(double minimumColumn, double columnSpacing, double rowSpacing, QWidget *parent = nullptr);
    ~AdaptiveGrid() override;
    void setSpacings(double columnSpacing, double rowSpacing);
    int columnCount(double width) const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    double arrange(const QRect &rect, bool place) const;
    double minimumColumn_;
    double columnSpacing_;
    double rowSpacing_;
    std::vector<QLayoutItem *> items_;
};

namespace SettingsLayout {
// A plain container holding a stack along the axis.
QWidget *stack(TavikStack::Axis axis, double spacing, QWidget *parent, TavikStack **layout = nullptr,
               TavikStack::Align align = TavikStack::Align::center);
// A small action button in the compact action look.
TavikButton *smallButton(const QString &title, bool dark, QWidget *parent);
// A result or error line: 11-point text that wraps and is never cut.
TavikText *resultLine(ThemeColor color, QWidget *parent);
// The inline panel of a settings group: no header, no tint, default insets,
// its rows stretched across its width.
TavikPanel *rowPanel(QWidget *parent);
// Updates that touch the widget only when the value changed.
void setBadge(StatusBadge *badge, const QString &text, StatusTone tone);
void setTitle(QAbstractButton *button, const QString &title);
void setFieldText(QLineEdit *field, const QString &text);
// A text field in the pages' 12-point font.
QLineEdit *field(const QString &placeholder, const QString &accessibleName, QWidget *parent);
// The widgets side by side, vertically centred, `spacing` apart, with a
// flexible space after them when `trailingSpace`.
QWidget *row(std::initializer_list<QWidget *> items, QWidget *parent, bool trailingSpace, double spacing = 8);
}  // namespace SettingsLayout

// The page's dialogs: opened without blocking and deleted when closed.
namespace SettingsDialogs {
// A confirmation with the title always visible, the message, a destructive
// button and "取消". `closed` runs once, with true only for the destructive
// button (any other way of closing counts as cancelling).
QMessageBox *confirm(QWidget *page, const QString &objectName, const QString &title, const QString &message,
                     const QString &destructiveTitle, std::function<void(bool confirmed)> closed);
// A save panel for a JSON file: the proposed name, folders may be created,
// and a name typed without an extension gets ".json". `chosen` runs only
// when a file was chosen.
QFileDialog *saveJSON(QWidget *page, const QString &objectName, const QString &message, const QString &proposedName,
                      std::function<void(const QString &file)> chosen);
// An open panel for one existing JSON file.
QFileDialog *openJSON(QWidget *page, const QString &objectName, const QString &message,
                      std::function<void(const QString &file)> chosen);
// A save panel for any file type: the name filters, the proposed name, and
// `suffix` added to a name typed without one.
QFileDialog *saveFile(QWidget *page, const QString &objectName, const QString &message, const QString &proposedName,
                      const QString &suffix, const QStringList &filters,
                      std::function<void(const QString &file)> chosen);
// An open panel for one existing file of the filters.
QFileDialog *openFile(QWidget *page, const QString &objectName, const QString &message, const QStringList &filters,
                      std::function<void(const QString &file)> chosen);
}  // namespace SettingsDialogs

}  // namespace ZurevEdaveMac
