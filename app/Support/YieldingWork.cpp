#include "app/Support/YieldingWork.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace ZurevEdaveMac::YieldingWork {

namespace {

QEvent::Type callType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A child of the context: deleting the context deletes it, and its event
// with it.
class Call : public QObject {
public:
    Call(QObject *context, std::function<void()> work) : QObject(context), work_(std::move(work)) {}

    bool event(QEvent *event) override {
        if (event->type() != callType()) return QObject::event(event);
        // Let go of the context first: the work may delete it.
        setParent(nullptr);
        deleteLater();
        std::function<void()> work = std::move(work_);
        work();
        return true;
    }

private:
    std::function<void()> work_;
};

}  // namespace

void post(QObject *context, std::function<void()> work) {
    // Posted events are queued by priority, and in order within one.
    QCoreApplication::postEvent(new Call(context, std::move(work)), new QEvent(callType()), Qt::LowEventPriority);
}

}  // namespace ZurevEdaveMac::YieldingWork
