#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Crypto.h"

namespace {

using namespace ZurevEdavePlatform;
using Crypto::CryptoError;

Bytes hex(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

CryptoError::Kind errorKind(const std::function<void()> &action) {
    try {
        action();
    } catch (const CryptoError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no CryptoError thrown";
    return CryptoError::Kind::failure;
}

TEST(CryptoTest, Sha256MatchesFips180Vectors) {
    EXPECT_EQ(Crypto::sha256Hex(std::string_view("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::sha256Hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Crypto::sha256Hex(std::string_view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Crypto::Digest digest = Crypto::sha256(bytesOf("abc"));
    EXPECT_EQ(hexEncode(digest.data(), digest.size()), Crypto::sha256Hex(bytesOf("abc")));
}

// McGrew & Viega, "The Galois/Counter Mode of Operation", test cases 13–16
// (AES-256, 96-bit IV); 16 carries associated data.
struct GcmVector {
    const char *name, *key, *iv, *plaintext, *aad, *ciphertext, *tag;
};

class GcmVectorTest : public testing::TestWithParam<GcmVector> {};

TEST_P(GcmVectorTest, SealsAndOpensTheCombinedBox) {
    const GcmVector &v = GetParam();
    Bytes key = hex(v.key), iv = hex(v.iv), plaintext = hex(v.plaintext), aad = hex(v.aad);
    Bytes expected = concat(concat(iv, hex(v.ciphertext)), hex(v.tag));

    EXPECT_EQ(Crypto::aesGcmSeal(key, plaintext, aad, iv), expected);
    EXPECT_EQ(Crypto::aesGcmOpen(key, expected, aad), plaintext);
}

INSTANTIATE_TEST_SUITE_P(
    NistAes256, GcmVectorTest,
    testing::Values(
        GcmVector{"case13", "0000000000000000000000000000000000000000000000000000000000000000",
                  "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        GcmVector{"case14", "0000000000000000000000000000000000000000000000000000000000000000",
                  "000000000000000000000000", "00000000000000000000000000000000", "",
                  "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        GcmVector{"case15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
                  "cafebabefacedbaddecaf888",
                  "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                  "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
                  "",
                  "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                  "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
                  "b094dac5d93471bdec1a502270e3cc6c"},
        GcmVector{"case16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
                  "cafebabefacedbaddecaf888",
                  "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                  "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
                  "feedfacedeadbeeffeedfacedeadbeefabaddad2",
                  "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                  "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
                  "76fc6ece0f4e1768cddf8853bb2d551b"}),
    [](const testing::TestParamInfo<GcmVector> &info) { return std::string(info.param.name); });

TEST(CryptoTest, AnyAlteredByteOrWrongContextFailsAuthentication) {
    Bytes key = Crypto::randomBytes(32);
    Bytes aad = bytesOf("context");
    Bytes box = Crypto::aesGcmSeal(key, bytesOf("diary entry"), aad);
    ASSERT_EQ(box.size(), 12u + 11u + 16u);
    // Nonce, ciphertext and tag are all covered.
    for (std::size_t index : {std::size_t(0), std::size_t(12), box.size() - 1}) {
        Bytes tampered = box;
        tampered[index] ^= 0x01;
        EXPECT_EQ(errorKind([&] { Crypto::aesGcmOpen(key, tampered, aad); }),
                  CryptoError::Kind::authenticationFailure)
            << "byte " << index;
    }
    EXPECT_EQ(errorKind([&] { Crypto::aesGcmOpen(key, box, bytesOf("other")); }),
              CryptoError::Kind::authenticationFailure);
    EXPECT_EQ(errorKind([&] { Crypto::aesGcmOpen(Crypto::randomBytes(32), box, aad); }),
              CryptoError::Kind::authenticationFailure);
    EXPECT_EQ(Crypto::aesGcmOpen(key, box, aad), bytesOf("diary entry"));
}

TEST(CryptoTest, BoxSizesKeysAndNonces) {
    Bytes key(32, 7);
    Bytes empty = Crypto::aesGcmSeal(key, {});
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_EQ(Crypto::aesGcmOpen(key, empty), Bytes{});

    // A fresh nonce each time.
    EXPECT_NE(Crypto::aesGcmSeal(key, bytesOf("x")), Crypto::aesGcmSeal(key, bytesOf("x")));

    EXPECT_EQ(errorKind([&] { Crypto::aesGcmOpen(key, Bytes(27, 0)); }), CryptoError::Kind::malformedBox);
    EXPECT_EQ(errorKind([&] { Crypto::aesGcmOpen(key, Bytes()); }), CryptoError::Kind::malformedBox);
    EXPECT_EQ(errorKind([&] { Crypto::aesGcmSeal(Bytes(16, 0), bytesOf("x")); }), CryptoError::Kind::invalidKey);
    EXPECT_EQ(errorKind([&] { Crypto::aesGcmOpen(Bytes(33, 0), empty); }), CryptoError::Kind::invalidKey);
    EXPECT_EQ(errorKind([&] { Crypto::aesGcmSeal(key, bytesOf("x"), {}, Bytes(16, 0)); }),
              CryptoError::Kind::invalidNonce);
}

TEST(CryptoTest, HkdfMatchesRfc5869) {
    Bytes ikm(22, 0x0b);
    // Test case 1.
    EXPECT_EQ(hexEncode(Crypto::hkdfSha256(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Test case 3: no salt (HashLen zeros) and no info.
    EXPECT_EQ(hexEncode(Crypto::hkdfSha256(ikm, {}, {}, 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    EXPECT_EQ(Crypto::hkdfSha256(ikm, {}, {}, 42), Crypto::hkdfSha256(ikm, Bytes(32, 0), {}, 42));
    EXPECT_EQ(Crypto::hkdfSha256(ikm, {}, {}, 32).size(), 32u);
    // An empty input key is allowed (HMAC of the empty message under the zero salt).
    EXPECT_EQ(hexEncode(Crypto::hkdfSha256({}, {}, bytesOf("info"), 32)),
              "9c9c026055b7e6649ec5bf9ac4b3485f38735832679e4bced420d37e18e21755");
    EXPECT_THROW(Crypto::hkdfSha256(ikm, {}, {}, 255 * 32 + 1), CryptoError);
}

TEST(CryptoTest, RandomBytesHaveTheAskedLength) {
    EXPECT_TRUE(Crypto::randomBytes(0).empty());
    Bytes a = Crypto::randomBytes(32), b = Crypto::randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

}  // namespace
