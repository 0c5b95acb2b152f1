#pragma once

// Start-up guard of the QA build: it may only run inside a throw-away home
// folder under a temporary folder, set up by the isolating launcher. The
// release build always passes.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ZurevEdaveMac {

namespace MacQAStorageIsolation {

using Environment = std::map<std::string, std::string>;

// Nothing when start-up may go on, else the message to stop with. Touches no file.
std::optional<std::string> startupError(const std::optional<std::string> &bundleIdentifier,
                                        const Environment &environment,
                                        const std::optional<std::filesystem::path> &applicationSupportDirectory,
                                        const std::filesystem::path &temporaryDirectory,
                                        const std::filesystem::path &sharedTemporaryDirectory);

// startupError with this process's bundle identifier, environment, data folder
// and temporary folders. The application entry calls it before any store exists.
std::optional<std::string> startupErrorForCurrentProcess();

// The process environment as a map.
Environment processEnvironment();

// A folder in comparable form: absolute, normalised, symbolic links resolved
// (as far as the path exists), no trailing separator.
std::filesystem::path canonicalFolder(const std::filesystem::path &folder);

}  // namespace MacQAStorageIsolation

}  // namespace ZurevEdaveMac
