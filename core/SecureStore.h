#pragma once

// This installation's keychain items: its device identity, the shared sync
// key and an optional network AI key, as generic passwords of the service
// "local.zurevedave.node" (".qa" appended for a QA build). Also the service
// naming rule every keychain user of the application follows, and the error
// of every keychain access in the core.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/IdentityAndEvents.h"
#include "core/ReplicationCrypto.h"

namespace ZurevEdaveCore {

class SecureStoreError : public std::exception {
public:
    enum class Kind { keychainStatus, missingValue, accessDenied };

    static SecureStoreError keychainStatus(std::int32_t status) { return SecureStoreError(Kind::keychainStatus, status); }
    static SecureStoreError missingValue() { return SecureStoreError(Kind::missingValue, 0); }
    static SecureStoreError accessDenied() { return SecureStoreError(Kind::accessDenied, 0); }

    Kind kind() const noexcept { return kind_; }
    // The platform status of keychainStatus; 0 otherwise.
    std::int32_t status() const noexcept { return status_; }
    // The Chinese description ("钥匙串操作失败" …), without the status.
    const std::string &description() const noexcept { return description_; }
    const char *what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const SecureStoreError &a, const SecureStoreError &b) noexcept {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::keychainStatus || a.status_ == b.status_);
    }

private:
    SecureStoreError(Kind kind, std::int32_t status);
    Kind kind_;
    std::int32_t status_;
    std::string description_;
};

namespace TavikSecureStore {

inline constexpr std::string_view baseService = "local.zurevedave.node";
inline constexpr std::string_view deviceIDAccount = "device-id";
inline constexpr std::string_view syncKeyAccount = "sync-encryption-key-v1";
inline constexpr std::string_view networkAIKeyAccount = "network-ai-key-v1";

// `base` with ".qa" appended when the bundle identifier is given and ends in
// ".qa" (letter case matters).
std::string keychainServiceName(std::string_view base, const std::optional<std::string_view> &bundleIdentifier);
// The node's service for this build, fixed on first use.
const std::string &service();

// This device's identity; a new "<kind>_<lower-case UUID>" is written only
// when the item is missing or holds empty or non-UTF-8 bytes. Any other read
// failure (a locked keychain …) throws SecureStoreError and creates nothing,
// so a momentarily unreadable identity is never replaced.
TavikDeviceID loadOrCreateDeviceID(std::string_view kind);

void saveSyncKey(const SyncEncryptionKey &key);
// Read errors pass through (a missing key is keychainStatus(-25300)); stored
// bytes of another length than 32 throw ReplicationCryptoError(invalidKey).
SyncEncryptionKey loadSyncKey();
bool hasSyncKey();
// Parses the transfer code (nothing is written when it is malformed), then
// saves the key and returns it.
SyncEncryptionKey importSyncKey(std::string_view code);

void saveNetworkAIKey(std::string_view key);
// Non-UTF-8 or empty stored text throws missingValue.
std::string loadNetworkAIKey();
bool hasNetworkAIKey();
// Deleting an absent key succeeds.
void deleteNetworkAIKey();

}  // namespace TavikSecureStore

}  // namespace ZurevEdaveCore
