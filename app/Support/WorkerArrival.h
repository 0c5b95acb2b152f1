#pragma once

// Work handed to the pool whose result comes back to the window's thread:
// `arrive` runs there, on the owner, after `work` ended on a worker; never
// once the owner is gone.

#include <QCoreApplication>
#include <QPointer>

#include <utility>

#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveMac {

template <class Owner, class Work, class Arrive>
void runThenArrive(Owner *owner, Work work, Arrive arrive) {
    QPointer<Owner> self(owner);
    startInBackground([self, work = std::move(work), arrive = std::move(arrive)]() mutable {
        work();
        // Posted to the application object, which outlives every owner.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, arrive = std::move(arrive)]() mutable {
                if (self) arrive(*self);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace ZurevEdaveMac
