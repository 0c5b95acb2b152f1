#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/ReplicationCrypto.h"
#include "platform/Bytes.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::base64Encode;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::Crypto::CryptoError;

namespace {

using Kind = ReplicationCryptoError::Kind;

SyncEncryptionKey keyOf(std::uint8_t fill) { return SyncEncryptionKey::fromRawRepresentation(Bytes(32, fill)); }

template <class F>
void expectCryptoError(Kind expected, F &&call) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << toString(expected);
    } catch (const ReplicationCryptoError &error) {
        EXPECT_EQ(error.kind(), expected) << error.what();
    }
}

template <class F>
void expectAuthenticationFailure(F &&call) {
    try {
        call();
        ADD_FAILURE() << "opened";
    } catch (const CryptoError &error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::authenticationFailure);
    }
}

}  // namespace

// MARK: Key and transfer code

TEST(SyncEncryptionKeyTest, TransferCodeRoundTrips) {
    const SyncEncryptionKey key;
    EXPECT_EQ(key.rawRepresentation().size(), 32u);
    const std::string code = key.exportCode();
    EXPECT_EQ(code.size(), 58u);
    EXPECT_TRUE(code.starts_with("tavik-sync-v1:"));
    EXPECT_EQ(SyncEncryptionKey::fromImportCode(code), key);
    EXPECT_NE(SyncEncryptionKey(), key);
}

TEST(SyncEncryptionKeyTest, RawRepresentationMustBe32Bytes) {
    EXPECT_EQ(keyOf(7).rawRepresentation(), Bytes(32, 7));
    for (std::size_t size : {0u, 31u, 33u}) {
        expectCryptoError(Kind::invalidKey, [&] { SyncEncryptionKey::fromRawRepresentation(Bytes(size, 1)); });
    }
}

TEST(SyncEncryptionKeyTest, MalformedAndInvalidTransferCodes) {
    const std::string body = base64Encode(Bytes(32, 0xAB));
    struct Case {
        std::string code;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"tavik-sync-v1:" + base64Encode(Bytes(16, 1)), Kind::invalidKey},
        {"tavik-sync-v1:" + base64Encode(Bytes(33, 1)), Kind::invalidKey},
        {"tavik-sync-v1:", Kind::invalidKey},
        {"TAVIK-SYNC-V1:" + body, Kind::malformedKey},
        {" tavik-sync-v1:" + body, Kind::malformedKey},
        {"tavik-sync-v1:" + body.substr(0, 20) + "\n" + body.substr(20), Kind::malformedKey},
        {"tavik-sync-v1:" + body + "\n", Kind::malformedKey},
        {"tavik-sync-v1:" + body.substr(0, 43), Kind::malformedKey},
        {"tavik-sync-v1:" + body.substr(0, 42) + "!=", Kind::malformedKey},
        {body, Kind::malformedKey},
        {"", Kind::malformedKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        expectCryptoError(c.kind, [&] { SyncEncryptionKey::fromImportCode(c.code); });
    }
    EXPECT_EQ(SyncEncryptionKey::fromImportCode("tavik-sync-v1:" + body), keyOf(0xAB));
}

// MARK: Envelope

TEST(EncryptedReplicationObjectTest, SealsFreshNoncesThatOpenToThePlaintext) {
    const SyncEncryptionKey key = keyOf(1);
    const Bytes plaintext = bytesOf(R"({"a":1})");
    const auto first = EncryptedReplicationObject::seal(plaintext, "events_mac_1-3", "event_batch", key);
    const auto second = EncryptedReplicationObject::seal(plaintext, "events_mac_1-3", "event_batch", key);
    EXPECT_EQ(first.id, "events_mac_1-3");
    EXPECT_EQ(first.kind, "event_batch");
    EXPECT_EQ(first.protocolVersion, 1);
    EXPECT_EQ(first.ciphertext.size(), plaintext.size() + 28);
    EXPECT_EQ(first.ciphertextSHA256, ZurevEdavePlatform::Crypto::sha256Hex(first.ciphertext));
    EXPECT_NE(first.ciphertext, second.ciphertext);
    EXPECT_NE(first.ciphertextSHA256, second.ciphertextSHA256);
    EXPECT_EQ(first.open(key), plaintext);
    EXPECT_EQ(second.open(key), plaintext);
}

