#include "platform/Bookmark.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include "platform/Crypto.h"
#include "platform/Json.h"

namespace ZurevEdavePlatform::Bookmark {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t bookmarkVersion = 1;

struct Located {
    fs::path canonical;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Nanoseconds since 1970 when the file system records birth times.
    std::optional<std::int64_t> birth;
};

// The folder at `path` now, or a FileError with the errno of the failed step.
Located locateFolder(const fs::path &path, std::string_view operation) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) throw Files::FileError(errno, path, operation);
    struct statx info {};
    if (::statx(AT_FDCWD, resolved.get(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0)
        throw Files::FileError(errno, path, operation);
    if (!S_ISDIR(info.stx_mode)) throw Files::FileError(ENOTDIR, path, operation);
    Located located;
    located.canonical = resolved.get();
    located.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    located.inode = info.stx_ino;
    if (info.stx_mask & STATX_BTIME)
        located.birth = static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
    return located;
}

constexpr const char *markAttribute = "user.zurevedave.bookmark";

// The folder's own mark, an extended attribute that stays with the folder
// when it moves and that a new folder at the same path does not have.
std::optional<std::string> readMark(const fs::path &folder) {
    char buffer[64];
    const ssize_t length = ::getxattr(folder.c_str(), markAttribute, buffer, sizeof buffer);
    if (length <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The folder's mark, set now when it has none; nothing where the file system
// keeps no extended attributes or the folder may not be changed.
std::optional<std::string> ensureMark(const fs::path &folder) {
    if (std::optional<std::string> mark = readMark(folder)) return mark;
    const std::string fresh = hexEncode(Crypto::randomBytes(16));
    if (::setxattr(folder.c_str(), markAttribute, fresh.data(), fresh.size(), XATTR_CREATE) != 0) {
        // Another bookmark may have marked it in between.
        return readMark(folder);
    }
    return fresh;
}

}  // namespace

Bytes create(const fs::path &folder) {
    Located located = locateFolder(folder, "bookmark");
    Json object = Json::object();
    putOptional(object, "birth", located.birth);
    object["device"] = located.device;
    object["inode"] = located.inode;
    putOptional(object, "mark", ensureMark(located.canonical));
    object["path"] = located.canonical.string();
    object["version"] = bookmarkVersion;
    return bytesOf(encodeJson(object));
}

Resolved resolve(const Bytes &bookmark) {
    fs::path recorded;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::int64_t> birth;
    std::optional<std::string> mark;
    try {
        Json object = parseJson(stringOf(bookmark));
        if (JsonRead::required<std::uint32_t>(object, "version") != bookmarkVersion)
            throw BookmarkError("unsupported bookmark version");
        device = JsonRead::required<std::uint64_t>(object, "device");
        inode = JsonRead::required<std::uint64_t>(object, "inode");
        birth = JsonRead::optional<std::int64_t>(object, "birth");
        mark = JsonRead::optional<std::string>(object, "mark");
        recorded = JsonRead::required<std::string>(object, "path");
    } catch (const JsonError &error) {
        throw BookmarkError(std::string("malformed bookmark: ") + error.what());
    }
    if (!recorded.is_absolute()) throw BookmarkError("malformed bookmark: path is not absolute");

    Located located = locateFolder(recorded, "resolve");
    Resolved result;
    // Inode numbers are reused at once on most file systems, and a folder
    // made again within one tick of the birth-time clock has the same birth
    // time: the mark tells it apart regardless; the birth time is the check
    // where no mark could be set.
    const bool reborn = mark ? readMark(located.canonical) != mark : birth && located.birth && *birth != *located.birth;
    result.isStale = located.device != device || located.inode != inode || reborn || located.canonical != recorded;
    result.path = std::move(located.canonical);
    return result;
}

}  // namespace ZurevEdavePlatform::Bookmark
