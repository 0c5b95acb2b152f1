// Day records of the legacy database: saving a daily capture, importing the
// iPhone history, the Chrome-visit and AI-result reads and the retention purge.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <variant>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/SQLiteStatement.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

const char *const dayUpsertSQL =
    "INSERT OR REPLACE INTO daily_records\n"
    "(date, captured_at, mood_score, sleep_hours, exercise_steps, screen_time_minutes,\n"
    " chrome_visit_count, notes_count, session_count, quick_capture_count, mixed_overview, ios_data_available)\n"
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";
const char *const dayLookupSQL = "SELECT * FROM daily_records WHERE date = ? LIMIT 1";
const char *const moodWriteSQL = "INSERT OR REPLACE INTO mood_scores (date, score, source) VALUES (?,?,'iOS 健康')";
const char *const sleepWriteSQL =
    "INSERT OR REPLACE INTO sleep_nights (date, total_hours, deep_minutes, rem_minutes, awake_minutes) VALUES "
    "(?,?,?,?,?)";
const char *const exerciseWriteSQL =
    "INSERT OR REPLACE INTO exercise_days (date, steps, distance_km, active_energy_kcal) VALUES (?,?,?,?)";
const char *const chromeClearSQL = "DELETE FROM chrome_visits WHERE date = ?";
const char *const chromeWriteSQL =
    "INSERT INTO chrome_visits (date, url, title, domain, visited_at, visit_count) VALUES (?,?,?,?,?,?)";
const char *const notesClearSQL = "DELETE FROM daily_notes WHERE date = ?";
const char *const noteWriteSQL = "INSERT INTO daily_notes (date, title, modified_at) VALUES (?,?,?)";
const char *const daySessionsSQL =
    "SELECT id, date, app_name, bundle_id, category, start_time, end_time, duration_minutes, window_title\n"
    "FROM activity_sessions WHERE date = ?";
const char *const sessionDeleteSQL = "DELETE FROM activity_sessions WHERE id = ?";
const char *const sessionWriteSQL =
    "INSERT OR REPLACE INTO activity_sessions\n"
    "(id, date, app_name, bundle_id, category, start_time, end_time, duration_minutes, window_title)\n"
    "VALUES (?,?,?,?,?,?,?,?,?)";
const char *const capturesClearSQL = "DELETE FROM quick_captures WHERE date = ?";
const char *const captureWriteSQL =
    "INSERT OR REPLACE INTO quick_captures (id, date, text, created_at, source) VALUES (?,?,?,?,?)";
const char *const chromeReadSQL =
    "SELECT url, title, visited_at, visit_count, domain FROM chrome_visits WHERE date = ? ORDER BY visited_at";
const char *const aiResultsReadSQL =
    "SELECT result_key, start_date, end_date, task, model, answer, source_summary, created_at, is_local\n"
    "FROM ai_results WHERE start_date = ? AND end_date = ? ORDER BY created_at DESC";
const char *const aiResultsPurgeSQL = "DELETE FROM ai_results WHERE end_date < ?";
constexpr const char *datedTables[] = {"daily_records", "mood_scores",   "sleep_nights",      "exercise_days",
                                       "chrome_visits", "daily_notes",   "activity_sessions", "quick_captures"};
const char *const historyOverview = "历史 iOS 数据已导入。";

// Parameters are numbered from 1. Texts are copied by SQLite; integers go in
// as 64-bit values so no count or step total is cut short.
void bindText(sqlite3_stmt *statement, int index, const std::string &text) {
    sqlite3_bind_text(statement, index, text.c_str(), -1, SQLITE_TRANSIENT);
}
void bindInt(sqlite3_stmt *statement, int index, std::int64_t value) { sqlite3_bind_int64(statement, index, value); }
void bindDouble(sqlite3_stmt *statement, int index, double value) { sqlite3_bind_double(statement, index, value); }
void bindOptionalText(sqlite3_stmt *statement, int index, const std::optional<std::string> &text) {
    if (text) bindText(statement, index, *text);
    else sqlite3_bind_null(statement, index);
}
void bindOptionalInt(sqlite3_stmt *statement, int index, std::optional<std::int64_t> value) {
    if (value) bindInt(statement, index, *value);
    else sqlite3_bind_null(statement, index);
}
void bindOptionalDouble(sqlite3_stmt *statement, int index, std::optional<double> value) {
    if (value) bindDouble(statement, index, *value);
    else sqlite3_bind_null(statement, index);
}

