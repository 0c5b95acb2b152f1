#pragma once

// Generic-password items keyed by (service, account). Every operation answers
// with a numeric status (0 success, -25300 item not found, -25299 duplicate
// item, …) that callers and stored diagnostics compare against.
//
// Three stores share one interface:
// - SecretServiceKeychain: the desktop's Secret Service through libsecret;
// - FileKeychain: a private folder with one owner-only file per item, for
//   machines without a Secret Service (and for isolated test homes);
// - InMemoryKeychain: a test store whose statuses can be scripted.
// Keychain::shared() picks one of the first two once per process.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Bytes.h"

namespace ZurevEdavePlatform {

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDuplicateItem = -25299;
// The store is locked and cannot be opened without the user.
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecMissingEntitlement = -34018;
// No store can be reached (Secret Service gone from the bus).
inline constexpr OSStatus errSecNotAvailable = -25291;
// The store failed to read or write (file system error, unexpected reply).
inline constexpr OSStatus errSecIO = -36;
// A service or account the store cannot carry (not UTF-8 for the Secret Service).
inline constexpr OSStatus errSecParam = -50;

// The outcome of a copy: status errSecSuccess with the item's bytes (possibly
// empty), or another status without data. A scripted store may also answer
// errSecSuccess without data.
struct KeychainCopyResult {
    OSStatus status = errSecSuccess;
    std::optional<Bytes> data;
};

enum class KeychainOperation { add, copy, update, remove };

// One keychain. Every operation is synchronous and safe to call from any thread.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // Creates the item; errSecDuplicateItem when (service, account) exists.
    virtual OSStatus add(std::string_view service, std::string_view account, const Bytes &data) = 0;
    // The item's bytes; errSecItemNotFound when absent.
    virtual KeychainCopyResult copy(std::string_view service, std::string_view account) = 0;
    // Replaces the bytes of an existing item; errSecItemNotFound when absent.
    virtual OSStatus update(std::string_view service, std::string_view account, const Bytes &data) = 0;
    // Deletes the item; errSecItemNotFound when absent.
    virtual OSStatus remove(std::string_view service, std::string_view account) = 0;

    // "secret-service", "file" or "memory", for logs and tests.
    virtual std::string kind() const = 0;
};

// The desktop keychain over D-Bus (libsecret). Items use the schema
// "local.zurevedave.GenericPassword" with the string attributes "service" and
// "account". A locked collection or a dismissed unlock prompt gives
// errSecInteractionNotAllowed; a service that cannot be reached gives
// errSecNotAvailable. Add is check-then-store, serialised within the process
// and across processes by a lock file under Paths::storeFolder().
class SecretServiceKeychain final : public KeychainBackend {
public:
    SecretServiceKeychain();
    ~SecretServiceKeychain() override;

    // True when a session bus is configured and a Secret Service answers on it.
    // Blocks while the bus answers; never throws.
    static bool available();

    // What the service can do for this application without asking the user
    // anything now. `ready`: it already holds items of this schema (they stay
    // where they are), or its default collection exists and is unlocked.
    // `wouldAsk`: it holds none and a first item would need a prompt (no
    // default keyring, or a locked one). Never prompts; never throws.
    enum class Readiness { absent, ready, wouldAsk };
    static Readiness readiness();

    OSStatus add(std::string_view service, std::string_view account, const Bytes &data) override;
    KeychainCopyResult copy(std::string_view service, std::string_view account) override;
    OSStatus update(std::string_view service, std::string_view account, const Bytes &data) override;
    OSStatus remove(std::string_view service, std::string_view account) override;
    std::string kind() const override { return "secret-service"; }

private:
    std::mutex mutex_;
    std::filesystem::path lockFile_;
};

// Items as files in a private folder (0700): one 0600 file per item holding
// the raw bytes, named by an escaped form of (service, account) that never
// starts with a dot. Writes go through dot-named temporary files; add links
// the temporary file into place, so of two concurrent adds exactly one wins
// and the other gets errSecDuplicateItem. Calls are serialised across threads
// and processes with flock on a lock file in the folder. File system failures
// give errSecIO.
class FileKeychain final : public KeychainBackend {
public:
    // Paths::storeFolder()/"Keychain", resolved now.
    FileKeychain();
    explicit FileKeychain(std::filesystem::path folder);

