#include "platform/Crypto.h"

#include <climits>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace ZurevEdavePlatform::Crypto {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct KdfFree {
    void operator()(EVP_KDF *kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX *context) const { EVP_KDF_CTX_free(context); }
};

[[noreturn]] void fail(const char *operation) {
    // Leave no error behind on this thread's OpenSSL queue.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string text = std::string(operation) + " failed";
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    throw CryptoError(CryptoError::Kind::failure, text);
}

void requireKey(const Bytes &key) {
    if (key.size() != aesGcmKeySize)
        throw CryptoError(CryptoError::Kind::invalidKey,
                          "AES-256-GCM key must be 32 bytes, got " + std::to_string(key.size()));
}

CipherContext newCipherContext() {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) fail("EVP_CIPHER_CTX_new");
    return context;
}

// EVP update calls take an int length: feed long inputs in pieces. With a null
// output the input is associated data.
template <class Update>
std::size_t updateInPieces(Update update, EVP_CIPHER_CTX *context, std::uint8_t *out, const std::uint8_t *in,
                           std::size_t size, const char *operation) {
    constexpr std::size_t piece = static_cast<std::size_t>(INT_MAX) & ~std::size_t(15);
    std::size_t produced = 0;
    std::size_t offset = 0;
    while (offset < size) {
        std::size_t length = std::min(piece, size - offset);
        int written = 0;
        if (update(context, out ? out + produced : nullptr, &written, in + offset, static_cast<int>(length)) != 1)
            fail(operation);
        produced += static_cast<std::size_t>(written);
        offset += length;
    }
    return produced;
}

}  // namespace

namespace {

// Fetched once: an implicit fetch on every call takes a lock on the
// provider store, which dominated hashing many short texts.
const EVP_MD *sha256Algorithm() {
    static EVP_MD *const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (algorithm == nullptr) fail("EVP_MD_fetch SHA256");
    return algorithm;
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->context.reset(EVP_MD_CTX_new());
    if (!context_->context || EVP_DigestInit_ex2(context_->context.get(), sha256Algorithm(), nullptr) != 1)
        fail("SHA-256 init");
}

Sha256::~Sha256() = default;

void Sha256::update(const std::uint8_t *data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context_->context.get(), data, size) != 1) fail("SHA-256 update");
}

Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->context.get(), digest.data(), &length) != 1 || length != digest.size())
        fail("SHA-256 final");
    if (EVP_DigestInit_ex2(context_->context.get(), sha256Algorithm(), nullptr) != 1) fail("SHA-256 init");
    return digest;
}

Digest sha256(const std::uint8_t *data, std::size_t size) {
    // One context per thread, reset for every text.
    thread_local Sha256 hash;
    hash.update(data, size);
    return hash.finish();
}

std::string sha256Hex(std::string_view bytes) {
    Digest digest = sha256(bytes);
    return hexEncode(digest.data(), digest.size());
}

Bytes aesGcmSeal(const Bytes &key, const Bytes &plaintext, const Bytes &associatedData,
                 const std::optional<Bytes> &nonce) {
    requireKey(key);
    if (nonce && nonce->size() != aesGcmNonceSize)
        throw CryptoError(CryptoError::Kind::invalidNonce,
                          "AES-GCM nonce must be 12 bytes, got " + std::to_string(nonce->size()));
    Bytes iv = nonce ? *nonce : randomBytes(aesGcmNonceSize);

    CipherContext context = newCipherContext();
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(aesGcmNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data()) != 1)
        fail("AES-GCM seal init");

    Bytes box(aesGcmNonceSize + plaintext.size() + aesGcmTagSize);
    std::copy(iv.begin(), iv.end(), box.begin());
    updateInPieces(EVP_EncryptUpdate, context.get(), nullptr, associatedData.data(), associatedData.size(),
                   "AES-GCM associated data");
    std::uint8_t *out = box.data() + aesGcmNonceSize;
    std::size_t produced =
        updateInPieces(EVP_EncryptUpdate, context.get(), out, plaintext.data(), plaintext.size(), "AES-GCM seal");
    int finalLength = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + produced, &finalLength) != 1) fail("AES-GCM seal final");
    produced += static_cast<std::size_t>(finalLength);
    if (produced != plaintext.size()) fail("AES-GCM seal length");
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(aesGcmTagSize), out + produced) != 1)
        fail("AES-GCM tag");
    return box;
}

