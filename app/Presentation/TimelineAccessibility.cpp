#include "app/Presentation/TimelineAccessibility.h"

#include <QAccessible>

#include <algorithm>
#include <vector>

#include "app/Presentation/DigestRowView.h"
#include "app/Presentation/TavikDayRibbon.h"
#include "app/Presentation/TimelineNowRow.h"
#include "app/Presentation/TimelineRow.h"

namespace ZurevEdaveMac {

// The row is one button: its label says everything the line shows, so of
// its parts only the favourite star and the run chevron are elements of
// their own; pressing it chooses the row like a click.
class TimelineRowAccessible : public QAccessibleWidget {
public:
    explicit TimelineRowAccessible(TimelineRow *row) : QAccessibleWidget(row, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = row()->isSelected();
        return state;
    }

    int childCount() const override { return static_cast<int>(parts().size()); }

    QAccessibleInterface *child(int index) const override {
        const std::vector<QWidget *> list = parts();
        if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(list[static_cast<std::size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface *child) const override {
        if (!child) return -1;
        const std::vector<QWidget *> list = parts();
        const auto found = std::find(list.begin(), list.end(), child->object());
        return found == list.end() ? -1 : static_cast<int>(found - list.begin());
    }

    QAccessibleInterface *childAt(int x, int y) const override {
        for (QWidget *part : parts())
            if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(part);
        return nullptr;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString &action) override {
        if (action == pressAction())
            row()->select();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TimelineRow *row() const { return static_cast<TimelineRow *>(widget()); }

    std::vector<QWidget *> parts() const {
        std::vector<QWidget *> list;
        if (QWidget *star = row()->star()) list.push_back(star);
        if (row()->toggle_ && !row()->toggle_->isHidden()) list.push_back(row()->toggle_);
        return list;
    }
};

namespace {

// A plain click area read as a button named by what it shows; a disclosure
// label says whether its content is open.
class DigestClickAreaAccessible : public TimelineLeafAccessible {
public:
    explicit DigestClickAreaAccessible(DigestClickArea *area) : TimelineLeafAccessible(area, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return area()->spokenText();
        return TimelineLeafAccessible::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = TimelineLeafAccessible::state();
        if (area()->isDisclosure()) {
            state.expandable = true;
            state.expanded = area()->isExpanded();
            state.collapsed = !area()->isExpanded();
        }
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + TimelineLeafAccessible::actionNames();
    }

    void doAction(const QString &action) override {
        if (action == pressAction())
            area()->click();
        else
            TimelineLeafAccessible::doAction(action);
    }

private:
    DigestClickArea *area() const { return static_cast<DigestClickArea *>(widget()); }
};

QAccessibleInterface *timelineAccessibleFactory(const QString &, QObject *object) {
    if (auto *row = qobject_cast<TimelineRow *>(object)) return new TimelineRowAccessible(row);
    if (auto *star = qobject_cast<TimelineRowStar *>(object))
        return new TimelineLeafAccessible(star, QAccessible::Graphic);
    if (auto *area = qobject_cast<DigestClickArea *>(object)) return new DigestClickAreaAccessible(area);
    if (auto *now = qobject_cast<TimelineNowRow *>(object))
        return new TimelineLeafAccessible(now, QAccessible::StaticText);
    if (auto *band = qobject_cast<TavikDayRibbonBand *>(object)) return new TavikDayRibbonAccessible(band);
    return nullptr;
}

}  // namespace

void installTimelineAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(timelineAccessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace ZurevEdaveMac
