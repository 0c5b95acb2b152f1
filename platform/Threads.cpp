#include "platform/Threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace ZurevEdavePlatform::Threads {

int currentNiceness() {
    errno = 0;
    // The system keeps niceness per thread: PRIO_PROCESS with a thread id
    // names that one thread.
    const int niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? niceness : 0;
}

bool runsAsBatch() {
    return sched_getscheduler(0) == SCHED_BATCH;
}

void giveWayToMainThread() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    const pid_t thread = gettid();
    if (thread == getpid()) return;
    // Raising niceness needs no privilege; a refusal leaves the thread as it was.
    if (currentNiceness() < backgroundNiceness)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(thread), backgroundNiceness);
    // A lower weight alone still lets a worker that wakes take the window's
    // core at once, for a whole slice: a batch thread waits for the next
    // tick instead. The policy keeps the niceness and needs no privilege.
    if (sched_getscheduler(0) == SCHED_OTHER) {
        const sched_param none{};
        (void)sched_setscheduler(0, SCHED_BATCH, &none);
    }
}

}  // namespace ZurevEdavePlatform::Threads
