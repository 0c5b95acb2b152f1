#include "app/AI/AIKeychain.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

#include "app/Support/AppConstants.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/StateEncryption.h"
#include "core/SecureStore.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Json;
using KeyMap = std::map<std::string, std::string>;

struct KeyFile {
    KeyMap keys;
    // The file exists and was read, but is no sealed map of keys: the next
    // write must keep it aside.
    bool unreadable = false;
};

std::mutex noticeMutex;
std::optional<std::string> pendingNotice;

// A file whose sealing, authentication or JSON is broken is unreadable for
// good; a missing file, a failed read or a local state key that cannot be had
// right now only reads as empty, so nothing is moved aside for them.
KeyFile readKeyFile() {
    KeyFile result;
    std::optional<fs::path> url = AISecureKeyStore::keyFileURL();
    if (!url) return result;
    Bytes sealed;
    try {
        sealed = Files::readFile(*url);
    } catch (const std::exception &) {
        return result;
    }
    try {
        Bytes plain = StateEncryption::decrypt(sealed);
        Json object = ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(plain));
        if (!object.is_object()) throw ZurevEdavePlatform::JsonError("key file is no object");
        KeyMap keys;
        for (const auto &[id, key] : object.items()) {
            if (!key.is_string()) throw ZurevEdavePlatform::JsonError("key file holds a non-text key");
            keys[id] = key.get<std::string>();
        }
        result.keys = std::move(keys);
    } catch (const StateEncryptionError &error) {
        result.unreadable = error.kind() != StateEncryptionError::Kind::keychainStatus;
        return result;
    } catch (const ZurevEdavePlatform::Crypto::CryptoError &error) {
        using Kind = ZurevEdavePlatform::Crypto::CryptoError::Kind;
        result.unreadable = error.kind() == Kind::authenticationFailure || error.kind() == Kind::malformedBox;
        return result;
    } catch (const ZurevEdavePlatform::JsonError &) {
        result.unreadable = true;
        return result;
    } catch (const std::exception &) {
        return result;
    }
    try {
        LocalStorageProtection::protectFile(*url);
    } catch (const std::exception &) {
    }
    return result;
}

// A free name beside the file: "api-keys.bin.corrupt", then ".corrupt-2" …
fs::path setAsidePath(const fs::path &file) {
    fs::path candidate = file;
    candidate += AISecureKeyStore::setAsideSuffix;
    for (int number = 2; Files::fileExists(candidate); ++number) {
        candidate = file;
        candidate += std::string(AISecureKeyStore::setAsideSuffix) + "-" + std::to_string(number);
    }
    return candidate;
}

void persist(const KeyFile &current, const KeyMap &keys) {
    std::optional<fs::path> url = AISecureKeyStore::keyFileURL();
    if (!url) throw StateEncryptionError::keychainStatus(ZurevEdavePlatform::errSecIO);
    Json object = Json::object();
    for (const auto &[id, key] : keys) object[id] = key;
    // Sealed before anything moves, so a missing state key leaves the old file in place.
    Bytes sealed = StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(object)));
    if (current.unreadable && Files::fileExists(*url)) {
        fs::path aside = setAsidePath(*url);
        std::error_code error;
        fs::rename(*url, aside, error);
        if (error) throw Files::FileError(error.value(), *url, "rename");
        std::string notice = "API Key 文件无法读取，原文件已另存为“" + aside.filename().string() +
                             "”；其他方案的 Key 会从钥匙串重新取回，取不回时请重新粘贴并保存。";
        std::fprintf(stderr, "%s\n", notice.c_str());
        std::lock_guard lock(noticeMutex);
        pendingNotice = std::move(notice);
    }
    Files::atomicWrite(*url, sealed);
    LocalStorageProtection::protectFile(*url);
}

std::string accountOf(const std::string &profileID) {
    return std::string(AIKeychain::accountPrefix) + profileID;
}

