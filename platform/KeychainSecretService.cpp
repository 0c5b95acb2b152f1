// SecretServiceKeychain: generic-password items in the desktop's Secret
// Service, reached through libsecret's synchronous calls.

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"

namespace ZurevEdavePlatform {

namespace fs = std::filesystem;

namespace {

const SecretSchema *itemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "local.zurevedave.GenericPassword";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &schema;
}

struct ErrorSlot {
    GError *error = nullptr;
    ~ErrorSlot() {
        if (error) g_error_free(error);
    }
    GError **out() { return &error; }
};

// How a failed call shows to callers written against the platform keychain.
OSStatus statusOf(const GError *error) {
    if (!error) return errSecIO;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return errSecInteractionNotAllowed;
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return errSecInteractionNotAllowed;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return errSecNotAvailable;
    return errSecIO;
}

struct ServiceRef {
    SecretService *service = nullptr;
    ~ServiceRef() {
        if (service) g_object_unref(service);
    }
};

struct Attributes {
    Attributes(std::string_view service, std::string_view account) : service_(service), account_(account) {
        table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char *>("service"), service_.data());
        g_hash_table_insert(table, const_cast<char *>("account"), account_.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
    // D-Bus strings are UTF-8 without NUL.
    bool valid() const {
        return g_utf8_validate(service_.data(), static_cast<gssize>(service_.size()), nullptr) &&
               g_utf8_validate(account_.data(), static_cast<gssize>(account_.size()), nullptr);
    }
    GHashTable *table = nullptr;

private:
    std::string service_;
    std::string account_;
};

struct ItemList {
    GList *items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Cross-process exclusion for add's check-then-store.
class ProcessLock {
public:
    explicit ProcessLock(const fs::path &path) {
        Files::makePrivateDirectory(path.parent_path());
        do {
            fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) throw Files::FileError(errno, path, "create");
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int code = errno;
                ::close(fd_);
                throw Files::FileError(code, path, "flock");
            }
        }
    }
    ~ProcessLock() { ::close(fd_); }
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

private:
    int fd_ = -1;
};

// Connects (once per process, libsecret keeps the instance) with a session
// open for secret transfer.
OSStatus connect(ServiceRef &ref) {
    // libsecret would start a bus of its own without one.
    if (!Keychain::sessionBusExists()) return errSecNotAvailable;
    ErrorSlot error;
    ref.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (!ref.service) return error.error ? statusOf(error.error) : errSecNotAvailable;
    return errSecSuccess;
}

// Items matching the attributes; `load` unlocks (the desktop may prompt) and
// fetches their secrets.
OSStatus search(SecretService *service, Attributes &attributes, bool load, ItemList &found) {
    ErrorSlot error;
    int flags = SECRET_SEARCH_ALL;
    if (load) flags |= SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS;
    found.items = secret_service_search_sync(service, itemSchema(), attributes.table,
                                             static_cast<SecretSearchFlags>(flags), nullptr, error.out());
    if (error.error) return statusOf(error.error);
    return errSecSuccess;
}

OSStatus store(SecretService *service, Attributes &attributes, std::string_view serviceName,
               std::string_view account, const Bytes &data) {
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new(reinterpret_cast<const gchar *>(data.data()), static_cast<gssize>(data.size()),
                         "application/octet-stream"),
        &secret_value_unref);
    std::string label = std::string(serviceName) + " (" + std::string(account) + ")";
    ErrorSlot error;
    if (!secret_service_store_sync(service, itemSchema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, error.out()))
        return statusOf(error.error);
    return errSecSuccess;
}

}  // namespace

