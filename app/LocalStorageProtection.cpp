#include "LocalStorageProtection.h"

#include "platform/Files.h"

namespace ZurevEdaveMac::LocalStorageProtection {

namespace Files = ZurevEdavePlatform::Files;

void ensurePrivateDirectory(const std::filesystem::path &folder) { Files::makePrivateDirectory(folder); }

void protectFile(const std::filesystem::path &file) {
    if (Files::fileExists(file)) Files::makePrivateFile(file);
}

}  // namespace ZurevEdaveMac::LocalStorageProtection
