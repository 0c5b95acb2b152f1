#include "app/Support/LaunchNotices.h"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Keychain.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

namespace DataFolder {

namespace {

int codeOf(const std::error_code &error) {
    return error.category() == std::generic_category() || error.category() == std::system_category() ? error.value()
                                                                                                     : EIO;
}

}  // namespace

std::optional<Problem> check(const std::filesystem::path &folder, bool createMissing) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::exists(status) && !fs::is_directory(status)) return Problem{folder, ENOTDIR};
    if (!fs::exists(status)) {
        if (!createMissing) return std::nullopt;
        fs::create_directories(folder, error);
        // A file where a parent folder should be reads as "not a folder".
        if (error) return Problem{folder, codeOf(error) == EEXIST ? ENOTDIR : codeOf(error)};
    }
    // A folder can exist and still refuse new files (mode, read-only mount, full disk).
    const fs::path probe = folder / (".write-check-" + ZurevEdavePlatform::Uuid::random().lowercaseString());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Problem{folder, errno};
    const char byte = 0;
    const bool wrote = ::write(fd, &byte, 1) == 1;
    const int writeCode = wrote ? 0 : errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (!wrote) return Problem{folder, writeCode};
    return std::nullopt;
}

std::string Problem::message() const {
    std::string reason;
    std::string remedy;
    switch (code) {
        case ENOTDIR:
        case EEXIST:
            reason = "这个位置是一个文件，不是文件夹";
            remedy = "请把这个文件移走或改名";
            break;
        case EACCES:
        case EPERM:
            reason = "当前用户没有写入权限";
            remedy = "请让当前用户可以写入这个文件夹";
            break;
        case EROFS:
            reason = "它所在的磁盘是只读的";
            remedy = "请把这个磁盘以可写方式挂载";
            break;
        case ENOSPC:
        case EDQUOT:
            reason = "磁盘空间已满";
            remedy = "请先清理磁盘空间";
            break;
        default:
            reason = "无法在这里新建文件";
            remedy = "请检查这个文件夹和它所在的磁盘";
            break;
    }
    return "沃岚日记的数据文件夹无法写入：" + folder.string() + "（" + reason +
           "）。日记、快记和登录信息都保存在这个文件夹里；在它可以写入之前，新的内容不会被保存，也不会写到别处。" +
           remedy + "，然后重新打开沃岚日记。";
}

}  // namespace DataFolder

namespace {

// Open, and its schema can be read.
bool factsReadable(sqlite3 *connection) {
    if (connection == nullptr) return false;
    return sqlite3_exec(connection, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

LaunchNotices::LaunchNotices(QObject *parent) : QObject(parent) {}

bool LaunchNotices::found(LaunchNotice::Kind kind) const {
    return std::find(found_.begin(), found_.end(), kind) != found_.end();
}

void LaunchNotices::add(LaunchNotice notice) {
    if (!found(notice.kind)) found_.push_back(notice.kind);
    const auto same = std::find_if(notices_.begin(), notices_.end(),
                                   [&](const LaunchNotice &shown) { return shown.kind == notice.kind; });
    if (same != notices_.end()) {
        if (*same == notice) return;
        *same = std::move(notice);
    } else {
        notices_.push_back(std::move(notice));
    }
    Q_EMIT changed();
}

void LaunchNotices::dismiss() {
    if (notices_.empty()) return;
    notices_.clear();
    Q_EMIT changed();
}

void LaunchNotices::withdraw(LaunchNotice::Kind kind) {
    std::erase(found_, kind);
    if (std::erase_if(notices_, [&](const LaunchNotice &shown) { return shown.kind == kind; }) > 0) Q_EMIT changed();
}

void LaunchNotices::checkFacts(sqlite3 *connection, const std::optional<std::filesystem::path> &database) {
    if (found(LaunchNotice::Kind::dataFolder)) return;
    if (!factsReadable(connection)) add(factsNotice(database));
}

void LaunchNotices::checkDiaryState(bool readFailed, const std::optional<std::string> &loadError) {
    if (found(LaunchNotice::Kind::dataFolder)) return;
    if (readFailed) add(diaryStateNotice(loadError.value_or("")));
}

void LaunchNotices::checkKeychain() {
    if (ZurevEdavePlatform::Keychain::secretServiceDeclined()) add(keychainNotice());
}

LaunchNotice LaunchNotices::dataFolderNotice(const DataFolder::Problem &problem) {
    return {LaunchNotice::Kind::dataFolder, QStringLiteral("数据文件夹无法写入"),
            QString::fromStdString(problem.message())};
}

LaunchNotice LaunchNotices::factsNotice(const std::optional<std::filesystem::path> &database) {
    const std::string where = database ? "（" + database->string() + "）" : std::string();
    return {LaunchNotice::Kind::facts, QStringLiteral("本地数据无法读取"),
            QString::fromStdString("本机的数据库" + where +
                                   "无法读取，可能已经损坏。为避免覆盖，沃岚日记没有改动这个文件；"
                                   "在它恢复之前，活动记录、快记和分析结果都无法存入数据库。"
                                   "请退出应用，从备份中恢复这个文件后再重新打开。")};
}

LaunchNotice LaunchNotices::diaryStateNotice(const std::string &loadError) {
    std::string text = loadError.empty() ? std::string("本地日记状态（journal.state）无法读取。") : loadError;
    text +=
        "原文件没有被覆盖；在它能被读取之前，今日目标、快记和日记的修改都不会保存。请退出应用，从备份中恢复后再重新打开"
        "。";
    return {LaunchNotice::Kind::diaryState, QStringLiteral("本地日记状态无法读取"), QString::fromStdString(text)};
}

LaunchNotice LaunchNotices::factsLockedNotice() {
    return {LaunchNotice::Kind::factsLocked, QStringLiteral("本地数据库暂时被占用"),
            QStringLiteral("另一个程序正占用本地数据库，暂时无法读取和保存其中的记录；已有记录不受影响。"
                           "占用解除后会自动重新读取。")};
}

LaunchNotice LaunchNotices::keychainNotice() {
    return {LaunchNotice::Kind::keychain, QStringLiteral("未使用系统钥匙串"),
            QStringLiteral("系统钥匙串要先新建或解锁钥匙环才能保存。为不耽误使用，账号凭据和本机设备标识改存在只有你能读取的"
                           "私有文件夹中，以后也一直保存在那里。")};
}

}  // namespace ZurevEdaveMac
