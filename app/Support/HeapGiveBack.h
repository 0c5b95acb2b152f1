#pragma once

// Gives the heap's freed pages, and the pages of the mapped fonts that their
// loading read, back to the system at a quiet moment: a while after the last
// request (the launch settled, a page left and its widgets gone), on a thread
// of its own, since the walk of every arena can take longer than a frame.
// Requests in a burst give back once.

#include <QObject>
#include <QTimer>

#include <functional>
#include <future>

namespace ZurevEdaveMac {

class HeapGiveBack : public QObject {
    Q_OBJECT
public:
    static constexpr int quietMilliseconds = 2000;

    // `giveBack` runs on a worker; the heap's and the fonts' unless given.
    explicit HeapGiveBack(std::function<void()> giveBack = {}, int quiet = quietMilliseconds,
                          QObject *parent = nullptr);
    // Waits for a give-back under way.
    ~HeapGiveBack() override;

    // The give-back runs once the quiet time has passed since the last request.
    void request();
    bool isPending() const { return timer_.isActive(); }

Q_SIGNALS:
    // On the window's thread, right before a give-back starts: caches let go
    // now are given back with it.
    void aboutToGiveBack();

private:
    void start();

    std::function<void()> giveBack_;
    QTimer timer_;
    std::future<void> running_;
};

}  // namespace ZurevEdaveMac
