#pragma once

// Cryptography on OpenSSL 3: SHA-256, AES-256-GCM in the combined form
// nonce(12) ‖ ciphertext ‖ tag(16), HKDF-SHA256 and secure random bytes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

namespace ZurevEdavePlatform::Crypto {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(const std::uint8_t *data, std::size_t size);
inline Digest sha256(const Bytes &bytes) {
    return sha256(bytes.data(), bytes.size());
}
inline Digest sha256(std::string_view bytes) {
    return sha256(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}
std::string sha256Hex(std::string_view bytes);

// SHA-256 of a text fed in pieces; finish() gives the digest and starts over.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(const std::uint8_t *data, std::size_t size);
    void update(std::string_view text) { update(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()); }
    Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};
inline std::string sha256Hex(const Bytes &bytes) {
    return sha256Hex(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

constexpr std::size_t aesGcmKeySize = 32;
constexpr std::size_t aesGcmNonceSize = 12;
constexpr std::size_t aesGcmTagSize = 16;

class CryptoError : public std::runtime_error {
public:
    enum class Kind {
        invalidKey,             // key is not 32 bytes
        invalidNonce,           // nonce is not 12 bytes
        malformedBox,           // combined box shorter than nonce + tag
        authenticationFailure,  // tag did not verify (wrong key, AAD or altered bytes)
        failure,                // the library failed
    };
    CryptoError(Kind kind, const std::string &what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Seals with a fresh random nonce unless one is given; returns the combined box.
Bytes aesGcmSeal(const Bytes &key, const Bytes &plaintext, const Bytes &associatedData = {},
                 const std::optional<Bytes> &nonce = std::nullopt);
// Opens a combined box; throws CryptoError (malformedBox, authenticationFailure …).
Bytes aesGcmOpen(const Bytes &key, const Bytes &combined, const Bytes &associatedData = {});

Bytes hkdfSha256(const Bytes &inputKey, const Bytes &salt, const Bytes &info, std::size_t outputLength);

// Secure random bytes (RAND_bytes); throws CryptoError on failure.
Bytes randomBytes(std::size_t count);

}  // namespace ZurevEdavePlatform::Crypto