namespace Keychain {

bool sessionBusExists() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return std::string_view(address) != noSessionBusAddress;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    return ::stat((fs::path(runtime) / "bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool preventSessionBusAutolaunch() {
    if (sessionBusExists()) return true;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", noSessionBusAddress, 1);
    return false;
}

}  // namespace Keychain

SecretServiceKeychain::SecretServiceKeychain() : lockFile_(Paths::storeFolder() / "Keychain" / ".secret-service.lock") {}

SecretServiceKeychain::~SecretServiceKeychain() = default;

bool SecretServiceKeychain::available() {
    ServiceRef ref;
    if (connect(ref) != errSecSuccess) return false;
    // A search that touches no item proves the service answers without asking
    // the user anything.
    Attributes probe("local.zurevedave.probe", "probe");
    ItemList found;
    return search(ref.service, probe, false, found) == errSecSuccess;
}

SecretServiceKeychain::Readiness SecretServiceKeychain::readiness() {
    ServiceRef ref;
    if (connect(ref) != errSecSuccess) return Readiness::absent;
    // Every item of the schema, whatever its service and account; a locked
    // item is listed too, without its secret.
    GHashTable *any = g_hash_table_new(g_str_hash, g_str_equal);
    ErrorSlot error;
    ItemList found;
    found.items = secret_service_search_sync(ref.service, itemSchema(), any, SECRET_SEARCH_ALL, nullptr, error.out());
    g_hash_table_unref(any);
    if (error.error) return Readiness::absent;
    if (found.items) return Readiness::ready;
    ErrorSlot aliasError;
    SecretCollection *collection =
        secret_collection_for_alias_sync(ref.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                         aliasError.out());
    if (!collection) return Readiness::wouldAsk;
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return locked ? Readiness::wouldAsk : Readiness::ready;
}

OSStatus SecretServiceKeychain::add(std::string_view service, std::string_view account, const Bytes &data) {
    Attributes attributes(service, account);
    if (!attributes.valid()) return errSecParam;
    try {
        std::lock_guard lock(mutex_);
        ProcessLock processLock(lockFile_);
        ServiceRef ref;
        if (OSStatus status = connect(ref); status != errSecSuccess) return status;
        ItemList found;
        if (OSStatus status = search(ref.service, attributes, false, found); status != errSecSuccess) return status;
        if (found.items) return errSecDuplicateItem;
        return store(ref.service, attributes, service, account, data);
    } catch (const std::exception &) {
        return errSecIO;
    }
}

KeychainCopyResult SecretServiceKeychain::copy(std::string_view service, std::string_view account) {
    Attributes attributes(service, account);
    if (!attributes.valid()) return {errSecParam, std::nullopt};
    ServiceRef ref;
    if (OSStatus status = connect(ref); status != errSecSuccess) return {status, std::nullopt};
    ItemList found;
    if (OSStatus status = search(ref.service, attributes, true, found); status != errSecSuccess)
        return {status, std::nullopt};
    if (!found.items) return {errSecItemNotFound, std::nullopt};
    auto *item = static_cast<SecretItem *>(found.items->data);
    // Still locked after the unlock attempt: the user did not unlock it.
    if (secret_item_get_locked(item)) return {errSecInteractionNotAllowed, std::nullopt};
    SecretValue *value = secret_item_get_secret(item);
    if (!value) return {errSecInteractionNotAllowed, std::nullopt};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    Bytes result(reinterpret_cast<const std::uint8_t *>(bytes), reinterpret_cast<const std::uint8_t *>(bytes) + length);
    secret_value_unref(value);
    return {errSecSuccess, std::move(result)};
}

OSStatus SecretServiceKeychain::update(std::string_view service, std::string_view account, const Bytes &data) {
    Attributes attributes(service, account);
    if (!attributes.valid()) return errSecParam;
    try {
        std::lock_guard lock(mutex_);
        ProcessLock processLock(lockFile_);
        ServiceRef ref;
        if (OSStatus status = connect(ref); status != errSecSuccess) return status;
        ItemList found;
        if (OSStatus status = search(ref.service, attributes, false, found); status != errSecSuccess) return status;
        if (!found.items) return errSecItemNotFound;
        return store(ref.service, attributes, service, account, data);
    } catch (const std::exception &) {
        return errSecIO;
    }
}

OSStatus SecretServiceKeychain::remove(std::string_view service, std::string_view account) {
    Attributes attributes(service, account);
    if (!attributes.valid()) return errSecParam;
    ServiceRef ref;
    if (OSStatus status = connect(ref); status != errSecSuccess) return status;
    ErrorSlot error;
    if (secret_service_clear_sync(ref.service, itemSchema(), attributes.table, nullptr, error.out()))
        return errSecSuccess;
    return error.error ? statusOf(error.error) : errSecItemNotFound;
}

}  // namespace ZurevEdavePlatform
