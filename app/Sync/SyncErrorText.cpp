#include "Sync/SyncErrorText.h"

#include "Support/ErrorDescriptions.h"
#include "Support/UserFacingError.h"
#include "core/SecureStore.h"
#include "platform/Keychain.h"

namespace ZurevEdaveMac {

std::string syncErrorDescription(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const ZurevEdaveCore::SecureStoreError &caught) {
        // A secret store that cannot read or write says what to check, not a status code.
        if (caught.kind() == ZurevEdaveCore::SecureStoreError::Kind::keychainStatus &&
            caught.status() == ZurevEdavePlatform::errSecIO)
            return UserFacingError::secretStorageFailureText();
        return ErrorDescriptions::describe(caught);
    } catch (const std::exception &caught) {
        return ErrorDescriptions::describe(caught);
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace ZurevEdaveMac
