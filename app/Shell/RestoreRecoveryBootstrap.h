#pragma once

// The launch-time rollback of an interrupted backup restore. While its last
// run failed, the main window shows the restore gate instead of any data page
// and the menus shrink to "恢复" → "重新尝试恢复".

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

class RestoreRecoveryBootstrap : public QObject {
    Q_OBJECT
public:
    struct Locations {
        std::optional<std::filesystem::path> supportDirectory;
        std::optional<std::filesystem::path> legacyDatabaseURL;
        std::optional<std::filesystem::path> v2DatabaseURL;
        std::optional<std::filesystem::path> activityDirectory;
    };
    // The rollback itself; throws on failure. The default runs the restore
    // recovery journal with the locations and the preference store.
    using Recovery = std::function<void(const Locations &, ZurevEdavePlatform::UserDefaults &)>;

    // Runs the recovery once before it returns.
    RestoreRecoveryBootstrap(Locations locations, std::shared_ptr<ZurevEdavePlatform::UserDefaults> userDefaults,
                             Recovery recovery = {}, QObject *parent = nullptr);

    // The user's text of the last failure; absent after a clean run.
    const std::optional<std::string> &error() const { return error_; }
    // Runs the recovery again; every run publishes, also an unchanged value.
    void retry();

Q_SIGNALS:
    void errorChanged();

private:
    Locations locations_;
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> userDefaults_;
    Recovery recovery_;
    std::optional<std::string> error_;
};

}  // namespace ZurevEdaveMac
