#include "app/Ingestion/ChromeHistoryReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <unordered_map>

#include <QString>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <sqlcipher/sqlite3.h>

#include "app/Support/UserFacingError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac::ChromeHistoryReader {

namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

// The texts are cut in the query already (by code points, a few times the
// limit), so a huge URL never reaches the sort or this process whole; the
// cut to whole characters is made here.
const std::string queryHead = "    SELECT substr(urls.url, 1, " + std::to_string(4 * urlCharacterLimit) +
                              "), substr(urls.title, 1, " + std::to_string(4 * titleCharacterLimit) +
                              "), visits.visit_time, 1\n"
                              "    FROM visits\n"
                              "    JOIN urls ON urls.id = visits.url\n"
                              "    WHERE visits.visit_time >= ";
constexpr std::string_view queryTail =
    "\n      AND urls.url LIKE 'http%'\n"
    "      AND urls.url NOT LIKE 'chrome://%'\n"
    "      AND urls.url NOT LIKE 'about:%'\n"
    "    ORDER BY visits.visit_time DESC\n"
    "    LIMIT 1000";

constexpr std::string_view copyPrefix = "chrome-history-";
// SQLite's page cache for the copy; the sort of a LIMIT query keeps only the
// rows it returns.
constexpr const char *copySettings = "PRAGMA cache_size = -8192";
// The first moment after the year 9999 and the history's own epoch (1601),
// in Unix seconds.
constexpr double latestUnixSeconds = 253402300800.0;
constexpr double earliestUnixSeconds = -epochOffsetSeconds;

std::string_view columnBytes(sqlite3_stmt *statement, int column) {
    const unsigned char *text = sqlite3_column_text(statement, column);
    if (text == nullptr) return {};
    return {reinterpret_cast<const char *>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// Removes the copy and every side file SQLite could make beside it, on every
// way out; a failed removal is ignored (the next read sweeps the folder).
struct CopyGuard {
    fs::path path;
    ~CopyGuard() {
        std::error_code ignored;
        for (const char *suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path.string() + suffix, ignored);
    }
};

// A copy whose header asks for WAL is set back to a rollback journal, so
// opening it never looks for or makes "-wal" and "-shm" files.
void useRollbackJournal(const fs::path &copy) {
    const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    unsigned char versions[2] = {};
    if (::pread(fd, versions, 2, 18) == 2 && (versions[0] == 2 || versions[1] == 2)) {
        const unsigned char legacy[2] = {1, 1};
        // A failed write leaves a copy that the open reports as unreadable.
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, legacy, 2, 18);
    }
    ::close(fd);
}

// "file:" URI of the copy, opened as immutable: no locks, no journal.
std::string immutableURI(const fs::path &path) {
    std::string uri = "file:";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri + "?immutable=1";
}

struct Deadline {
    std::chrono::steady_clock::time_point at;
    bool passed = false;
};

int stopAfterDeadline(void *context) {
    auto *deadline = static_cast<Deadline *>(context);
    if (std::chrono::steady_clock::now() >= deadline->at) deadline->passed = true;
    return deadline->passed ? 1 : 0;
}

std::optional<std::string> cutText(std::string_view text, std::size_t limit) {
    if (!ZurevEdavePlatform::Text::isValidUtf8(text)) return std::nullopt;
    if (text.size() <= limit) return std::string(text);
    return ZurevEdavePlatform::Text::characterPrefix(text, limit);
}

}  // namespace

std::vector<fs::path> candidatePaths() {
    const fs::path home = ZurevEdavePlatform::Paths::home();
    fs::path config = home / ".config";
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) config = xdg;
    const fs::path profile = fs::path("Default") / "History";
    return {
        config / "google-chrome" / profile,
        config / "chromium" / profile,
        home / ".var/app/com.google.Chrome/config/google-chrome" / profile,
        home / ".var/app/org.chromium.Chromium/config/chromium" / profile,
        home / "snap/google-chrome/common/google-chrome" / profile,
        home / "snap/chromium/common/chromium" / profile,
    };
}

std::optional<fs::path> defaultHistoryPath() {
    // Anything there counts, so that a history that is no regular file is
    // reported rather than passed over.
    for (const fs::path &path : candidatePaths()) {
        std::error_code error;
        if (fs::exists(path, error)) return path;
    }
    return std::nullopt;
}

fs::path copyFolder() {
    return ZurevEdavePlatform::Paths::storeFolder() / "Ingestion" / "BrowserHistoryCopy";
}

void removeLeftoverCopies(const fs::path &folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

ReadResult readTodaysVisits() {
    const std::optional<fs::path> history = defaultHistoryPath();
    if (!history) return {};
    return readVisits(*history, Date::now(), Calendar::current());
}

std::string describeFailure(int sqliteCode, std::string_view message) {
    const int primary = sqliteCode & 0xff;
    // A schema the embedded SQLite cannot parse, a newer file format or a
    // header it does not know: a browser newer than this build.
    if (message.find("malformed database schema") != std::string_view::npos ||
        message.find("unsupported file format") != std::string_view::npos || primary == SQLITE_NOTADB)
        return std::string(tooNewWarning);
    // A copy taken while the browser was in the middle of a write is torn;
    // a lock on it means the same.
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_CORRUPT || primary == SQLITE_IOERR ||
        primary == SQLITE_CANTOPEN)
        return std::string(lockedWarning);
    if (primary == SQLITE_INTERRUPT) return std::string(timeLimitWarning);
    // Any other refusal (a missing table or column, a view where a table
    // should be): not the history this build reads.
    return std::string(unrecognisedWarning);
}

