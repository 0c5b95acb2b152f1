#pragma once

// Holds every read lock of a database's write-ahead log, as a stuck or
// hostile process can: a reader of the file cannot start a read while they
// are held. The locks belong to an open file description of their own, so
// they stop SQLite's record locks even within this process.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ZurevEdaveTest {

class HeldLogReadLocks {
public:
    // The database must be open in write-ahead mode (its shared index exists).
    explicit HeldLogReadLocks(const std::filesystem::path &database)
        : descriptor_(::open((database.string() + "-shm").c_str(), O_RDWR | O_CLOEXEC)) {
        held_ = descriptor_ >= 0 && lock(F_WRLCK);
    }
    ~HeldLogReadLocks() {
        release();
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    HeldLogReadLocks(const HeldLogReadLocks &) = delete;
    HeldLogReadLocks &operator=(const HeldLogReadLocks &) = delete;

    bool held() const { return held_; }
    void release() {
        if (held_) lock(F_UNLCK);
        held_ = false;
    }

private:
    bool lock(short type) {
        // The index's lock bytes start at 120: write, checkpoint and recovery,
        // then the five read locks.
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = 120 + 3;
        range.l_len = 5;
        return ::fcntl(descriptor_, F_OFD_SETLK, &range) == 0;
    }

    int descriptor_;
    bool held_ = false;
};

}  // namespace ZurevEdaveTest
