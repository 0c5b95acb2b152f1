#include "platform/Json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace ZurevEdavePlatform {

namespace {

// ---------------------------------------------------------------------------
// Number texts

// Shortest round-trip digits of a finite double, split into sign, digits and
// the decimal exponent of the first digit (value = d.ddd × 10^exponent).
struct ShortestDigits {
    bool negative = false;
    char digits[24];
    int count = 0;
    int exponent = 0;
    // std::to_chars' own scientific text, which is already the exponent form
    // the number text uses ("1e+16", "1.5e+20", "5e-05").
    char scientific[32];
    int scientificLength = 0;
};

ShortestDigits shortestDigits(double value) {
    ShortestDigits result;
    const auto [end, ec] = std::to_chars(result.scientific, result.scientific + sizeof result.scientific, value,
                                         std::chars_format::scientific);
    (void)ec;  // 32 characters always suffice for a double
    result.scientificLength = static_cast<int>(end - result.scientific);
    const char *p = result.scientific;
    if (*p == '-') {
        result.negative = true;
        ++p;
    }
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') result.digits[result.count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    result.exponent = exponent;
    return result;
}

// Appends the number text of a finite value (shortest round-trip digits, ".0"
// on whole values, exponent form from 1e16 and below 1e-4); with `json`, a
// whole value goes without its ".0".
void appendDoubleText(std::string &out, double value, bool json) {
    const ShortestDigits d = shortestDigits(value);
    if (d.exponent >= 16 || d.exponent < -4) {
        out.append(d.scientific, static_cast<std::size_t>(d.scientificLength));
        return;
    }
    if (d.negative) out.push_back('-');
    if (d.exponent < 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out.append(d.digits, static_cast<std::size_t>(d.count));
        return;
    }
    const int integerDigits = d.exponent + 1;
    if (d.count <= integerDigits) {
        out.append(d.digits, static_cast<std::size_t>(d.count));
        out.append(static_cast<std::size_t>(integerDigits - d.count), '0');
        if (!json) out.append(".0");
        return;
    }
    out.append(d.digits, static_cast<std::size_t>(integerDigits));
    out.push_back('.');
    out.append(d.digits + integerDigits, static_cast<std::size_t>(d.count - integerDigits));
}

template <class Integer>
void appendInteger(std::string &out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// ---------------------------------------------------------------------------
// Writer

// For each ASCII byte: 0 when written as is, otherwise the letter after the
// backslash ('u' for the \u00xx form).
constexpr std::array<char, 128> makeEscapeTable() {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    return table;
}
constexpr auto kEscape = makeEscapeTable();

// Length of the well-formed UTF-8 sequence (RFC 3629) starting with a non-ASCII
// byte at p, or 0 when it is ill-formed: overlong forms, surrogates and values
// above U+10FFFF are refused.
std::size_t utf8SequenceLength(const unsigned char *p, std::size_t available) {
    const unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (available < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return length;
}

void appendString(std::string &out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    out.push_back('"');
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            const char escape = kEscape[c];
            if (escape == 0) {
                ++i;
                continue;
            }
            out.append(text, runStart, i - runStart);
            out.push_back('\\');
            out.push_back(escape);
            if (escape == 'u') {
                out.append("00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            }
            runStart = ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(bytes + i, size - i);
        if (length == 0) throw JsonError("string is not valid UTF-8");
        i += length;
    }
    out.append(text, runStart, size - runStart);
    out.push_back('"');
}

void appendScalar(std::string &out, const Json &value) {
    switch (value.type()) {
        case Json::value_t::null:
            out.append("null");
            return;
        case Json::value_t::boolean:
            out.append(value.get_ref<const Json::boolean_t &>() ? "true" : "false");
            return;
        case Json::value_t::number_integer:
            appendInteger(out, value.get_ref<const Json::number_integer_t &>());
            return;
        case Json::value_t::number_unsigned:
            appendInteger(out, value.get_ref<const Json::number_unsigned_t &>());
            return;
        case Json::value_t::number_float: {
            const double number = value.get_ref<const Json::number_float_t &>();
            if (!std::isfinite(number)) throw JsonError("non-finite number cannot be written as JSON");
            appendDoubleText(out, number, true);
            return;
        }
        case Json::value_t::string:
            appendString(out, value.get_ref<const Json::string_t &>());
            return;
        case Json::value_t::binary:
            throw JsonError("binary values have no JSON text");
        case Json::value_t::discarded:
        case Json::value_t::object:
        case Json::value_t::array:
            break;
    }
    throw JsonError("value has no JSON text");
}

[[noreturn]] void tooDeep() {
    throw JsonError("JSON nesting deeper than " + std::to_string(maximumJsonDepth) + " levels");
}

// Writes compact or pretty text into `out`; with a sink, hands the text over
// whenever about a chunk has gathered, so `out` stays one small buffer.
struct Writer {
    std::string &out;
    const JsonSink *sink = nullptr;
    std::size_t depth = 0;

    static constexpr std::size_t chunk = 256 * 1024;

    void flushIfFull() {
        if (sink != nullptr && out.size() >= chunk) flush();
    }
    void flush() {
        if (sink != nullptr && !out.empty()) (*sink)(out);
        out.clear();
    }
    void enter() {
        if (++depth > maximumJsonDepth) tooDeep();
    }

    void compact(const Json &value) {
        if (value.is_object()) {
            enter();
            out.push_back('{');
            bool first = true;
            for (const auto &[key, member] : value.get_ref<const Json::object_t &>()) {
                if (!first) out.push_back(',');
                first = false;
                appendString(out, key);
                out.push_back(':');
                compact(member);
                flushIfFull();
            }
            out.push_back('}');
            --depth;
        } else if (value.is_array()) {
            enter();
            out.push_back('[');
            bool first = true;
            for (const Json &item : value.get_ref<const Json::array_t &>()) {
                if (!first) out.push_back(',');
                first = false;
                compact(item);
                flushIfFull();
            }
            out.push_back(']');
            --depth;
        } else {
            appendScalar(out, value);
        }
    }

    void newline(std::size_t indent) {
        out.push_back('\n');
        out.append(indent * 2, ' ');
    }

    void pretty(const Json &value) {
        if (value.is_object()) {
            const auto &members = value.get_ref<const Json::object_t &>();
            enter();
            if (members.empty()) {
                out.append("{}");
                --depth;
                return;
            }
            out.push_back('{');
            bool first = true;
            for (const auto &[key, member] : members) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth);
                appendString(out, key);
                out.append(" : ");
                pretty(member);
            }
            --depth;
            newline(depth);
            out.push_back('}');
        } else if (value.is_array()) {
            const auto &items = value.get_ref<const Json::array_t &>();
            enter();
            if (items.empty()) {
                out.append("[]");
                --depth;
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const Json &item : items) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth);
                pretty(item);
            }
            --depth;
            newline(depth);
            out.push_back(']');
        } else {
            appendScalar(out, value);
        }
    }

