#include "app/Support/BackgroundWork.h"

#include <QCoreApplication>

namespace ZurevEdaveMac {

QThreadPool *backgroundPool() {
    static QThreadPool pool;
    static const bool waitedAtTheEnd = [] {
        // The application object ends before the process: work still
        // running then posts to an object that is going.
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    (void)waitedAtTheEnd;
    return &pool;
}

}  // namespace ZurevEdaveMac
