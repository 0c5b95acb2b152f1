#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZurevEdavePlatform::Files {

namespace fs = std::filesystem;

FileError::FileError(int code, const fs::path &path, std::string_view operation)
    : std::runtime_error(std::string(operation) + " " + path.string() + ": " + std::strerror(code)),
      code_(code),
      path_(path),
      operation_(operation) {}

namespace FaultInjection {
namespace {
std::mutex hookMutex;
std::shared_ptr<const Hook> currentHook;
}  // namespace

void setFailurePoint(Hook hook) {
    std::shared_ptr<const Hook> next = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
    std::lock_guard lock(hookMutex);
    currentHook = std::move(next);
}

namespace {
// Called outside the lock so a hook may itself touch files.
bool shouldFail(std::string_view step, const fs::path &path) {
    std::shared_ptr<const Hook> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = currentHook;
    }
    return hook && (*hook)(step, path);
}
}  // namespace
}  // namespace FaultInjection

namespace {

// Throws FileError for the step when the fault hook asks for it.
void injectFault(std::string_view step, const fs::path &path) {
    if (FaultInjection::shouldFail(step, path)) throw FileError(EIO, path, step);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes now so a deferred write error is seen.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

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

void fsyncRetrying(int fd, const fs::path &path, std::string_view step) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) throw FileError(errno, path, step);
    }
}

}  // namespace

Bytes readFile(const fs::path &path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileError(errno, path, "open");
    Descriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileError(errno, path, "stat");
    if (S_ISDIR(info.st_mode)) throw FileError(EISDIR, path, "read");
    Bytes bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, path, "read");
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

void atomicWrite(const fs::path &path, const Bytes &bytes) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    injectFault("create", path);
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw FileError(errno, path, "create");
    const fs::path temporary = pattern;
    Descriptor file(fd);
    try {
        injectFault("write", path);
        writeAll(fd, bytes, temporary);
        injectFault("fsync", path);
        fsyncRetrying(fd, temporary, "fsync");
        if (file.close() != 0) throw FileError(errno, temporary, "close");
        injectFault("rename", path);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throw FileError(errno, path, "rename");
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

void synchronizeDirectory(const fs::path &path) {
    injectFault("fsyncDirectory", path);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileError(errno, path, "open");
    Descriptor folder(fd);
    fsyncRetrying(fd, path, "fsync");
}

void durableWrite(const fs::path &path, const Bytes &bytes) {
    atomicWrite(path, bytes);
    fs::path folder = path.parent_path();
    synchronizeDirectory(folder.empty() ? fs::path(".") : folder);
}

void makePrivateDirectory(const fs::path &path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw FileError(error.value(), path, "mkdir");
    if (!fs::is_directory(path, error)) throw FileError(error ? error.value() : ENOTDIR, path, "mkdir");
    if (::chmod(path.c_str(), 0700) != 0) throw FileError(errno, path, "chmod");
}

void makePrivateFile(const fs::path &path) {
    if (::chmod(path.c_str(), 0600) != 0) throw FileError(errno, path, "chmod");
}

bool fileExists(const fs::path &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace ZurevEdavePlatform::Files
