#pragma once

// One fuzz input through every decoder a replication object meets on its way
// in: the envelope (and opening it), then the plaintext as each of the four
// replicated records. Decoding may refuse an input only with the errors the
// decoders document; anything else (another exception, a crash, a sanitizer
// report, an envelope that does not survive re-encoding) is a finding and
// aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/ArtifactRevisions.h"
#include "core/IdentityAndEvents.h"
#include "core/ReplicationCrypto.h"
#include "core/StateAndArtifacts.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

namespace ZurevEdaveFuzz {

[[noreturn]] inline void finding(const char *what) {
    std::fprintf(stderr, "replication decoder finding: %s\n", what);
    std::abort();
}

// The fixed key the harness opens envelopes with (all bytes 0x5A), so a seed
// sealed under it reaches the authenticated path.
inline const ZurevEdaveCore::SyncEncryptionKey &fuzzKey() {
    static const ZurevEdaveCore::SyncEncryptionKey key =
        ZurevEdaveCore::SyncEncryptionKey::fromRawRepresentation(ZurevEdavePlatform::Bytes(32, 0x5A));
    return key;
}

template <class T>
void decodeRecord(const ZurevEdavePlatform::Json &json) {
    try {
        const T record = T::fromJson(json);
        const std::string text = ZurevEdavePlatform::encodeJson(toJson(record));
        if (!(T::fromJson(ZurevEdavePlatform::parseJson(text)) == record)) finding("record changed on re-encoding");
    } catch (const ZurevEdavePlatform::JsonError &) {
    }
}

inline bool sameBytes(const ZurevEdaveCore::EncryptedReplicationObject &a,
                      const ZurevEdaveCore::EncryptedReplicationObject &b) {
    return a.id == b.id && a.kind == b.kind && a.protocolVersion == b.protocolVersion &&
           a.ciphertext == b.ciphertext && a.ciphertextSHA256 == b.ciphertextSHA256;
}

// The envelope reader has a fast path for the stored form; it must accept and
// refuse exactly what the general JSON reader does, and the fast writer must
// give the general writer's bytes.
inline void decodeEnvelope(std::string_view text) {
    using ZurevEdaveCore::EncryptedReplicationObject;
    std::optional<EncryptedReplicationObject> general;
    try {
        general = EncryptedReplicationObject::fromJson(ZurevEdavePlatform::parseJson(text));
    } catch (const ZurevEdavePlatform::JsonError &) {
    }
    std::optional<EncryptedReplicationObject> object;
    try {
        object = EncryptedReplicationObject::decode(text);
    } catch (const ZurevEdavePlatform::JsonError &) {
    }
    if (general.has_value() != object.has_value() || (object && !sameBytes(*general, *object))) {
        finding("stored-form reader disagrees with the JSON reader");
    }
    if (!object) return;
    std::string encoded;
    try {
        encoded = object->encoded();
    } catch (const ZurevEdavePlatform::JsonError &) {
        return;  // texts that are not UTF-8 cannot be written, by either writer
    }
    if (encoded != ZurevEdavePlatform::encodeJson(toJson(*object))) finding("stored-form writer differs");
    if (!sameBytes(EncryptedReplicationObject::decode(encoded), *object)) finding("envelope changed on re-encoding");
    try {
        (void)object->open(fuzzKey());
    } catch (const ZurevEdaveCore::ReplicationCryptoError &) {
    } catch (const ZurevEdavePlatform::Crypto::CryptoError &) {
    }
}

inline void decodePlaintext(std::string_view text) {
    ZurevEdavePlatform::Json json;
    try {
        json = ZurevEdavePlatform::parseJson(text);
    } catch (const ZurevEdavePlatform::JsonError &) {
        return;
    }
    decodeRecord<ZurevEdaveCore::TavikEventBatch>(json);
    decodeRecord<ZurevEdaveCore::StateOperationBatch>(json);
    decodeRecord<ZurevEdaveCore::ReplicationManifest>(json);
    decodeRecord<ZurevEdaveCore::TavikArtifactRevision>(json);
}

inline int fuzzReplicationDecoders(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        decodeEnvelope(text);
        decodePlaintext(text);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "undocumented exception: %s\n", error.what());
        finding("undocumented exception");
    }
    return 0;
}

}  // namespace ZurevEdaveFuzz
