#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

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

void writeAll(int fd, const std::uint8_t *data, std::size_t size, const fs::path &path) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = ::write(fd, data + done, size - done);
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

namespace {

std::string_view unsafeStep(UnsafeFileError::Reason reason) {
    switch (reason) {
        case UnsafeFileError::Reason::link:
            return "nofollow";
        case UnsafeFileError::Reason::notRegularFile:
            return "type";
        case UnsafeFileError::Reason::tooLarge:
            return "size";
    }
    return "open";
}

int unsafeCode(UnsafeFileError::Reason reason) {
    switch (reason) {
        case UnsafeFileError::Reason::link:
            return ELOOP;
        case UnsafeFileError::Reason::notRegularFile:
            return EINVAL;
        case UnsafeFileError::Reason::tooLarge:
            return EFBIG;
    }
    return EINVAL;
}

// The plain names of `relative`; "", "." and ".." are refused.
std::vector<std::string> componentsOf(const fs::path &relative) {
    std::vector<std::string> names;
    for (const fs::path &part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == ".." || name == "/") throw FileError(EINVAL, relative, "open");
        names.push_back(name);
    }
    return names;
}

int openRetrying(int folder, const char *name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool isLinkAt(int folder, const std::string &name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The folder `name` inside `folder`, never through a link. -1 with errno
// ENOENT when it is not there.
int openFolderAt(int folder, const std::string &name, const fs::path &path) {
    const int fd = openRetrying(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int code = errno;
    if (code == ENOENT) return -1;
    if ((code == ELOOP || code == ENOTDIR) && isLinkAt(folder, name)) {
        throw UnsafeFileError(UnsafeFileError::Reason::link, path);
    }
    throw FileError(code, path, "open");
}

int openRoot(const fs::path &root) {
    const int fd = openRetrying(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileError(errno, root, "open");
    return fd;
}

// The size of the regular file open at `fd`, refusing anything else and
// anything above maximumSize.
std::uint64_t checkedRegularSize(int fd, const fs::path &path, std::size_t maximumSize, struct stat &info) {
    if (::fstat(fd, &info) != 0) throw FileError(errno, path, "stat");
    if (!S_ISREG(info.st_mode)) throw UnsafeFileError(UnsafeFileError::Reason::notRegularFile, path);
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maximumSize) {
        throw UnsafeFileError(UnsafeFileError::Reason::tooLarge, path, maximumSize);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// One read of up to `count` bytes; `consumed` counts every byte read so far,
// so a file that grows while it is read is held to the same limit.
std::size_t boundedRead(int fd, const fs::path &path, std::uint8_t *into, std::size_t count,
                        std::uint64_t &consumed, std::size_t maximumSize) {
    for (;;) {
        const ssize_t got = ::read(fd, into, count);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, path, "read");
        }
        consumed += static_cast<std::uint64_t>(got);
        if (consumed > maximumSize) throw UnsafeFileError(UnsafeFileError::Reason::tooLarge, path, maximumSize);
        return static_cast<std::size_t>(got);
    }
}

}  // namespace

UnsafeFileError::UnsafeFileError(Reason reason, const fs::path &path, std::size_t maximumSize)
    : FileError(unsafeCode(reason), path, unsafeStep(reason)), reason_(reason), maximumSize_(maximumSize) {}

RegularFileReader::RegularFileReader(const fs::path &path, std::size_t maximumSize)
    : path_(path), maximumSize_(maximumSize) {
    // What the path leads to is looked at before it is opened: opening a
    // device or a FIFO may itself block or act.
    struct stat resolved {};
    if (::stat(path.c_str(), &resolved) != 0) throw FileError(errno, path, "stat");
    // A folder is no hostile file, only the wrong one: said as such.
    if (S_ISDIR(resolved.st_mode)) throw FileError(EISDIR, path, "read");
    if (!S_ISREG(resolved.st_mode)) throw UnsafeFileError(UnsafeFileError::Reason::notRegularFile, path);
    if (resolved.st_size < 0 || static_cast<std::uint64_t>(resolved.st_size) > maximumSize) {
        throw UnsafeFileError(UnsafeFileError::Reason::tooLarge, path, maximumSize);
    }
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw FileError(errno, path, "open");
    try {
        struct stat opened {};
        size_ = checkedRegularSize(fd_, path, maximumSize, opened);
        // Something else put in its place between the look and the open.
        if (opened.st_dev != resolved.st_dev || opened.st_ino != resolved.st_ino) {
            throw UnsafeFileError(UnsafeFileError::Reason::notRegularFile, path);
        }
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

RegularFileReader::~RegularFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t RegularFileReader::read(std::uint8_t *into, std::size_t count) {
    return boundedRead(fd_, path_, into, count, consumed_, maximumSize_);
}

std::size_t RegularFileReader::readFully(std::uint8_t *into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t got = read(into + done, count - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

void RegularFileReader::readRest(const std::function<void(const std::uint8_t *, std::size_t)> &consume) {
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(std::max<std::uint64_t>(size_, 1), 1 << 20));
    for (;;) {
        const std::size_t got = read(buffer.data(), buffer.size());
        if (got == 0) return;
        consume(buffer.data(), got);
    }
}

Bytes readRegularFile(const fs::path &path, std::size_t maximumSize) {
    RegularFileReader reader(path, maximumSize);
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(reader.size()));
    reader.readRest([&](const std::uint8_t *data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); });
    return bytes;
}

void copyRegularFile(const fs::path &source, const fs::path &target, std::size_t maximumSize) {
    RegularFileReader reader(source, maximumSize);
    atomicWriteWith(target, [&](const Writer &write) { reader.readRest(write); });
}

std::optional<Bytes> readFileBelow(const fs::path &root, const fs::path &relative, std::size_t maximumSize) {
    const std::vector<std::string> names = componentsOf(relative);
    if (names.empty()) throw FileError(EISDIR, root, "read");
    const int rootFolder = openRetrying(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFolder < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(errno, root, "open");
    }
    auto folder = std::make_unique<Descriptor>(rootFolder);
    fs::path reached = root;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        reached /= names[i];
        const int next = openFolderAt(folder->get(), names[i], reached);
        if (next < 0) return std::nullopt;
        folder = std::make_unique<Descriptor>(next);
    }
    const fs::path path = root / relative;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = openRetrying(folder->get(), names.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) return std::nullopt;
        if (code == ELOOP) throw UnsafeFileError(UnsafeFileError::Reason::link, path);
        throw FileError(code, path, "open");
    }
    Descriptor file(fd);
    struct stat info {};
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(checkedRegularSize(fd, path, maximumSize, info)));
    std::uint8_t buffer[65536];
    std::uint64_t consumed = 0;
    while (const std::size_t count = boundedRead(fd, path, buffer, sizeof buffer, consumed, maximumSize)) {
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

void makeDirectoriesBelow(const fs::path &root, const fs::path &relative) {
    auto folder = std::make_unique<Descriptor>(openRoot(root));
    fs::path reached = root;
    for (const std::string &name : componentsOf(relative)) {
        reached /= name;
        int next = openFolderAt(folder->get(), name, reached);
        if (next < 0) {
            if (::mkdirat(folder->get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
                throw FileError(errno, reached, "mkdir");
            }
            // Whatever is there now, made by us or by someone in between,
            // is opened under the same rules.
            next = openFolderAt(folder->get(), name, reached);
            if (next < 0) throw FileError(ENOENT, reached, "mkdir");
        }
        folder = std::make_unique<Descriptor>(next);
    }
}

void atomicWrite(const fs::path &path, const Bytes &bytes) {
    atomicWriteWith(path, [&](const Writer &write) { write(bytes.data(), bytes.size()); });
}

void atomicWriteWith(const fs::path &path, const std::function<void(const Writer &)> &produce) {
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
        produce([&](const std::uint8_t *data, std::size_t size) { writeAll(fd, data, size, temporary); });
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

std::size_t removeStaleTemporaries(const fs::path &target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string extension = target.extension().string();
    const std::string exactName = "." + target.filename().string() + ".";
    const auto isOurs = [&](const std::string &name) {
        // "." + stem + extension + "." + six random characters.
        if (name.size() < 8 || name.front() != '.' || name[name.size() - 7] != '.') return false;
        for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
            if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
        }
        const std::string base = name.substr(0, name.size() - 6);
        if (extension.empty()) return base == exactName;
        const std::string ending = extension + ".";
        return base.size() > ending.size() + 1 && base.compare(base.size() - ending.size(), ending.size(), ending) == 0;
    };
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        if (!isOurs(name) || !fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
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
