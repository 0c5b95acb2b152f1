#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZurevEdavePlatform {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
inline std::string stringOf(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Standard padded base64 (RFC 4648, "+/" alphabet).
constexpr std::size_t base64EncodedSize(std::size_t size) {
    return (size + 2) / 3 * 4;
}
// Writes base64EncodedSize(size) characters at `out` and returns their end.
char *base64EncodeTo(char *out, const std::uint8_t *data, std::size_t size);
std::string base64Encode(const std::uint8_t *data, std::size_t size);
inline std::string base64Encode(const Bytes &bytes) {
    return base64Encode(bytes.data(), bytes.size());
}
inline std::string base64Encode(std::string_view bytes) {
    return base64Encode(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}
// Strict: length a multiple of 4, padding only at the end, no whitespace or
// line breaks, no characters outside the alphabet, unused pad bits zero.
std::optional<Bytes> base64Decode(std::string_view text);

// Lower-case hexadecimal.
std::string hexEncode(const std::uint8_t *data, std::size_t size);
inline std::string hexEncode(const Bytes &bytes) {
    return hexEncode(bytes.data(), bytes.size());
}

}  // namespace ZurevEdavePlatform
