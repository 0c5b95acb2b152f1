#include "app/Presentation/CoalescedRefresh.h"

#include <QMetaObject>

namespace ZurevEdaveMac {

CoalescedRefresh::CoalescedRefresh(std::function<void()> action, QObject *parent)
    : QObject(parent), action_(std::move(action)) {}

void CoalescedRefresh::request() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &CoalescedRefresh::flush, Qt::QueuedConnection);
}

void CoalescedRefresh::flush() {
    if (!pending_) return;
    pending_ = false;
    ++runs_;
    action_();
}

}  // namespace ZurevEdaveMac
