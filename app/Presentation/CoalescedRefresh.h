#pragma once

// Many store signals in one turn of the event loop lead to one rebuild: the
// first request queues the action, later ones before it ran join it.

#include <QObject>

#include <functional>

namespace ZurevEdaveMac {

class CoalescedRefresh : public QObject {
    Q_OBJECT
public:
    explicit CoalescedRefresh(std::function<void()> action, QObject *parent = nullptr);
    void request();
    bool isPending() const { return pending_; }
    // Runs a pending rebuild now (before a screenshot, or when shown).
    void flush();
    int runCount() const { return runs_; }

private:
    std::function<void()> action_;
    bool pending_ = false;
    int runs_ = 0;
};

}  // namespace ZurevEdaveMac
