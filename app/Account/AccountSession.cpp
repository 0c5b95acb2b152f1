#include "Account/AccountSession.h"

#include "core/SecureStore.h"

namespace ZurevEdaveMac {

using namespace ZurevEdavePlatform;

std::string toString(TavikAccountPlatform platform) {
    return platform == TavikAccountPlatform::ios ? "ios" : "macos";
}

std::optional<TavikAccountPlatform> parseTavikAccountPlatform(std::string_view text) {
    if (text == "ios") return TavikAccountPlatform::ios;
    if (text == "macos") return TavikAccountPlatform::macos;
    return std::nullopt;
}

Json toJson(const TavikAccountSession &session) {
    Json json{{"email", session.email},
              {"userID", session.userID},
              {"accessToken", session.accessToken},
              {"refreshToken", session.refreshToken},
              {"revokeToken", session.revokeToken},
              {"accessExpiresAt", jsonValue(session.accessExpiresAt)}};
    putOptional(json, "pendingRefreshRequestID", session.pendingRefreshRequestID);
    return json;
}

TavikAccountSession accountSessionFromJson(const Json &json) {
    JsonRead::object(json, "account session");
    return TavikAccountSession{JsonRead::required<std::string>(json, "email"),
                               JsonRead::required<std::string>(json, "userID"),
                               JsonRead::required<std::string>(json, "accessToken"),
                               JsonRead::required<std::string>(json, "refreshToken"),
                               JsonRead::required<std::string>(json, "revokeToken"),
                               JsonRead::required<Date>(json, "accessExpiresAt"),
                               JsonRead::optional<std::string>(json, "pendingRefreshRequestID")};
}

TavikAccountVault::TavikAccountVault(std::shared_ptr<KeychainBackend> keychain,
                                     std::optional<std::string_view> bundleIdentifier)
    : keychain_(std::move(keychain)),
      service_(ZurevEdaveCore::TavikSecureStore::keychainServiceName(baseService, bundleIdentifier)) {}

std::optional<Bytes> TavikAccountVault::read(std::string_view key) const {
    KeychainCopyResult result = keychain_->copy(service_, key);
    if (result.status != errSecSuccess) return std::nullopt;
    return result.data;
}

void TavikAccountVault::write(const Bytes &value, std::string_view key) {
    OSStatus status = keychain_->update(service_, key, value);
    if (status == errSecSuccess) return;
    if (status != errSecItemNotFound) throw ZurevEdaveCore::SecureStoreError::keychainStatus(status);
    status = keychain_->add(service_, key, value);
    if (status == errSecDuplicateItem) status = keychain_->update(service_, key, value);
    if (status != errSecSuccess) throw ZurevEdaveCore::SecureStoreError::keychainStatus(status);
}

void TavikAccountVault::remove(std::string_view key) {
    const OSStatus status = keychain_->remove(service_, key);
    if (status != errSecSuccess && status != errSecItemNotFound)
        throw ZurevEdaveCore::SecureStoreError::keychainStatus(status);
}

}  // namespace ZurevEdaveMac
