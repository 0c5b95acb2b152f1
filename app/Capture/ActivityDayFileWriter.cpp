#include "app/Capture/ActivityDayFileWriter.h"

#include <utility>

namespace ZurevEdaveMac {

ActivityDayFileWriter::ActivityDayFileWriter(std::function<void()> ready, std::function<void()> starting)
    : ready_(std::move(ready)), starting_(std::move(starting)) {}

ActivityDayFileWriter::~ActivityDayFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ActivityDayFileWriter::hand(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Started with the first write: a store that never writes has no thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void ActivityDayFileWriter::persist(std::filesystem::path folder, ActivitySession session) {
    hand({std::move(folder), std::move(session), std::nullopt});
}

void ActivityDayFileWriter::adopt(std::optional<ActivityDayFiles::WrittenDay> day) {
    if (day) hand({std::nullopt, {}, std::move(day)});
}

void ActivityDayFileWriter::waitUntilWritten() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

std::vector<ActivityDayFiles::PersistOutcome> ActivityDayFileWriter::takeOutcomes() {
    std::lock_guard lock(mutex_);
    return std::exchange(outcomes_, {});
}

void ActivityDayFileWriter::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // A quit still makes every write handed over.
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        const bool wrote = job.folder.has_value();
        ActivityDayFiles::PersistOutcome outcome;
        if (!wrote) {
            if (!written_) written_ = std::move(job.day);
        } else {
            if (starting_) starting_();
            outcome = ActivityDayFiles::persist(job.folder, job.session, &written_);
        }
        lock.lock();
        if (wrote) outcomes_.push_back(std::move(outcome));
        busy_ = false;
        if (jobs_.empty()) idle_.notify_all();
        if (wrote && ready_) {
            lock.unlock();
            ready_();
            lock.lock();
        }
    }
}

}  // namespace ZurevEdaveMac
