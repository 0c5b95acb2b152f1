#include "platform/Bookmark.h"

namespace ZurevEdavePlatform::Bookmark {

Bytes create(const std::filesystem::path &) { return {}; }
Resolved resolve(const Bytes &) { throw BookmarkError("not implemented"); }

}  // namespace ZurevEdavePlatform::Bookmark
