#include "app/Storage/StorageIsolation.h"

#include <vector>

#include "app/Support/AppConstants.h"
#include "platform/Paths.h"

extern char **environ;

namespace ZurevEdaveMac::MacQAStorageIsolation {

namespace fs = std::filesystem;

namespace {

const char *const launcherMissing = "QA 版本必须通过隔离启动器设置独立用户目录。";
const char *const realHomeRefused = "QA 版本拒绝使用正式用户目录。";
const char *const notTemporary = "QA 用户目录必须位于系统临时目录中。";
const char *const supportMismatch = "QA 应用支持目录与隔离用户目录不匹配。";

std::optional<std::string> nonEmpty(const Environment &environment, const std::string &key) {
    auto it = environment.find(key);
    if (it == environment.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::vector<std::string> components(const fs::path &path) {
    std::vector<std::string> parts;
    for (const fs::path &part : path) {
        if (!part.empty()) parts.push_back(part.string());
    }
    return parts;
}

// Strictly below the root: a folder equal to the root does not count.
bool liesInside(const fs::path &folder, const fs::path &root) {
    std::vector<std::string> inner = components(folder);
    std::vector<std::string> outer = components(root);
    if (outer.size() >= inner.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i]) return false;
    }
    return true;
}

}  // namespace

fs::path canonicalFolder(const fs::path &folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error) absolute = folder;
    fs::path resolved = fs::weakly_canonical(absolute.lexically_normal(), error);
    if (error) resolved = absolute.lexically_normal();
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
}

std::optional<std::string> startupError(const std::optional<std::string> &bundleIdentifier,
                                        const Environment &environment,
                                        const std::optional<fs::path> &applicationSupportDirectory,
                                        const fs::path &temporaryDirectory,
                                        const fs::path &sharedTemporaryDirectory) {
    if (!bundleIdentifier || *bundleIdentifier != AppConstants::qaBundleIdentifier()) return std::nullopt;

    std::optional<std::string> fixedValue = nonEmpty(environment, "CFFIXED_USER_HOME");
    std::optional<std::string> qaValue = nonEmpty(environment, "TAVIK_ZAZAR_MAC_QA_HOME");
    std::optional<std::string> homeValue = nonEmpty(environment, "HOME");
    if (!fixedValue || !qaValue || !homeValue) return std::string(launcherMissing);

    fs::path fixed = canonicalFolder(*fixedValue);
    if (fixed != canonicalFolder(*qaValue)) return std::string(realHomeRefused);
    if (fixed == canonicalFolder(*homeValue)) return std::string(realHomeRefused);

    if (!liesInside(fixed, canonicalFolder(temporaryDirectory)) &&
        !liesInside(fixed, canonicalFolder(sharedTemporaryDirectory)))
        return std::string(notTemporary);

    if (!applicationSupportDirectory ||
        canonicalFolder(*applicationSupportDirectory) != canonicalFolder(fixed / ".local" / "share"))
        return std::string(supportMismatch);
    return std::nullopt;
}

Environment processEnvironment() {
    Environment environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::optional<std::string> startupErrorForCurrentProcess() {
    return startupError(std::string(AppConstants::bundleIdentifier), processEnvironment(),
                        ZurevEdavePlatform::Paths::applicationSupport(),
                        ZurevEdavePlatform::Paths::temporaryDirectory(), fs::path("/tmp"));
}

}  // namespace ZurevEdaveMac::MacQAStorageIsolation
