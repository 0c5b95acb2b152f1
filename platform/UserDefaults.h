#pragma once

// Per-user preferences by dotted key ("appearance.palette" …). Each value keeps
// the type it was stored with, so a reader can tell an integer from a double
// and a Boolean from a number ("not a number → default").

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/Bytes.h"

namespace ZurevEdavePlatform {

class UserDefaultsValue {
public:
    using Array = std::vector<UserDefaultsValue>;
    using Dictionary = std::map<std::string, UserDefaultsValue>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary>;

    UserDefaultsValue() : storage_(false) {}
    UserDefaultsValue(bool value) : storage_(value) {}
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    UserDefaultsValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
    UserDefaultsValue(double value) : storage_(value) {}
    UserDefaultsValue(const char *value) : storage_(std::string(value)) {}
    UserDefaultsValue(std::string value) : storage_(std::move(value)) {}
    UserDefaultsValue(Bytes value) : storage_(std::move(value)) {}
    UserDefaultsValue(Array value) : storage_(std::move(value)) {}
    UserDefaultsValue(Dictionary value) : storage_(std::move(value)) {}

    const Storage &storage() const { return storage_; }
    // The value when stored as T, else null. T is one of the Storage types.
    template <class T>
    const T *as() const {
        return std::get_if<T>(&storage_);
    }

    bool operator==(const UserDefaultsValue &) const = default;

private:
    Storage storage_;
};

// One interface for the file-backed store and the in-memory one used by tests.
// Implementations are safe to use from several threads.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<UserDefaultsValue> get(const std::string &key) const = 0;
    virtual void set(const std::string &key, const UserDefaultsValue &value) = 0;
    virtual void remove(const std::string &key) = 0;
    // Every stored key, sorted.
    virtual std::vector<std::string> keys() const = 0;
    // Makes every change durable; false when that failed.
    virtual bool synchronize() = 0;

    // Typed reads: a value only when stored with that type, except that
    // doubleValue also reads integers.
    std::optional<bool> boolValue(const std::string &key) const;
    std::optional<std::int64_t> integerValue(const std::string &key) const;
    std::optional<double> doubleValue(const std::string &key) const;
    std::optional<std::string> stringValue(const std::string &key) const;
    std::optional<Bytes> bytesValue(const std::string &key) const;

    // The process-wide store: a FileUserDefaults at its default path, created
    // on first use, unless a test installed another.
    static std::shared_ptr<UserDefaults> standard();
    // Installs the store standard() returns; null goes back to the file store.
    static void setStandard(std::shared_ptr<UserDefaults> defaults);
};

class InMemoryUserDefaults : public UserDefaults {
public:
    std::optional<UserDefaultsValue> get(const std::string &key) const override;
    void set(const std::string &key, const UserDefaultsValue &value) override;
    void remove(const std::string &key) override;
    std::vector<std::string> keys() const override;
    bool synchronize() override { return true; }

private:
    mutable std::mutex mutex_;
    std::map<std::string, UserDefaultsValue> values_;
};

// One JSON file whose values carry their type. Every change rewrites the file
// atomically (0600 in a 0700 folder), on a thread of the store's own: a
// change is in memory at once and its caller never waits for the disk; writes
// in a row coalesce. synchronize() waits for the write and makes the file
// durable; the store's end writes the last change. A missing file reads as
// empty; a file that cannot be decoded is moved aside to "<name>.corrupt" and
// the store starts empty, so nothing is silently overwritten.
class FileUserDefaults : public UserDefaults {
public:
    // storeFolder()/"UserDefaults.json".
    static std::filesystem::path defaultPath();
    // The file is read only as a regular file of at most this size; anything
    // else leaves the store in memory, never writing over it.
    static constexpr std::size_t fileByteLimit = std::size_t{64} << 20;

    explicit FileUserDefaults(std::filesystem::path path = defaultPath());
    ~FileUserDefaults() override;
    FileUserDefaults(const FileUserDefaults &) = delete;
    FileUserDefaults &operator=(const FileUserDefaults &) = delete;

    std::optional<UserDefaultsValue> get(const std::string &key) const override;
    void set(const std::string &key, const UserDefaultsValue &value) override;
    void remove(const std::string &key) override;
    std::vector<std::string> keys() const override;
    bool synchronize() override;

    const std::filesystem::path &path() const { return path_; }

private:
    // A change made: the writer is woken. Called with mutex_ held.
    void changedLocked();
    void runWriter();
    // Writes the values as they stand; false on failure (the change stays in
    // memory and the next change or synchronize() tries again). Called with
    // writeMutex_ held.
    bool writeCurrent(bool durable);
    void load();

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::map<std::string, UserDefaultsValue> values_;
    // Serials of the last change and of the change the file holds.
    std::uint64_t changed_ = 0;
    std::uint64_t written_ = 0;
    // Set when the file on disk could be neither read nor moved aside: it is
    // then never written over.
    bool diskLocked_ = false;
    // One write of the file at a time, the writer's or synchronize()'s.
    std::mutex writeMutex_;
    std::condition_variable wake_;
    bool writeWanted_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace ZurevEdavePlatform