Bytes aesGcmOpen(const Bytes &key, const Bytes &combined, const Bytes &associatedData) {
    requireKey(key);
    if (combined.size() < aesGcmNonceSize + aesGcmTagSize)
        throw CryptoError(CryptoError::Kind::malformedBox,
                          "AES-GCM box must hold at least 28 bytes, got " + std::to_string(combined.size()));
    const std::uint8_t *iv = combined.data();
    const std::uint8_t *ciphertext = iv + aesGcmNonceSize;
    const std::size_t ciphertextSize = combined.size() - aesGcmNonceSize - aesGcmTagSize;
    // OpenSSL takes a non-const tag pointer although it only reads it.
    std::array<std::uint8_t, aesGcmTagSize> tag{};
    std::copy(ciphertext + ciphertextSize, ciphertext + ciphertextSize + aesGcmTagSize, tag.begin());

    CipherContext context = newCipherContext();
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(aesGcmNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv) != 1)
        fail("AES-GCM open init");

    updateInPieces(EVP_DecryptUpdate, context.get(), nullptr, associatedData.data(), associatedData.size(),
                   "AES-GCM associated data");
    Bytes plaintext(ciphertextSize);
    std::size_t produced =
        updateInPieces(EVP_DecryptUpdate, context.get(), plaintext.data(), ciphertext, ciphertextSize, "AES-GCM open");
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(aesGcmTagSize), tag.data()) != 1)
        fail("AES-GCM set tag");
    int finalLength = 0;
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + produced, &finalLength) != 1) {
        ERR_clear_error();
        throw CryptoError(CryptoError::Kind::authenticationFailure, "AES-GCM authentication failed");
    }
    return plaintext;
}

Bytes hkdfSha256(const Bytes &inputKey, const Bytes &salt, const Bytes &info, std::size_t outputLength) {
    if (outputLength == 0) return {};
    if (outputLength > 255 * 32)
        throw CryptoError(CryptoError::Kind::failure,
                          "HKDF-SHA256 output is limited to 8160 bytes, asked " + std::to_string(outputLength));
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) fail("EVP_KDF_fetch HKDF");
    std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context) fail("EVP_KDF_CTX_new");

    // An absent salt is HashLen zero bytes (RFC 5869 2.2).
    static const std::uint8_t zeroSalt[32] = {};
    static const std::uint8_t emptyKey = 0;
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    std::size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[count++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t *>(inputKey.empty() ? &emptyKey : inputKey.data()),
        inputKey.size());
    params[count++] = salt.empty() ? OSSL_PARAM_construct_octet_string(
                                         OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t *>(zeroSalt), sizeof zeroSalt)
                                   : OSSL_PARAM_construct_octet_string(
                                         OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t *>(salt.data()), salt.size());
    if (!info.empty())
        params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                            const_cast<std::uint8_t *>(info.data()), info.size());
    params[count] = OSSL_PARAM_construct_end();

    Bytes output(outputLength);
    if (EVP_KDF_derive(context.get(), output.data(), output.size(), params) != 1) fail("HKDF-SHA256");
    return output;
}

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    std::size_t offset = 0;
    while (offset < count) {
        std::size_t length = std::min<std::size_t>(count - offset, INT_MAX);
        if (RAND_bytes(bytes.data() + offset, static_cast<int>(length)) != 1) fail("RAND_bytes");
        offset += length;
    }
    return bytes;
}

}  // namespace ZurevEdavePlatform::Crypto
