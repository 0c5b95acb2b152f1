// Day records of the legacy database: saving a daily capture, importing the
// iPhone history, the Chrome-visit and AI-result reads and the retention purge.

#include <algorithm>
#include <cmath>
#include <set>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/LegacyDatabase.h"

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
const char *const sessionsClearSQL = "DELETE FROM activity_sessions WHERE date = ?";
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

bool AppDatabase::bindSession(const ActivitySession &session, const std::string &date, sqlite3 *database) {
    return execute(
        sessionWriteSQL,
        [&](sqlite3_stmt *statement) {
            bindText(statement, 1, session.id.uuidString());
            bindText(statement, 2, date);
            bindText(statement, 3, session.appName);
            bindText(statement, 4, session.bundleID);
            bindText(statement, 5, session.category);
            bindText(statement, 6, DatabaseTime::isoString(session.start));
            bindText(statement, 7, DatabaseTime::isoString(session.end));
            bindInt(statement, 8, durationMinutes(session));
            bindOptionalText(statement, 9, session.windowTitle);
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
        if (!execute(sessionsClearSQL, dayKeyBinder(day), database)) return false;
        for (const ActivitySession &session : sessions) {
            if (!bindSession(session, day, database)) return false;
        }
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

        // Not a structured binding: clang 14 (the fuzz build) cannot capture one.
        for (const auto &entry : data.moodScores) {
            if (leftOut(entry.first)) continue;
            if (!execute(
                    moodWriteSQL,
                    [&](sqlite3_stmt *statement) {
                        bindText(statement, 1, entry.first);
                        bindInt(statement, 2, entry.second);
                    },
                    database))
                return false;
        }
        for (const IngestedSleepNight &night : data.sleepNights) {
            if (leftOut(night.date)) continue;
            if (!execute(
                    sleepWriteSQL,
                    [&](sqlite3_stmt *statement) {
                        bindText(statement, 1, night.date);
                        bindDouble(statement, 2, night.totalHours);
                        bindDouble(statement, 3, night.deepMinutes);
                        bindDouble(statement, 4, night.remMinutes);
                        bindDouble(statement, 5, night.awakeMinutes);
                    },
                    database))
                return false;
        }
        for (const IngestedExerciseDay &exercise : data.exerciseDays) {
            if (leftOut(exercise.date)) continue;
            if (!execute(
                    exerciseWriteSQL,
                    [&](sqlite3_stmt *statement) {
                        bindText(statement, 1, exercise.date);
                        bindInt(statement, 2, exercise.steps);
                        bindDouble(statement, 3, exercise.distanceKilometers);
                        bindDouble(statement, 4, exercise.activeEnergyKilocalories);
                    },
                    database))
                return false;
        }
        for (const IngestedQuickNote &note : data.quickNotes) {
            if (leftOut(note.date)) continue;
            if (!execute(
                    captureWriteSQL,
                    [&](sqlite3_stmt *statement) {
                        bindText(statement, 1, note.id);
                        bindText(statement, 2, note.date);
                        bindText(statement, 3, note.text);
                        bindOptionalText(statement, 4,
                                         note.createdAt ? std::optional(DatabaseTime::isoString(*note.createdAt))
                                                        : std::nullopt);
                        bindText(statement, 5, note.source);
                    },
                    database))
                return false;
        }

        std::set<std::string> days;
        for (const auto &entry : data.moodScores) days.insert(entry.first);
        for (const auto &night : data.sleepNights) days.insert(night.date);
        for (const auto &exercise : data.exerciseDays) days.insert(exercise.date);
        for (const auto &note : data.quickNotes) days.insert(note.date);
        if (excluding) days.erase(*excluding);

        for (const std::string &day : days) {
            DailyCaptureRecord record;
            record.date = day;
            record.capturedAt = data.syncedAt;
            record.iosDataAvailable = true;
            if (auto score = data.moodScores.find(day); score != data.moodScores.end())
                record.moodScore = score->second;
            auto night = std::find_if(data.sleepNights.begin(), data.sleepNights.end(),
                                      [&](const IngestedSleepNight &n) { return n.date == day; });
            if (night != data.sleepNights.end()) {
                record.sleepHours = night->totalHours;
                record.sleepDeepMinutes = night->deepMinutes;
                record.sleepREMMinutes = night->remMinutes;
            }
            auto exercise = std::find_if(data.exerciseDays.begin(), data.exerciseDays.end(),
                                         [&](const IngestedExerciseDay &e) { return e.date == day; });
            if (exercise != data.exerciseDays.end()) {
                record.exerciseSteps = exercise->steps;
                record.exerciseDistanceKM = exercise->distanceKilometers;
                record.exerciseEnergyKcal = exercise->activeEnergyKilocalories;
            }
            for (const IngestedQuickNote &note : data.quickNotes) {
                if (note.date == day) record.quickNotes.push_back(note);
            }
            record.mixedOverview = historyOverview;

            // Only the stored screen time and the Chrome, notes and session counts survive.
            std::optional<DBDailyRecord> stored = existingDailyRecord(day, database);
            if (!upsertDailyRecord(record, record.moodScore, record.sleepHours, record.exerciseSteps,
                                   stored ? stored->screenTimeMinutes : std::nullopt,
                                   stored ? stored->chromeVisitCount : 0, stored ? stored->notesCount : 0,
                                   stored ? stored->sessionCount : 0,
                                   static_cast<std::int64_t>(record.quickNotes.size()), database))
                return false;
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
