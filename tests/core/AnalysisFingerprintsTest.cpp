#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/AnalysisFingerprints.h"
#include "platform/Crypto.h"

using namespace ZurevEdaveCore;
namespace Fingerprints = ZurevEdaveCore::TavikAnalysisFingerprints;
using ZurevEdavePlatform::Crypto::sha256Hex;

namespace {

const std::string endpoint = "https://api.example.com/v1";

std::string requestWith(double temperature, const std::string &url = endpoint, const std::string &system = "sys",
                        const std::string &user = "user") {
    return Fingerprints::request(url, "gpt-4o", system, user, temperature, 1200);
}

bool isLowerHexDigest(const std::string &text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST(AnalysisFingerprintsTest, HashesTheSortedCompactIdentityText) {
    const InputFrontier frontier({{"mac_x", 12}, {"ios_y", 4}}, {{"mac_x", 3}});
    EXPECT_EQ(Fingerprints::artifactInput(frontier, "系统", "用户\n"),
              sha256Hex("{\"frontier\":{\"operationSequences\":{\"mac_x\":3},\"sequences\":{\"ios_y\":4,\"mac_x\":12}},"
                        "\"systemPrompt\":\"系统\",\"userPrompt\":\"用户\\n\"}"));
    EXPECT_EQ(requestWith(0.2),
              sha256Hex("{\"endpoint\":\"https:\\/\\/api.example.com\\/v1\",\"maxTokens\":1200,\"model\":\"gpt-4o\","
                        "\"systemPrompt\":\"sys\",\"temperature\":0.2,\"userPrompt\":\"user\"}"));
    // A whole temperature is written without a fraction.
    EXPECT_EQ(requestWith(1.0),
              sha256Hex("{\"endpoint\":\"https:\\/\\/api.example.com\\/v1\",\"maxTokens\":1200,\"model\":\"gpt-4o\","
                        "\"systemPrompt\":\"sys\",\"temperature\":1,\"userPrompt\":\"user\"}"));
}

TEST(AnalysisFingerprintsTest, NonFiniteTemperatureIsInvalid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (double temperature : {nan, infinity, -infinity}) {
        EXPECT_EQ(requestWith(temperature), "invalid-analysis-fingerprint") << temperature;
    }
    for (double temperature : {0.0, -0.0, 0.7, 2.0, 1e-300, std::numeric_limits<double>::max()}) {
        EXPECT_TRUE(isLowerHexDigest(requestWith(temperature))) << temperature;
    }
    EXPECT_EQ(Fingerprints::invalidFingerprint.size(), 28u);
}

TEST(AnalysisFingerprintsTest, WhatChangesAFingerprint) {
    // Entry order does not matter.
    InputFrontier first;
    first.sequences["mac_x"] = 12;
    first.sequences["ios_y"] = 4;
    InputFrontier second;
    second.sequences["ios_y"] = 4;
    second.sequences["mac_x"] = 12;
    EXPECT_EQ(Fingerprints::artifactInput(first, "s", "u"), Fingerprints::artifactInput(second, "s", "u"));
    EXPECT_TRUE(isLowerHexDigest(Fingerprints::artifactInput(InputFrontier(), "", "")));

    const InputFrontier other({{"mac_x", 13}}, {});
    EXPECT_NE(Fingerprints::artifactInput(first, "s", "u"), Fingerprints::artifactInput(other, "s", "u"));

    // Swapped prompts, untrimmed prompts.
    EXPECT_NE(Fingerprints::artifactInput(first, "a", "b"), Fingerprints::artifactInput(first, "b", "a"));
    EXPECT_NE(requestWith(0.2, endpoint, "a", "b"), requestWith(0.2, endpoint, "b", "a"));
    EXPECT_NE(Fingerprints::artifactInput(first, "a", "b"), Fingerprints::artifactInput(first, "a ", "b"));
    EXPECT_NE(requestWith(0.2, endpoint, "a", "b"), requestWith(0.2, endpoint, "a", "\nb"));

    // Endpoint, temperature and token limit reach only the request fingerprint.
    EXPECT_NE(requestWith(0.2), requestWith(0.2, "https://api.example.com/v2"));
    EXPECT_NE(requestWith(0.2), requestWith(0.3));
    EXPECT_NE(Fingerprints::request(endpoint, "gpt-4o", "sys", "user", 0.2, 1200),
              Fingerprints::request(endpoint, "gpt-4o", "sys", "user", 0.2, 1201));
    EXPECT_NE(Fingerprints::request(endpoint, "gpt-4o", "sys", "user", 0.2, 1200),
              Fingerprints::request(endpoint, "GPT-4o", "sys", "user", 0.2, 1200));
}
