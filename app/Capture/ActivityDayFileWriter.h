#pragma once

// The day files' writes, behind the switches that make them: a switch hands
// its session over and goes on, and one thread of its own merges it into its
// day file (sealed, written and synced), in the order handed over. What each
// write came to is kept for the store's thread, which takes it when told.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/Capture/ActivityDayFiles.h"

namespace ZurevEdaveMac {

class ActivityDayFileWriter {
public:
    // `ready` is called on the writer's thread when an outcome may be taken;
    // `starting`, when given, as each write begins there.
    explicit ActivityDayFileWriter(std::function<void()> ready, std::function<void()> starting = {});
    // Every write handed over is made first.
    ~ActivityDayFileWriter();
    ActivityDayFileWriter(const ActivityDayFileWriter &) = delete;
    ActivityDayFileWriter &operator=(const ActivityDayFileWriter &) = delete;

    void persist(std::filesystem::path folder, ActivitySession session);
    // A day read at launch, merged into by the next write of its day; a write
    // made before it keeps its own.
    void adopt(std::optional<ActivityDayFiles::WrittenDay> day);
    // Returns once every write handed over so far is made.
    void waitUntilWritten();
    // The outcomes of the writes made since the last take, in order.
    std::vector<ActivityDayFiles::PersistOutcome> takeOutcomes();

private:
    struct Job {
        std::optional<std::filesystem::path> folder;  // none: a day to adopt
        ActivitySession session;
        std::optional<ActivityDayFiles::WrittenDay> day;
    };
    void run();
    void hand(Job job);

    std::function<void()> ready_;
    std::function<void()> starting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::vector<ActivityDayFiles::PersistOutcome> outcomes_;
    // Only the writer's thread touches it.
    std::optional<ActivityDayFiles::WrittenDay> written_;
    std::thread thread_;
};

}  // namespace ZurevEdaveMac
