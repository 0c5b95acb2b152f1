#pragma once

// Keyboard focus named by identifiers ("timeline:" + an item id, "today-review:"
// + an item id). A page shares one registry with its rows and the inspector:
// rows register under their identifier, writing an identifier moves keyboard
// focus to its row, and a row that takes focus writes its own. When the
// inspector closes, the shell returns focus to the element it names.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace ZurevEdaveMac {

class FocusRegistry : public QObject {
    Q_OBJECT
public:
    explicit FocusRegistry(QObject *parent = nullptr);

    // A later widget under the same identifier replaces the earlier one; a
    // destroyed widget leaves the registry by itself.
    void add(const QString &id, QWidget *widget);
    // Only when widget is the one registered under id.
    void remove(const QString &id, const QWidget *widget);
    QWidget *widget(const QString &id) const;

    // The identifier of the element that holds keyboard focus, if any.
    const std::optional<QString> &focusedID() const { return focusedID_; }
    // The binding's write: a registered element named by id takes keyboard
    // focus.
    void setFocusedID(const std::optional<QString> &id);
    // Gives keyboard focus back to the named element; false when none is
    // registered under it (the element left the view).
    bool restoreFocus(const QString &id);

    // For the registered elements: focus arrived at or left the named one.
    void elementFocused(const QString &id);
    void elementUnfocused(const QString &id);

Q_SIGNALS:
    void focusedIDChanged();

private:
    void write(const std::optional<QString> &id);

    QHash<QString, QPointer<QWidget>> widgets_;
    std::optional<QString> focusedID_;
};

}  // namespace ZurevEdaveMac
