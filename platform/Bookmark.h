#pragma once

// A lasting reference to a folder the user chose. It records the folder's
// canonical path with its device and inode numbers, and a random mark it
// stores in the folder itself as an extended attribute (where the file
// system keeps none, the folder's birth time), since a removed folder's inode
// number is soon reused; resolving it finds the folder again and reports it
// stale when the
// path now leads to another folder (the folder was replaced or a path
// component now points elsewhere), so the caller can renew the bookmark.
// Access needs no grant on Linux.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/Bytes.h"
#include "platform/Files.h"

namespace ZurevEdavePlatform::Bookmark {

// Bookmark bytes that are not a bookmark of this layer.
class BookmarkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bookmark of an existing folder: compact JSON
// {"birth":<ns since 1970, when known>,"device":…,"inode":…,
//  "mark":"<the folder's mark, when it could be set>",
//  "path":"<canonical path>","version":1}.
// Throws Files::FileError (ENOENT, ENOTDIR …) when the path does not lead to
// a folder, and JsonError when its canonical path is not valid UTF-8.
Bytes create(const std::filesystem::path &folder);

struct Resolved {
    std::filesystem::path path;  // the folder's canonical path now
    bool isStale = false;        // another folder than the one bookmarked
};

// Finds the bookmarked folder. Throws BookmarkError for malformed bytes and
// Files::FileError (with the errno of the lookup, ENOTDIR when a file stands
// there now) when no folder is at the recorded path any more.
Resolved resolve(const Bytes &bookmark);

// Opening and closing access to a bookmarked folder: nothing to do on Linux.
inline bool startAccessing(const std::filesystem::path &) {
    return true;
}
inline bool stopAccessing(const std::filesystem::path &) {
    return true;
}

}  // namespace ZurevEdavePlatform::Bookmark
