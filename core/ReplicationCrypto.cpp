#include "core/ReplicationCrypto.h"

#include <optional>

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

// Reads the stored form this system writes ({"ciphertext":"…",
// "ciphertextSHA256":"…","id":"…","kind":"…","protocolVersion":n}) without
// the general JSON reader, which spends most of an object's time on the long
// base64 string. Anything else (escapes other than "\/", non-ASCII text,
// other spacing or key order) gives nothing and goes to the general reader,
// so both paths accept and refuse exactly the same texts.
class StoredFormReader {
public:
    explicit StoredFormReader(std::string_view text) : rest_(text) {}

    std::optional<EncryptedReplicationObject> read() {
        EncryptedReplicationObject object;
        std::string base64;
        if (!literal(R"({"ciphertext":")") || !base64Text(base64)) return std::nullopt;
        if (!literal(R"(","ciphertextSHA256":")") || !plainText(object.ciphertextSHA256)) return std::nullopt;
        if (!literal(R"(","id":")") || !plainText(object.id)) return std::nullopt;
        if (!literal(R"(","kind":")") || !plainText(object.kind)) return std::nullopt;
        if (!literal(R"(","protocolVersion":)") || !integer(object.protocolVersion)) return std::nullopt;
        if (!literal("}") || !rest_.empty()) return std::nullopt;
        std::optional<Bytes> ciphertext = ZurevEdavePlatform::base64Decode(base64);
        if (!ciphertext) return std::nullopt;
        object.ciphertext = std::move(*ciphertext);
        return object;
    }

private:
    bool literal(std::string_view expected) {
        if (!rest_.starts_with(expected)) return false;
        rest_.remove_prefix(expected.size());
        return true;
    }

    // The base64 text with the writer's \/ escapes undone. The alphabet
    // itself is left to the strict base64 decoder, which refuses anything
    // else; any other escape goes to the general reader.
    bool base64Text(std::string &out) {
        const std::size_t end = rest_.find('"');
        if (end == std::string_view::npos) return false;
        const std::string_view body = rest_.substr(0, end);
        out.reserve(body.size());
        std::size_t at = 0;
        while (at < body.size()) {
            const std::size_t escape = body.find('\\', at);
            if (escape == std::string_view::npos) {
                out.append(body.substr(at));
                break;
            }
            if (escape + 1 >= body.size() || body[escape + 1] != '/') return false;
            out.append(body.substr(at, escape - at));
            out += '/';
            at = escape + 2;
        }
        rest_.remove_prefix(end);
        return true;
    }

    // Printable ASCII without escapes; stops before the closing quote.
    bool plainText(std::string &out) {
        std::size_t at = 0;
        while (at < rest_.size() && rest_[at] != '"') {
            const char c = rest_[at];
            if (c < 0x20 || c > 0x7E || c == '\\') return false;
            ++at;
        }
        out.assign(rest_.substr(0, at));
        rest_.remove_prefix(at);
        return true;
    }

    // A JSON integer of at most 18 digits, so it always fits.
    bool integer(std::int64_t &out) {
        std::size_t at = 0;
        const bool negative = !rest_.empty() && rest_[0] == '-';
        if (negative) ++at;
        const std::size_t digitsStart = at;
        while (at < rest_.size() && rest_[at] >= '0' && rest_[at] <= '9') ++at;
        const std::size_t digits = at - digitsStart;
        if (digits == 0 || digits > 18) return false;
        if (rest_[digitsStart] == '0' && (digits > 1 || negative)) return false;
        std::int64_t value = 0;
        for (std::size_t i = digitsStart; i < at; ++i) value = value * 10 + (rest_[i] - '0');
        out = negative ? -value : value;
        rest_.remove_prefix(at);
        return true;
    }

    std::string_view rest_;
};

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
    if (std::optional<EncryptedReplicationObject> stored = StoredFormReader(text).read()) return std::move(*stored);
    return fromJson(ZurevEdavePlatform::parseJson(text));
}

// The same bytes as encodeJson(toJson(*this)), written directly: the general
// writer is slow on the long base64 string, which needs no escaping beyond
// the "\/" that the JSON writer puts for every slash.
std::string EncryptedReplicationObject::encoded() const {
    const std::string base64 = ZurevEdavePlatform::base64Encode(ciphertext);
    std::string text;
    text.reserve(base64.size() + base64.size() / 32 + id.size() + kind.size() + 160);
    text += R"({"ciphertext":")";
    std::size_t at = 0;
    for (std::size_t slash = base64.find('/'); slash != std::string::npos; slash = base64.find('/', at)) {
        text.append(base64, at, slash - at);
        text += "\\/";
        at = slash + 1;
    }
    text.append(base64, at, std::string::npos);
    text += R"(","ciphertextSHA256":)";
    text += ZurevEdavePlatform::encodeJson(Json(ciphertextSHA256));
    text += R"(,"id":)";
    text += ZurevEdavePlatform::encodeJson(Json(id));
    text += R"(,"kind":)";
    text += ZurevEdavePlatform::encodeJson(Json(kind));
    text += R"(,"protocolVersion":)";
    text += std::to_string(protocolVersion);
    text += '}';
    return text;
}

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
