#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/Domain/RawEventPayload.h"
#include "app/Storage/StoredPayloadText.h"
#include "platform/Json.h"

using namespace ZurevEdaveMac;
namespace Stored = StoredPayloadText;

namespace {

std::string written(const RawEventPayload &payload) {
    return ZurevEdavePlatform::encodeJson(toJson(payload));
}

// Payloads over texts and numbers that stress the spelling: quotes,
// backslashes, slashes, control characters, non-ASCII, signed zero, tiny and
// huge numbers.
std::vector<RawEventPayload> samplePayloads() {
    const std::vector<std::string> texts = {
        "",        "Xcode", "a\"b\\c/d", "\t\n\r\b\f\x01\x1f\x7f", "微信 — 聊天", "😀 e\xCC\x81", "https://a.b/c?d=e&f",
        "<script>"};
    const std::vector<double> numbers = {0.0, -0.0, 5, -121.5, 31.2, 1e-7, 1e21, 0.1, 123456789.125, 7.0e15};
    std::mt19937 random(7);
    std::vector<RawEventPayload> payloads;
    for (int round = 0; round < 400; ++round) {
        RawEventPayload payload;
        auto text = [&]() -> std::optional<std::string> {
            if (random() % 3 == 0) return std::nullopt;
            return texts[random() % texts.size()];
        };
        auto number = [&]() -> std::optional<double> {
            if (random() % 3 == 0) return std::nullopt;
            return numbers[random() % numbers.size()];
        };
        payload.appName = text();
        payload.bundleID = text();
        payload.windowTitle = text();
        payload.url = text();
        payload.text = text();
        payload.latitude = number();
        payload.longitude = number();
        payload.horizontalAccuracy = number();
        if (auto end = number()) payload.sessionEnd = ZurevEdavePlatform::Date(*end);
        payload.locationName = text();
        payload.mapAddress = text();
        payload.poiCategory = text();
        payload.mapProvider = text();
        payload.mapResultIdentifier = text();
        payload.dayKey = text();
        payloads.push_back(payload);
    }
    return payloads;
}

TEST(StoredPayloadTextTest, TheWritersOwnTextsAreTakenAsTheyAre) {
    for (const RawEventPayload &payload : samplePayloads()) {
        const std::string text = written(payload);
        EXPECT_TRUE(Stored::isWrittenForm(text)) << text;
        EXPECT_EQ(Stored::writtenForm(text), text);
    }
    EXPECT_TRUE(Stored::isWrittenForm("{}"));
}

TEST(StoredPayloadTextTest, OtherSpellingsOfAPayloadAreNotTaken) {
    const std::vector<std::string> others = {
        R"({ "appName":"A"})",                // space
        R"({"bundleID":"b","appName":"A"})",  // key order
        R"({"appName":"A","zzz":1})",         // a member the payload does not keep
        R"({"appName":null})",                // null reads as absent
        R"({"appName":"\u0041"})",            // an escape the writer does not use
        R"({"appName":"\u000A"})",            // upper-case hexadecimal
        R"({"appName":"A","appName":"B"})",   // a repeated key
        R"({"latitude":5.0})",                // not the shortest number
        R"({"latitude":1e2})",
        R"({"latitude":-0.0})",
        R"({"latitude":"5"})",             // a text where a number belongs
        R"({"metrics":{"steps":1}})",      // left to the full reading
        "{\"appName\":\"\xC3\x28\"}",      // broken UTF-8
        "{\"appName\":\"\xED\xA0\x80\"}",  // an encoded surrogate
        "{\"appName\":\"\x01\"}",          // a bare control character
        "not json",
        "",
        "[]",
    };
    for (const std::string &text : others) EXPECT_FALSE(Stored::isWrittenForm(text)) << text;
    // Each of them reads as a payload (or as none) the writer spells otherwise.
    for (const std::string &text : others) {
        if (text.find("metrics") != std::string::npos) continue;
        EXPECT_NE(Stored::writtenForm(text), text) << text;
    }
    EXPECT_EQ(Stored::writtenForm("not json"), "{}");
    EXPECT_EQ(Stored::writtenForm(R"({ "bundleID":"b","appName":"A","zzz":1})"), R"({"appName":"A","bundleID":"b"})");
}

// Whatever a stored text looks like, a text taken as it is must be the text
// the full reading and writing gives: every one-byte change of the writer's
// texts is tried.
TEST(StoredPayloadTextTest, ATextTakenAsItIsIsAlwaysWhatTheWriterGives) {
    const std::string alphabet = std::string("{}\":,\\/-.0123456789eEu aAb\x01\x7f") + "\xC3\xA9\xE4";
    std::size_t taken = 0, tried = 0;
    const auto payloads = samplePayloads();
    for (std::size_t index = 0; index < payloads.size(); index += 20) {
        const std::string text = written(payloads[index]);
        for (std::size_t at = 0; at < text.size(); ++at) {
            std::vector<std::string> changed;
            changed.push_back(text.substr(0, at) + text.substr(at + 1));
            for (char c : alphabet) {
                std::string replaced = text;
                replaced[at] = c;
                changed.push_back(replaced);
                changed.push_back(text.substr(0, at) + c + text.substr(at));
            }
            for (const std::string &candidate : changed) {
                ++tried;
                if (!Stored::isWrittenForm(candidate)) continue;
                ++taken;
                ASSERT_EQ(Stored::writtenForm(candidate), candidate) << "taken as written: " << candidate;
            }
        }
    }
    // Some changes are still the writer's texts (another letter in a title).
    EXPECT_GT(taken, 0u);
    EXPECT_GT(tried, taken);
}

}  // namespace