AppDatabase::Binder dayKeyBinder(const std::string &day) {
    return [day](sqlite3_stmt *statement) { bindText(statement, 1, day); };
}

std::string columnText(sqlite3_stmt *statement, int column) {
    const unsigned char *text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}
bool columnIsNull(sqlite3_stmt *statement, int column) { return sqlite3_column_type(statement, column) == SQLITE_NULL; }
std::optional<std::int64_t> columnOptionalInt(sqlite3_stmt *statement, int column) {
    if (columnIsNull(statement, column)) return std::nullopt;
    return sqlite3_column_int64(statement, column);
}

DBDailyRecord readDailyRecord(sqlite3_stmt *statement) {
    DBDailyRecord record;
    record.date = columnText(statement, 0);
    record.capturedAt = columnText(statement, 1);
    record.moodScore = columnOptionalInt(statement, 2);
    if (!columnIsNull(statement, 3)) record.sleepHours = sqlite3_column_double(statement, 3);
    record.exerciseSteps = columnOptionalInt(statement, 4);
    record.screenTimeMinutes = columnOptionalInt(statement, 5);
    record.chromeVisitCount = sqlite3_column_int64(statement, 6);
    record.notesCount = sqlite3_column_int64(statement, 7);
    record.sessionCount = sqlite3_column_int64(statement, 8);
    record.quickCaptureCount = sqlite3_column_int64(statement, 9);
    record.mixedOverview = columnText(statement, 10);
    record.iosDataAvailable = sqlite3_column_int64(statement, 11) == 1;
    return record;
}

// With the source collected its new value wins when present; otherwise the
// stored value is kept when present.
template <class T>
std::optional<T> merged(bool collected, const std::optional<T> &captured, const std::optional<T> &stored) {
    if (collected) return captured ? captured : stored;
    return stored ? stored : captured;
}

std::int64_t mergedCount(bool collected, std::size_t captured, std::int64_t stored) {
    if (!collected) return stored;
    return captured > 0 ? static_cast<std::int64_t>(captured) : std::max<std::int64_t>(stored, 0);
}

// Halves away from zero, negative durations as 0.
std::int64_t durationMinutes(const ActivitySession &session) {
    double seconds = std::max(0.0, session.end.secondsSince(session.start));
    return static_cast<std::int64_t>(std::round(seconds / 60.0));
}

}  // namespace

bool AppDatabase::upsertDailyRecord(const DailyCaptureRecord &record, std::optional<std::int64_t> moodScore,
                                    std::optional<double> sleepHours, std::optional<std::int64_t> exerciseSteps,
                                    std::optional<std::int64_t> screenTimeMinutes, std::int64_t chromeCount,
                                    std::int64_t notesCount, std::int64_t sessionCount,
                                    std::int64_t quickCaptureCount, sqlite3 *database) {
    return execute(
        dayUpsertSQL,
        [&](sqlite3_stmt *statement) {
            bindText(statement, 1, record.date);
            bindText(statement, 2, DatabaseTime::isoString(record.capturedAt));
            bindOptionalInt(statement, 3, moodScore);
            bindOptionalDouble(statement, 4, sleepHours);
            bindOptionalInt(statement, 5, exerciseSteps);
            bindOptionalInt(statement, 6, screenTimeMinutes);
            bindInt(statement, 7, chromeCount);
            bindInt(statement, 8, notesCount);
            bindInt(statement, 9, sessionCount);
            bindInt(statement, 10, quickCaptureCount);
            bindText(statement, 11, record.mixedOverview);
            bindInt(statement, 12, record.iosDataAvailable ? 1 : 0);
        },
        database);
}

std::optional<DBDailyRecord> AppDatabase::existingDailyRecord(const std::string &date, sqlite3 *database) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(database, dayLookupSQL, -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    bindText(statement, 1, date);
    std::optional<DBDailyRecord> record;
    if (sqlite3_step(statement) == SQLITE_ROW) record = readDailyRecord(statement);
    sqlite3_finalize(statement);
    return record;
}

