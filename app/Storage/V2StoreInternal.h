#pragma once

// Keys, texts and conversions shared by the V2Store sources; not for other
// components.

#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <atomic>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "platform/Date.h"
#include "app/Storage/V2Store.h"
#include "platform/Uuid.h"

class QVariant;

namespace ZurevEdaveMac {
// Tells the pages the local state changed, unless the writing thread keeps
// its changes quiet (V2Store::QuietChanges).
void announceLocalStateChange(const QVariant &origin);
}  // namespace ZurevEdaveMac

namespace ZurevEdaveMac::V2StoreKeys {

inline std::string ownedEventSequence(const ZurevEdaveCore::TavikDeviceID &device) {
    return "owned.event.sequence." + device.rawValue;
}
inline std::string ownedOperationSequence(const ZurevEdaveCore::TavikDeviceID &device) {
    return "owned.operation.sequence." + device.rawValue;
}
inline std::string importedEventPrefix(const ZurevEdaveCore::TavikDeviceID &device) {
    return "imported.event.prefix." + device.rawValue;
}
inline std::string importedOperationPrefix(const ZurevEdaveCore::TavikDeviceID &device) {
    return "imported.operation.prefix." + device.rawValue;
}
inline std::string hlcPhysical(const ZurevEdaveCore::TavikDeviceID &device) {
    return "hlc.physical." + device.rawValue;
}
inline std::string hlcLogical(const ZurevEdaveCore::TavikDeviceID &device) {
    return "hlc.logical." + device.rawValue;
}
inline constexpr const char *pendingEventInvalidation = "derived.pendingEventInvalidation";
inline constexpr const char *syncRebuildRequired = "derived.syncRebuildRequired";
// The activity projection's digest of one day: this prefix and the day key.
inline constexpr std::string_view activityProjectionPrefix = "activity.projection.";
// The first key after every key of the prefix ('/' follows '.').
inline constexpr std::string_view activityProjectionEnd = "activity.projection/";

}  // namespace ZurevEdaveMac::V2StoreKeys

namespace ZurevEdaveMac::V2StoreText {

inline constexpr const char *deviceIdentityFailure = "无法安全载入此 Mac 的设备标识：";
inline constexpr const char *notOpen = "数据库未打开";
inline constexpr const char *sequenceExhausted = "本机事件序号超出支持范围";
inline constexpr std::uint64_t largestSignedSequence = 9223372036854775807ULL;

// A decimal number of type T ("+" allowed in front); nothing for any other text.
template <class T>
std::optional<T> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

inline double unixNow() {
    return ZurevEdavePlatform::Date::now().unixSeconds();
}

// A stored 64-bit integer where negative values read as 0.
inline std::uint64_t nonNegative(std::int64_t value) {
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace ZurevEdaveMac::V2StoreText

namespace ZurevEdaveMac::V2StoreSQL {

// An operation's columns in the order its row reader takes them.
inline constexpr std::string_view operationColumns =
    "SELECT operation_id, actor_device_id, origin_sequence, logical_millis, logical_counter,\n"
    "       target_id, field_key, operation_type, payload, causal_frontier_json\n"
    "FROM state_operations";

// SQLite 3.15 binds at most 999 parameters per statement: id lists are read
// in chunks of this many.
inline constexpr std::size_t parameterChunk = 500;

// The first text after every text that starts with `prefix` (its last byte
// raised by one), for a range read of the prefix through an index.
inline std::string prefixEnd(std::string_view prefix) {
    std::string end(prefix);
    while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
    if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    return end;
}

// "?,?,…,?" with `count` marks.
inline std::string placeholders(std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t index = 0; index < count; ++index) text += index == 0 ? "?" : ",?";
    return text;
}

// The ids' upper-case texts, repeats left out, in chunks one statement can bind.
inline std::vector<std::vector<std::string>> idTextChunks(const std::vector<ZurevEdavePlatform::Uuid> &ids) {
    std::set<ZurevEdavePlatform::Uuid> seen;
    std::vector<std::vector<std::string>> chunks;
    for (const auto &id : ids) {
        if (!seen.insert(id).second) continue;
        if (chunks.empty() || chunks.back().size() == parameterChunk) chunks.emplace_back();
        chunks.back().push_back(id.uuidString());
    }
    return chunks;
}

}  // namespace ZurevEdaveMac::V2StoreSQL

namespace ZurevEdaveMac {

// The shared records resolved at one revision of the operation log, with the
// targets whose winning "deleted" field tombstones them (a note's metadata
// goes with its event).
struct V2Store::ResolvedSharedRecords {
    std::uint64_t revision = 0;
    SharedRecords list;
    std::set<std::string> tombstoned;
};

// A read of the shared records ahead of their first reader. Locks are taken
// in one order: the store's lock, then this one.
struct V2Store::SharedRecordsPrefetch {
    // How long the read ahead waits for a lock held elsewhere; past it the
    // first reader reads the records itself.
    static constexpr int busyMilliseconds = 2000;
    enum class Phase { none, queued, resolving };
    std::mutex lock;
    std::condition_variable ended;
    Phase phase = Phase::none;
    // What the read found, with the log's revision it read.
    std::shared_ptr<const ResolvedSharedRecords> result;
    // The threads of readers that came while it was read and waited for it.
    std::set<std::thread::id> waiters;
    // Set when the store closes: the read stops at its next steps instead
    // of reading the rest of the log.
    std::atomic<bool> closing{false};
    std::thread thread;
};

}  // namespace ZurevEdaveMac
