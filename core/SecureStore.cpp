#include "core/SecureStore.h"

#include "platform/Keychain.h"
#include "platform/Text.h"

#ifndef ZE_BUNDLE_IDENTIFIER
#error "ZE_BUNDLE_IDENTIFIER must be defined by the build"
#endif

namespace ZurevEdaveCore {

namespace {

namespace Keychain = ZurevEdavePlatform::Keychain;
using ZurevEdavePlatform::errSecDuplicateItem;
using ZurevEdavePlatform::errSecInteractionNotAllowed;
using ZurevEdavePlatform::errSecItemNotFound;
using ZurevEdavePlatform::errSecMissingEntitlement;
using ZurevEdavePlatform::errSecSuccess;
using ZurevEdavePlatform::OSStatus;

// The user reads these: the platform's numeric status stays in status() for
// the logs and is never part of the text.
std::string describe(SecureStoreError::Kind kind, std::int32_t status) {
    switch (kind) {
    case SecureStoreError::Kind::keychainStatus:
        if (status == errSecInteractionNotAllowed) return "钥匙串暂不可访问，请解锁设备后重试";
        if (status == errSecMissingEntitlement) return "应用缺少钥匙串访问权限";
        if (status == ZurevEdavePlatform::errSecNotAvailable) return "系统钥匙串不可用，请确认桌面的密钥服务在运行后重试";
        return "钥匙串操作失败";
    case SecureStoreError::Kind::missingValue: return "钥匙串没有返回所需数据";
    case SecureStoreError::Kind::accessDenied: return "钥匙串访问被拒绝";
    }
    return {};
}

Bytes read(std::string_view account) {
    const ZurevEdavePlatform::KeychainCopyResult result =
        Keychain::shared()->copy(TavikSecureStore::service(), account);
    if (result.status != errSecSuccess) throw SecureStoreError::keychainStatus(result.status);
    if (!result.data) throw SecureStoreError::missingValue();
    return *result.data;
}

// Update first; add when missing; on a duplicate (another writer added it in
// between) update once more.
void write(const Bytes &data, std::string_view account) {
    ZurevEdavePlatform::KeychainBackend &keychain = *Keychain::shared();
    const std::string &service = TavikSecureStore::service();
    OSStatus status = keychain.update(service, account, data);
    if (status == errSecSuccess) return;
    if (status != errSecItemNotFound) throw SecureStoreError::keychainStatus(status);
    status = keychain.add(service, account, data);
    if (status == errSecSuccess) return;
    if (status != errSecDuplicateItem) throw SecureStoreError::keychainStatus(status);
    status = keychain.update(service, account, data);
    if (status != errSecSuccess) throw SecureStoreError::keychainStatus(status);
}

std::optional<std::string> nonEmptyText(const Bytes &bytes) {
    std::string text = ZurevEdavePlatform::stringOf(bytes);
    if (text.empty() || !ZurevEdavePlatform::Text::isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace

SecureStoreError::SecureStoreError(Kind kind, std::int32_t status)
    : kind_(kind), status_(kind == Kind::keychainStatus ? status : 0), description_(describe(kind, status)) {}

namespace TavikSecureStore {

std::string keychainServiceName(std::string_view base, const std::optional<std::string_view> &bundleIdentifier) {
    std::string name(base);
    if (bundleIdentifier && bundleIdentifier->ends_with(".qa")) name += ".qa";
    return name;
}

const std::string &service() {
    static const std::string name = keychainServiceName(baseService, std::string_view(ZE_BUNDLE_IDENTIFIER));
    return name;
}

TavikDeviceID loadOrCreateDeviceID(std::string_view kind) {
    std::optional<Bytes> stored;
    try {
        stored = read(deviceIDAccount);
    } catch (const SecureStoreError &error) {
        // Only a missing item counts as an empty keychain. Replacing an
        // identity that is merely unreadable right now would fork this
        // device's history.
        const bool missing = error.kind() == SecureStoreError::Kind::missingValue ||
                             (error.kind() == SecureStoreError::Kind::keychainStatus &&
                              error.status() == errSecItemNotFound);
        if (!missing) throw;
    }
    if (stored) {
        if (std::optional<std::string> text = nonEmptyText(*stored)) return TavikDeviceID(std::move(*text));
    }
    TavikDeviceID created(kind, ZurevEdavePlatform::Uuid::random());
    write(ZurevEdavePlatform::bytesOf(created.rawValue), deviceIDAccount);
    return created;
}

void saveSyncKey(const SyncEncryptionKey &key) { write(key.rawRepresentation(), syncKeyAccount); }

SyncEncryptionKey loadSyncKey() { return SyncEncryptionKey::fromRawRepresentation(read(syncKeyAccount)); }

bool hasSyncKey() {
    try {
        loadSyncKey();
        return true;
    } catch (...) {
        return false;
    }
}

SyncEncryptionKey importSyncKey(std::string_view code) {
    SyncEncryptionKey key = SyncEncryptionKey::fromImportCode(code);
    saveSyncKey(key);
    return key;
}

void saveNetworkAIKey(std::string_view key) { write(ZurevEdavePlatform::bytesOf(key), networkAIKeyAccount); }

std::string loadNetworkAIKey() {
    std::optional<std::string> text = nonEmptyText(read(networkAIKeyAccount));
    if (!text) throw SecureStoreError::missingValue();
    return std::move(*text);
}

bool hasNetworkAIKey() {
    try {
        loadNetworkAIKey();
        return true;
    } catch (...) {
        return false;
    }
}

void deleteNetworkAIKey() {
    const OSStatus status = Keychain::shared()->remove(service(), networkAIKeyAccount);
    if (status != errSecSuccess && status != errSecItemNotFound) throw SecureStoreError::keychainStatus(status);
}

}  // namespace TavikSecureStore

}  // namespace ZurevEdaveCore
