#include "app/Shell/RestoreRecoveryBootstrap.h"

#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Support/UserFacingError.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

RestoreRecoveryBootstrap::RestoreRecoveryBootstrap(Locations locations,
                                                   std::shared_ptr<ZurevEdavePlatform::UserDefaults> userDefaults,
                                                   Recovery recovery, QObject *parent)
    : QObject(parent),
      locations_(std::move(locations)),
      userDefaults_(std::move(userDefaults)),
      recovery_(std::move(recovery)) {
    if (!recovery_)
        recovery_ = [](const Locations &at, ZurevEdavePlatform::UserDefaults &defaults) {
            RestoreRecoveryJournal::recoverIfNeeded(at.supportDirectory, at.legacyDatabaseURL, at.v2DatabaseURL,
                                                    at.activityDirectory, defaults);
        };
    retry();
}

void RestoreRecoveryBootstrap::retry() {
    try {
        recovery_(locations_, *userDefaults_);
        error_.reset();
    } catch (...) {
        error_ = UserFacingError::message(std::current_exception());
    }
    Q_EMIT errorChanged();
}

}  // namespace ZurevEdaveMac
