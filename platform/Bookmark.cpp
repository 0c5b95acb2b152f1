#include "platform/Bookmark.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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

}  // namespace

Bytes create(const fs::path &folder) {
    Located located = locateFolder(folder, "bookmark");
    Json object = Json::object();
    putOptional(object, "birth", located.birth);
    object["device"] = located.device;
    object["inode"] = located.inode;
    object["path"] = located.canonical.string();
    object["version"] = bookmarkVersion;
    return bytesOf(encodeJson(object));
}

Resolved resolve(const Bytes &bookmark) {
    fs::path recorded;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::int64_t> birth;
    try {
        Json object = parseJson(stringOf(bookmark));
        if (JsonRead::required<std::uint32_t>(object, "version") != bookmarkVersion)
            throw BookmarkError("unsupported bookmark version");
        device = JsonRead::required<std::uint64_t>(object, "device");
        inode = JsonRead::required<std::uint64_t>(object, "inode");
        birth = JsonRead::optional<std::int64_t>(object, "birth");
        recorded = JsonRead::required<std::string>(object, "path");
    } catch (const JsonError &error) {
        throw BookmarkError(std::string("malformed bookmark: ") + error.what());
    }
    if (!recorded.is_absolute()) throw BookmarkError("malformed bookmark: path is not absolute");

    Located located = locateFolder(recorded, "resolve");
    Resolved result;
    // Inode numbers are reused at once on most file systems; the birth time
    // tells a folder removed and created again from the one bookmarked.
    const bool reborn = birth && located.birth && *birth != *located.birth;
    result.isStale = located.device != device || located.inode != inode || reborn || located.canonical != recorded;
    result.path = std::move(located.canonical);
    return result;
}

}  // namespace ZurevEdavePlatform::Bookmark
