#include "platform/FileCoordination.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Crypto.h"
#include "platform/Paths.h"

namespace ZurevEdavePlatform::FileCoordination {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> renameNoReplaceUnsupported{false};

// A held flock of a lock file. The lock file is removed when the last holder
// lets go, so the lock folder does not fill up with one file per object ever
// touched. A waiter that wakes on a removed (or replaced) lock file starts
// over on the file now at the path.
class HeldLock {
public:
    HeldLock(const fs::path &lockPath, bool exclusive) : path_(lockPath) {
        Files::makePrivateDirectory(lockPath.parent_path());
        for (;;) {
            do {
                fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            } while (fd_ < 0 && errno == EINTR);
            if (fd_ < 0) throw FileError(errno, lockPath, "create");
            while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
                if (errno != EINTR) {
                    int code = errno;
                    ::close(fd_);
                    throw FileError(code, lockPath, "flock");
                }
            }
            if (stillAtPath()) return;
            ::close(fd_);
        }
    }
    ~HeldLock() {
        // Only a sole holder may remove the file; with the exclusive lock held
        // nobody else can remove or replace it in between.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && stillAtPath()) ::unlink(path_.c_str());
        ::close(fd_);
    }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

private:
    bool stillAtPath() const {
        struct stat held {}, current {};
        if (::fstat(fd_, &held) != 0 || ::stat(path_.c_str(), &current) != 0) return false;
        return held.st_dev == current.st_dev && held.st_ino == current.st_ino;
    }

    fs::path path_;
    int fd_ = -1;
};

void createParentFolders(const fs::path &target) {
    const fs::path parent = target.parent_path();
    if (parent.empty()) return;
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) throw FileError(error.value(), parent, "mkdir");
}

void writeAll(int fd, const Bytes &bytes, const fs::path &path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, path, "write");
        }
        done += static_cast<std::size_t>(written);
    }
}

// ".<name>.XXXXXX" beside the target, complete and flushed.
fs::path writeTemporaryBeside(const fs::path &target, const Bytes &bytes) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw FileError(errno, target, "create");
    const fs::path temporary = pattern;
    try {
        writeAll(fd, bytes, temporary);
        while (::fsync(fd) != 0)
            if (errno != EINTR) throw FileError(errno, temporary, "fsync");
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0) throw FileError(errno, temporary, "close");
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    return temporary;
}

// Moves the temporary file to the target unless something is there.
// Returns 0, or the errno of the failed step (EEXIST when occupied).
int moveIntoPlaceWithoutReplacing(const fs::path &temporary, const fs::path &target, const char *&step) {
    if (!renameNoReplaceUnsupported.load()) {
        step = "rename";
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    }
    // link() never replaces either; the temporary name is dropped afterwards.
    step = "link";
    if (::link(temporary.c_str(), target.c_str()) != 0) return errno;
    ::unlink(temporary.c_str());
    return 0;
}

}  // namespace

fs::path lockFolder() { return Paths::storeFolder() / "Coordination"; }

fs::path lockFileFor(const fs::path &target) {
    std::error_code error;
    fs::path absolute = fs::absolute(target, error);
    if (error) throw FileError(error.value(), target, "canonical");
    // The file itself may not exist yet (or be a symbolic link that a writer
    // replaces): only its folder is resolved.
    const bool named = absolute.has_filename() && absolute.filename() != "." && absolute.filename() != "..";
    fs::path canonical = fs::weakly_canonical(named ? absolute.parent_path() : absolute, error);
    if (error) throw FileError(error.value(), target, "canonical");
    if (named) canonical /= absolute.filename();
    return lockFolder() / (Crypto::sha256Hex(canonical.string()) + ".lock");
}

void coordinateReading(const fs::path &target, const std::function<void(const fs::path &)> &reader) {
    HeldLock lock(lockFileFor(target), false);
    reader(target);
}

void coordinateWriting(const fs::path &target, const std::function<void(const fs::path &)> &writer) {
    HeldLock lock(lockFileFor(target), true);
    writer(target);
}

Bytes read(const fs::path &target) {
    Bytes bytes;
    coordinateReading(target, [&](const fs::path &path) { bytes = Files::readFile(path); });
    return bytes;
}

void writeAtomically(const fs::path &target, const Bytes &bytes) {
    coordinateWriting(target, [&](const fs::path &path) {
        createParentFolders(path);
        Files::atomicWrite(path, bytes);
    });
}

PublishResult publishNew(const fs::path &target, const Bytes &bytes) {
    createParentFolders(target);
    const fs::path temporary = writeTemporaryBeside(target, bytes);
    const char *step = "rename";
    int failure = moveIntoPlaceWithoutReplacing(temporary, target, step);
    if (failure == 0) return PublishResult::published;
    ::unlink(temporary.c_str());
    if (failure == EEXIST) return PublishResult::alreadyExists;
    throw FileError(failure, target, step);
}

namespace Testing {
void setRenameNoReplaceUnsupported(bool unsupported) { renameNoReplaceUnsupported.store(unsupported); }
}  // namespace Testing

}  // namespace ZurevEdavePlatform::FileCoordination