TEST(EncryptedReplicationObjectTest, EmptyPlaintextSealsTo28Bytes) {
    const SyncEncryptionKey key = keyOf(2);
    const auto sealed = EncryptedReplicationObject::seal({}, "x", "manifest", key);
    EXPECT_EQ(sealed.ciphertext.size(), 28u);
    EXPECT_TRUE(sealed.open(key).empty());
}

TEST(EncryptedReplicationObjectTest, IdKindAndKeyAreAuthenticated) {
    const SyncEncryptionKey key = keyOf(3);
    const auto sealed = EncryptedReplicationObject::seal(bytesOf("payload"), "id-1", "event_batch", key);

    auto otherKind = sealed;
    otherKind.kind = "manifest";
    expectAuthenticationFailure([&] { otherKind.open(key); });

    auto otherID = sealed;
    otherID.id = "id-2";
    expectAuthenticationFailure([&] { otherID.open(key); });

    expectAuthenticationFailure([&] { sealed.open(keyOf(4)); });
}

TEST(EncryptedReplicationObjectTest, DigestIsCheckedBeforeTheKey) {
    const SyncEncryptionKey key = keyOf(5);
    const auto sealed = EncryptedReplicationObject::seal(bytesOf("payload"), "id", "kind", key);

    auto flipped = sealed;
    flipped.ciphertext[14] ^= 0x01;
    expectCryptoError(Kind::digestMismatch, [&] { flipped.open(key); });
    // Even under the wrong key the digest decides first.
    expectCryptoError(Kind::digestMismatch, [&] { flipped.open(keyOf(6)); });

    flipped.ciphertextSHA256 = ZurevEdavePlatform::Crypto::sha256Hex(flipped.ciphertext);
    expectAuthenticationFailure([&] { flipped.open(key); });

    auto upperCase = sealed;
    for (char &c : upperCase.ciphertextSHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expectCryptoError(Kind::digestMismatch, [&] { upperCase.open(key); });
}

TEST(EncryptedReplicationObjectTest, ShortBoxIsMalformed) {
    const SyncEncryptionKey key = keyOf(7);
    for (std::size_t size : {0u, 27u}) {
        const Bytes box(size, 0x11);
        const EncryptedReplicationObject object("id", "kind", 1, box, ZurevEdavePlatform::Crypto::sha256Hex(box));
        expectCryptoError(Kind::malformedCiphertext, [&] { object.open(key); });
    }
}

TEST(EncryptedReplicationObjectTest, JsonFormIsSortedCompactAndStrict) {
    const SyncEncryptionKey key = keyOf(8);
    const auto sealed = EncryptedReplicationObject::seal(bytesOf("x"), "a/b", "event_batch", key);
    const std::string text = sealed.encoded();
    EXPECT_TRUE(text.starts_with(R"({"ciphertext":")")) << text;
    EXPECT_NE(text.find(R"(","ciphertextSHA256":")"), std::string::npos);
    EXPECT_TRUE(text.ends_with(R"(","id":"a\/b","kind":"event_batch","protocolVersion":1})")) << text;
    EXPECT_EQ(EncryptedReplicationObject::decode(text), sealed);

    // Readers accept any valid JSON text of the same object.
    const std::string spaced = "{ \"protocolVersion\" : 1, \"kind\" : \"event_batch\", \"id\" : \"a/b\",\n"
                               "  \"ciphertextSHA256\" : \"" +
                               sealed.ciphertextSHA256 + "\", \"ciphertext\" : \"" +
                               base64Encode(sealed.ciphertext) + "\", \"extra\": [] }";
    EXPECT_EQ(EncryptedReplicationObject::decode(spaced), sealed);

    const std::vector<std::string> broken = {
        R"({"ciphertextSHA256":"00","id":"a","kind":"k","protocolVersion":1})",
        R"({"ciphertext":"AAAA","ciphertextSHA256":"00","id":"a","kind":"k"})",
        R"({"ciphertext":"AAAA","ciphertextSHA256":"00","id":"a","kind":"k","protocolVersion":"1"})",
        R"({"ciphertext":"AAAA","ciphertextSHA256":"00","id":7,"kind":"k","protocolVersion":1})",
        R"({"ciphertext":"AA A","ciphertextSHA256":"00","id":"a","kind":"k","protocolVersion":1})",
        R"({"ciphertext":"AAAA","ciphertextSHA256":"00","id":"a","kind":null,"protocolVersion":1})",
        R"({"ciphertext":"AAAA","ciphertextSHA256":"00","id":"a","kind":"k","protocolVersion":1.5})",
        R"([])",
        R"({"ciphertext":"AAAA")",
    };
    for (const std::string &text : broken) {
        SCOPED_TRACE(text);
        EXPECT_THROW(EncryptedReplicationObject::decode(text), JsonError);
    }
}

TEST(EncryptedReplicationObjectTest, StoredFormWriterAndReaderMatchTheGeneralJson) {
    const SyncEncryptionKey key = keyOf(9);
    for (const std::string id : {"a/b", "quote\"", "back\\slash", "tab\t", "日记", "\x7f", "", "x"}) {
        SCOPED_TRACE(id);
        // Long enough that the base64 text holds slashes.
        const auto sealed = EncryptedReplicationObject::seal(Bytes(300, 0xFF), id, "kind/" + id, key);
        const std::string text = sealed.encoded();
        EXPECT_EQ(text, ZurevEdavePlatform::encodeJson(toJson(sealed)));
        const auto read = EncryptedReplicationObject::decode(text);
        EXPECT_EQ(read.id, id);
        EXPECT_EQ(read.ciphertext, sealed.ciphertext);
        EXPECT_EQ(read.open(key), Bytes(300, 0xFF));
    }
    // Forms the writer never produces still read as JSON.
    const std::string unescaped = R"({"ciphertext":"AB/+","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":1})";
    EXPECT_EQ(EncryptedReplicationObject::decode(unescaped).ciphertext,
              *ZurevEdavePlatform::base64Decode("AB/+"));
    const std::string withSpace = R"({"ciphertext":"AAAA","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":1} )";
    EXPECT_EQ(EncryptedReplicationObject::decode(withSpace).protocolVersion, 1);
    const std::string big = R"({"ciphertext":"AAAA","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":9223372036854775807})";
    EXPECT_EQ(EncryptedReplicationObject::decode(big).protocolVersion, 9223372036854775807);
    const std::string negative = R"({"ciphertext":"AAAA","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":-3})";
    EXPECT_EQ(EncryptedReplicationObject::decode(negative).protocolVersion, -3);
    for (const char *broken : {
             R"({"ciphertext":"AAAA","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":01})",
             R"({"ciphertext":"AAA","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":1})",
             R"({"ciphertext":"AA\A","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":1})",
             R"({"ciphertext":"AAAA","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":1}x)",
             R"({"ciphertext":"AAAA","ciphertextSHA256":"d","id":"i","kind":"k","protocolVersion":9223372036854775808})",
         }) {
        EXPECT_THROW(EncryptedReplicationObject::decode(broken), JsonError) << broken;
    }
}

TEST(EncryptedReplicationObjectTest, EqualityCoversAllFiveFields) {
    const EncryptedReplicationObject base("id", "kind", 1, Bytes{1, 2, 3}, "abc");
    EXPECT_EQ(base, EncryptedReplicationObject("id", "kind", 1, Bytes{1, 2, 3}, "abc"));
    EXPECT_EQ(hashValue(base), hashValue(EncryptedReplicationObject("id", "kind", 1, Bytes{1, 2, 3}, "abc")));
    EXPECT_NE(base, EncryptedReplicationObject("id2", "kind", 1, Bytes{1, 2, 3}, "abc"));
    EXPECT_NE(base, EncryptedReplicationObject("id", "kind2", 1, Bytes{1, 2, 3}, "abc"));
    EXPECT_NE(base, EncryptedReplicationObject("id", "kind", 2, Bytes{1, 2, 3}, "abc"));
    EXPECT_NE(base, EncryptedReplicationObject("id", "kind", 1, Bytes{1, 2}, "abc"));
    EXPECT_NE(base, EncryptedReplicationObject("id", "kind", 1, Bytes{1, 2, 3}, "abd"));
}
