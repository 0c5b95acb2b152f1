#pragma once

// One JSON layer for the whole system. Values are nlohmann::json, whose
// objects keep their keys sorted by UTF-8 byte order, so every writer here
// emits sorted keys. The writer has fixed forms (see encodeJson); the readers
// are strict and never coerce.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace ZurevEdavePlatform {

using Json = nlohmann::json;

// An encode or decode failure. Decoding fails the whole record.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compact text, keys sorted at every level. Integers as plain decimal over the
// full int64/uint64 range; doubles as doubleDescription without a trailing
// ".0"; strings as raw UTF-8 with '"', '\\', \b \f \n \r \t escaped, other
// control characters as \u00xx and '/' as "\/". Non-finite doubles and
// invalid UTF-8 throw JsonError.
std::string encodeJson(const Json &value);
// Sorted keys, two-space indent and " : " between key and value, for files
// people read.
std::string encodeJsonPretty(const Json &value);

// Deepest nesting of arrays and objects either way: deeper text or values
// throw JsonError instead of exhausting the stack.
inline constexpr std::size_t maximumJsonDepth = 512;

// Receives a writer's text piece by piece.
using JsonSink = std::function<void(std::string_view piece)>;
// A member whose value is the base64 text of `bytes`, written straight from
// the bytes.
struct JsonBytesMember {
    std::string_view key;
    const Bytes *bytes;
};
// A member whose value is an array of `count` elements, each built by
// `element` only when it is written and dropped right after.
struct JsonArrayMember {
    std::string_view key;
    std::size_t count;
    std::function<Json(std::size_t index)> element;
};
// encodeJson of `object` with `bytesMembers` and `arrayMembers` added in key
// order, handed to `sink` in pieces of a few hundred KiB: large documents are
// never held whole. An added member's key must not be in `object` nor be
// added twice.
void encodeJsonStreaming(const Json &object, std::span<const JsonBytesMember> bytesMembers, const JsonSink &sink);
void encodeJsonStreaming(const Json &object, std::span<const JsonBytesMember> bytesMembers,
                         std::span<const JsonArrayMember> arrayMembers, const JsonSink &sink);

// Strict RFC 8259: one value, top-level scalars allowed, no trailing data,
// valid UTF-8. Throws JsonError.
Json parseJson(std::string_view text);
// Receives a taken string member; it may move the text away.
using JsonStringTaker = std::function<void(std::string_view key, std::string &text)>;
// parseJson, except that string members of the top-level object with one of
// `keys` go to `take` and read as null in the result, so a large member is
// never copied into the tree.
Json parseJsonTaking(std::string_view text, std::span<const std::string_view> keys, const JsonStringTaker *take);

// A top-level object read member by member without building it whole: each
// element of a member named in `streamed` (an array's values, an object's
// members) is built alone, handed over and dropped; every other member is
// built whole. A repeated key starts its member again, so the last one
// counts as in a parsed tree.
struct JsonObjectStream {
    std::span<const std::string_view> streamed;
    // A streamed member's value starts; `kind` is its type (array and object
    // members then give their elements).
    std::function<void(std::string_view key, Json::value_t kind)> begin;
    // `name` is the member name inside an object, empty inside an array.
    std::function<void(std::string_view key, std::string_view name, Json &value)> element;
    std::function<void(std::string_view key, Json &value)> member;
};
// Reads `text` by parseJson's rules (throws JsonError the same way); false,
// with nothing handed over, when the top level is not an object.
bool parseJsonObjectStreaming(std::string_view text, const JsonObjectStream &stream);

// The number text of a double: shortest round-trip digits, ".0" on whole
// values, exponent form for magnitudes >= 1e16 or < 1e-4 ("1e+16", "5e-05").
// "nan", "inf", "-inf" for non-finite values.
std::string doubleDescription(double value);
// The JSON writer's number text: doubleDescription without a trailing ".0"
// ("1", "0.5", "-0", "1e+16"). Non-finite values throw JsonError.
std::string jsonNumberText(double value);
// IEEE-754 bit pattern of a double as unsigned decimal / lower-case hex
// without leading zeros.
std::string doubleBitsDecimal(double value);
std::string doubleBitsHex(double value);
// printf("%.Nf") without locale influence (rounding of the exact binary value).
std::string formatFixed(double value, int decimals);

