#include "platform/Threads.h"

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

void giveWayToMainThread() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    const pid_t thread = gettid();
    if (thread == getpid()) return;
    if (currentNiceness() >= backgroundNiceness) return;
    // Raising niceness needs no privilege; a refusal leaves the thread as it was.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(thread), backgroundNiceness);
}

}  // namespace ZurevEdavePlatform::Threads
