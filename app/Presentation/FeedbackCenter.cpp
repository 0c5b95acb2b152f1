#include "app/Presentation/FeedbackCenter.h"

namespace ZurevEdaveMac {

FeedbackCenter::FeedbackCenter(MainThreadScheduler &scheduler, QObject *parent)
    : QObject(parent), scheduler_(scheduler) {}

FeedbackCenter::~FeedbackCenter() {
    if (dismissTask_) dismissTask_->cancel();
}

void FeedbackCenter::show(const QString &text, FeedbackKind kind) {
    if (dismissTask_) dismissTask_->cancel();
    message_ = FeedbackMessage{ZurevEdavePlatform::Uuid::random(), kind, text};
    Q_EMIT messageChanged();
    dismissTask_ = scheduler_.schedule(displaySeconds, [this] {
        message_.reset();
        Q_EMIT messageChanged();
    });
}

}  // namespace ZurevEdaveMac
