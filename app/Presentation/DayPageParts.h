#pragma once

// Pieces the day pages (work and study, footprints, health, habit review)
// share: emptying a stack for a rebuild, showing what a rebuild added, and
// the refresh that lets the running session's tick rebuild a page at most
// once a minute while every other change refreshes it on the next turn.

#include <QObject>

#include <functional>

#include "app/Presentation/DayPageFigures.h"

class QTimer;
class QWidget;

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class ZazarStore;

namespace DayPages {

// Takes every item out of the widget's stack; the old widgets are hidden and
// go once the turn is over (a rebuild may run under a click on one of them).
void clearStack(QWidget *box);
// Shows the children a rebuild added to a box already on screen.
void showNewChildren(QWidget *box);
// Requests the refresh for the diary's changes: annotations arrive with the
// local state, diary days with the data. A null store is followed by nothing.
void followDiary(CoalescedRefresh *refresh, ZazarStore *store);

// Requests the page's coalesced refresh for the activity store's changes, a
// change of the running session's end alone at most once a minute.
class LiveRefresh : public QObject {
    Q_OBJECT
public:
    LiveRefresh(CoalescedRefresh *refresh, ActivityStore *activity, std::function<ZurevEdavePlatform::Date()> clock,
                QObject *parent);
    // The page rendered: the tick's minute starts now.
    void rendered();

private:
    void activityChanged();
    ZurevEdavePlatform::Date now() const;

    CoalescedRefresh *refresh_;
    ActivityStore *activity_;
    std::function<ZurevEdavePlatform::Date()> clock_;
    QTimer *tick_;
    LiveRefreshGate gate_;
};

}  // namespace DayPages

}  // namespace ZurevEdaveMac
