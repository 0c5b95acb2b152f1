#include "app/Support/ErrorDescriptions.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/IdentityAndEvents.h"
#include "core/ReplicationCrypto.h"
#include "core/SecureReplicationIO.h"
#include "core/SyncRunReport.h"
#include "platform/Bookmark.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace ZurevEdaveMac::ErrorDescriptions {

namespace {

using namespace ZurevEdaveCore;
namespace Crypto = ZurevEdavePlatform::Crypto;
namespace Files = ZurevEdavePlatform::Files;

std::string describe(const ReplicationCryptoError &error) {
    switch (error.kind()) {
        case ReplicationCryptoError::Kind::invalidKey:
            return "同步密钥长度不正确（应为 32 字节）。";
        case ReplicationCryptoError::Kind::malformedKey:
            return "同步密钥导入码格式不正确。";
        case ReplicationCryptoError::Kind::digestMismatch:
            return "复制对象的摘要与内容不符，可能已损坏或被改动。";
        case ReplicationCryptoError::Kind::malformedCiphertext:
            return "复制对象的密文格式不正确。";
    }
    return "复制对象无法解密。";
}

std::string describe(const Crypto::CryptoError &error) {
    switch (error.kind()) {
        case Crypto::CryptoError::Kind::invalidKey:
            return "加密密钥长度不正确。";
        case Crypto::CryptoError::Kind::invalidNonce:
            return "加密随机数长度不正确。";
        case Crypto::CryptoError::Kind::malformedBox:
            return "密文不完整或格式不正确。";
        case Crypto::CryptoError::Kind::authenticationFailure:
            return "解密失败：密钥不符，或内容已被改动。";
        case Crypto::CryptoError::Kind::failure:
            return "加密库运行失败。";
    }
    return "加密或解密失败。";
}

std::string describe(const ReplicationIOError &error) {
    switch (error.kind()) {
        case ReplicationIOError::Kind::immutableObjectCollision:
            return "复制对象 " + error.objectID() + " 已有内容不同的副本，未覆盖。";
        case ReplicationIOError::Kind::invalidObjectPath:
            return "复制对象的路径、分片或标识无效。";
    }
    return "复制对象无效。";
}

std::string describe(const TavikProtocolError &error) {
    switch (error.kind()) {
        case TavikProtocolError::Kind::emptyBatch:
            return "事件批次为空。";
        case TavikProtocolError::Kind::mixedDeviceBatch:
            return "事件批次混有多台设备的事件。";
        case TavikProtocolError::Kind::duplicateEventID:
            return "事件批次中有重复的 Event ID。";
        case TavikProtocolError::Kind::duplicateSequence:
            return "事件批次中有重复的来源序号。";
        case TavikProtocolError::Kind::nonContiguousBatch:
            return "事件批次的来源序号不连续。";
        case TavikProtocolError::Kind::invalidFrontier:
            return "同步进度记录无效。";
        case TavikProtocolError::Kind::invalidArtifactSet:
            return "Artifact 集合无效。";
    }
    return "复制数据不符合协议。";
}

// The system condition of a file failure.
std::string condition(int code) {
    switch (code) {
        case ENOENT:
            return "文件或文件夹不存在";
        case EACCES:
        case EPERM:
            return "没有权限";
        case EROFS:
            return "所在的卷是只读的";
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足";
        case EEXIST:
            return "已有同名文件";
        case EISDIR:
            return "这是一个文件夹";
        case ENOTDIR:
            return "路径中有一段不是文件夹";
        case ENAMETOOLONG:
            return "名称过长";
        case EIO:
            return "读写设备出错";
        case EMFILE:
        case ENFILE:
            return "同时打开的文件过多";
        case EBUSY:
            return "文件正被占用";
        case EXDEV:
            return "不能跨卷移动";
        case ELOOP:
            return "符号链接层数过多";
        case ENOTEMPTY:
            return "文件夹不是空的";
        case EAGAIN:
            return "资源暂时不可用";
        default:
            return "系统错误 " + std::to_string(code);
    }
}

// What the failed step was doing, by the step's name.
std::string_view action(std::string_view step) {
    if (step == "open" || step == "read" || step == "stat" || step == "canonical") return "读取";
    if (step == "create") return "创建";
    if (step == "write" || step == "fsync" || step == "close" || step == "chmod") return "写入";
    if (step == "rename" || step == "link") return "保存";
    if (step == "flock") return "锁定";
    return "处理";
}

// A size limit in the largest whole unit that states it exactly.
std::string sizeText(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " 字节";
}

// A file refused before it was read: what it is and why.
std::string describe(const Files::UnsafeFileError &error) {
    const std::string name = error.path().filename().string();
    const std::string file = "文件“" + (name.empty() ? error.path().string() : name) + "”";
    switch (error.reason()) {
        case Files::UnsafeFileError::Reason::link:
            return file + "是符号链接，已拒绝读取。";
        case Files::UnsafeFileError::Reason::notRegularFile:
            return file + "不是普通文件（可能是管道、设备或套接字），已拒绝读取。";
        case Files::UnsafeFileError::Reason::tooLarge:
            if (error.maximumSize() == 0) return file + "过大，已拒绝读取。";
            return file + "超过 " + sizeText(error.maximumSize()) + " 的大小上限，已拒绝读取。";
    }
    return file + "已拒绝读取。";
}

std::string describe(const Files::FileError &error) {
    if (const auto *refused = dynamic_cast<const Files::UnsafeFileError *>(&error)) return describe(*refused);
    const std::string name = error.path().filename().string();
    const std::string_view step = error.operation();
    std::string text;
    if (step == "mkdir")
        text = "无法创建文件夹“" + error.path().string() + "”";
    else if (step == "fsyncDirectory")
        text = "无法同步文件夹“" + error.path().string() + "”";
    else
        text = "无法" + std::string(action(step)) + "文件“" + (name.empty() ? error.path().string() : name) + "”";
    return text + "：" + condition(error.code()) + "。";
}

std::string describe(const std::filesystem::filesystem_error &error) {
    const std::string name = error.path1().filename().string();
    std::string text = "文件操作失败";
    if (!name.empty()) text += "（" + name + "）";
    if (error.code().category() == std::generic_category() || error.code().category() == std::system_category())
        return text + "：" + condition(error.code().value()) + "。";
    return text + "。";
}

}  // namespace

std::string describe(const std::exception &error) {
    if (const auto *replication = dynamic_cast<const ReplicationCryptoError *>(&error)) return describe(*replication);
    if (const auto *crypto = dynamic_cast<const Crypto::CryptoError *>(&error)) return describe(*crypto);
    if (const auto *io = dynamic_cast<const ReplicationIOError *>(&error)) return describe(*io);
    if (const auto *protocol = dynamic_cast<const TavikProtocolError *>(&error)) return describe(*protocol);
    if (dynamic_cast<const TavikSyncCoordinatorError *>(&error))
        return "本机的同步设备身份不可用，请重新打开应用后再同步。";
    if (const auto *file = dynamic_cast<const Files::FileError *>(&error)) return describe(*file);
    if (const auto *system = dynamic_cast<const std::filesystem::filesystem_error *>(&error)) return describe(*system);
    if (dynamic_cast<const ZurevEdavePlatform::Bookmark::BookmarkError *>(&error))
        return "保存的文件夹位置无法识别，请重新选择文件夹。";
    if (dynamic_cast<const ZurevEdavePlatform::JsonError *>(&error) ||
        dynamic_cast<const nlohmann::json::exception *>(&error))
        return "数据格式不正确，无法解码。";
    return error.what();
}

}  // namespace ZurevEdaveMac::ErrorDescriptions