namespace {

const char *const dayRowsSQL =
    "SELECT date, captured_at, mood_score, sleep_hours, exercise_steps, screen_time_minutes, chrome_visit_count,\n"
    "       notes_count, session_count, quick_capture_count, mixed_overview, ios_data_available\n"
    "FROM daily_records";

using StoredCell = std::variant<std::monostate, std::int64_t, double, std::string>;
using StoredRow = std::vector<StoredCell>;

// Whether writing `written` would store what is there: a REAL column hands
// back a whole number an integer wrote, and the other way round.
bool sameCell(const StoredCell &stored, const StoredCell &written) {
    if (stored.index() == written.index()) return stored == written;
    auto number = [](const StoredCell &cell) -> std::optional<double> {
        if (const auto *integer = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*integer);
        if (const auto *real = std::get_if<double>(&cell)) return *real;
        return std::nullopt;
    };
    const std::optional<double> a = number(stored);
    const std::optional<double> b = number(written);
    return a && b && *a == *b;
}

// A stored count as the column's integer reading gives it (NULL as 0).
StoredCell storedCount(const StoredCell &cell) {
    if (const auto *real = std::get_if<double>(&cell)) return static_cast<std::int64_t>(*real);
    if (const auto *text = std::get_if<std::string>(&cell)) return static_cast<std::int64_t>(std::atoll(text->c_str()));
    if (std::holds_alternative<std::monostate>(cell)) return std::int64_t{0};
    return cell;
}

// The rows of one table keyed by their first (text) column, read in one
// pass, and the writes of rows that would change them, each statement
// compiled once.
class StoredRows {
public:
    // `day`, when given, is bound to the statement's one parameter.
    StoredRows(sqlite3 *database, const char *sql, const std::optional<std::string> &day = std::nullopt)
        : database_(database) {
        SQLiteStatement statement(database, sql);
        if (!statement.ok()) return;
        if (day) statement.bind(1, *day);
        sqlite3_stmt *handle = statement.handle();
        int step = SQLITE_ROW;
        while ((step = statement.step()) == SQLITE_ROW) {
            StoredRow row;
            bool readable = true;
            for (int column = 0; column < sqlite3_column_count(handle); ++column) {
                switch (sqlite3_column_type(handle, column)) {
                case SQLITE_INTEGER: row.emplace_back(sqlite3_column_int64(handle, column)); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(handle, column)); break;
                case SQLITE_TEXT: row.emplace_back(columnText(handle, column)); break;
                case SQLITE_NULL: row.emplace_back(); break;
                default: readable = false;  // a blob: nothing written here stores one
                }
            }
            // A row that cannot be compared is written again.
            if (readable && !row.empty() && std::holds_alternative<std::string>(row.front())) {
                std::string key = std::get<std::string>(row.front());
                rows_.insert_or_assign(std::move(key), std::move(row));
            }
        }
        ok_ = step == SQLITE_DONE;
    }
    StoredRows(const StoredRows &) = delete;
    StoredRows &operator=(const StoredRows &) = delete;

    bool ok() const { return ok_; }
    const StoredRow *find(const std::string &key) const {
        const auto found = rows_.find(key);
        return found != rows_.end() ? &found->second : nullptr;
    }

    // Writes `row` (its key first, in the statement's order) unless the
    // stored row already holds it; column `ignored` is not compared.
    bool write(const char *sql, StoredRow row, std::size_t ignored = std::string::npos) {
        std::string key = std::get<std::string>(row.front());
        if (const StoredRow *stored = find(key); stored != nullptr && stored->size() == row.size()) {
            bool same = true;
            for (std::size_t column = 0; column < row.size() && same; ++column)
                same = column == ignored || sameCell((*stored)[column], row[column]);
            if (same) return true;
        }
        SQLiteStatement statement(database_, statements_, sql);
        if (!statement.ok()) return false;
        for (std::size_t column = 0; column < row.size(); ++column) {
            const int index = static_cast<int>(column) + 1;
            std::visit(
                [&](const auto &value) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::monostate>)
                        statement.bindNull(index);
                    else
                        statement.bind(index, value);
                },
                row[column]);
        }
        if (statement.step() != SQLITE_DONE) return false;
        rows_.insert_or_assign(std::move(key), std::move(row));
        return true;
    }

    // Deletes, by `sql` with the key as its one parameter, every stored row
    // whose key is not in `kept`.
    bool eraseAllBut(const char *sql, const std::set<std::string> &kept) {
        for (auto row = rows_.begin(); row != rows_.end();) {
            if (kept.contains(row->first)) {
                ++row;
                continue;
            }
            SQLiteStatement statement(database_, statements_, sql);
            if (!statement.ok()) return false;
            statement.bind(1, row->first);
            if (statement.step() != SQLITE_DONE) return false;
            row = rows_.erase(row);
        }
        return true;
    }

