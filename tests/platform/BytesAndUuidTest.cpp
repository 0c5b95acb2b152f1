#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Uuid.h"

using namespace ZurevEdavePlatform;

namespace {

TEST(Base64, RoundTripsTheStandardVectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto &[plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded) << plain;
        const std::optional<Bytes> decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(stringOf(*decoded), plain) << encoded;
    }
    // Every byte value and both alphabet extras.
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    const std::string encoded = base64Encode(all);
    EXPECT_NE(encoded.find('+'), std::string::npos);
    EXPECT_NE(encoded.find('/'), std::string::npos);
    EXPECT_EQ(base64Decode(encoded), all);
}

TEST(Base64, DecoderIsStrict) {
    const std::vector<std::string> rejected = {
        "Zg=",       // length not a multiple of 4
        "Zg",        // padding left out
        "Zg=a",      // data after padding
        "Z===",      // too much padding
        "====",      // padding only
        "Zh==",      // non-zero bits under the padding
        "Zm9=",      // same, one pad character
        "Zg==Zm9v",  // padding before the last quantum
        "Zm9v\n",    // line break
        " Zm9v",     // whitespace
        "Zm 9v",
        "Zm9v!",  // outside the alphabet
        "Zm9-",   // URL-safe alphabet
        "Zm9_",
    };
    for (const std::string &text : rejected) {
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
    }
}

TEST(Hex, IsLowerCase) {
    EXPECT_EQ(hexEncode(Bytes{0x00, 0x0f, 0xab, 0xff}), "000fabff");
    EXPECT_EQ(hexEncode(Bytes{}), "");
}

TEST(Uuid, ParsesEitherCaseAndPrintsUpperCase) {
    const std::optional<Uuid> upper = Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const std::optional<Uuid> lower = Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    ASSERT_TRUE(upper.has_value());
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(upper->bytes[0], 0x6F);
    EXPECT_EQ(upper->bytes[15], 0xFF);
    EXPECT_EQ(lower->uuidString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(upper->lowercaseString(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_EQ(Uuid{}.uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, RejectsAnythingButThe36CharacterForm) {
    const std::vector<std::string> rejected = {
        "",
        "6F9619FF-8B86-D011-B42D-00C04FC964F",     // short
        "6F9619FF-8B86-D011-B42D-00C04FC964FF0",   // long
        "6F9619FF8B86D011B42D00C04FC964FF",        // no dashes
        "6F9619F-F8B86-D011-B42D-00C04FC964FF",    // dash misplaced
        "6F9619FF-8B86-D011-B42D_00C04FC964FF",    // wrong separator
        "6F9619FF-8B86-D011-B42D-00C04FC964FG",    // not hexadecimal
        "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",  // braces
        " 6F9619FF-8B86-D011-B42D-00C04FC964F",
        "6F9619FF-8B86-D011-B42D-+0C04FC964FF",
    };
    for (const std::string &text : rejected) {
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
    }
}

TEST(Uuid, RandomIsVersion4WithTheRfcVariant) {
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes[8] >> 6, 2);
        const std::string text = uuid.uuidString();
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
