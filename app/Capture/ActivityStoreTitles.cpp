// Window titles of the running session: read when a session opens, sampled
// every 25 seconds, a lasting change splitting the session.

#include <QPointer>
#include <QTimer>

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityStore.h"
#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

void ActivityStore::setCapturesTitles(bool enabled) {
    capturesTitles_ = enabled;
    preferences_->set(capturesTitlesKey, enabled);
    if (enabled) {
        startTitleSampling();
    } else {
        if (activeSession_) activeSession_->windowTitle.reset();
        titleSamplePending_.reset();
        delete titleTimer_;
        titleTimer_ = nullptr;
    }
    publish();
}

void ActivityStore::refreshAccessibility() {
    const bool wasGranted = accessibilityGranted_;
    accessibilityGranted_ = workspace_->isTrusted();
    startTitleSampling();
    if (accessibilityGranted_ && !wasGranted) sampleActiveWindowTitle();
    if (wasGranted != accessibilityGranted_) publish();
}

void ActivityStore::requestAccessibilityPermission() {
    // There is no grant to ask for: titles are readable exactly when the
    // desktop lets any client read them.
    accessibilityGranted_ = workspace_->isTrusted();
    startTitleSampling();
    publish();
}

bool ActivityStore::isTitleSamplingScheduled() const {
    return titleTimer_ != nullptr;
}

void ActivityStore::startTitleSampling() {
    delete titleTimer_;
    titleTimer_ = nullptr;
    if (!(isTracking_ && capturesTitles_ && accessibilityGranted_)) return;
    titleTimer_ = new QTimer(this);
    titleTimer_->setInterval(titleSampleInterval * 1000);
    QPointer<ActivityStore> self(this);
    connect(titleTimer_, &QTimer::timeout, this, [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->sampleActiveWindowTitle();
            },
            Qt::QueuedConnection);
    });
    titleTimer_->start();
}

std::optional<std::string> ActivityStore::readWindowTitle(std::int64_t processIdentifier) const {
    std::optional<std::string> title = workspace_->focusedWindowTitle(processIdentifier);
    if (!title) return std::nullopt;
    return WindowTitleSampling::recordedTitle(*title);
}

std::optional<std::string> ActivityStore::currentTitle(const RunningApplication &application) const {
    if (!(capturesTitles_ && accessibilityGranted_)) return std::nullopt;
    return readWindowTitle(application.processIdentifier);
}

void ActivityStore::sampleActiveWindowTitle() {
    if (!isTracking_ || isCurrentlyPaused_ || !capturesTitles_ || !accessibilityGranted_ || !activeSession_) return;
    const auto front = workspace_->frontmostApplication();
    if (!front || !front->bundleIdentifier || *front->bundleIdentifier != activeSession_->bundleID) return;
    const std::int64_t pid = front->processIdentifier;
    ActivityStore *store = this;
    // The read may wait on another client: keep it off the main thread and
    // apply its result there. While the reads' lock is held with a
    // workspace, the store has not begun to end; a call posted to it is
    // dropped if it ends before the call runs.
    startInBackground([reads = titleReads_, store, pid] {
        const std::lock_guard lock(reads->mutex);
        if (reads->workspace == nullptr) return;
        std::optional<std::string> title = reads->workspace->focusedWindowTitle(pid);
        if (title) title = WindowTitleSampling::recordedTitle(*title);
        QMetaObject::invokeMethod(
            store, [store, title] { store->applySampledTitle(title, store->now()); }, Qt::QueuedConnection);
    });
}

void ActivityStore::applySampledTitle(const std::optional<std::string> &title, Date sampledAt) {
    if (!activeSession_) return;
    if (const auto front = workspace_->frontmostApplication()) {
        if (!front->bundleIdentifier || *front->bundleIdentifier != activeSession_->bundleID) return;
    }
    const WindowTitleSampling::Decision decision =
        WindowTitleSampling::decide(activeSession_->windowTitle, title, titleSamplePending_, sampledAt);
    titleSamplePending_ = decision.pending;
    if (const auto *adopt = std::get_if<WindowTitleSampling::Adopt>(&decision.action)) {
        activeSession_->windowTitle = adopt->title;
        publish();
    } else if (const auto *split = std::get_if<WindowTitleSampling::Split>(&decision.action)) {
        splitActiveSession(split->at, split->title);
    }
}

void ActivityStore::splitActiveSession(Date at, const std::string &windowTitle) {
    if (!activeSession_) return;
    const Date current = now();
    const Date start = activeSession_->start;
    const Date boundary = std::min(std::max(start, current), std::max(start, at));
    ActivitySession closed = *activeSession_;
    closed.end = boundary;
    ActivitySession next = *activeSession_;
    next.id = ZurevEdavePlatform::Uuid::random();
    next.start = boundary;
    next.end = std::max(boundary, current);
    next.windowTitle = windowTitle;
    next.category = ActivityClassifier::category(next.appName, next.windowTitle);
    activeSession_.reset();
    if (closed.end.secondsSince(closed.start) >= 1) appendSegments(splitAtDayBoundary(closed));
    activeSession_ = effectiveSession(std::move(next));
    titleSamplePending_.reset();
    publish();
}

}  // namespace ZurevEdaveMac
