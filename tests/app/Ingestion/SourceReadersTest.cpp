// The browser history and notes readers against small SQLite files, the
// domain helpers and the evidence identifier of a visit.

#include <gtest/gtest.h>

#include <fstream>

#include "BrowserFixtures.h"
#include "IngestionTestSupport.h"
#include "app/Ingestion/AppleNotesReader.h"
#include "app/Ingestion/ChromeHistoryReader.h"
#include "platform/Calendar.h"
#include "platform/Paths.h"

using namespace ZurevEdaveMac;
using namespace IngestionTest;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

namespace {

// 2025-03-08 00:00 in Asia/Shanghai.
constexpr std::int64_t midnight = 1741363200;

class ChromeHistoryReaderTest : public ZoneTest {
protected:
    ChromeHistoryReaderTest() : temporary_(freshFolder("tmp")), tmpdir_("TMPDIR", temporary_.string()) {}

    ChromeHistoryReader::ReadResult read(const fs::path &history) {
        return ChromeHistoryReader::readVisits(history, local("2025-03-08 15:00:00"), Calendar::current());
    }
    // The temporary folder holds no copy of the history.
    void expectNoCopyLeft() const { EXPECT_TRUE(fs::is_empty(temporary_)) << temporary_; }

    fs::path temporary_;

private:
    ZurevEdaveTest::ScopedEnv tmpdir_;
};

TEST_F(ChromeHistoryReaderTest, ReadsTodaysVisitsFromMidnightNewestFirst) {
    const fs::path history = freshFolder("chrome") / "History";
    makeChromeHistory(history, {
                                   {"https://www.example.com/a", "A", chromeTime(midnight)},
                                   {"https://example.com/early", "before", chromeTime(midnight, -1)},
                                   {"HTTPS://Docs.Example.org/b", std::nullopt, chromeTime(midnight + 3600)},
                                   {"chrome://settings", "s", chromeTime(midnight + 10)},
                                   {"about:blank", "b", chromeTime(midnight + 11)},
                                   {"ftp://files.example.com/x", "f", chromeTime(midnight + 12)},
                                   {std::nullopt, "null url", chromeTime(midnight + 13)},
                                   {"", "empty url", chromeTime(midnight + 14)},
                               });
    const ChromeHistoryReader::ReadResult result = read(history);
    EXPECT_FALSE(result.warning.has_value());
    ASSERT_EQ(result.visits.size(), 2u);
    EXPECT_EQ(result.visits[0],
              (ChromeVisit{"HTTPS://Docs.Example.org/b", "", Date::fromUnix(midnight + 3600), 1, "docs.example.org"}));
    // A visit exactly at local midnight is today's; one microsecond earlier is not.
    EXPECT_EQ(result.visits[1],
              (ChromeVisit{"https://www.example.com/a", "A", Date::fromUnix(midnight), 1, "example.com"}));
    expectNoCopyLeft();
}

TEST_F(ChromeHistoryReaderTest, KeepsOnlyTheThousandNewest) {
    std::vector<HistoryRow> rows;
    for (int i = 0; i < 1001; ++i)
        rows.push_back({"https://example.com/" + std::to_string(i), "t", chromeTime(midnight + i)});
    const fs::path history = freshFolder("chrome") / "History";
    makeChromeHistory(history, rows);
    const auto visits = read(history).visits;
    ASSERT_EQ(visits.size(), 1000u);
    EXPECT_EQ(visits.front().url, "https://example.com/1000");
    EXPECT_EQ(visits.back().url, "https://example.com/1");
    expectNoCopyLeft();
}

TEST_F(ChromeHistoryReaderTest, NewerFormatsAndTornCopiesGiveAChineseWarningAndNoCopy) {
    // A schema this SQLite cannot parse, as a newer browser writes it.
    const fs::path strict = freshFolder("strict") / "History";
    makeChromeHistory(strict, {{"https://example.com", "t", chromeTime(midnight + 5)}});
    sqlite3 *db = nullptr;
    sqlite3_open(strict.c_str(), &db);
    execOrFail(db,
               "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = "
               "'CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, title TEXT) STRICT' WHERE name = 'urls'");
    sqlite3_close(db);
    ChromeHistoryReader::ReadResult result = read(strict);
    EXPECT_TRUE(result.visits.empty());
    EXPECT_EQ(result.warning, std::string(ChromeHistoryReader::tooNewWarning));
    expectNoCopyLeft();

    // A copy taken while the browser was writing: a page of the tables is garbage.
    const fs::path torn = freshFolder("torn") / "History";
    std::vector<HistoryRow> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(
            {"https://example.com/" + std::string(100, 'x') + std::to_string(i), "t", chromeTime(midnight + i)});
    makeChromeHistory(torn, rows);
    {
        std::fstream file(torn, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[18];
        file.read(reinterpret_cast<char *>(header), sizeof header);
        const int pageSize = header[16] * 256 + header[17];
        file.seekp(pageSize);  // page 2: the root of the first table
        const std::string garbage(static_cast<std::size_t>(pageSize) * 4, '\xA5');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    result = read(torn);
    EXPECT_EQ(result.warning, std::string(ChromeHistoryReader::lockedWarning));
    expectNoCopyLeft();
}

TEST_F(ChromeHistoryReaderTest, FailureTexts) {
    const std::pair<int, const char *> cases[] = {
        {SQLITE_BUSY, "database is locked"},
        {SQLITE_LOCKED, "database table is locked"},
        {SQLITE_CORRUPT, "database disk image is malformed"},
        {SQLITE_CORRUPT, "malformed database schema (urls)"},
        {SQLITE_ERROR, "unsupported file format"},
        {SQLITE_NOTADB, "file is encrypted or is not a database"},
        {SQLITE_ERROR, "no such table: visits"},
        {SQLITE_ERROR, "no such column: urls.url"},
        {SQLITE_INTERRUPT, "interrupted"},
    };
    const std::string expected[] = {
        std::string(ChromeHistoryReader::lockedWarning),  std::string(ChromeHistoryReader::lockedWarning),
        std::string(ChromeHistoryReader::lockedWarning),  std::string(ChromeHistoryReader::tooNewWarning),
        std::string(ChromeHistoryReader::tooNewWarning),  std::string(ChromeHistoryReader::tooNewWarning),
        std::string(ChromeHistoryReader::unrecognisedWarning), std::string(ChromeHistoryReader::unrecognisedWarning),
        std::string(ChromeHistoryReader::timeLimitWarning),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ChromeHistoryReader::describeFailure(cases[i].first, cases[i].second), expected[i]) << i;
}

TEST_F(ChromeHistoryReaderTest, FindsTheHistoryOfChromeChromiumFlatpakAndSnap) {
    const fs::path config = freshFolder("config");
    ZurevEdaveTest::ScopedEnv xdg("XDG_CONFIG_HOME", config.string());
    const fs::path home = ZurevEdavePlatform::Paths::home();
    const std::vector<fs::path> expected = {
        config / "google-chrome/Default/History",
        config / "chromium/Default/History",
        home / ".var/app/com.google.Chrome/config/google-chrome/Default/History",
        home / ".var/app/org.chromium.Chromium/config/chromium/Default/History",
        home / "snap/google-chrome/common/google-chrome/Default/History",
        home / "snap/chromium/common/chromium/Default/History",
    };
    EXPECT_EQ(ChromeHistoryReader::candidatePaths(), expected);
    EXPECT_FALSE(ChromeHistoryReader::defaultHistoryPath().has_value());
    EXPECT_TRUE(ChromeHistoryReader::readTodaysVisits().visits.empty());

    makeChromeHistory(expected[5], {});
    makeChromeHistory(expected[1], {});
    EXPECT_EQ(ChromeHistoryReader::defaultHistoryPath(), expected[1]);
    makeChromeHistory(expected[0], {});
    EXPECT_EQ(ChromeHistoryReader::defaultHistoryPath(), expected[0]);
    EXPECT_TRUE(ChromeHistoryReader::readTodaysVisits().visits.empty());
    expectNoCopyLeft();
}

TEST(ChromeDomainsTest, ExtractDomain) {
    const std::pair<const char *, const char *> cases[] = {
        {"https://WWW.Example.COM:8080/path", "example.com"},
        {"http://www2.example.com", "example.com"},
        {"http://www3.example.com/", "example.com"},
        {"http://www4.example.com/", "www4.example.com"},
        {"http://www.www.example.com/", "www.example.com"},
        {"ftp://www.example.com/file", "example.com"},
        {"mailto:someone@example.com", ""},
        {"not a url", ""},
        {"http://exa mple.com/", ""},
        {"", ""},
    };
    for (const auto &[url, domain] : cases) EXPECT_EQ(ChromeHistoryReader::extractDomain(url), domain) << url;
}

TEST(ChromeDomainsTest, TopDomainsByVisitCount) {
    std::vector<ChromeVisit> visits;
    for (int i = 0; i < 3; ++i) visits.push_back({"u", "", Date(), 1, "a.com"});
    for (int i = 0; i < 5; ++i) visits.push_back({"u", "", Date(), 1, "b.com"});
    visits.push_back({"u", "", Date(), 9, ""});
    EXPECT_EQ(ChromeHistoryReader::topDomains(visits, 5), (std::vector<std::string>{"b.com", "a.com"}));
    EXPECT_EQ(ChromeHistoryReader::topDomains(visits, 1), (std::vector<std::string>{"b.com"}));
    EXPECT_TRUE(ChromeHistoryReader::topDomains(visits, 0).empty());
}

TEST(ChromeVisitEvidenceTest, IdentifierOfUrlAndTime) {
    const ChromeVisit whole{"https://example.com/a", "", Date::fromUnix(1741392000), 1, "example.com"};
    EXPECT_EQ(whole.evidenceID().uuidString(), "14F34BDD-1215-8E61-309D-05B18EEEEDA7");
    const ChromeVisit fraction{"https://example.com/a", "", Date::fromUnix(1741392000.25), 1, "example.com"};
    EXPECT_EQ(fraction.evidenceID().uuidString(), "4219B38A-26A5-2505-AC70-3DDD8F4D60A6");
    EXPECT_EQ(fraction.evidenceID(), ChromeVisit(fraction).evidenceID());

    // A file with whole-second dates drops the fraction, and the identifier with it.
    const ChromeVisit reread =
        ChromeVisit::fromJson(toJson(fraction, JsonDateCoding::iso8601), JsonDateCoding::iso8601);
    EXPECT_EQ(reread.evidenceID(), whole.evidenceID());
}

class AppleNotesReaderTest : public ZoneTest {};

TEST_F(AppleNotesReaderTest, ReadsTodaysTitledNotesNewestFirst) {
    const double start = Date::fromUnix(midnight).secondsSince2001();
    std::vector<NoteRow> rows = {
        {"午夜", start},           {"昨天", start - 0.001}, {std::nullopt, start + 10},  {"", start + 11},
        {"已删除", start + 12, 1}, {"保留", start + 13, 0}, {"将来", start + 86400 * 3},
    };
    for (int i = 0; i < 60; ++i) rows.push_back({"n" + std::to_string(i), start + 100 + i});
    const fs::path store = freshFolder("notes") / "NoteStore.sqlite";
    makeNotesStore(store, rows);

    const auto notes = AppleNotesReader::readNotes(store, local("2025-03-08 15:00:00"), Calendar::current());
    ASSERT_EQ(notes.size(), 50u);
    EXPECT_EQ(notes[0], (DailyNoteEntry{"将来", Date(start + 86400 * 3)}));
    EXPECT_EQ(notes[1].title, "n59");
    EXPECT_EQ(notes[49].title, "n11");

    makeNotesStore(store.parent_path() / "few.sqlite", {rows.begin(), rows.begin() + 6});
    const auto few = AppleNotesReader::readNotes(store.parent_path() / "few.sqlite", local("2025-03-08 15:00:00"),
                                                 Calendar::current());
    ASSERT_EQ(few.size(), 2u);
    EXPECT_EQ(few[0].title, "保留");
    EXPECT_EQ(few[1], (DailyNoteEntry{"午夜", Date(start)}));
}

TEST_F(AppleNotesReaderTest, UnavailableOnThisSystem) {
    EXPECT_FALSE(AppleNotesReader::isAvailable());
    EXPECT_TRUE(AppleNotesReader::readTodaysNotes().empty());
    EXPECT_TRUE(AppleNotesReader::readNotes(freshFolder("none") / "NoteStore.sqlite", Date::now(), Calendar::current())
                    .empty());
}

}  // namespace
