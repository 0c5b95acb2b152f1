#pragma once

// Where the application keeps its data. Every call reads the environment
// afresh, so a redirected home (CFFIXED_USER_HOME) takes effect at once.

#include <filesystem>
#include <vector>

namespace ZurevEdavePlatform::Paths {

// CFFIXED_USER_HOME when set and non-empty, else HOME, else the password
// database's home folder.
std::filesystem::path home();
// The per-user data folder: $XDG_DATA_HOME when absolute, else
// home()/.local/share. A redirected home always gives home()/.local/share so
// an isolated process never reaches the user's data.
std::filesystem::path applicationSupport();
// applicationSupport()/"ZurevEdaveMac".
std::filesystem::path storeFolder();
// $TMPDIR when set and absolute, else /tmp.
std::filesystem::path temporaryDirectory();
// Every temporary root the system may use: temporaryDirectory(), /tmp and
// /var/tmp, without repeats.
std::vector<std::filesystem::path> temporaryFolders();

}  // namespace ZurevEdavePlatform::Paths
