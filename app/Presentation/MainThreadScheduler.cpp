#include "app/Presentation/MainThreadScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace ZurevEdaveMac {

namespace {

class TimerHandle : public MainThreadScheduler::Handle {
public:
    explicit TimerHandle(QTimer *timer) : timer_(timer) {}
    void cancel() override {
        cancelled_ = true;
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
        }
    }
    bool isCancelled() const override { return cancelled_; }

private:
    QPointer<QTimer> timer_;
    bool cancelled_ = false;
};

class EventLoopScheduler : public MainThreadScheduler {
public:
    std::shared_ptr<Handle> schedule(double seconds, std::function<void()> action) override {
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        auto handle = std::make_shared<TimerHandle>(timer);
        std::weak_ptr<TimerHandle> weak = handle;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, weak, action = std::move(action)] {
            timer->deleteLater();
            if (auto alive = weak.lock(); alive && alive->isCancelled()) return;
            action();
        });
        timer->start(static_cast<int>(std::llround(std::max(0.0, seconds) * 1000)));
        return handle;
    }
};

}  // namespace

MainThreadScheduler &MainThreadScheduler::shared() {
    static EventLoopScheduler scheduler;
    return scheduler;
}

}  // namespace ZurevEdaveMac
