#pragma once

// The fact store's write-ahead log copied into its file on a thread of its
// own. The copy writes the pages and syncs the log and the file, a wait on
// the disk of several milliseconds; left to the library, it runs inside the
// commit that fills the log, and that commit is often the window's (a switch,
// a note). Here a full log only wakes the copier; the committing thread
// copies only a log that grew on past the copier.

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace ZurevEdaveMac {

class V2StoreLogCopies {
public:
    // The library's own point for a copy, in pages of the log.
    static constexpr int copyPages = 1000;
    // Past this the committing thread copies, as the library would. A stream
    // of writes (an import) keeps the copier behind, and the log starts over
    // only once a copy has caught up with it: it is not left to grow.
    static constexpr int committerPages = 4000;

    explicit V2StoreLogCopies(std::filesystem::path databaseURL);
    // Waits for a copy under way; the copier's connection closes with it.
    ~V2StoreLogCopies();
    V2StoreLogCopies(const V2StoreLogCopies &) = delete;
    V2StoreLogCopies &operator=(const V2StoreLogCopies &) = delete;

    // Takes over the writer's commits' notice of the log's length.
    void watch(sqlite3 *writer);
    // Copies the copier made.
    std::uint64_t copies() const { return copies_.load(); }
    // Called on the thread that copies, as each copy begins.
    static void setCopyStartsForTesting(std::function<void()> starts);

private:
    static int committed(void *self, sqlite3 *db, const char *name, int pages);
    void wake();
    void run();

    const std::filesystem::path databaseURL_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    std::atomic<std::uint64_t> copies_{0};
    std::thread thread_;
};

}  // namespace ZurevEdaveMac