    const std::filesystem::path &folder() const { return folder_; }
    // Whether the folder holds any item.
    bool holdsItems() const;
    // The file that holds (service, account), whether or not it exists.
    std::filesystem::path itemPath(std::string_view service, std::string_view account) const;

    OSStatus add(std::string_view service, std::string_view account, const Bytes &data) override;
    KeychainCopyResult copy(std::string_view service, std::string_view account) override;
    OSStatus update(std::string_view service, std::string_view account, const Bytes &data) override;
    OSStatus remove(std::string_view service, std::string_view account) override;
    std::string kind() const override { return "file"; }

private:
    std::filesystem::path folder_;
};

// A keychain in memory for tests. Scripted statuses are answered in order
// before the store is consulted: script(copy, errSecInteractionNotAllowed)
// makes the next copy fail that way and leaves the items untouched. A
// scripted errSecSuccess skips the store too (copy then returns no data).
class InMemoryKeychain final : public KeychainBackend {
public:
    // Queues one answer for the next call of `operation`.
    void script(KeychainOperation operation, OSStatus status);
    // Answers every call of `operation` with `status` until cleared with
    // std::nullopt; queued answers still come first.
    void setPersistentStatus(KeychainOperation operation, std::optional<OSStatus> status);
    // Calls of `operation` so far, scripted ones included.
    std::size_t callCount(KeychainOperation operation) const;
    // Every stored item, ordered by (service, account).
    std::map<std::pair<std::string, std::string>, Bytes> items() const;

    OSStatus add(std::string_view service, std::string_view account, const Bytes &data) override;
    KeychainCopyResult copy(std::string_view service, std::string_view account) override;
    OSStatus update(std::string_view service, std::string_view account, const Bytes &data) override;
    OSStatus remove(std::string_view service, std::string_view account) override;
    std::string kind() const override { return "memory"; }

private:
    // The scripted answer for this call, if any; counts the call. Locked.
    std::optional<OSStatus> scripted(KeychainOperation operation);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Bytes> items_;
    std::map<KeychainOperation, std::vector<OSStatus>> queued_;
    std::map<KeychainOperation, OSStatus> persistent_;
    std::map<KeychainOperation, std::size_t> calls_;
};

namespace Keychain {

// The variable that pins the store: "secret-service", "file" or "memory".
inline constexpr const char *backendVariable = "ZUREVEDAVE_KEYCHAIN";

// The process's keychain, chosen on first use: the store named by
// ZUREVEDAVE_KEYCHAIN when set; else the file store when the home is
// redirected (CFFIXED_USER_HOME or TAVIK_ZAZAR_MAC_TEST_HOME, so isolated runs
// never touch the user's keychain); else the file store when it already holds
// items (an identity kept there must not be replaced by a new one elsewhere);
// else the Secret Service when it is ready (SecretServiceKeychain::readiness());
// else the file store. Thread-safe.
std::shared_ptr<KeychainBackend> shared();
// Whether this process's choice passed over a Secret Service that would have
// asked the user before keeping a first item: the secrets went to the file
// store instead, and later launches keep them there.
bool secretServiceDeclined();
// Replaces the process's keychain (tests); nullptr makes the next shared()
// choose again.
void setShared(std::shared_ptr<KeychainBackend> backend);

// The address that stands for "no session bus" (DBUS_SESSION_BUS_ADDRESS).
inline constexpr const char *noSessionBusAddress = "disabled:";

// Whether the process has a session bus: one named by DBUS_SESSION_BUS_ADDRESS
// (other than noSessionBusAddress) or the user's bus socket in XDG_RUNTIME_DIR.
bool sessionBusExists();

// Without a session bus, a D-Bus client of the process (the toolkit's, the
// Secret Service's) would start a bus of its own on the X display
// ("autolaunch"), which outlives the process. Called before any client
// exists, this names noSessionBusAddress as the process's bus, so none is
// started: D-Bus features are off and the secrets go to the file store.
// True when a session bus exists.
bool preventSessionBusAutolaunch();

}  // namespace Keychain

}  // namespace ZurevEdavePlatform
