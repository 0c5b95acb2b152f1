#include "app/Presentation/DayPageParts.h"

#include <QLayout>
#include <QTimer>
#include <QWidget>

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/CoalescedRefresh.h"

namespace ZurevEdaveMac::DayPages {

using ZurevEdavePlatform::Date;

void clearStack(QWidget *box) {
    while (QLayoutItem *item = box->layout()->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void showNewChildren(QWidget *box) {
    if (!box->isVisible()) return;
    for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
}

LiveRefresh::LiveRefresh(CoalescedRefresh *refresh, ActivityStore *activity, std::function<Date()> clock,
                         QObject *parent)
    : QObject(parent), refresh_(refresh), activity_(activity), clock_(std::move(clock)) {
    tick_ = new QTimer(this);
    tick_->setSingleShot(true);
    connect(tick_, &QTimer::timeout, refresh_, &CoalescedRefresh::request);
    if (activity_) connect(activity_, &ActivityStore::changed, this, [this] { activityChanged(); });
}

Date LiveRefresh::now() const {
    return clock_ ? clock_() : Date::now();
}

void LiveRefresh::rendered() {
    tick_->stop();
    if (activity_) gate_.rendered(activityKey(*activity_), now());
}

void LiveRefresh::activityChanged() {
    double wait = 0;
    if (gate_.dueNow(activityKey(*activity_), now(), &wait)) {
        refresh_->request();
    } else if (!tick_->isActive()) {
        tick_->start(static_cast<int>(wait * 1000) + 1);
    }
}

void followDiary(CoalescedRefresh *refresh, ZazarStore *store) {
    if (store == nullptr) return;
    QObject::connect(store, &ZazarStore::dataChanged, refresh, &CoalescedRefresh::request);
    QObject::connect(store, &ZazarStore::localStateChanged, refresh, &CoalescedRefresh::request);
}

}  // namespace ZurevEdaveMac::DayPages
