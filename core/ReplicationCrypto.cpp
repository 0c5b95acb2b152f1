#include "core/ReplicationCrypto.h"

#include "platform/Crypto.h"
#include "platform/Hashing.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace {

namespace Crypto = ZurevEdavePlatform::Crypto;
namespace JsonRead = ZurevEdavePlatform::JsonRead;
namespace Text = ZurevEdavePlatform::Text;

constexpr std::size_t keySize = 32;
constexpr std::string_view associatedDataPrefix = "tavik-replication-v1|";

}  // namespace

const char *toString(ReplicationCryptoError::Kind kind) noexcept {
    switch (kind) {
    case ReplicationCryptoError::Kind::invalidKey: return "invalidKey";
    case ReplicationCryptoError::Kind::malformedKey: return "malformedKey";
    case ReplicationCryptoError::Kind::digestMismatch: return "digestMismatch";
    case ReplicationCryptoError::Kind::malformedCiphertext: return "malformedCiphertext";
    }
    return "unknown";
}

const char *ReplicationCryptoError::what() const noexcept { return toString(kind_); }

// MARK: Key

SyncEncryptionKey::SyncEncryptionKey() : bytes_(Crypto::randomBytes(keySize)) {}

SyncEncryptionKey SyncEncryptionKey::fromRawRepresentation(const Bytes &bytes) {
    if (bytes.size() != keySize) throw ReplicationCryptoError(ReplicationCryptoError::Kind::invalidKey);
    return SyncEncryptionKey(bytes);
}

SyncEncryptionKey SyncEncryptionKey::fromImportCode(std::string_view code) {
    if (!code.starts_with(exportPrefix)) throw ReplicationCryptoError(ReplicationCryptoError::Kind::malformedKey);
    const std::optional<Bytes> decoded = ZurevEdavePlatform::base64Decode(code.substr(exportPrefix.size()));
    if (!decoded) throw ReplicationCryptoError(ReplicationCryptoError::Kind::malformedKey);
    return fromRawRepresentation(*decoded);
}

std::string SyncEncryptionKey::exportCode() const {
    return std::string(exportPrefix) + ZurevEdavePlatform::base64Encode(bytes_);
}

// MARK: Envelope

Bytes EncryptedReplicationObject::associatedData(std::string_view id, std::string_view kind) {
    Bytes data;
    data.reserve(associatedDataPrefix.size() + id.size() + 1 + kind.size());
    data.insert(data.end(), associatedDataPrefix.begin(), associatedDataPrefix.end());
    data.insert(data.end(), id.begin(), id.end());
    data.push_back('|');
    data.insert(data.end(), kind.begin(), kind.end());
    return data;
}

EncryptedReplicationObject EncryptedReplicationObject::seal(const Bytes &plaintext, const std::string &id,
                                                            const std::string &kind, const SyncEncryptionKey &key) {
    Bytes box = Crypto::aesGcmSeal(key.bytes(), plaintext, associatedData(id, kind));
    if (box.size() < Crypto::aesGcmNonceSize + Crypto::aesGcmTagSize) {
        throw ReplicationCryptoError(ReplicationCryptoError::Kind::malformedCiphertext);
    }
    std::string digest = Crypto::sha256Hex(box);
    return EncryptedReplicationObject(id, kind, currentProtocolVersion, std::move(box), std::move(digest));
}

Bytes EncryptedReplicationObject::open(const SyncEncryptionKey &key) const {
    // Exact text: the right digest in upper case is still a mismatch.
    if (Crypto::sha256Hex(ciphertext) != ciphertextSHA256) {
        throw ReplicationCryptoError(ReplicationCryptoError::Kind::digestMismatch);
    }
    if (ciphertext.size() < Crypto::aesGcmNonceSize + Crypto::aesGcmTagSize) {
        throw ReplicationCryptoError(ReplicationCryptoError::Kind::malformedCiphertext);
    }
    return Crypto::aesGcmOpen(key.bytes(), ciphertext, associatedData(id, kind));
}

EncryptedReplicationObject EncryptedReplicationObject::fromJson(const Json &json) {
    JsonRead::object(json, "replication object");
    EncryptedReplicationObject object;
    object.id = JsonRead::required<std::string>(json, "id");
    object.kind = JsonRead::required<std::string>(json, "kind");
    object.protocolVersion = JsonRead::required<std::int64_t>(json, "protocolVersion");
    object.ciphertext = JsonRead::required<Bytes>(json, "ciphertext");
    object.ciphertextSHA256 = JsonRead::required<std::string>(json, "ciphertextSHA256");
    return object;
}

EncryptedReplicationObject EncryptedReplicationObject::decode(std::string_view text) {
    return fromJson(ZurevEdavePlatform::parseJson(text));
}

std::string EncryptedReplicationObject::encoded() const { return ZurevEdavePlatform::encodeJson(toJson(*this)); }

Json toJson(const EncryptedReplicationObject &object) {
    Json json = Json::object();
    json["ciphertext"] = ZurevEdavePlatform::jsonBytes(object.ciphertext);
    json["ciphertextSHA256"] = object.ciphertextSHA256;
    json["id"] = object.id;
    json["kind"] = object.kind;
    json["protocolVersion"] = object.protocolVersion;
    return json;
}

bool operator==(const EncryptedReplicationObject &a, const EncryptedReplicationObject &b) {
    return Text::equal(a.id, b.id) && Text::equal(a.kind, b.kind) && a.protocolVersion == b.protocolVersion &&
           a.ciphertext == b.ciphertext && Text::equal(a.ciphertextSHA256, b.ciphertextSHA256);
}

std::size_t hashValue(const SyncEncryptionKey &key) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char *>(key.bytes().data()), key.bytes().size()));
}

std::size_t hashValue(const EncryptedReplicationObject &object) {
    std::size_t seed = Text::hash(object.id);
    ZurevEdavePlatform::hashCombine(seed, Text::hash(object.kind));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::int64_t>{}(object.protocolVersion));
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string_view>{}(std::string_view(
                                              reinterpret_cast<const char *>(object.ciphertext.data()),
                                              object.ciphertext.size())));
    ZurevEdavePlatform::hashCombine(seed, Text::hash(object.ciphertextSHA256));
    return seed;
}

}  // namespace ZurevEdaveCore
