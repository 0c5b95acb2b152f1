#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/Shell/MainWindow.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Storage/StorageIsolation.h"
#include "app/Shell/UserFacingError.h"
#include "Resources/BundledSnapshot.h"
#include "platform/UserDefaults.h"

namespace {

// Rolls back a restore that did not finish, before any store reads its state:
// a store that loaded the half-restored files would write them back over the
// rolled-back ones. Returns the user's text of a failure.
std::optional<std::string> recoverInterruptedRestore() {
    try {
        ZurevEdaveMac::RestoreRecoveryJournal::recoverIfNeeded(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                               *ZurevEdavePlatform::UserDefaults::standard());
        return std::nullopt;
    } catch (const std::exception &error) {
        return ZurevEdaveMac::UserFacingError::message(error);
    } catch (...) {
        return std::string("未知错误");
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    // Before anything else, and before any store exists: a QA or test process
    // that could reach the user's real data stops here.
    if (auto message = ZurevEdaveMac::MacQAStorageIsolation::startupErrorForCurrentProcess()) {
        std::fprintf(stderr, "%s\n", message->c_str());
        return 1;
    }

    std::optional<std::string> recoveryFailure = recoverInterruptedRestore();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZurevEdaveMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("沃岚日记"));

    if (recoveryFailure) {
        // The record stays on disk; no data page opens until a later launch
        // completes the rollback.
        std::string text = "上次恢复备份没有完成，回滚失败：" + *recoveryFailure +
                           "\n\n为保护你的数据，应用现在不会打开。请重新启动应用再试一次。";
        std::fprintf(stderr, "%s\n", text.c_str());
        QMessageBox::critical(nullptr, QStringLiteral("无法完成恢复回滚"), QString::fromStdString(text));
        return 1;
    }

    // The built-in diary snapshot must exist before the diary store loads.
    ZurevEdaveMac::registerBundledSnapshot();

    ZurevEdaveMac::MainWindow window;
    window.show();
    return QApplication::exec();
}