private:
    sqlite3 *database_;
    SQLiteStatementCache statements_;
    std::map<std::string, StoredRow> rows_;
    bool ok_ = false;
};

}  // namespace

bool AppDatabase::saveDailyCapture(const DailyCaptureRecord &record, const std::vector<ActivitySession> &sessions,
                                   bool collectedChrome, bool collectedNotes, bool collectedHealth,
                                   bool collectedScreenTime) {
    return transaction([&](sqlite3 *database) {
        const std::string &day = record.date;
        std::optional<DBDailyRecord> stored = existingDailyRecord(day, database);

        std::optional<std::int64_t> mood = record.moodScore;
        std::optional<double> sleep = record.sleepHours;
        std::optional<std::int64_t> steps = record.exerciseSteps;
        std::optional<std::int64_t> screen = record.screenTimeMinutes;
        auto chromeCount = static_cast<std::int64_t>(record.chromeVisits.size());
        auto notesCount = static_cast<std::int64_t>(record.notesModified.size());
        auto captureCount = static_cast<std::int64_t>(record.quickNotes.size());
        if (stored) {
            mood = merged(collectedHealth, record.moodScore, stored->moodScore);
            sleep = merged(collectedHealth, record.sleepHours, stored->sleepHours);
            steps = merged(collectedHealth, record.exerciseSteps, stored->exerciseSteps);
            screen = merged(collectedScreenTime, record.screenTimeMinutes, stored->screenTimeMinutes);
            chromeCount = mergedCount(collectedChrome, record.chromeVisits.size(), stored->chromeVisitCount);
            notesCount = mergedCount(collectedNotes, record.notesModified.size(), stored->notesCount);
            captureCount = collectedHealth
                               ? mergedCount(true, record.quickNotes.size(), stored->quickCaptureCount)
                               : std::max(stored->quickCaptureCount, captureCount);
        }
        if (!upsertDailyRecord(record, mood, sleep, steps, screen, chromeCount, notesCount,
                               static_cast<std::int64_t>(sessions.size()), captureCount, database))
            return false;

        // The health tables take the record's own values, whatever was merged above.
        if (record.moodScore && !execute(
                                    moodWriteSQL,
                                    [&](sqlite3_stmt *statement) {
                                        bindText(statement, 1, day);
                                        bindInt(statement, 2, *record.moodScore);
                                    },
                                    database))
            return false;
        if (record.sleepHours && !execute(
                                     sleepWriteSQL,
                                     [&](sqlite3_stmt *statement) {
                                         bindText(statement, 1, day);
                                         bindDouble(statement, 2, *record.sleepHours);
                                         bindDouble(statement, 3, record.sleepDeepMinutes.value_or(0));
                                         bindDouble(statement, 4, record.sleepREMMinutes.value_or(0));
                                         bindDouble(statement, 5, 0);
                                     },
                                     database))
            return false;
        if (record.exerciseSteps && !execute(
                                        exerciseWriteSQL,
                                        [&](sqlite3_stmt *statement) {
                                            bindText(statement, 1, day);
                                            bindInt(statement, 2, *record.exerciseSteps);
                                            bindDouble(statement, 3, record.exerciseDistanceKM.value_or(0));
                                            bindDouble(statement, 4, record.exerciseEnergyKcal.value_or(0));
                                        },
                                        database))
            return false;

        if (collectedChrome) {
            if (!execute(chromeClearSQL, dayKeyBinder(day), database)) return false;
            for (const ChromeVisit &visit : record.chromeVisits) {
                if (!execute(
                        chromeWriteSQL,
                        [&](sqlite3_stmt *statement) {
                            bindText(statement, 1, day);
                            bindText(statement, 2, visit.url);
                            bindText(statement, 3, visit.title);
                            bindText(statement, 4, visit.domain);
                            bindText(statement, 5, DatabaseTime::isoString(visit.visitedAt));
                            bindInt(statement, 6, visit.visitCount);
                        },
                        database))
                    return false;
            }
        }
        if (collectedNotes) {
            if (!execute(notesClearSQL, dayKeyBinder(day), database)) return false;
            for (const DailyNoteEntry &note : record.notesModified) {
                if (!execute(
                        noteWriteSQL,
                        [&](sqlite3_stmt *statement) {
                            bindText(statement, 1, day);
                            bindText(statement, 2, note.title);
                            bindText(statement, 3, DatabaseTime::isoString(note.modifiedAt));
                        },
                        database))
                    return false;
            }
        }
        // The day's sessions end as given; a capture rewrites only those
        // that changed since the last one, a few of the day's hundreds.
        StoredRows storedSessions(database, daySessionsSQL, day);
        if (!storedSessions.ok()) return false;
        std::set<std::string> kept;
        for (const ActivitySession &session : sessions) {
            const std::string id = session.id.uuidString();
            kept.insert(id);
            const StoredCell title = session.windowTitle ? StoredCell(*session.windowTitle) : StoredCell();
            if (!storedSessions.write(sessionWriteSQL,
                                      {id, day, session.appName, session.bundleID, session.category,
                                       DatabaseTime::isoString(session.start), DatabaseTime::isoString(session.end),
                                       durationMinutes(session), title}))
                return false;
        }
        if (!storedSessions.eraseAllBut(sessionDeleteSQL, kept)) return false;
        if (collectedHealth) {
            if (!execute(capturesClearSQL, dayKeyBinder(day), database)) return false;
            for (const IngestedQuickNote &note : record.quickNotes) {
                if (!execute(
                        captureWriteSQL,
                        [&](sqlite3_stmt *statement) {
                            bindText(statement, 1, note.id);
                            bindText(statement, 2, day);
                            bindText(statement, 3, note.text);
                            bindOptionalText(statement, 4,
                                             note.createdAt ? std::optional(DatabaseTime::isoString(*note.createdAt))
                                                            : std::nullopt);
                            bindText(statement, 5, note.source);
                        },
                        database))
                    return false;
            }
        }
        return true;
    });
}

