#include "app/Presentation/Announcer.h"

#include <QAccessible>
#include <QWidget>

namespace ZurevEdaveMac {

AccessibleAnnouncer::AccessibleAnnouncer(QWidget *host) : element_(new QWidget(host)) {
    element_->setObjectName(QStringLiteral("announcer"));
    element_->setFixedSize(1, 1);
    element_->move(0, 0);
    element_->setAccessibleName(QStringLiteral("announcement"));
}

void AccessibleAnnouncer::announce(const QString &text, int) {
    element_->setAccessibleDescription(text);
    element_->setAccessibleName(text);
    QAccessibleEvent name(element_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent description(element_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

}  // namespace ZurevEdaveMac
