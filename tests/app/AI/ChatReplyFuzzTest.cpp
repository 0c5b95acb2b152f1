// The chat reply readers' fuzz harness run under the ordinary build: over the
// seed corpus, mutations of it and random bytes, plus what the readers make of
// the seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/AI/AIChatReply.h"
#include "app/AI/AIError.h"
#include "fuzz/ChatReplyFuzz.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;

namespace {

std::vector<std::string> corpus() {
    std::vector<std::string> inputs;
    const std::filesystem::path folder = std::filesystem::path(ZurevEdaveTest::sourceDir()) / "tests/fuzz/corpus/chat-reply";
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return inputs;
}

void feed(const std::string &input) {
    ZurevEdaveFuzz::fuzzChatReplyReaders(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
}

// A few edits of the kinds that break JSON readers: flipped and replaced
// bytes, cuts, JSON tokens and characters put in, pieces repeated.
std::string mutate(std::string text, std::mt19937 &random) {
    static const std::vector<std::string> tokens = {
        "\"",         "{",           "}",        "[",          "]",           ",",          ":",
        "null",       "true",        "-1",       "1e400",      "\"\\u0000\"", "\"\\ud800\"", "\xff",
        "\xe6\x97",   "\"content\"", "\"data\"", "\"id\"",     "\"error\"",   "\"message\"", "\"choices\"",
        "\" \\n \"", "{\"message\":\"\"}", "[{}]"};
    const int rounds = std::uniform_int_distribution<int>(1, 4)(random);
    for (int round = 0; round < rounds; ++round) {
        const std::size_t size = text.size();
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, size)(random);
        switch (random() % 5) {
            case 0:
                if (size > 0) text[at % size] = static_cast<char>(random() % 256);
                break;
            case 1:
                text.erase(at, std::uniform_int_distribution<std::size_t>(1, 16)(random));
                break;
            case 2:
                text.insert(at, tokens[random() % tokens.size()]);
                break;
            case 3:
                text.resize(std::max<std::size_t>(at, 2));
                break;
            default:
                text.insert(at % (size + 1), text.substr(at, 32));
                break;
        }
    }
    return text;
}

ZurevEdaveMac::HttpReply replyOf(const std::string &input) {
    return ZurevEdaveFuzz::chatReplyOf(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
}

std::string refusalText(const std::function<void()> &read) {
    try {
        read();
    } catch (const std::exception &error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace

TEST(ChatReplyFuzzTest, MutatedAndRandomRepliesAreReadOrRefusedCleanly) {
    const std::vector<std::string> seeds = corpus();
    ASSERT_GE(seeds.size(), 5u);
    for (const std::string &seed : seeds) feed(seed);
    std::mt19937 random(20240601);
    for (int i = 0; i < 4000; ++i) feed(mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], random));
    for (int i = 0; i < 500; ++i) {
        std::string noise(std::uniform_int_distribution<std::size_t>(0, 200)(random), '\0');
        for (char &c : noise) c = static_cast<char>(random() % 256);
        feed(noise);
    }
}

TEST(ChatReplyFuzzTest, WhatTheReadersMakeOfTypicalReplies) {
    const std::string prefix200("\x00\x00", 2);
    EXPECT_EQ(AIChatReply::answer(replyOf(prefix200 + R"({"choices":[{"message":{"content":" 好 \n"}}]})")), "好");
    EXPECT_EQ(AIChatReply::models(replyOf(prefix200 + R"({"data":[{"id":" b "},{"id":"a"},{},{"id":" "}]})")),
              (std::vector<std::string>{"a", "b"}));
    // A body cut at the limit is never read as an answer, however it starts.
    const std::string cut = std::string("\x00\x01", 2) + R"({"choices":[{"message":{"content":"半"}}]})";
    EXPECT_EQ(refusalText([&] { AIChatReply::answer(replyOf(cut)); }), AIChatReply::answerTooLongText);
    EXPECT_EQ(refusalText([&] { AIChatReply::models(replyOf(cut)); }),
              std::string("获取模型失败：") + AIChatReply::replyTooLargeText);
    // A blank message of the API is no message: the user reads the status.
    const std::string blank401 = std::string("\x08\x00", 2) + R"({"error":{"message":" "}})";
    EXPECT_EQ(refusalText([&] { AIChatReply::answer(replyOf(blank401)); }),
              R"(API 返回 401。{"error":{"message":" "}})");
    const std::string blank200 = prefix200 + R"({"error":{"message":""},"choices":[{"message":{"content":"在"}}]})";
    EXPECT_EQ(AIChatReply::answer(replyOf(blank200)), "在");
}
