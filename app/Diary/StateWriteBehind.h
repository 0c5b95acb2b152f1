#pragma once

// Writes the diary store's local state behind the edits: the store hands over
// the state (whole, or only the records an edit changed) and goes on; a thread
// of its own seals and atomically replaces "journal.state". Writes handed over
// while one runs are coalesced into the next, the latest state winning. The
// thread keeps its own copy of the state, so an edit never waits for it and a
// failed write is tried again, with everything since, by the next one.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Models/UserState.h"
#include "app/Models/UserStateText.h"

namespace ZurevEdaveMac {

class StateWriteBehind {
public:
    // The records of one or more edits: per key the new record, or nothing
    // for a removed key. The small parts of the state travel whole.
    struct Changes {
        std::map<std::string, std::optional<EntryOverride>> entries;
        std::map<std::string, std::optional<std::vector<QuickCapture>>> quickCaptures;
        std::map<std::string, std::optional<TimelineAnnotation>> timelineAnnotations;
        std::map<std::string, std::optional<DailyGoal>> dailyGoals;
        std::map<std::string, std::optional<JournalDraftRecord>> journalDrafts;
        std::map<std::string, ZurevEdavePlatform::Date> dismissedDrafts;
        std::map<std::string, ZurevEdavePlatform::Date> careAcknowledgments;
        bool autoDraftPaused = false;
        std::optional<ZurevEdavePlatform::Date> draftPausedUntil;
        std::vector<SavedQuery> savedQueries;
        // Takes `later` on top of these.
        void merge(Changes &&later);
    };

    // How the latest finished write went: its number and its failure.
    struct Outcome {
        std::uint64_t serial = 0;
        std::exception_ptr failure;
    };

    // `finished` runs on the writing thread after each write; it may only
    // hand the news on (takeOutcome() reads it).
    StateWriteBehind(std::filesystem::path folder, std::function<void()> finished);
    // Waits for the writes handed over, then ends the thread.
    ~StateWriteBehind();
    StateWriteBehind(const StateWriteBehind &) = delete;
    StateWriteBehind &operator=(const StateWriteBehind &) = delete;

    // Whether writeChanges() has a state to apply to: a state was seeded or
    // written whole since the start or the last forget().
    bool hasBase() const { return hasBase_; }
    // The state as it is on disk, taken as the base without writing it.
    void seed(UserState state);
    void writeWhole(UserState state);
    // Requires hasBase().
    void writeChanges(Changes changes);
    // Waits until every write handed over finished; a write that failed
    // before is tried once more. Rethrows the failure of the last write.
    void flush();
    // Drops the writes not started, waits for the running one and forgets
    // the base: the file is about to be replaced or removed from outside.
    void forget();
    // The outcome of the latest write not taken yet.
    std::optional<Outcome> takeOutcome();
    // How many writes reached the file or failed since the start.
    std::uint64_t writesFinished() const;

    // A seam for tests: called on the writing thread before each write. A
    // hook may hold the write there. An empty hook removes it.
    static void setWriteHook(std::function<void()> hook);

private:
    void run();
    void start();
    // Under the lock: whether anything waits for the thread.
    bool wanted() const { return pendingWhole_.has_value() || pendingChanges_.has_value() || retry_; }

    const std::filesystem::path folder_;
    const std::function<void()> finished_;
    bool hasBase_ = false;  // the caller's thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<UserState> pendingWhole_;
    std::optional<Changes> pendingChanges_;
    bool retry_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    std::exception_ptr lastFailure_;
    std::uint64_t finishedSerial_ = 0;
    std::uint64_t takenSerial_ = 0;
    std::thread thread_;

    // The writing thread's own: the state as last handed over and the text
    // of its unchanged records.
    std::optional<UserState> state_;
    UserStateText text_;
};

}  // namespace ZurevEdaveMac
