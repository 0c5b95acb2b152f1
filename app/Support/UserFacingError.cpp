#include "app/Support/UserFacingError.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/Support/ErrorDescriptions.h"
#include "app/Support/LaunchNotices.h"
#include "core/SecureStore.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac::UserFacingError {

namespace {

constexpr std::string_view posixDomain = "NSPOSIXErrorDomain";

// The steps that change the disk: creating a file for writing, writing,
// flushing, closing, putting it in place, making folders and setting modes.
// Opening, reading and looking at a file read.
bool isWriteStep(std::string_view step) {
    return step == "create" || step == "write" || step == "fsync" || step == "rename" || step == "link" ||
           step == "close" || step == "mkdir" || step == "chmod" || step == "fsyncDirectory";
}

ErrorIdentity fileIdentity(int code, bool writing) {
    switch (code) {
        case ENOENT:
            if (!writing) return {std::string(cocoaErrorDomain), fileReadNoSuchFile};
            break;
        case EACCES:
        case EPERM:
            return {std::string(cocoaErrorDomain), writing ? fileWriteNoPermission : fileReadNoPermission};
        case EROFS:
            return {std::string(cocoaErrorDomain), fileWriteVolumeReadOnly};
        case EEXIST:
            return {std::string(cocoaErrorDomain), fileWriteFileExists};
        case ENOSPC:
        case EDQUOT:
            return {std::string(cocoaErrorDomain), fileWriteOutOfSpace};
        default:
            break;
    }
    return {std::string(posixDomain), code};
}

}  // namespace

std::optional<ErrorIdentity> identity(const std::exception &error) {
    if (const auto *named = dynamic_cast<const DomainError *>(&error))
        return ErrorIdentity{named->domain(), named->code()};
    if (const auto *file = dynamic_cast<const ZurevEdavePlatform::Files::FileError *>(&error))
        return fileIdentity(file->code(), isWriteStep(file->operation()));
    if (const auto *system = dynamic_cast<const std::filesystem::filesystem_error *>(&error)) {
        // The standard library's folder and file operations all change things.
        if (system->code().category() == std::generic_category() || system->code().category() == std::system_category())
            return fileIdentity(system->code().value(), true);
    }
    return std::nullopt;
}

std::string secretStorageFailureText() {
    // Without a session bus the secrets live in the data folder: its problem
    // is the one to name.
    if (const auto problem = DataFolder::check(ZurevEdavePlatform::Paths::storeFolder(), false))
        return problem->message();
    return "无法读写本机保存的登录信息和密钥。请确认桌面的密钥服务已解锁、数据文件夹可以写入，然后重试。";
}

std::string message(const std::exception &error) {
    // An input/output failure of the secret store is a file or service
    // problem, not a status code to show.
    if (const auto *secure = dynamic_cast<const ZurevEdaveCore::SecureStoreError *>(&error);
        secure != nullptr && secure->kind() == ZurevEdaveCore::SecureStoreError::Kind::keychainStatus &&
        secure->status() == ZurevEdavePlatform::errSecIO)
        return secretStorageFailureText();
    if (const auto *explained = dynamic_cast<const ExplainedError *>(&error)) return explained->userMessage();
    if (const std::optional<ErrorIdentity> named = identity(error); named && named->domain == cocoaErrorDomain) {
        switch (named->code) {
            case fileReadNoPermission:
            case fileReadNoSuchFile:
                return "要读取的文件不存在或没有读取权限。请重新选择文件。";
            case fileWriteNoPermission:
            case fileWriteVolumeReadOnly:
                return "没有写入权限，内容未保存。请在“系统设置 → 隐私与安全性”中允许本应用访问存放位置。";
            case fileWriteFileExists:
                return "目标位置已有同名文件，未覆盖。请换一个位置。";
            case fileWriteOutOfSpace:
                return "磁盘空间不足，内容未保存。请清理后重试。";
            default:
                break;
        }
    }
    return ErrorDescriptions::describe(error);
}

std::string message(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return message(caught);
    } catch (...) {
        return {};
    }
}

}  // namespace ZurevEdaveMac::UserFacingError
