#include "platform/UserDefaults.h"

#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/Threads.h"

namespace ZurevEdavePlatform {

namespace fs = std::filesystem;

// ---- typed reads ----

std::optional<bool> UserDefaults::boolValue(const std::string &key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    if (const bool *flag = value->as<bool>()) return *flag;
    return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integerValue(const std::string &key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    if (const std::int64_t *number = value->as<std::int64_t>()) return *number;
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const std::string &key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    if (const double *number = value->as<double>()) return *number;
    if (const std::int64_t *number = value->as<std::int64_t>()) return static_cast<double>(*number);
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringValue(const std::string &key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    if (const std::string *text = value->as<std::string>()) return *text;
    return std::nullopt;
}

std::optional<Bytes> UserDefaults::bytesValue(const std::string &key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    if (const Bytes *bytes = value->as<Bytes>()) return *bytes;
    return std::nullopt;
}

// ---- the process-wide store ----

namespace {
std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardDefaults;
}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardDefaults) standardDefaults = std::make_shared<FileUserDefaults>();
    return standardDefaults;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(standardMutex);
    standardDefaults = std::move(defaults);
}

// ---- in memory ----

std::optional<UserDefaultsValue> InMemoryUserDefaults::get(const std::string &key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void InMemoryUserDefaults::set(const std::string &key, const UserDefaultsValue &value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void InMemoryUserDefaults::remove(const std::string &key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

std::vector<std::string> InMemoryUserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto &entry : values_) result.push_back(entry.first);
    return result;
}

// ---- file form ----
//
// Each value is a one-key object naming its type, so a reload gives back the
// same types: {"integer":1}, {"double":1}, {"bool":true}, {"string":"…"},
// {"data":"<base64>"}, {"array":[…]}, {"dictionary":{…}}. Doubles that a JSON
// number cannot give back are written as the texts "nan", "inf", "-inf", "-0".

namespace {

Json encodeValue(const UserDefaultsValue &value) {
    return std::visit(
        [](const auto &stored) -> Json {
            using T = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<T, bool>) {
                return Json{{"bool", stored}};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return Json{{"integer", stored}};
            } else if constexpr (std::is_same_v<T, double>) {
                if (std::isnan(stored)) return Json{{"double", "nan"}};
                if (std::isinf(stored)) return Json{{"double", stored > 0 ? "inf" : "-inf"}};
                // JSON's "-0" reads back as the integer 0.
                if (stored == 0 && std::signbit(stored)) return Json{{"double", "-0"}};
                return Json{{"double", stored}};
            } else if constexpr (std::is_same_v<T, std::string>) {
                return Json{{"string", stored}};
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return Json{{"data", base64Encode(stored)}};
            } else if constexpr (std::is_same_v<T, UserDefaultsValue::Array>) {
                Json items = Json::array();
                for (const auto &item : stored) items.push_back(encodeValue(item));
                return Json{{"array", std::move(items)}};
            } else {
                Json members = Json::object();
                for (const auto &[key, item] : stored) members[key] = encodeValue(item);
                return Json{{"dictionary", std::move(members)}};
            }
        },
        value.storage());
}

UserDefaultsValue decodeValue(const Json &json) {
    const Json &tagged = JsonRead::object(json, "user-defaults value");
    if (tagged.size() != 1) throw JsonError("user-defaults value must have exactly one type key");
    const std::string &type = tagged.begin().key();
    const Json &content = tagged.begin().value();
    if (type == "bool") return JsonRead::as<bool>(content);
    if (type == "integer") return JsonRead::as<std::int64_t>(content);
    if (type == "double") {
        if (content.is_string()) {
            const std::string &text = content.get_ref<const std::string &>();
            if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
            if (text == "inf") return std::numeric_limits<double>::infinity();
            if (text == "-inf") return -std::numeric_limits<double>::infinity();
            if (text == "-0") return -0.0;
            throw JsonError("unknown double text \"" + text + "\"");
        }
        return JsonRead::as<double>(content);
    }
    if (type == "string") return JsonRead::as<std::string>(content);
    if (type == "data") return JsonRead::as<Bytes>(content);
    if (type == "array") {
        UserDefaultsValue::Array items;
        for (const Json &item : JsonRead::array(content)) items.push_back(decodeValue(item));
        return items;
    }
    if (type == "dictionary") {
        UserDefaultsValue::Dictionary members;
        for (const auto &[key, item] : JsonRead::object(content).items()) members.emplace(key, decodeValue(item));
        return members;
    }
    throw JsonError("unknown user-defaults type \"" + type + "\"");
}

}  // namespace

fs::path FileUserDefaults::defaultPath() { return Paths::storeFolder() / "UserDefaults.json"; }

FileUserDefaults::FileUserDefaults(fs::path path) : path_(std::move(path)) { load(); }

void FileUserDefaults::load() {
    Bytes bytes;
    try {
        bytes = Files::readRegularFile(path_, fileByteLimit);
    } catch (const Files::FileError &error) {
        // Missing: a fresh store. Unreadable: keep away from it.
        if (error.code() != ENOENT) diskLocked_ = true;
        return;
    }
    try {
        Json root = parseJson(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        std::map<std::string, UserDefaultsValue> values;
        for (const auto &[key, item] : JsonRead::object(root, "user defaults").items())
            values.emplace(key, decodeValue(item));
        values_ = std::move(values);
    } catch (const JsonError &) {
        fs::path aside = path_;
        aside += ".corrupt";
        std::error_code error;
        fs::rename(path_, aside, error);
        if (error) diskLocked_ = true;
    }
}

FileUserDefaults::~FileUserDefaults() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The writer ends once the change it was woken for is written.
    if (writer_.joinable()) writer_.join();
    // One more try for a change whose write failed: nobody is left to retry.
    std::lock_guard write(writeMutex_);
    (void)writeCurrent(false);
}

void FileUserDefaults::changedLocked() {
    ++changed_;
    writeWanted_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { runWriter(); });
    wake_.notify_one();
}

