// The browser history reader against hostile History files made with SQLite:
// rows that never end, rows that are not UTF-8, huge URLs, a schema of
// another kind, a WAL-mode file, a FIFO. Every case ends with visits or a
// Chinese warning within the reader's bounds, and no copy of the history
// outlives the read, in the application's folder or in the temporary one.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "BrowserFixtures.h"
#include "IngestionTestSupport.h"
#include "app/Ingestion/ChromeHistoryReader.h"
#include "platform/Calendar.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "support/LateFifoWriter.h"

using namespace ZurevEdaveMac;
using namespace IngestionTest;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;
namespace Text = ZurevEdavePlatform::Text;

namespace {

// 2025-03-08 00:00 in Asia/Shanghai.
constexpr std::int64_t midnight = 1741363200;

class BrowserHistoryBoundsTest : public ZoneTest {
protected:
    BrowserHistoryBoundsTest()
        : temporary_(freshFolder("tmp")), copies_(freshFolder("copies")), tmpdir_("TMPDIR", temporary_.string()) {}

    ChromeHistoryReader::ReadResult read(const fs::path &history, std::chrono::milliseconds time = {}) {
        ChromeHistoryReader::Limits limits;
        if (time.count() > 0) limits.time = time;
        return ChromeHistoryReader::readVisits(history, local("2025-03-08 15:00:00"), Calendar::current(), copies_,
                                               limits);
    }
    // Neither the copy folder nor the temporary folder holds anything.
    void expectNoCopyLeft() const {
        EXPECT_TRUE(fs::is_empty(copies_)) << copies_;
        EXPECT_TRUE(fs::is_empty(temporary_)) << temporary_;
    }
    // A history whose tables are made by `schema` (raw SQL).
    fs::path historyWith(const std::string &schema) {
        const fs::path path = freshFolder("hostile") / "History";
        execOnFile(path, schema);
        return path;
    }

