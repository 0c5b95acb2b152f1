#include "app/Design/FocusRegistry.h"

namespace ZurevEdaveMac {

FocusRegistry::FocusRegistry(QObject *parent) : QObject(parent) {}

void FocusRegistry::add(const QString &id, QWidget *widget) {
    widgets_.insert(id, widget);
    connect(widget, &QObject::destroyed, this, [this, id, widget] {
        if (auto it = widgets_.find(id); it != widgets_.end() && (it->isNull() || it->data() == widget))
            widgets_.erase(it);
    });
}

void FocusRegistry::remove(const QString &id, const QWidget *widget) {
    if (auto it = widgets_.find(id); it != widgets_.end() && it->data() == widget) widgets_.erase(it);
}

QWidget *FocusRegistry::widget(const QString &id) const {
    auto it = widgets_.constFind(id);
    return it == widgets_.constEnd() ? nullptr : it->data();
}

void FocusRegistry::write(const std::optional<QString> &id) {
    if (focusedID_ == id) return;
    focusedID_ = id;
    Q_EMIT focusedIDChanged();
}

void FocusRegistry::setFocusedID(const std::optional<QString> &id) {
    write(id);
    if (!id) return;
    if (QWidget *target = widget(*id); target && !target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
}

bool FocusRegistry::restoreFocus(const QString &id) {
    if (!widget(id)) return false;
    setFocusedID(id);
    return true;
}

void FocusRegistry::elementFocused(const QString &id) {
    write(id);
}

void FocusRegistry::elementUnfocused(const QString &id) {
    if (focusedID_ == id) write(std::nullopt);
}

}  // namespace ZurevEdaveMac