Date visitMoment(double visitTime) {
    return Date::fromUnix(std::floor(visitTime / 1000000.0 - epochOffsetSeconds));
}

std::optional<ChromeVisit> decodeRow(std::string_view url, std::string_view title, double visitTime) {
    const double unix = std::floor(visitTime / 1000000.0 - epochOffsetSeconds);
    if (!std::isfinite(unix) || unix < earliestUnixSeconds || unix >= latestUnixSeconds) return std::nullopt;
    std::optional<std::string> cutURL = cutText(url, urlCharacterLimit);
    std::optional<std::string> cutTitle = cutText(title, titleCharacterLimit);
    if (!cutURL || !cutTitle) return std::nullopt;
    ChromeVisit visit;
    visit.url = std::move(*cutURL);
    visit.title = std::move(*cutTitle);
    visit.visitCount = 1;
    visit.visitedAt = Date::fromUnix(unix);
    visit.domain = extractDomain(visit.url);
    return visit;
}

ReadResult readVisits(const fs::path &history, Date now, const Calendar &calendar, const fs::path &copies,
                      Limits limits) {
    ReadResult result;
    std::error_code error;
    if (!fs::exists(history, error)) return result;

    try {
        Files::makePrivateDirectory(copies);
    } catch (const std::exception &failure) {
        result.warning = "Chrome 浏览记录无法读取：" + UserFacingError::message(failure);
        return result;
    }
    removeLeftoverCopies(copies);
    CopyGuard copy{copies / (std::string(copyPrefix) + ZurevEdavePlatform::Uuid::random().uuidString() + ".db")};
    try {
        Files::copyRegularFile(history, copy.path, historyByteLimit);
    } catch (const std::exception &failure) {
        result.warning = "Chrome 浏览记录无法读取：" + UserFacingError::message(failure);
        return result;
    }
    useRollbackJournal(copy.path);

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(immutableURI(copy.path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        result.warning = describeFailure(db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN, db ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        return result;
    }
    Deadline deadline{std::chrono::steady_clock::now() + limits.time};
    sqlite3_progress_handler(db, 1000, stopAfterDeadline, &deadline);
    sqlite3_exec(db, copySettings, nullptr, nullptr, nullptr);

    const double start = calendar.startOfDay(now).unixSeconds();
    const auto threshold = static_cast<std::int64_t>((start + epochOffsetSeconds) * 1000000.0);
    const std::string sql = queryHead + std::to_string(threshold) + std::string(queryTail);

    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        result.warning = describeFailure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const std::string_view url = columnBytes(statement, 0);
        if (url.empty()) continue;
        const int timeType = sqlite3_column_type(statement, 2);
        std::optional<ChromeVisit> visit;
        if (timeType == SQLITE_INTEGER || timeType == SQLITE_FLOAT) {
            // Read as a double as every device does, so evidence ids agree.
            visit = decodeRow(url, columnBytes(statement, 1), sqlite3_column_double(statement, 2));
        }
        if (!visit) {
            ++result.skippedRows;
            continue;
        }
        visit->visitCount = sqlite3_column_int64(statement, 3);
        result.visits.push_back(std::move(*visit));
    }
    if (step != SQLITE_DONE) {
        result.warning = describeFailure(deadline.passed ? SQLITE_INTERRUPT : sqlite3_extended_errcode(db),
                                         sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (!result.warning && result.skippedRows > 0) {
        result.warning = "浏览记录中有 " + std::to_string(result.skippedRows) + " 条无法识别，已跳过；其余已照常采集。";
    }
    return result;
}

std::string extractDomain(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!parsed.isValid()) return {};
    const QString host = parsed.host(QUrl::EncodeUnicode);
    if (host.isEmpty()) return {};
    std::string domain = ZurevEdavePlatform::Text::lowercased(host.toStdString());
    for (std::string_view prefix : {"www.", "www2.", "www3."}) {
        if (domain.starts_with(prefix)) {
            domain.erase(0, prefix.size());
            break;
        }
    }
    return domain;
}

std::vector<std::string> topDomains(const std::vector<ChromeVisit> &visits, std::size_t limit) {
    std::vector<std::pair<std::string, std::int64_t>> totals;
    std::unordered_map<std::string, std::size_t> index;
    for (const ChromeVisit &visit : visits) {
        if (visit.domain.empty()) continue;
        auto [it, inserted] = index.try_emplace(visit.domain, totals.size());
        if (inserted) totals.emplace_back(visit.domain, 0);
        totals[it->second].second += visit.visitCount;
    }
    std::stable_sort(totals.begin(), totals.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::vector<std::string> domains;
    for (std::size_t i = 0; i < totals.size() && i < limit; ++i) domains.push_back(totals[i].first);
    return domains;
}

}  // namespace ZurevEdaveMac::ChromeHistoryReader