    fs::path temporary_;
    fs::path copies_;

private:
    ZurevEdaveTest::ScopedEnv tmpdir_;
};

std::string repeated(const std::string &piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST_F(BrowserHistoryBoundsTest, RowsThatCannotBeDecodedAreSkippedAndCounted) {
    const fs::path history = freshFolder("chrome") / "History";
    makeChromeHistory(history, {
                                   {"https://example.com/good", "好页面", chromeTime(midnight + 10)},
                                   {"https://example.com/\xff\xfe", "bad url", chromeTime(midnight + 20)},
                                   {"https://example.com/title", "cut \xe6\x97", chromeTime(midnight + 30)},
                                   {"https://example.com/surrogate", "\xed\xa0\x80", chromeTime(midnight + 40)},
                                   {"https://example.com/overlong", "\xc0\xaf", chromeTime(midnight + 50)},
                               });
    // A visit time stored as text compares above every number in SQLite.
    execOnFile(history,
               "INSERT INTO urls(url, title) VALUES('https://example.com/text-time', 't');"
               "INSERT INTO visits(url, visit_time) VALUES(last_insert_rowid(), 'yesterday')");

    const ChromeHistoryReader::ReadResult result = read(history);
    ASSERT_EQ(result.visits.size(), 1u);
    EXPECT_EQ(result.visits[0].url, "https://example.com/good");
    EXPECT_EQ(result.skippedRows, 5);
    EXPECT_EQ(result.warning, "浏览记录中有 5 条无法识别，已跳过；其余已照常采集。");
    // What is kept can be written as JSON, as the record file does.
    EXPECT_NO_THROW(ZurevEdavePlatform::encodeJson(toJson(result.visits[0], JsonDateCoding::iso8601)));
    expectNoCopyLeft();
}

TEST_F(BrowserHistoryBoundsTest, AVisitsViewThatNeverEndsIsStoppedInTime) {
    const std::int64_t from = chromeTime(midnight);
    const fs::path history = historyWith(
        "CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, title TEXT);"
        "INSERT INTO urls VALUES(1, 'https://example.com/forever', 'loop');"
        "CREATE VIEW visits AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
        "SELECT 1 AS url, " + std::to_string(from) + " + i AS visit_time FROM n;");
    const auto started = std::chrono::steady_clock::now();
    const ChromeHistoryReader::ReadResult result = read(history, std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(result.visits.empty());
    EXPECT_EQ(result.warning, std::string(ChromeHistoryReader::timeLimitWarning));
    expectNoCopyLeft();
}

TEST_F(BrowserHistoryBoundsTest, HugeUrlsAndTitlesAreCutToWholeCharacters) {
    // A 256 KiB URL visited a thousand times: once with a title of wide
    // characters, once with one whose cut falls inside combining sequences.
    const std::string huge = "https://example.com/" + std::string(256 * 1024, 'a');
    const std::string wide = repeated("日", 600);
    const std::string combining = repeated("e\xcc\x81", 600);  // e + combining acute, 600 characters
    const fs::path history = freshFolder("chrome") / "History";
    makeChromeHistory(history, {{huge, combining, chromeTime(midnight)}, {huge, wide, chromeTime(midnight + 1)}});
    execOnFile(history, "INSERT INTO visits(url, visit_time) WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL "
                        "SELECT i + 1 FROM n WHERE i < 999) SELECT 1 + i % 2, " +
                            std::to_string(chromeTime(midnight)) + " + i * 1000000 FROM n");

    const ChromeHistoryReader::ReadResult result = read(history);
    ASSERT_EQ(result.visits.size(), 1000u);
    EXPECT_FALSE(result.warning);
    std::size_t bytes = 0;
    for (const ChromeVisit &visit : result.visits) {
        EXPECT_EQ(Text::characterCount(visit.url), ChromeHistoryReader::urlCharacterLimit);
        EXPECT_EQ(visit.url, huge.substr(0, ChromeHistoryReader::urlCharacterLimit));
        EXPECT_EQ(visit.domain, "example.com");
        EXPECT_EQ(Text::characterCount(visit.title), ChromeHistoryReader::titleCharacterLimit);
        EXPECT_TRUE(Text::isValidUtf8(visit.title));
        bytes += visit.url.size() + visit.title.size();
    }
    EXPECT_EQ(result.visits[0].title, repeated("日", ChromeHistoryReader::titleCharacterLimit));
    EXPECT_EQ(result.visits[1].title, repeated("e\xcc\x81", ChromeHistoryReader::titleCharacterLimit));
    EXPECT_LT(bytes, 4u << 20);
    expectNoCopyLeft();
}

TEST_F(BrowserHistoryBoundsTest, HistoriesOfAnotherKindAreToldInChinese) {
    struct Case {
        const char *name;
        std::string schema;
    };
    const Case cases[] = {
        {"columns of other names", "CREATE TABLE urls(id INTEGER PRIMARY KEY, link TEXT, name TEXT);"
                                   "CREATE TABLE visits(id INTEGER PRIMARY KEY, url INTEGER, visit_time INTEGER);"},
        {"no visits table", "CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, title TEXT);"},
        {"an empty database", "PRAGMA user_version = 1;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChromeHistoryReader::ReadResult result = read(historyWith(c.schema));
        EXPECT_TRUE(result.visits.empty());
        EXPECT_EQ(result.warning, std::string(ChromeHistoryReader::unrecognisedWarning));
        expectNoCopyLeft();
    }
}

TEST_F(BrowserHistoryBoundsTest, AWalHistoryLeavesNoSideFilesAnywhere) {
    const fs::path history = freshFolder("chrome") / "History";
    makeChromeHistory(history, {{"https://example.com/wal", "WAL", chromeTime(midnight + 60)}});
    execOnFile(history, "PRAGMA journal_mode=WAL; INSERT INTO urls(url, title) VALUES('https://example.com/x', 'x');");
    unsigned char versions[2] = {};
    std::ifstream(history, std::ios::binary).seekg(18).read(reinterpret_cast<char *>(versions), 2);
    ASSERT_EQ(versions[0], 2);  // the file is in WAL mode

    const ChromeHistoryReader::ReadResult result = read(history);
    ASSERT_EQ(result.visits.size(), 1u);
    EXPECT_EQ(result.visits[0].url, "https://example.com/wal");
    expectNoCopyLeft();
}

TEST_F(BrowserHistoryBoundsTest, AHistoryThatIsNoRegularFileIsNamedWithoutWaiting) {
    const fs::path fifo = freshFolder("chrome") / "History";
    const ZurevEdaveTest::LateFifoWriter writer(fifo, "");
    const auto started = std::chrono::steady_clock::now();
    const ChromeHistoryReader::ReadResult result = read(fifo);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(result.visits.empty());
    EXPECT_EQ(result.warning,
              "Chrome 浏览记录无法读取：文件“History”不是普通文件（可能是管道、设备或套接字），已拒绝读取。");
    expectNoCopyLeft();
}

TEST_F(BrowserHistoryBoundsTest, WhatAKilledReadLeftIsRemovedByTheNextOne) {
    for (const char *name : {"chrome-history-1.db", "chrome-history-1.db-wal", "chrome-history-1.db-shm"})
        std::ofstream(copies_ / name) << "browsing";
    ChromeHistoryReader::removeLeftoverCopies(copies_);
    EXPECT_TRUE(fs::is_empty(copies_));

    std::ofstream(copies_ / "chrome-history-2.db") << "browsing";
    const fs::path history = freshFolder("chrome") / "History";
    makeChromeHistory(history, {{"https://example.com/", "t", chromeTime(midnight + 5)}});
    EXPECT_EQ(read(history).visits.size(), 1u);
    expectNoCopyLeft();
    // The copies live in the application's folder, readable by the owner only.
    struct stat info {};
    ASSERT_EQ(::stat(copies_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(ChromeHistoryReader::copyFolder(),
              ZurevEdavePlatform::Paths::storeFolder() / "Ingestion" / "BrowserHistoryCopy");
}

TEST(BrowserRowDecodingTest, TextsAndTimesOfOneRow) {
    // Read as a double, as the reader does: exact to two microseconds here.
    const double second = static_cast<double>(chromeTime(midnight + 7));
    struct Case {
        const char *name;
        std::string url;
        std::string title;
        double time;
        bool decodes;
    };
    const Case cases[] = {
        {"plain", "https://example.com/", "t", second, true},
        {"a fraction of a second", "https://example.com/", "t", second + 999998, true},
        {"url not UTF-8", "https://example.com/\x80", "t", second, false},
        {"title cut inside a character", "https://example.com/", "\xe6\x97", second, false},
        {"not a number", "https://example.com/", "t", std::nan(""), false},
        {"infinite", "https://example.com/", "t", HUGE_VAL, false},
        {"after the year 9999", "https://example.com/", "t", 1e18 * 1e3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ChromeVisit> visit = ChromeHistoryReader::decodeRow(c.url, c.title, c.time);
        ASSERT_EQ(visit.has_value(), c.decodes);
        if (!visit) continue;
        // Whole seconds: the moment every later reader of the visit sees.
        EXPECT_EQ(visit->visitedAt, Date::fromUnix(static_cast<double>(midnight + 7)));
        EXPECT_EQ(visit->visitCount, 1);
        EXPECT_EQ(visit->domain, "example.com");
    }
    EXPECT_EQ(ChromeHistoryReader::visitMoment(second + 999998), Date::fromUnix(static_cast<double>(midnight + 7)));
}

}  // namespace
