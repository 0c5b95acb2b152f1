#include "app/Ingestion/AppleNotesReader.h"

#include <string>
#include <system_error>

#include <sqlcipher/sqlite3.h>

#include "platform/Json.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac::AppleNotesReader {

namespace fs = std::filesystem;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

constexpr std::string_view queryHead =
    "    SELECT ZTITLE1, ZMODIFICATIONDATE1\n"
    "    FROM ZICCLOUDSYNCINGOBJECT\n"
    "    WHERE ZTITLE1 IS NOT NULL\n"
    "      AND ZTITLE1 != ''\n"
    "      AND (ZMARKEDFORDELETION IS NULL OR ZMARKEDFORDELETION != 1)\n"
    "      AND ZMODIFICATIONDATE1 >= ";
constexpr std::string_view queryTail =
    "\n    ORDER BY ZMODIFICATIONDATE1 DESC\n"
    "    LIMIT 50";

}  // namespace

fs::path defaultStorePath() {
    return ZurevEdavePlatform::Paths::home() / "Library/Group Containers/group.com.apple.notes/NoteStore.sqlite";
}

bool isAvailable() {
    std::error_code error;
    return fs::is_regular_file(defaultStorePath(), error);
}

std::vector<DailyNoteEntry> readTodaysNotes() {
    return readNotes(defaultStorePath(), Date::now(), Calendar::current());
}

std::vector<DailyNoteEntry> readNotes(const fs::path &store, Date now, const Calendar &calendar) {
    std::vector<DailyNoteEntry> notes;
    std::error_code error;
    if (!fs::is_regular_file(store, error)) return notes;

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return notes;
    }
    // The threshold in its shortest form, always with a fraction ("762969600.0").
    const std::string threshold = ZurevEdavePlatform::doubleDescription(calendar.startOfDay(now).secondsSince2001());
    const std::string sql = std::string(queryHead) + threshold + std::string(queryTail);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return notes;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char *title = sqlite3_column_text(statement, 0);
        if (title == nullptr || *title == '\0') continue;
        notes.push_back({reinterpret_cast<const char *>(title), Date(sqlite3_column_double(statement, 1))});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return notes;
}

}  // namespace ZurevEdaveMac::AppleNotesReader
