#pragma once

// Whether the fact store can be read, asked from a worker with a short wait
// for locks: at launch, and again whenever the window's thread met the store
// held locked by another process. A store that cannot be read gets its launch
// notice. One that is locked gets a notice saying so and is asked again each
// second until it answers; then the notice goes, every table counts as
// changed and `readable` runs, so that what was read in vain is read again.

#include <QObject>

#include <functional>

namespace ZurevEdaveMac {

class LaunchNotices;
class V2Store;

class FactsLockWatch : public QObject {
public:
    FactsLockWatch(LaunchNotices &notices, V2Store &store, std::function<void()> readable = {},
                   QObject *parent = nullptr);

    // The launch's check.
    void check();
    // The window's thread met the store locked; safe to call from inside the
    // store's own call: the asking starts from the event loop.
    void lockMet();
    bool isAsking() const { return asking_; }

private:
    void ask();
    void answered(bool readable);

    LaunchNotices &notices_;
    V2Store &store_;
    std::function<void()> readable_;
    bool asking_ = false;
    bool locked_ = false;
    // The window's thread read or wrote in vain: read again once it answers.
    bool readAgain_ = false;
};

}  // namespace ZurevEdaveMac
