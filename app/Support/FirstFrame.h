#pragma once

// Work that can wait until the main window has shown its first frame. While
// the application holds the wait (from its start until that frame is out,
// and until the launch's read of the shared records, which such work reads,
// has ended), such work is kept back; once the wait is let go, each piece
// runs in a later turn of the event loop, in the order it came. When
// nothing holds the wait, the work runs at once.

#include <QObject>

#include <functional>

namespace ZurevEdaveMac::FirstFrame {

// The wait is held while any of these lives; the last one to go lets what
// waited run. Main thread only.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

bool isHeld();
// Runs `work` now, or after the wait when it is held. Work whose context is
// gone by then is dropped. Main thread only.
void run(QObject *context, std::function<void()> work);

}  // namespace ZurevEdaveMac::FirstFrame
