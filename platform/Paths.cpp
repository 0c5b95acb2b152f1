#include "platform/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace ZurevEdavePlatform::Paths {

namespace fs = std::filesystem;

namespace {

const char *nonEmptyEnv(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// "/tmp/" and "/tmp" name one folder; keep one spelling.
fs::path tidy(const fs::path &path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

fs::path passwordHome() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return fs::path(found->pw_dir);
    return fs::path("/");
}

}  // namespace

fs::path home() {
    if (const char *fixed = nonEmptyEnv("CFFIXED_USER_HOME")) return fs::path(fixed);
    if (const char *value = nonEmptyEnv("HOME")) return fs::path(value);
    return passwordHome();
}

fs::path applicationSupport() {
    if (!nonEmptyEnv("CFFIXED_USER_HOME")) {
        if (const char *data = nonEmptyEnv("XDG_DATA_HOME"); data && fs::path(data).is_absolute())
            return fs::path(data);
    }
    return home() / ".local" / "share";
}

fs::path storeFolder() { return applicationSupport() / "ZurevEdaveMac"; }

fs::path temporaryDirectory() {
    if (const char *value = nonEmptyEnv("TMPDIR"); value && fs::path(value).is_absolute()) return tidy(value);
    return fs::path("/tmp");
}

std::vector<fs::path> temporaryFolders() {
    std::vector<fs::path> folders;
    for (const fs::path &folder : {temporaryDirectory(), fs::path("/tmp"), fs::path("/var/tmp")}) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

}  // namespace ZurevEdavePlatform::Paths