void AppDatabase::saveIOSHistory(const IngestedUserData &data, const std::optional<std::string> &excluding) {
    transaction([&](sqlite3 *database) {
        auto leftOut = [&](const std::string &day) { return excluding && day == *excluding; };
        // Every capture hands over the phone's whole history, and almost all
        // of it is what the last capture stored: only rows that would change
        // are written, so an unchanged history writes (and encrypts) nothing.
        StoredRows moods(database, "SELECT date, score, source FROM mood_scores");
        StoredRows sleeps(database,
                          "SELECT date, total_hours, deep_minutes, rem_minutes, awake_minutes FROM sleep_nights");
        StoredRows exercises(database,
                             "SELECT date, steps, distance_km, active_energy_kcal FROM exercise_days");
        StoredRows captures(database, "SELECT id, date, text, created_at, source FROM quick_captures");
        StoredRows days(database, dayRowsSQL);
        if (!moods.ok() || !sleeps.ok() || !exercises.ok() || !captures.ok() || !days.ok()) return false;

        for (const auto &entry : data.moodScores) {
            if (leftOut(entry.first)) continue;
            if (!moods.write(moodWriteSQL, {entry.first, entry.second, std::string("iOS 健康")})) return false;
        }
        for (const IngestedSleepNight &night : data.sleepNights) {
            if (leftOut(night.date)) continue;
            if (!sleeps.write(sleepWriteSQL,
                              {night.date, night.totalHours, night.deepMinutes, night.remMinutes, night.awakeMinutes}))
                return false;
        }
        for (const IngestedExerciseDay &exercise : data.exerciseDays) {
            if (leftOut(exercise.date)) continue;
            if (!exercises.write(exerciseWriteSQL, {exercise.date, exercise.steps, exercise.distanceKilometers,
                                                    exercise.activeEnergyKilocalories}))
                return false;
        }
        for (const IngestedQuickNote &note : data.quickNotes) {
            if (leftOut(note.date)) continue;
            const StoredCell createdAt =
                note.createdAt ? StoredCell(DatabaseTime::isoString(*note.createdAt)) : StoredCell();
            if (!captures.write(captureWriteSQL, {note.id, note.date, note.text, createdAt, note.source})) return false;
        }

        // Each day's parts, found by day: the first night and exercise of a
        // day count, and every note of it.
        std::map<std::string, const IngestedSleepNight *> nightOf;
        for (const IngestedSleepNight &night : data.sleepNights) nightOf.try_emplace(night.date, &night);
        std::map<std::string, const IngestedExerciseDay *> exerciseOf;
        for (const IngestedExerciseDay &exercise : data.exerciseDays) exerciseOf.try_emplace(exercise.date, &exercise);
        std::map<std::string, std::int64_t> notesOf;
        for (const IngestedQuickNote &note : data.quickNotes) ++notesOf[note.date];
        std::set<std::string> dayKeys;
        for (const auto &entry : data.moodScores) dayKeys.insert(entry.first);
        for (const auto &entry : nightOf) dayKeys.insert(entry.first);
        for (const auto &entry : exerciseOf) dayKeys.insert(entry.first);
        for (const auto &entry : notesOf) dayKeys.insert(entry.first);
        if (excluding) dayKeys.erase(*excluding);

        const std::string capturedAt = DatabaseTime::isoString(data.syncedAt);
        for (const std::string &day : dayKeys) {
            StoredRow row{day, capturedAt, StoredCell(), StoredCell(), StoredCell(), StoredCell(), std::int64_t{0},
                          std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::string(historyOverview),
                          std::int64_t{1}};
            if (auto score = data.moodScores.find(day); score != data.moodScores.end()) row[2] = score->second;
            if (auto night = nightOf.find(day); night != nightOf.end()) row[3] = night->second->totalHours;
            if (auto exercise = exerciseOf.find(day); exercise != exerciseOf.end()) row[4] = exercise->second->steps;
            // Only the stored screen time and the Chrome, notes and session counts survive.
            if (const StoredRow *stored = days.find(day)) {
                if (!std::holds_alternative<std::monostate>((*stored)[5])) row[5] = storedCount((*stored)[5]);
                for (std::size_t column = 6; column <= 8; ++column) row[column] = storedCount((*stored)[column]);
            }
            if (auto notes = notesOf.find(day); notes != notesOf.end()) row[9] = notes->second;
            // The moment of the capture alone is no change of the day.
            if (!days.write(dayUpsertSQL, std::move(row), 1)) return false;
        }
        return true;
    });
}

