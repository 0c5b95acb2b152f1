#pragma once

// The application's own pool of workers. Qt's shared pool stays free for the
// painter, which splits a large fill across it and waits for the parts on
// the window's thread: a paint queued behind a page's long read froze the
// window. A worker of this pool gives way to the window's thread before it
// runs anything, so a page that starts a read does not wait for that read's
// worker to leave its core either.

#include <QThreadPool>

#include <utility>

#include "platform/Threads.h"

namespace ZurevEdaveMac {

// Made at first use; its work is waited for when the application object
// ends, and again when the process exits.
QThreadPool *backgroundPool();

template <class Work>
void startInBackground(Work work) {
    backgroundPool()->start([work = std::move(work)]() mutable {
        ZurevEdavePlatform::Threads::giveWayToMainThread();
        work();
    });
}

}  // namespace ZurevEdaveMac