    // A base64 string member value as appendString writes it ('/' escaped),
    // encoded in pieces that fit the chunk.
    void base64(const Bytes &bytes) {
        out.push_back('"');
        constexpr std::size_t piece = 48 * 1024;
        char encoded[base64EncodedSize(piece)];
        for (std::size_t done = 0; done < bytes.size(); done += piece) {
            const std::size_t size = std::min(piece, bytes.size() - done);
            const char *end = base64EncodeTo(encoded, bytes.data() + done, size);
            const char *run = encoded;
            while (const char *slash = static_cast<const char *>(std::memchr(run, '/', end - run))) {
                out.append(run, slash);
                out.append("\\/");
                run = slash + 1;
            }
            out.append(run, end);
            flushIfFull();
        }
        out.push_back('"');
    }
};

// ---------------------------------------------------------------------------
// Reader

// The DOM builder with the reading rules nlohmann lacks: "-0" reads as the
// double -0.0 our documents mean (nlohmann reads it as the signed integer 0;
// "0" comes as an unsigned number, so a signed zero is always "-0"), and
// nesting deeper than maximumJsonDepth fails. String members of the
// top-level object named in `taken` go to `take` and stay null in the tree.
class DocumentBuilder {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    // `depth`: the nesting the value starts at, for the depth limit.
    DocumentBuilder(Json &root, std::span<const std::string_view> taken, const JsonStringTaker *take,
                    std::size_t depth = 0)
        : dom_(root, true), taken_(taken), take_(take), depth_(depth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) {
        if (value == 0) return dom_.number_float(-0.0, "-0");
        return dom_.number_integer(value);
    }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &text) { return dom_.number_float(value, text); }
    bool string(Json::string_t &value) {
        if (depth_ == 1 && takesKey_) {
            (*take_)(key_, value);
            return dom_.null();
        }
        return dom_.string(value);
    }
    bool binary(Json::binary_t &value) { return dom_.binary(value); }
    bool start_object(std::size_t size) {
        if (++depth_ > maximumJsonDepth) tooDeep();
        return dom_.start_object(size);
    }
    bool key(Json::string_t &value) {
        if (depth_ == 1 && take_ != nullptr) {
            takesKey_ = std::find(taken_.begin(), taken_.end(), value) != taken_.end();
            if (takesKey_) key_ = value;
        }
        return dom_.key(value);
    }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) {
        if (++depth_ > maximumJsonDepth) tooDeep();
        return dom_.start_array(size);
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string &token, const Exception &error) {
        return dom_.parse_error(position, token, error);
    }

