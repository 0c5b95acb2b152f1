#pragma once

// API keys of the connection profiles. Every key lives in two places: the
// sealed key file "api-keys.bin" (<store folder>/Keys, read first) and a
// generic-password item of the keychain service "ZurevEdaveMac.ai" (account
// "footprint-api-key-<profile id>"), which is the second copy and where the
// single key of older versions ("footprint-api-key") is taken over from. A
// save succeeds when either place took the key.
//
// The key file is a sealed state file around a JSON object of profile id →
// key. It is read afresh by every call; a file that exists but cannot be
// opened or decoded reads as empty, and the next write keeps it aside as
// "api-keys.bin.corrupt" instead of overwriting it, so keys of other profiles
// are never destroyed and come back from the keychain on their next read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ZurevEdaveMac {

class AIKeychainError : public std::runtime_error {
public:
    // "钥匙串保存失败（<status>）"
    explicit AIKeychainError(std::int32_t status);
    std::int32_t status() const { return status_; }

private:
    std::int32_t status_;
};

namespace AISecureKeyStore {

inline constexpr std::string_view fileName = "api-keys.bin";
inline constexpr std::string_view setAsideSuffix = ".corrupt";

// True when the key file holds a non-empty key for the id; the keychain is
// not asked.
bool hasKey(const std::string &profileID);
// The key file's non-empty key for the id.
std::optional<std::string> readKey(const std::string &profileID);
// Throws the error of sealing, writing or protecting the file, or
// StateEncryptionError::keychainStatus(-36) when the folders cannot be made.
void saveKey(const std::string &key, const std::string &profileID);
// Removes the id's entry; failures are ignored.
void deleteKey(const std::string &profileID);

// <store folder>/Keys/api-keys.bin, with both folders made private (0700);
// nothing when they cannot be made.
std::optional<std::filesystem::path> keyFileURL();

// The user's text about an unreadable key file kept aside since the last
// call, if any; taking it clears it.
std::optional<std::string> takeSetAsideNotice();

}  // namespace AISecureKeyStore

namespace AIKeychain {

inline constexpr std::string_view baseService = "ZurevEdaveMac.ai";
inline constexpr std::string_view accountPrefix = "footprint-api-key-";
inline constexpr std::string_view legacyAccount = "footprint-api-key";

// "ZurevEdaveMac.ai", with ".qa" for a QA build; fixed on first use.
const std::string &service();

// The key file's entry, else the keychain's (the profile's own item, else the
// legacy item), which is then copied into the key file.
std::optional<std::string> readKey(const std::string &profileID);
// Stores in both places; throws the key-file error only when both failed.
// An empty key or id does nothing.
void saveKey(const std::string &key, const std::string &profileID);
// Removes the key-file entry, the profile's item and the legacy item.
void deleteKey(const std::string &profileID);

// The user's text for a failed save: a secret store or key folder that cannot
// be read or written names what to check (the data folder's problem when it
// has one), never a status code; other failures read as everywhere else.
std::string saveFailureText(const std::exception &error);

}  // namespace AIKeychain

}  // namespace ZurevEdaveMac
