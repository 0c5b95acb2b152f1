// The file store behind FileKeychain: one owner-only file per item in a
// private folder, every call under a flock of the folder's lock file.

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"

namespace ZurevEdavePlatform {

namespace fs = std::filesystem;

namespace {

// Longer names are replaced by a digest to stay within NAME_MAX.
constexpr std::size_t longestReadableName = 200;

// Letters, digits, "-", "_" and "." stand as they are; every other byte
// becomes "%XX". A leading "." is escaped too, so no item name is hidden or
// collides with the dot-named lock and temporary files.
std::string escaped(std::string_view text, bool leading) {
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        unsigned char c = static_cast<unsigned char>(text[index]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || (c == '.' && !(leading && index == 0));
        if (plain) {
            result.push_back(static_cast<char>(c));
        } else {
            result.push_back('%');
            result.push_back(digits[c >> 4]);
            result.push_back(digits[c & 15]);
        }
    }
    return result;
}

// flock of the folder's lock file for one call; waits for other holders.
class FolderLock {
public:
    FolderLock(const fs::path &folder, bool exclusive) {
        Files::makePrivateDirectory(folder);
        const fs::path lockPath = folder / ".lock";
        do {
            fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) throw Files::FileError(errno, lockPath, "create");
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                int code = errno;
                ::close(fd_);
                throw Files::FileError(code, lockPath, "flock");
            }
        }
    }
    ~FolderLock() { ::close(fd_); }  // closing releases the lock
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int fd_ = -1;
};

void writeAll(int fd, const Bytes &data, const fs::path &path) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw Files::FileError(errno, path, "write");
        }
        done += static_cast<std::size_t>(written);
    }
}

// A complete, flushed 0600 file under a dot-name in `folder`.
fs::path writeTemporary(const fs::path &folder, const Bytes &data) {
    std::string pattern = (folder / ".item.XXXXXX").string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw Files::FileError(errno, folder, "create");
    const fs::path temporary = pattern;
    try {
        writeAll(fd, data, temporary);
        while (::fsync(fd) != 0)
            if (errno != EINTR) throw Files::FileError(errno, temporary, "fsync");
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0) throw Files::FileError(errno, temporary, "close");
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    return temporary;
}

}  // namespace

FileKeychain::FileKeychain() : FileKeychain(Paths::storeFolder() / "Keychain") {}

FileKeychain::FileKeychain(fs::path folder) : folder_(std::move(folder)) {}

bool FileKeychain::holdsItems() const {
    // Items are the files not named with a dot (lock and temporaries are).
    std::error_code error;
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        if (!entry->path().filename().string().starts_with('.') && entry->is_regular_file(error)) return true;
    }
    return false;
}

fs::path FileKeychain::itemPath(std::string_view service, std::string_view account) const {
    // "~" is always escaped inside a part, so the joined name is unambiguous.
    std::string name = escaped(service, true) + "~" + escaped(account, false);
    if (name.size() > longestReadableName) name = "~~" + Crypto::sha256Hex(name);
    return folder_ / name;
}

OSStatus FileKeychain::add(std::string_view service, std::string_view account, const Bytes &data) {
    try {
        FolderLock lock(folder_, true);
        const fs::path item = itemPath(service, account);
        const fs::path temporary = writeTemporary(folder_, data);
        // link() never replaces: a second adder, even one that ignores the
        // lock, finds the item and reports the duplicate.
        int linked = ::link(temporary.c_str(), item.c_str());
        int code = errno;
        ::unlink(temporary.c_str());
        if (linked != 0) return code == EEXIST ? errSecDuplicateItem : errSecIO;
        Files::synchronizeDirectory(folder_);
        return errSecSuccess;
    } catch (const std::exception &) {
        return errSecIO;
    }
}

KeychainCopyResult FileKeychain::copy(std::string_view service, std::string_view account) {
    try {
        FolderLock lock(folder_, false);
        return {errSecSuccess, Files::readFile(itemPath(service, account))};
    } catch (const Files::FileError &error) {
        return {error.code() == ENOENT ? errSecItemNotFound : errSecIO, std::nullopt};
    } catch (const std::exception &) {
        return {errSecIO, std::nullopt};
    }
}

OSStatus FileKeychain::update(std::string_view service, std::string_view account, const Bytes &data) {
    try {
        FolderLock lock(folder_, true);
        const fs::path item = itemPath(service, account);
        if (!Files::fileExists(item)) return errSecItemNotFound;
        Files::durableWrite(item, data);
        return errSecSuccess;
    } catch (const std::exception &) {
        return errSecIO;
    }
}

OSStatus FileKeychain::remove(std::string_view service, std::string_view account) {
    try {
        FolderLock lock(folder_, true);
        const fs::path item = itemPath(service, account);
        if (::unlink(item.c_str()) != 0) return errno == ENOENT ? errSecItemNotFound : errSecIO;
        Files::synchronizeDirectory(folder_);
        return errSecSuccess;
    } catch (const std::exception &) {
        return errSecIO;
    }
}

}  // namespace ZurevEdavePlatform
