#include "platform/Keychain.h"

namespace ZurevEdavePlatform {

SecretServiceKeychain::SecretServiceKeychain() = default;
SecretServiceKeychain::~SecretServiceKeychain() = default;
bool SecretServiceKeychain::available() { return false; }
OSStatus SecretServiceKeychain::add(std::string_view, std::string_view, const Bytes &) { return errSecNotAvailable; }
KeychainCopyResult SecretServiceKeychain::copy(std::string_view, std::string_view) { return {errSecNotAvailable, {}}; }
OSStatus SecretServiceKeychain::update(std::string_view, std::string_view, const Bytes &) { return errSecNotAvailable; }
OSStatus SecretServiceKeychain::remove(std::string_view, std::string_view) { return errSecNotAvailable; }

FileKeychain::FileKeychain() = default;
FileKeychain::FileKeychain(std::filesystem::path folder) : folder_(std::move(folder)) {}
std::filesystem::path FileKeychain::itemPath(std::string_view, std::string_view) const { return folder_; }
OSStatus FileKeychain::add(std::string_view, std::string_view, const Bytes &) { return errSecIO; }
KeychainCopyResult FileKeychain::copy(std::string_view, std::string_view) { return {errSecIO, {}}; }
OSStatus FileKeychain::update(std::string_view, std::string_view, const Bytes &) { return errSecIO; }
OSStatus FileKeychain::remove(std::string_view, std::string_view) { return errSecIO; }

void InMemoryKeychain::script(KeychainOperation, OSStatus) {}
void InMemoryKeychain::setPersistentStatus(KeychainOperation, std::optional<OSStatus>) {}
std::size_t InMemoryKeychain::callCount(KeychainOperation) const { return 0; }
std::map<std::pair<std::string, std::string>, Bytes> InMemoryKeychain::items() const { return {}; }
OSStatus InMemoryKeychain::add(std::string_view, std::string_view, const Bytes &) { return errSecIO; }
KeychainCopyResult InMemoryKeychain::copy(std::string_view, std::string_view) { return {errSecIO, {}}; }
OSStatus InMemoryKeychain::update(std::string_view, std::string_view, const Bytes &) { return errSecIO; }
OSStatus InMemoryKeychain::remove(std::string_view, std::string_view) { return errSecIO; }

namespace Keychain {
std::shared_ptr<KeychainBackend> shared() { return std::make_shared<InMemoryKeychain>(); }
void setShared(std::shared_ptr<KeychainBackend>) {}
}  // namespace Keychain

}  // namespace ZurevEdavePlatform