// The JSON forms of the core's values: dates as seconds since 2001-01-01 UTC,
// UUIDs as upper-case text, bytes as base64.
inline Json jsonValue(Date date) {
    return Json(date.t2001);
}
inline Json jsonValue(const Uuid &uuid) {
    return Json(uuid.uuidString());
}
inline Json jsonBytes(const Bytes &bytes) {
    return Json(base64Encode(bytes));
}

// Writes `value` under `key` only when present: absent optionals are left
// out, never written as null.
template <class T>
void putOptional(Json &object, std::string_view key, const std::optional<T> &value) {
    if (value) object[std::string(key)] = *value;
}
inline void putOptional(Json &object, std::string_view key, const std::optional<Date> &value) {
    if (value) object[std::string(key)] = jsonValue(*value);
}
inline void putOptional(Json &object, std::string_view key, const std::optional<Uuid> &value) {
    if (value) object[std::string(key)] = jsonValue(*value);
}

namespace JsonRead {

// The value as an object; throws JsonError otherwise.
const Json &object(const Json &value, std::string_view what = "object");
// The value as an array; throws JsonError otherwise.
const Json &array(const Json &value, std::string_view what = "array");

// Strict conversions. Supported T: bool, std::int32_t, std::int64_t,
// std::uint32_t, std::uint64_t, double, std::string, Date, Uuid, Bytes.
// Integers accept whole numbers in range only (a fractional or negative value
// fails an unsigned field); doubles accept any JSON number; bools only
// true/false; strings only strings; Date a number; Uuid a strict UUID text;
// Bytes strict padded base64.
template <class T>
T as(const Json &value);
extern template bool as<bool>(const Json &);
extern template std::int32_t as<std::int32_t>(const Json &);
extern template std::int64_t as<std::int64_t>(const Json &);
extern template std::uint32_t as<std::uint32_t>(const Json &);
extern template std::uint64_t as<std::uint64_t>(const Json &);
extern template double as<double>(const Json &);
extern template std::string as<std::string>(const Json &);
extern template Date as<Date>(const Json &);
extern template Uuid as<Uuid>(const Json &);
extern template Bytes as<Bytes>(const Json &);

// A member that may be missing or null.
inline const Json *member(const Json &obj, std::string_view key) {
    auto it = object(obj).find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// Required key: missing or null fails.
template <class T>
T required(const Json &obj, std::string_view key) {
    const Json *value = member(obj, key);
    if (!value) throw JsonError("missing key \"" + std::string(key) + "\"");
    try {
        return as<T>(*value);
    } catch (const JsonError &error) {
        throw JsonError("key \"" + std::string(key) + "\": " + error.what());
    }
}

// Optional key: missing or null is absent; a present value of the wrong type fails.
template <class T>
std::optional<T> optional(const Json &obj, std::string_view key) {
    const Json *value = member(obj, key);
    if (!value) return std::nullopt;
    try {
        return as<T>(*value);
    } catch (const JsonError &error) {
        throw JsonError("key \"" + std::string(key) + "\": " + error.what());
    }
}

// Required member decoded with `decode(const Json &)`; missing or null fails
// and the error names the key.
template <class Decode>
auto requiredWith(const Json &obj, std::string_view key, Decode decode) -> decltype(decode(obj)) {
    const Json *value = member(obj, key);
    if (!value) throw JsonError("missing key \"" + std::string(key) + "\"");
    try {
        return decode(*value);
    } catch (const JsonError &error) {
        throw JsonError("key \"" + std::string(key) + "\": " + error.what());
    }
}

// Optional member decoded with `decode`; missing or null is absent.
template <class Decode>
auto optionalWith(const Json &obj, std::string_view key, Decode decode) -> std::optional<decltype(decode(obj))> {
    const Json *value = member(obj, key);
    if (!value) return std::nullopt;
    try {
        return decode(*value);
    } catch (const JsonError &error) {
        throw JsonError("key \"" + std::string(key) + "\": " + error.what());
    }
}

// Decodes each element of an array with `decode`.
template <class T, class Decode>
std::vector<T> arrayOf(const Json &value, Decode decode) {
    const Json &items = array(value);
    std::vector<T> result;
    result.reserve(items.size());
    for (const Json &item : items) result.push_back(decode(item));
    return result;
}

template <class T>
std::vector<T> arrayOf(const Json &value) {
    return arrayOf<T>(value, [](const Json &item) { return as<T>(item); });
}

}  // namespace JsonRead

}  // namespace ZurevEdavePlatform
