// The fuzz harnesses of the browser history reader and the phone export
// readers, run under GCC in every test run over their corpus, their seeds,
// mutations of them and noise (libFuzzer runs the same functions where clang
// is installed).

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BrowserFixtures.h"
#include "IngestionTestSupport.h"
#include "fuzz/BrowserHistoryFuzz.h"
#include "fuzz/FuzzMutation.h"
#include "fuzz/PhoneExportFuzz.h"
#include "platform/Files.h"

using namespace IngestionTest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> corpus(const std::string &name) {
    std::vector<std::string> inputs;
    for (const auto &entry : fs::directory_iterator(fs::path(ZurevEdaveTest::sourceDir()) / "tests/fuzz/corpus" / name))
        inputs.push_back(ZurevEdavePlatform::stringOf(ZurevEdavePlatform::Files::readFile(entry.path())));
    EXPECT_FALSE(inputs.empty()) << name;
    return inputs;
}

// MARK: The phone export

void feedExport(const std::string &input) {
    ZurevEdaveFuzz::fuzzPhoneExport(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
}

TEST(PhoneExportFuzzTest, CorpusMutationsAndNoiseAreCleanedAlikeByBothReaders) {
    std::vector<std::string> seeds = corpus("phone-export");
    seeds.push_back(ZurevEdavePlatform::stringOf(
        ZurevEdavePlatform::Files::readFile(ZurevEdaveTest::fixtureDir() + "/tavik-diary-user-data.json")));
    for (const std::string &seed : seeds) feedExport(seed);
    const std::vector<std::string> tokens = {
        "\"",      "{",     "}",       "[",        "]",           ",",      ":",           "null",
        "true",    "-1",    "0",       "72.5",     "1e400",       "-0",     "\"\\ud800\"", "\xff",
        "\xc3",    "{}",    "[]",      "\"date\"", "\"2025-03-08\"", "\"text\"", "\"moodScores\"",
        "\"sleepNights\"", "\"exerciseDays\"", "\"quickNotes\"", "\"createdAt\"", "\"2025-03-08T21:05:00.250Z\"",
    };
    std::mt19937 random(20250308);
    for (int i = 0; i < 3000; ++i) feedExport(ZurevEdaveFuzz::mutated(seeds[i % seeds.size()], tokens, random));
    for (int i = 0; i < 300; ++i) feedExport(ZurevEdaveFuzz::noise(300, random));
}

// MARK: The browser history

class BrowserHistoryFuzzTest : public ZoneTest {
protected:
    void feed(const std::string &input) {
        ZurevEdaveFuzz::fuzzBrowserHistory(reinterpret_cast<const std::uint8_t *>(input.data()), input.size(), work);
    }
    // A row for the decoder: its mode byte, the two lengths, the time, the texts.
    static std::string row(const std::string &url, const std::string &title, double time) {
        std::string input(13, '\0');
        input[0] = 1;
        input[1] = static_cast<char>(url.size() >> 8), input[2] = static_cast<char>(url.size());
        input[3] = static_cast<char>(title.size() >> 8), input[4] = static_cast<char>(title.size());
        std::memcpy(input.data() + 5, &time, sizeof time);
        return input + url + title;
    }

    fs::path work = freshFolder("browser-fuzz");
};

TEST_F(BrowserHistoryFuzzTest, CorpusMutationsAndNoiseStayWithinTheReadersBounds) {
    // A real history of today, as a whole file and as rows.
    const fs::path history = freshFolder("chrome") / "History";
    const std::int64_t noon = 1741406400;  // 2025-03-08 12:00 in Asia/Shanghai
    makeChromeHistory(history, {{"https://example.com/a", "页面", chromeTime(noon, 250'000)},
                                {"https://docs.example.org/b", std::nullopt, chromeTime(noon + 60)}});
    std::vector<std::string> files = corpus("browser-history");
    files.push_back(std::string(1, '\0') + ZurevEdavePlatform::stringOf(ZurevEdavePlatform::Files::readFile(history)));
    std::vector<std::string> rows = {
        row("https://example.com/", "标题", static_cast<double>(chromeTime(noon, 999'999))),
        row("https://example.com/\xff", "t", static_cast<double>(chromeTime(noon))),
        row("https://example.com/", std::string(3000, 'x'), 1e300),
    };
    for (const std::string &input : files) feed(input);
    for (const std::string &input : rows) feed(input);

    std::mt19937 random(16010101);
    const std::vector<std::string> rowTokens = {"\xff", "\xc3", "\xed\xa0\x80", "e\xcc\x81", "日", "\x7f\xf0", "%"};
    for (int i = 0; i < 3000; ++i) feed(ZurevEdaveFuzz::mutated(rows[i % rows.size()], rowTokens, random));
    // Whole files are slower to read: fewer of them, mutated past the header.
    for (int i = 0; i < 150; ++i) {
        std::string file = files[i % files.size()];
        const std::string head = file.substr(0, 101);
        file = head + ZurevEdaveFuzz::mutated(file.substr(head.size()), {}, random);
        feed(file);
    }
    for (int i = 0; i < 100; ++i) feed(ZurevEdaveFuzz::noise(600, random));
}

}  // namespace