std::vector<ChromeVisit> AppDatabase::chromeVisits(const std::string &day) {
    std::vector<ChromeVisit> visits;
    query(chromeReadSQL, dayKeyBinder(day), [&](sqlite3_stmt *statement) {
        ChromeVisit visit;
        visit.url = columnText(statement, 0);
        visit.title = columnText(statement, 1);
        std::optional<Date> visitedAt;
        if (!columnIsNull(statement, 2)) visitedAt = DatabaseTime::date(columnText(statement, 2));
        visit.visitedAt = visitedAt.value_or(Date::fromUnix(0));
        visit.visitCount = sqlite3_column_int64(statement, 3);
        visit.domain = columnText(statement, 4);
        visits.push_back(std::move(visit));
    });
    return visits;
}

std::vector<DBAIResult> AppDatabase::queryAIResults(const std::string &startDate, const std::string &endDate) {
    std::vector<DBAIResult> results;
    query(
        aiResultsReadSQL,
        [&](sqlite3_stmt *statement) {
            bindText(statement, 1, startDate);
            bindText(statement, 2, endDate);
        },
        [&](sqlite3_stmt *statement) {
            DBAIResult result;
            result.resultKey = columnText(statement, 0);
            result.startDate = columnText(statement, 1);
            result.endDate = columnText(statement, 2);
            result.task = columnText(statement, 3);
            result.model = columnText(statement, 4);
            result.answer = columnText(statement, 5);
            result.sourceSummary = columnText(statement, 6);
            result.createdAt = columnText(statement, 7);
            result.isLocal = sqlite3_column_int64(statement, 8) == 1;
            results.push_back(std::move(result));
        });
    return results;
}

bool AppDatabase::purgeData(const std::string &before) {
    return transaction([&](sqlite3 *database) {
        for (const char *table : datedTables) {
            if (!execute(std::string("DELETE FROM ") + table + " WHERE date < ?", dayKeyBinder(before), database))
                return false;
        }
        return execute(aiResultsPurgeSQL, dayKeyBinder(before), database);
    });
}

}  // namespace ZurevEdaveMac