private:
    Dom dom_;
    std::span<const std::string_view> taken_;
    const JsonStringTaker *take_;
    std::size_t depth_ = 0;
    bool takesKey_ = false;
    std::string key_;
};

// Hands a top-level object's members and the elements of its streamed
// members to a JsonObjectStream, each built by a DocumentBuilder of its own.
class ObjectStreamReader {
public:
    explicit ObjectStreamReader(const JsonObjectStream &stream) : stream_(stream) {}
    bool isObject() const { return isObject_; }

    bool null() {
        return scalar(Json::value_t::null, [](DocumentBuilder &b) { return b.null(); });
    }
    bool boolean(bool value) {
        return scalar(Json::value_t::boolean, [&](DocumentBuilder &b) { return b.boolean(value); });
    }
    bool number_integer(Json::number_integer_t value) {
        return scalar(Json::value_t::number_integer, [&](DocumentBuilder &b) { return b.number_integer(value); });
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return scalar(Json::value_t::number_unsigned, [&](DocumentBuilder &b) { return b.number_unsigned(value); });
    }
    bool number_float(Json::number_float_t value, const Json::string_t &text) {
        return scalar(Json::value_t::number_float, [&](DocumentBuilder &b) { return b.number_float(value, text); });
    }
    bool string(Json::string_t &value) {
        return scalar(Json::value_t::string, [&](DocumentBuilder &b) { return b.string(value); });
    }
    bool binary(Json::binary_t &value) {
        return scalar(Json::value_t::binary, [&](DocumentBuilder &b) { return b.binary(value); });
    }
    bool start_object(std::size_t size) {
        return open(Json::value_t::object, [&](DocumentBuilder &b) { return b.start_object(size); });
    }
    bool start_array(std::size_t size) {
        return open(Json::value_t::array, [&](DocumentBuilder &b) { return b.start_array(size); });
    }
    bool key(Json::string_t &value) {
        if (builder_) return builder_->key(value);
        if (isObject_ && depth_ == 1) {
            key_ = value;
            streamedKey_ = std::find(stream_.streamed.begin(), stream_.streamed.end(), value) != stream_.streamed.end();
        } else if (isObject_ && depth_ == 2 && inStreamed_) {
            name_ = value;
        }
        return true;
    }
    bool end_object() {
        return close([](DocumentBuilder &b) { return b.end_object(); });
    }
    bool end_array() {
        return close([](DocumentBuilder &b) { return b.end_array(); });
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &error) {
        throw error;
    }

private:
    enum class Target { none, member, element };

