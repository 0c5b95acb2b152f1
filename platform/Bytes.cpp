#include "platform/Bytes.h"

#include <array>

namespace ZurevEdavePlatform {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> makeDecodeTable() {
    std::array<int, 256> table{};
    for (int &entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = makeDecodeTable();
}  // namespace

char *base64EncodeTo(char *out, const std::uint8_t *data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out[0] = kAlphabet[(n >> 18) & 63];
        out[1] = kAlphabet[(n >> 12) & 63];
        out[2] = kAlphabet[(n >> 6) & 63];
        out[3] = kAlphabet[n & 63];
        out += 4;
    }
    if (size - i == 1) {
        const std::uint32_t n = data[i] << 16;
        out[0] = kAlphabet[(n >> 18) & 63];
        out[1] = kAlphabet[(n >> 12) & 63];
        out[2] = '=';
        out[3] = '=';
        out += 4;
    } else if (size - i == 2) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8);
        out[0] = kAlphabet[(n >> 18) & 63];
        out[1] = kAlphabet[(n >> 12) & 63];
        out[2] = kAlphabet[(n >> 6) & 63];
        out[3] = '=';
        out += 4;
    }
    return out;
}

std::string base64Encode(const std::uint8_t *data, std::size_t size) {
    std::string out(base64EncodedSize(size), '\0');
    base64EncodeTo(out.data(), data, size);
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    // Padding only in the last quantum's final one or two places.
    std::size_t padding = 0;
    if (size > 0 && in[size - 1] == '=') padding = in[size - 2] == '=' ? 2 : 1;
    Bytes out(size / 4 * 3 - padding);
    std::uint8_t *o = out.data();
    const std::size_t whole = padding == 0 ? size : size - 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const int a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<std::uint8_t>(n >> 16);
        o[1] = static_cast<std::uint8_t>(n >> 8);
        o[2] = static_cast<std::uint8_t>(n);
        o += 3;
    }
    if (padding > 0) {
        const unsigned char *q = in + size - 4;
        const int a = kDecode[q[0]], b = kDecode[q[1]], c = padding == 2 ? 0 : kDecode[q[2]];
        if ((a | b | c) < 0) return std::nullopt;
        const std::uint32_t n = (a << 18) | (b << 12) | (c << 6);
        // Bits under the padding must be zero, or two texts would decode alike.
        if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
        o[0] = static_cast<std::uint8_t>(n >> 16);
        if (padding == 1) o[1] = static_cast<std::uint8_t>(n >> 8);
    }
    return out;
}

std::string hexEncode(const std::uint8_t *data, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.resize(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 15];
    }
    return out;
}

}  // namespace ZurevEdavePlatform
