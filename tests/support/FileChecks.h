#pragma once

// What tests read back of files and folders on disk.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace ZurevEdaveTest {

// The permission bits of a file or folder; 0 when it is missing.
inline unsigned permissions(const std::filesystem::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// A file's bytes; nothing when there is no file.
inline std::optional<ZurevEdavePlatform::Bytes> contentsOf(const std::filesystem::path &path) {
    if (!ZurevEdavePlatform::Files::fileExists(path)) return std::nullopt;
    return ZurevEdavePlatform::Files::readFile(path);
}

// The sorted names in a folder; none when there is no folder.
inline std::vector<std::string> namesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string textOf(const ZurevEdavePlatform::Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace ZurevEdaveTest
