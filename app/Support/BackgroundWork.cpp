#include "app/Support/BackgroundWork.h"

#include <QCoreApplication>

namespace ZurevEdaveMac {

QThreadPool *backgroundPool() {
    static QThreadPool *const pool = [] {
        static QThreadPool made;
        // The application object ends before the process: work still
        // running then posts to an object that is going.
        qAddPostRoutine([] { made.waitForDone(); });
        return &made;
    }();
    return pool;
}

}  // namespace ZurevEdaveMac
