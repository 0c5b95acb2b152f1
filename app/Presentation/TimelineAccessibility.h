#pragma once

// How the timeline's painted views present themselves to assistive
// technology: a timeline row is one button with its spoken label, the now row
// one element, a digest click area a button (a disclosure label also says
// whether it is open), the ribbon's band one chart element with its summary.

#include <QAccessibleWidget>

namespace ZurevEdaveMac {

// An element that speaks its own name and value and hides its parts, which
// they already say.
class TimelineLeafAccessible : public QAccessibleWidget {
public:
    TimelineLeafAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
};

// Installs the interfaces once per process; every view that needs one calls
// it when it is made.
void installTimelineAccessibility();

}  // namespace ZurevEdaveMac
