#pragma once

// Work that gives way: it runs in a later turn of the event loop, after
// every event queued at normal priority, also those queued after it (a
// step of the day's capture, a reply from a worker thread). For background
// work done in slices, so each slice waits for what the user is waiting for.

#include <QObject>

#include <functional>

namespace ZurevEdaveMac::YieldingWork {

// Queues `work` behind the rest; dropped when `context` is gone first.
// Main thread only.
void post(QObject *context, std::function<void()> work);

}  // namespace ZurevEdaveMac::YieldingWork
