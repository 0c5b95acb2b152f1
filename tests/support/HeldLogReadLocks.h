#pragma once

// Locks a database's files the way another connection does, so that SQLite
// meets them held. The locks belong to an open file description of their
// own, so they stop SQLite's record locks even within this process.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ZurevEdaveTest {

// A write lock on `length` bytes of `file` from `start`, held until released.
class HeldLockBytes {
public:
    HeldLockBytes(const std::filesystem::path &file, off_t start, off_t length)
        : descriptor_(::open(file.c_str(), O_RDWR | O_CLOEXEC)), start_(start), length_(length) {
        held_ = descriptor_ >= 0 && lock(F_WRLCK);
    }
    ~HeldLockBytes() {
        release();
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    HeldLockBytes(const HeldLockBytes &) = delete;
    HeldLockBytes &operator=(const HeldLockBytes &) = delete;

    bool held() const { return held_; }
    void release() {
        if (held_) lock(F_UNLCK);
        held_ = false;
    }

private:
    bool lock(short type) {
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = start_;
        range.l_len = length_;
        return ::fcntl(descriptor_, F_OFD_SETLK, &range) == 0;
    }

    int descriptor_;
    off_t start_;
    off_t length_;
    bool held_ = false;
};

// Every read lock of the write-ahead log, as a stuck or hostile process can
// hold them: a reader of the file cannot start a read while they are held.
// The database must be open in write-ahead mode (its shared index exists).
class HeldLogReadLocks : public HeldLockBytes {
public:
    // The index's lock bytes start at 120: write, checkpoint and recovery,
    // then the five read locks.
    explicit HeldLogReadLocks(const std::filesystem::path &database)
        : HeldLockBytes(database.string() + "-shm", 120 + 3, 5) {}
};

// The database file as a connection writing it or ending its log on close
// holds it (its shared-lock bytes, exclusively): no other connection can
// begin a read, the key's check of an opening included.
class HeldDatabaseFile : public HeldLockBytes {
public:
    // SQLite's lock bytes of the file: pending at 2^30, reserved after it,
    // then the 510 shared bytes.
    explicit HeldDatabaseFile(const std::filesystem::path &database)
        : HeldLockBytes(database, 0x40000000 + 2, 510) {}
};

}  // namespace ZurevEdaveTest
