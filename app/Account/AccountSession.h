#pragma once

// The signed-in session and the keychain slots that keep it on this device:
// the session record with its stored JSON form, the platform value sent to
// the account service, and a three-slot vault of generic-password items.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Keychain.h"

namespace ZurevEdaveMac {

enum class TavikAccountPlatform { ios, macos };
std::string toString(TavikAccountPlatform platform);
std::optional<TavikAccountPlatform> parseTavikAccountPlatform(std::string_view text);

struct TavikAccountSession {
    std::string email;
    std::string userID;
    std::string accessToken;
    std::string refreshToken;
    std::string revokeToken;
    // Seconds since 2001 in the stored form.
    ZurevEdavePlatform::Date accessExpiresAt;
    std::optional<std::string> pendingRefreshRequestID;

    friend bool operator==(const TavikAccountSession &, const TavikAccountSession &) = default;
};

// The stored form: the field names as keys; "pendingRefreshRequestID" only
// when present. Decoding requires the first six keys with their types, takes
// a missing or null pending id as absent and ignores other keys; it throws
// ZurevEdavePlatform::JsonError.
ZurevEdavePlatform::Json toJson(const TavikAccountSession &session);
TavikAccountSession accountSessionFromJson(const ZurevEdavePlatform::Json &json);

class TavikAccountVault {
public:
    static constexpr std::string_view baseService = "ZurevEdave.account";

    // The service is "ZurevEdave.account", with ".qa" appended when the bundle
    // identifier ends in ".qa" (letter case matters).
    TavikAccountVault(std::shared_ptr<ZurevEdavePlatform::KeychainBackend> keychain,
                      std::optional<std::string_view> bundleIdentifier);

    const std::string &service() const { return service_; }

    // The slot's bytes; absent for any failure (missing, locked, denied).
    std::optional<ZurevEdavePlatform::Bytes> read(std::string_view key) const;
    // Update first, then add; a duplicate on add means another writer was
    // first, so update once more. Throws SecureStoreError::keychainStatus.
    void write(const ZurevEdavePlatform::Bytes &value, std::string_view key);
    // A missing item counts as removed. Throws SecureStoreError::keychainStatus.
    void remove(std::string_view key);

private:
    std::shared_ptr<ZurevEdavePlatform::KeychainBackend> keychain_;
    std::string service_;
};

}  // namespace ZurevEdaveMac
