#pragma once

// Owner-only permissions for the application's storage: folders 0700, files
// 0600. Failures throw ZurevEdavePlatform::Files::FileError.

#include <filesystem>

namespace ZurevEdaveMac::LocalStorageProtection {

// Creates the folder with its missing parents and sets it to 0700, also when
// it already existed.
void ensurePrivateDirectory(const std::filesystem::path &folder);

// Sets an existing file to 0600; a missing file is left alone without error.
void protectFile(const std::filesystem::path &file);

}  // namespace ZurevEdaveMac::LocalStorageProtection
