#include "app/Ingestion/ChromeHistoryReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <unordered_map>

#include <QString>
#include <QUrl>

#include <sqlcipher/sqlite3.h>

#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac::ChromeHistoryReader {

namespace fs = std::filesystem;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

constexpr std::string_view queryHead =
    "    SELECT urls.url, urls.title, visits.visit_time, 1\n"
    "    FROM visits\n"
    "    JOIN urls ON urls.id = visits.url\n"
    "    WHERE visits.visit_time >= ";
constexpr std::string_view queryTail =
    "\n      AND urls.url LIKE 'http%'\n"
    "      AND urls.url NOT LIKE 'chrome://%'\n"
    "      AND urls.url NOT LIKE 'about:%'\n"
    "    ORDER BY visits.visit_time DESC\n"
    "    LIMIT 1000";

std::string columnText(sqlite3_stmt *statement, int column) {
    const unsigned char *text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}

// Removes the temporary copy on every way out; a failed removal is ignored.
struct CopyGuard {
    fs::path path;
    ~CopyGuard() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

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
    for (const fs::path &path : candidatePaths()) {
        std::error_code error;
        if (fs::is_regular_file(path, error)) return path;
    }
    return std::nullopt;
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
    return "Chrome 浏览记录无法读取：" + std::string(message);
}

ReadResult readVisits(const fs::path &history, Date now, const Calendar &calendar) {
    ReadResult result;
    std::error_code error;
    if (!fs::is_regular_file(history, error)) return result;

    CopyGuard copy{ZurevEdavePlatform::Paths::temporaryDirectory() /
                   ("chrome-history-" + ZurevEdavePlatform::Uuid::random().uuidString() + ".db")};
    if (!fs::copy_file(history, copy.path, fs::copy_options::overwrite_existing, error)) return result;

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(copy.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return result;
    }
    const double start = calendar.startOfDay(now).unixSeconds();
    const auto threshold = static_cast<std::int64_t>((start + epochOffsetSeconds) * 1000000.0);
    const std::string sql = std::string(queryHead) + std::to_string(threshold) + std::string(queryTail);

    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        result.warning = describeFailure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        ChromeVisit visit;
        visit.url = columnText(statement, 0);
        if (visit.url.empty()) continue;
        visit.title = columnText(statement, 1);
        // Read as a double as every device does, so evidence ids agree.
        const double raw = sqlite3_column_double(statement, 2);
        visit.visitCount = sqlite3_column_int64(statement, 3);
        visit.visitedAt = Date::fromUnix(raw / 1000000.0 - epochOffsetSeconds);
        visit.domain = extractDomain(visit.url);
        result.visits.push_back(std::move(visit));
    }
    if (step != SQLITE_DONE) result.warning = describeFailure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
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