void FileUserDefaults::runWriter() {
    Threads::giveWayToMainThread();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || writeWanted_; });
        if (!writeWanted_) return;
        writeWanted_ = false;
        lock.unlock();
        {
            std::lock_guard write(writeMutex_);
            (void)writeCurrent(false);
        }
        lock.lock();
    }
}

bool FileUserDefaults::writeCurrent(bool durable) {
    std::map<std::string, UserDefaultsValue> values;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        if (diskLocked_) return false;
        // A write of the writer's that the one before already covered.
        if (!durable && written_ == changed_) return true;
        values = values_;
        serial = changed_;
    }
    try {
        Json root = Json::object();
        for (const auto &[key, value] : values) root[key] = encodeValue(value);
        Bytes bytes = bytesOf(encodeJsonPretty(root));
        fs::path folder = path_.parent_path();
        if (!folder.empty()) Files::makePrivateDirectory(folder);
        if (durable) Files::durableWrite(path_, bytes);
        else
            Files::atomicWrite(path_, bytes);
    } catch (const Files::FileError &) {
        return false;
    } catch (const JsonError &) {
        return false;
    }
    std::lock_guard lock(mutex_);
    written_ = serial;
    return true;
}

std::optional<UserDefaultsValue> FileUserDefaults::get(const std::string &key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void FileUserDefaults::set(const std::string &key, const UserDefaultsValue &value) {
    std::lock_guard lock(mutex_);
    // Stores set what they read back at every start: a value the file already
    // holds costs a synced write for nothing.
    const auto found = values_.find(key);
    if (found != values_.end() && found->second == value && written_ == changed_) return;
    values_[key] = value;
    changedLocked();
}

void FileUserDefaults::remove(const std::string &key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) == 0) return;
    changedLocked();
}

std::vector<std::string> FileUserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto &entry : values_) result.push_back(entry.first);
    return result;
}

bool FileUserDefaults::synchronize() {
    // After a write under way: what it wrote is made durable, or written again.
    std::lock_guard write(writeMutex_);
    bool behind = false;
    {
        std::lock_guard lock(mutex_);
        if (diskLocked_) return false;
        behind = written_ != changed_;
    }
    if (behind) return writeCurrent(true);
    if (!Files::fileExists(path_)) return true;
    try {
        Files::synchronizeDirectory(path_.parent_path().empty() ? fs::path(".") : path_.parent_path());
        return true;
    } catch (const Files::FileError &) {
        return false;
    }
}

}  // namespace ZurevEdavePlatform