    // Where a value starting at the current depth goes.
    Target target() const {
        if (!isObject_) return Target::none;
        if (depth_ == 1) return streamedKey_ ? Target::none : Target::member;
        if (depth_ == 2 && inStreamed_) return Target::element;
        return Target::none;
    }
    void deliver(Target target) {
        if (target == Target::member && stream_.member) stream_.member(key_, value_);
        if (target == Target::element && stream_.element)
            stream_.element(key_, arrayStreamed_ ? std::string_view() : std::string_view(name_), value_);
        value_ = Json();
    }
    template <class Event>
    bool scalar(Json::value_t kind, Event event) {
        if (builder_) return event(*builder_);
        if (isObject_ && depth_ == 1 && streamedKey_) {
            if (stream_.begin) stream_.begin(key_, kind);
        } else if (const Target where = target(); where != Target::none) {
            DocumentBuilder builder(value_, {}, nullptr, depth_);
            event(builder);
            deliver(where);
        }
        return true;
    }
    template <class Event>
    bool open(Json::value_t kind, Event event) {
        if (builder_) {
            ++nesting_;
            return event(*builder_);
        }
        if (depth_ == 0) {
            isObject_ = kind == Json::value_t::object;
            ++depth_;
            return true;
        }
        if (isObject_ && depth_ == 1 && streamedKey_) {
            if (stream_.begin) stream_.begin(key_, kind);
            inStreamed_ = true;
            arrayStreamed_ = kind == Json::value_t::array;
            ++depth_;
            return true;
        }
        if (const Target where = target(); where != Target::none) {
            builderTarget_ = where;
            builder_.emplace(value_, std::span<const std::string_view>(), nullptr, depth_);
            nesting_ = 1;
            return event(*builder_);
        }
        if (++depth_ > maximumJsonDepth) tooDeep();
        return true;
    }
    template <class Event>
    bool close(Event event) {
        if (builder_) {
            event(*builder_);
            if (--nesting_ == 0) {
                builder_.reset();
                deliver(builderTarget_);
            }
            return true;
        }
        --depth_;
        if (depth_ == 1) inStreamed_ = false;
        return true;
    }

    const JsonObjectStream &stream_;
    std::size_t depth_ = 0;
    bool isObject_ = false;
    std::string key_;
    bool streamedKey_ = false;
    bool inStreamed_ = false;
    bool arrayStreamed_ = false;
    std::string name_;
    Json value_;
    std::optional<DocumentBuilder> builder_;
    Target builderTarget_ = Target::none;
    std::size_t nesting_ = 0;
};

// ---------------------------------------------------------------------------
// Strict conversions

[[noreturn]] void typeMismatch(const char *expected, const Json &value) {
    throw JsonError(std::string("expected ") + expected + ", found " + value.type_name());
}

template <class T>
T asInteger(const Json &value) {
    switch (value.type()) {
        case Json::value_t::number_integer: {
            const auto number = value.get_ref<const Json::number_integer_t &>();
            if (!std::in_range<T>(number)) throw JsonError("integer " + std::to_string(number) + " out of range");
            return static_cast<T>(number);
        }
        case Json::value_t::number_unsigned: {
            const auto number = value.get_ref<const Json::number_unsigned_t &>();
            if (!std::in_range<T>(number)) throw JsonError("integer " + std::to_string(number) + " out of range");
            return static_cast<T>(number);
        }
        case Json::value_t::number_float: {
            // A whole number written with a fraction or exponent ("5.0", "1e3") is
            // accepted; a fractional one is not.
            const double number = value.get_ref<const Json::number_float_t &>();
            if (!std::isfinite(number) || std::trunc(number) != number) {
                throw JsonError("number " + doubleDescription(number) + " is not a whole number");
            }
            const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
            const double lowest = std::is_signed_v<T> ? -limit : 0.0;
            if (number < lowest || number >= limit) {
                throw JsonError("number " + doubleDescription(number) + " out of range");
            }
            return static_cast<T>(number);
        }
        default:
            typeMismatch("an integer", value);
    }
}

