#include "platform/Keychain.h"

#include <cstdlib>

namespace ZurevEdavePlatform {

namespace {
using ItemKey = std::pair<std::string, std::string>;
ItemKey keyOf(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
}
}  // namespace

void InMemoryKeychain::script(KeychainOperation operation, OSStatus status) {
    std::lock_guard lock(mutex_);
    queued_[operation].push_back(status);
}

void InMemoryKeychain::setPersistentStatus(KeychainOperation operation, std::optional<OSStatus> status) {
    std::lock_guard lock(mutex_);
    if (status) persistent_[operation] = *status;
    else persistent_.erase(operation);
}

std::size_t InMemoryKeychain::callCount(KeychainOperation operation) const {
    std::lock_guard lock(mutex_);
    auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
}

std::map<std::pair<std::string, std::string>, Bytes> InMemoryKeychain::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<OSStatus> InMemoryKeychain::scripted(KeychainOperation operation) {
    ++calls_[operation];
    if (auto queue = queued_.find(operation); queue != queued_.end() && !queue->second.empty()) {
        OSStatus status = queue->second.front();
        queue->second.erase(queue->second.begin());
        return status;
    }
    if (auto sticky = persistent_.find(operation); sticky != persistent_.end()) return sticky->second;
    return std::nullopt;
}

OSStatus InMemoryKeychain::add(std::string_view service, std::string_view account, const Bytes &data) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(KeychainOperation::add)) return *status;
    return items_.emplace(keyOf(service, account), data).second ? errSecSuccess : errSecDuplicateItem;
}

KeychainCopyResult InMemoryKeychain::copy(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(KeychainOperation::copy)) return {*status, std::nullopt};
    auto found = items_.find(keyOf(service, account));
    if (found == items_.end()) return {errSecItemNotFound, std::nullopt};
    return {errSecSuccess, found->second};
}

OSStatus InMemoryKeychain::update(std::string_view service, std::string_view account, const Bytes &data) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(KeychainOperation::update)) return *status;
    auto found = items_.find(keyOf(service, account));
    if (found == items_.end()) return errSecItemNotFound;
    found->second = data;
    return errSecSuccess;
}

OSStatus InMemoryKeychain::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(KeychainOperation::remove)) return *status;
    return items_.erase(keyOf(service, account)) ? errSecSuccess : errSecItemNotFound;
}

namespace Keychain {

namespace {

std::mutex sharedMutex;
std::shared_ptr<KeychainBackend> sharedBackend;
bool declined = false;

bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

std::shared_ptr<KeychainBackend> choose() {
    if (const char *pinned = std::getenv(backendVariable)) {
        std::string_view name = pinned;
        if (name == "secret-service") return std::make_shared<SecretServiceKeychain>();
        if (name == "file") return std::make_shared<FileKeychain>();
        if (name == "memory") return std::make_shared<InMemoryKeychain>();
    }
    if (isSet("CFFIXED_USER_HOME") || isSet("TAVIK_ZAZAR_MAC_TEST_HOME")) return std::make_shared<FileKeychain>();
    auto files = std::make_shared<FileKeychain>();
    if (files->holdsItems()) return files;
    // A prompt at the first write would hold whoever writes (the first launch
    // included) until the user answers; a refused one would leave nowhere to
    // keep the account. Such a service is passed over as if absent.
    switch (SecretServiceKeychain::readiness()) {
        case SecretServiceKeychain::Readiness::ready: return std::make_shared<SecretServiceKeychain>();
        case SecretServiceKeychain::Readiness::wouldAsk: declined = true; break;
        case SecretServiceKeychain::Readiness::absent: break;
    }
    return files;
}

}  // namespace

std::shared_ptr<KeychainBackend> shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedBackend) sharedBackend = choose();
    return sharedBackend;
}

bool secretServiceDeclined() {
    std::lock_guard lock(sharedMutex);
    return declined;
}

void setShared(std::shared_ptr<KeychainBackend> backend) {
    std::lock_guard lock(sharedMutex);
    sharedBackend = std::move(backend);
    declined = false;
}

}  // namespace Keychain

}  // namespace ZurevEdavePlatform
