#pragma once

// One read of the fact store that the window's thread must not wait for: it
// runs on a worker over a reader connection of its own whose waits for locks
// end after a short bound, and what it met is handed back to the window's
// thread. A store locked by another process is told apart from one that
// cannot be read, so the caller can keep what it showed and ask again.

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/IdentityAndEvents.h"

namespace ZurevEdaveMac {

class V2Store;

namespace V2StoreWorkerRead {

// A page's read waits this long in all for the locks another process holds;
// a store found locked is read again after the pause.
inline constexpr int pageReadBusyMilliseconds = 250;
inline constexpr int lockedRetryMilliseconds = 1000;

enum class Outcome {
    read,    // the read ran to its end
    locked,  // another connection or process held the store's locks
    failed,  // the file is missing, damaged or refused the read
};

// What a read on a worker met, with the store's Chinese text when it did not read.
struct Result {
    Outcome outcome = Outcome::failed;
    std::optional<std::string> error;
};

// Runs `read` on a worker over a reader of the file at `database`, every wait
// for a lock together bounded by `busyMilliseconds`; `read` answers whether
// it read everything. `done` runs on the window's thread while `receiver`
// lives, never when it has ended meanwhile.
void start(QObject *receiver, const std::filesystem::path &database, int busyMilliseconds,
           std::function<bool(V2Store &reader)> read, std::function<void(const Result &)> done);
// The same over a reader that knows the store's device identity, for reads
// of this device's own records (the state digest).
void start(QObject *receiver, const std::filesystem::path &database,
           std::optional<ZurevEdaveCore::TavikDeviceID> deviceID, int busyMilliseconds,
           std::function<bool(V2Store &reader)> read, std::function<void(const Result &)> done);

// After a read met another process's lock: the meeting is reported and
// `again` runs once after the pause on `owner`'s thread, however many reads
// met it meanwhile. `pending` belongs to `owner`, which the pause does not
// outlive.
void retryAfterLock(QObject *owner, bool &pending, std::function<void()> again);

}  // namespace V2StoreWorkerRead

}  // namespace ZurevEdaveMac