const std::string &asStringRef(const Json &value) {
    if (!value.is_string()) typeMismatch("a string", value);
    return value.get_ref<const Json::string_t &>();
}

}  // namespace

// ---------------------------------------------------------------------------

std::string encodeJson(const Json &value) {
    std::string out;
    out.reserve(256);
    Writer{out}.compact(value);
    return out;
}

std::string encodeJsonPretty(const Json &value) {
    std::string out;
    out.reserve(256);
    Writer{out}.pretty(value);
    return out;
}

void encodeJsonStreaming(const Json &object, std::span<const JsonBytesMember> bytesMembers, const JsonSink &sink) {
    encodeJsonStreaming(object, bytesMembers, {}, sink);
}

void encodeJsonStreaming(const Json &object, std::span<const JsonBytesMember> bytesMembers,
                         std::span<const JsonArrayMember> arrayMembers, const JsonSink &sink) {
    if (!object.is_object()) throw JsonError("only an object takes added members");
    // Each added member: a byte member, or an array member when `bytes` is null.
    struct Added {
        std::string_view key;
        const Bytes *bytes;
        const JsonArrayMember *array;
    };
    std::vector<Added> extra;
    for (const JsonBytesMember &member : bytesMembers) extra.push_back({member.key, member.bytes, nullptr});
    for (const JsonArrayMember &member : arrayMembers) extra.push_back({member.key, nullptr, &member});
    std::sort(extra.begin(), extra.end(), [](const auto &a, const auto &b) { return a.key < b.key; });
    for (std::size_t i = 0; i < extra.size(); ++i)
        if (object.contains(extra[i].key) || (i > 0 && extra[i].key == extra[i - 1].key))
            throw JsonError("key \"" + std::string(extra[i].key) + "\" written twice");

    std::string out;
    out.reserve(Writer::chunk + Writer::chunk / 2);
    Writer writer{out, &sink};
    writer.enter();
    out.push_back('{');
    bool first = true;
    auto separate = [&] {
        if (!first) out.push_back(',');
        first = false;
    };
    auto next = extra.begin();
    auto writeAddedBefore = [&](const std::string *key) {
        for (; next != extra.end() && (key == nullptr || next->key < *key); ++next) {
            separate();
            appendString(out, next->key);
            out.push_back(':');
            if (next->bytes != nullptr) {
                writer.base64(*next->bytes);
                continue;
            }
            // As compact() writes an array, one element alive at a time.
            writer.enter();
            out.push_back('[');
            for (std::size_t index = 0; index < next->array->count; ++index) {
                if (index > 0) out.push_back(',');
                writer.compact(next->array->element(index));
                writer.flushIfFull();
            }
            out.push_back(']');
            --writer.depth;
        }
    };
    for (const auto &[key, member] : object.get_ref<const Json::object_t &>()) {
        writeAddedBefore(&key);
        separate();
        appendString(out, key);
        out.push_back(':');
        writer.compact(member);
        writer.flushIfFull();
    }
    writeAddedBefore(nullptr);
    out.push_back('}');
    writer.flush();
}

Json parseJson(std::string_view text) {
    return parseJsonTaking(text, {}, nullptr);
}

