#pragma once

// The desktop session ending (SIGTERM, SIGHUP) or Ctrl+C in the starting
// terminal (SIGINT) ends the application the way its quit command does, on
// the main thread, so what waits to be written is written first. The signal
// handler only writes one byte to a socket the event loop watches.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ZurevEdaveMac {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // One at a time per process; the handlers in force before come back when
    // it is destroyed.
    explicit TerminationSignals(std::function<void()> quit, QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> quit_;
    QSocketNotifier *notifier_ = nullptr;
};

}  // namespace ZurevEdaveMac
