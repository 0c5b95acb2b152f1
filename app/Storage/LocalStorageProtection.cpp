#include "app/Storage/LocalStorageProtection.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/Files.h"

namespace ZurevEdaveMac::LocalStorageProtection {

namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;

void ensurePrivateDirectory(const fs::path &folder) {
    // Folders created on the way are private from the start, not only the last one.
    std::vector<fs::path> missing;
    for (fs::path level = folder; !level.empty() && !Files::fileExists(level); level = level.parent_path()) {
        missing.push_back(level);
        if (level == level.parent_path()) break;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (::mkdir(level->c_str(), 0700) != 0 && errno != EEXIST) throw Files::FileError(errno, *level, "mkdir");
    }
    Files::makePrivateDirectory(folder);
}

void protectFile(const fs::path &file) {
    if (Files::fileExists(file)) Files::makePrivateFile(file);
}

}  // namespace ZurevEdaveMac::LocalStorageProtection