Json parseJsonTaking(std::string_view text, std::span<const std::string_view> keys, const JsonStringTaker *take) {
    try {
        Json result;
        DocumentBuilder builder(result, keys, take);
        Json::sax_parse(text.data(), text.data() + text.size(), &builder, nlohmann::detail::input_format_t::json, true,
                        false);
        return result;
    } catch (const Json::exception &error) {
        throw JsonError(error.what());
    }
}

bool parseJsonObjectStreaming(std::string_view text, const JsonObjectStream &stream) {
    try {
        ObjectStreamReader reader(stream);
        Json::sax_parse(text.data(), text.data() + text.size(), &reader, nlohmann::detail::input_format_t::json, true,
                        false);
        return reader.isObject();
    } catch (const Json::exception &error) {
        throw JsonError(error.what());
    }
}

std::string doubleDescription(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out;
    appendDoubleText(out, value, false);
    return out;
}

std::string jsonNumberText(double value) {
    if (!std::isfinite(value)) throw JsonError("non-finite number cannot be written as JSON");
    std::string out;
    appendDoubleText(out, value, true);
    return out;
}

std::string doubleBitsDecimal(double value) {
    std::string out;
    appendInteger(out, std::bit_cast<std::uint64_t>(value));
    return out;
}

std::string doubleBitsHex(double value) {
    char buffer[20];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<std::uint64_t>(value), 16);
    return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals) {
    decimals = std::max(decimals, 0);
    // Up to 309 integer digits, the sign, the point and the decimals.
    std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
    const auto result = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
    out.resize(static_cast<std::size_t>(result.ptr - out.data()));
    return out;
}

namespace JsonRead {

const Json &object(const Json &value, std::string_view what) {
    if (!value.is_object()) {
        throw JsonError("expected " + std::string(what) + " (a JSON object), found " + value.type_name());
    }
    return value;
}

const Json &array(const Json &value, std::string_view what) {
    if (!value.is_array()) {
        throw JsonError("expected " + std::string(what) + " (a JSON array), found " + value.type_name());
    }
    return value;
}

template <class T>
T as(const Json &value) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) typeMismatch("a boolean", value);
        return value.get_ref<const Json::boolean_t &>();
    } else if constexpr (std::is_integral_v<T>) {
        return asInteger<T>(value);
    } else if constexpr (std::is_same_v<T, double>) {
        switch (value.type()) {
            case Json::value_t::number_float:
                return value.get_ref<const Json::number_float_t &>();
            case Json::value_t::number_integer:
                return static_cast<double>(value.get_ref<const Json::number_integer_t &>());
            case Json::value_t::number_unsigned:
                return static_cast<double>(value.get_ref<const Json::number_unsigned_t &>());
            default:
                typeMismatch("a number", value);
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        return asStringRef(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        return Date(as<double>(value));
    } else if constexpr (std::is_same_v<T, Uuid>) {
        const std::string &text = asStringRef(value);
        std::optional<Uuid> uuid = Uuid::parse(text);
        if (!uuid) throw JsonError("\"" + text + "\" is not a UUID");
        return *uuid;
    } else if constexpr (std::is_same_v<T, Bytes>) {
        std::optional<Bytes> bytes = base64Decode(asStringRef(value));
        if (!bytes) throw JsonError("string is not strict base64");
        return std::move(*bytes);
    } else {
        static_assert(!sizeof(T), "unsupported JsonRead::as type");
    }
}

template bool as<bool>(const Json &);
template std::int32_t as<std::int32_t>(const Json &);
template std::int64_t as<std::int64_t>(const Json &);
template std::uint32_t as<std::uint32_t>(const Json &);
template std::uint64_t as<std::uint64_t>(const Json &);
template double as<double>(const Json &);
template std::string as<std::string>(const Json &);
template Date as<Date>(const Json &);
template Uuid as<Uuid>(const Json &);
template Bytes as<Bytes>(const Json &);

}  // namespace JsonRead

}  // namespace ZurevEdavePlatform
