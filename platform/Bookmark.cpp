#include "platform/Bookmark.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include "platform/Json.h"

namespace ZurevEdavePlatform::Bookmark {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t bookmarkVersion = 1;

struct Located {
    fs::path canonical;
    struct stat info {};
};

// The folder at `path` now, or a FileError with the errno of the failed step.
Located locateFolder(const fs::path &path, std::string_view operation) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) throw Files::FileError(errno, path, operation);
    Located located;
    located.canonical = resolved.get();
    if (::stat(located.canonical.c_str(), &located.info) != 0) throw Files::FileError(errno, path, operation);
    if (!S_ISDIR(located.info.st_mode)) throw Files::FileError(ENOTDIR, path, operation);
    return located;
}

}  // namespace

Bytes create(const fs::path &folder) {
    Located located = locateFolder(folder, "bookmark");
    Json object = Json::object();
    object["device"] = static_cast<std::uint64_t>(located.info.st_dev);
    object["inode"] = static_cast<std::uint64_t>(located.info.st_ino);
    object["path"] = located.canonical.string();
    object["version"] = bookmarkVersion;
    return bytesOf(encodeJson(object));
}

Resolved resolve(const Bytes &bookmark) {
    fs::path recorded;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    try {
        Json object = parseJson(stringOf(bookmark));
        if (JsonRead::required<std::uint32_t>(object, "version") != bookmarkVersion)
            throw BookmarkError("unsupported bookmark version");
        device = JsonRead::required<std::uint64_t>(object, "device");
        inode = JsonRead::required<std::uint64_t>(object, "inode");
        recorded = JsonRead::required<std::string>(object, "path");
    } catch (const JsonError &error) {
        throw BookmarkError(std::string("malformed bookmark: ") + error.what());
    }
    if (!recorded.is_absolute()) throw BookmarkError("malformed bookmark: path is not absolute");

    Located located = locateFolder(recorded, "resolve");
    Resolved result;
    result.isStale = static_cast<std::uint64_t>(located.info.st_dev) != device ||
                     static_cast<std::uint64_t>(located.info.st_ino) != inode || located.canonical != recorded;
    result.path = std::move(located.canonical);
    return result;
}

}  // namespace ZurevEdavePlatform::Bookmark
