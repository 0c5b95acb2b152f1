#pragma once

// The sync key every device of one user shares, its transfer code, and the
// envelope of one replicated object: an AES-256-GCM combined box bound to the
// object's id and kind, with the SHA-256 of the box beside it so a damaged
// file is recognised before the key is used. Pure values; nothing is stored.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Json.h"

namespace ZurevEdaveCore {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Json;

// Failures of the key and of the envelope. No description of its own: what()
// gives the case name; a caller that shows it supplies the wording.
class ReplicationCryptoError : public std::exception {
public:
    enum class Kind { invalidKey, malformedKey, digestMismatch, malformedCiphertext };

    explicit ReplicationCryptoError(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char *what() const noexcept override;

    friend bool operator==(const ReplicationCryptoError &a, const ReplicationCryptoError &b) noexcept {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};
const char *toString(ReplicationCryptoError::Kind kind) noexcept;

// The shared AES-256 key. Always 32 bytes.
class SyncEncryptionKey {
public:
    static constexpr std::string_view exportPrefix = "tavik-sync-v1:";

    // A fresh key from the secure random generator.
    SyncEncryptionKey();
    // Throws invalidKey unless exactly 32 bytes.
    static SyncEncryptionKey fromRawRepresentation(const Bytes &bytes);
    // "tavik-sync-v1:" + strict padded base64 of 32 bytes. A missing prefix
    // (nothing trimmed, case-sensitive) or text that is not base64 throws
    // malformedKey; base64 of another length throws invalidKey.
    static SyncEncryptionKey fromImportCode(std::string_view code);

    const Bytes &rawRepresentation() const { return bytes_; }
    const Bytes &bytes() const { return bytes_; }
    // 58 characters: the prefix and 44 base64 characters.
    std::string exportCode() const;

    friend bool operator==(const SyncEncryptionKey &, const SyncEncryptionKey &) = default;

private:
    explicit SyncEncryptionKey(Bytes bytes) : bytes_(std::move(bytes)) {}
    Bytes bytes_;
};

// One replicated object in sealed form, exactly as it is stored and sent.
struct EncryptedReplicationObject {
    static constexpr std::int64_t currentProtocolVersion = 1;
    static constexpr std::int64_t minimumCompatibleProtocolVersion = 1;

    std::string id;
    std::string kind;
    std::int64_t protocolVersion = 0;
    Bytes ciphertext;  // nonce(12) ‖ encrypted plaintext ‖ tag(16)
    std::string ciphertextSHA256;

    EncryptedReplicationObject() = default;
    EncryptedReplicationObject(std::string id, std::string kind, std::int64_t protocolVersion, Bytes ciphertext,
                               std::string ciphertextSHA256)
        : id(std::move(id)),
          kind(std::move(kind)),
          protocolVersion(protocolVersion),
          ciphertext(std::move(ciphertext)),
          ciphertextSHA256(std::move(ciphertextSHA256)) {}

    // "tavik-replication-v1|" + id + "|" + kind, unescaped.
    static Bytes associatedData(std::string_view id, std::string_view kind);

    // Seals under a fresh random nonce; cipher errors pass through unchanged.
    static EncryptedReplicationObject seal(const Bytes &plaintext, const std::string &id, const std::string &kind,
                                           const SyncEncryptionKey &key);
    // Checks the digest (digestMismatch, before the key is used), the box
    // length (malformedCiphertext) and then authenticates; a failed
    // authentication is the cipher's own CryptoError. The protocol version is
    // not looked at.
    Bytes open(const SyncEncryptionKey &key) const;

    // All five keys required, each of its own type.
    static EncryptedReplicationObject fromJson(const Json &json);
    // Strict JSON text of one envelope; throws ZurevEdavePlatform::JsonError.
    static EncryptedReplicationObject decode(std::string_view text);
    // Compact, sorted keys: {"ciphertext":…,"ciphertextSHA256":…,"id":…,"kind":…,"protocolVersion":1}.
    std::string encoded() const;

    friend bool operator==(const EncryptedReplicationObject &a, const EncryptedReplicationObject &b);
};
Json toJson(const EncryptedReplicationObject &object);

std::size_t hashValue(const SyncEncryptionKey &key);
std::size_t hashValue(const EncryptedReplicationObject &object);

}  // namespace ZurevEdaveCore

template <>
struct std::hash<ZurevEdaveCore::EncryptedReplicationObject> {
    std::size_t operator()(const ZurevEdaveCore::EncryptedReplicationObject &value) const {
        return ZurevEdaveCore::hashValue(value);
    }
};