// A stored item's text; missing, empty or non-UTF-8 data is no key.
std::optional<std::string> keyText(const ZurevEdavePlatform::KeychainCopyResult &result) {
    if (result.status != ZurevEdavePlatform::errSecSuccess || !result.data || result.data->empty()) return std::nullopt;
    std::string text = ZurevEdavePlatform::stringOf(*result.data);
    if (!ZurevEdavePlatform::Text::isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> readKeychain(const std::string &profileID) {
    auto keychain = ZurevEdavePlatform::Keychain::shared();
    ZurevEdavePlatform::KeychainCopyResult own = keychain->copy(AIKeychain::service(), accountOf(profileID));
    if (own.status == ZurevEdavePlatform::errSecSuccess) return keyText(own);
    return keyText(keychain->copy(AIKeychain::service(), AIKeychain::legacyAccount));
}

void saveKeychain(const std::string &key, const std::string &profileID) {
    Bytes data = ZurevEdavePlatform::bytesOf(key);
    if (data.empty()) return;
    auto keychain = ZurevEdavePlatform::Keychain::shared();
    const std::string account = accountOf(profileID);
    ZurevEdavePlatform::OSStatus status = keychain->update(AIKeychain::service(), account, data);
    if (status == ZurevEdavePlatform::errSecItemNotFound) {
        status = keychain->add(AIKeychain::service(), account, data);
        if (status == ZurevEdavePlatform::errSecDuplicateItem)
            status = keychain->update(AIKeychain::service(), account, data);
    }
    if (status != ZurevEdavePlatform::errSecSuccess) throw AIKeychainError(status);
}

}  // namespace

AIKeychainError::AIKeychainError(std::int32_t status)
    : std::runtime_error("钥匙串保存失败（" + std::to_string(status) + "）"), status_(status) {}

namespace AISecureKeyStore {

std::optional<fs::path> keyFileURL() {
    fs::path store = ZurevEdavePlatform::Paths::applicationSupport() / "ZurevEdaveMac";
    fs::path keys = store / "Keys";
    try {
        LocalStorageProtection::ensurePrivateDirectory(store);
        LocalStorageProtection::ensurePrivateDirectory(keys);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return keys / fileName;
}

bool hasKey(const std::string &profileID) {
    return readKey(profileID).has_value();
}

std::optional<std::string> readKey(const std::string &profileID) {
    KeyFile file = readKeyFile();
    auto found = file.keys.find(profileID);
    if (found == file.keys.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

void saveKey(const std::string &key, const std::string &profileID) {
    KeyFile file = readKeyFile();
    KeyMap keys = file.keys;
    keys[profileID] = key;
    persist(file, keys);
}

void deleteKey(const std::string &profileID) {
    KeyFile file = readKeyFile();
    KeyMap keys = file.keys;
    keys.erase(profileID);
    try {
        persist(file, keys);
    } catch (const std::exception &) {
    }
}

std::optional<std::string> takeSetAsideNotice() {
    std::lock_guard lock(noticeMutex);
    return std::exchange(pendingNotice, std::nullopt);
}

}  // namespace AISecureKeyStore

namespace AIKeychain {

const std::string &service() {
    static const std::string name =
        ZurevEdaveCore::TavikSecureStore::keychainServiceName(baseService, AppConstants::bundleIdentifier);
    return name;
}

std::optional<std::string> readKey(const std::string &profileID) {
    if (profileID.empty()) return std::nullopt;
    if (std::optional<std::string> key = AISecureKeyStore::readKey(profileID)) return key;
    std::optional<std::string> key = readKeychain(profileID);
    if (!key) return std::nullopt;
    try {
        AISecureKeyStore::saveKey(*key, profileID);
    } catch (const std::exception &) {
    }
    return key;
}

void saveKey(const std::string &key, const std::string &profileID) {
    if (key.empty() || profileID.empty()) return;
    std::exception_ptr fileError;
    try {
        AISecureKeyStore::saveKey(key, profileID);
    } catch (...) {
        fileError = std::current_exception();
    }
    bool keychainFailed = false;
    try {
        saveKeychain(key, profileID);
    } catch (...) {
        keychainFailed = true;
    }
    if (fileError && keychainFailed) std::rethrow_exception(fileError);
}

std::string saveFailureText(const std::exception &error) {
    const auto *store = dynamic_cast<const AIKeychainError *>(&error);
    const auto *sealed = dynamic_cast<const StateEncryptionError *>(&error);
    if ((store != nullptr && store->status() == ZurevEdavePlatform::errSecIO) ||
        (sealed != nullptr && sealed->kind() == StateEncryptionError::Kind::keychainStatus &&
         sealed->status() == ZurevEdavePlatform::errSecIO))
        return UserFacingError::secretStorageFailureText();
    return UserFacingError::message(error);
}

void deleteKey(const std::string &profileID) {
    AISecureKeyStore::deleteKey(profileID);
    auto keychain = ZurevEdavePlatform::Keychain::shared();
    keychain->remove(service(), accountOf(profileID));
    keychain->remove(service(), legacyAccount);
}

}  // namespace AIKeychain

}  // namespace ZurevEdaveMac
