#pragma once

// The iPhone's data after cleaning: mood scores, sleep nights, exercise days
// and quick notes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Models/DateCoding.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct IngestedSleepNight {
    std::string date;  // day key
    double totalHours = 0;
    double deepMinutes = 0;
    double remMinutes = 0;
    double awakeMinutes = 0;

    static IngestedSleepNight fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const IngestedSleepNight &, const IngestedSleepNight &) = default;
};
ZurevEdavePlatform::Json toJson(const IngestedSleepNight &night);

struct IngestedExerciseDay {
    std::string date;  // day key
    std::int64_t steps = 0;
    double distanceKilometers = 0;
    double activeEnergyKilocalories = 0;

    static IngestedExerciseDay fromJson(const ZurevEdavePlatform::Json &json);
    friend bool operator==(const IngestedExerciseDay &, const IngestedExerciseDay &) = default;
};
ZurevEdavePlatform::Json toJson(const IngestedExerciseDay &day);

struct IngestedQuickNote {
    std::string id;
    std::string date;  // day key
    std::string text;
    std::optional<ZurevEdavePlatform::Date> createdAt;
    std::string source;

    static IngestedQuickNote fromJson(const ZurevEdavePlatform::Json &json,
                                      JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const IngestedQuickNote &, const IngestedQuickNote &) = default;
};
ZurevEdavePlatform::Json toJson(const IngestedQuickNote &note, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

struct IngestedUserData {
    std::int64_t version = 0;
    ZurevEdavePlatform::Date syncedAt;
    std::optional<std::string> sourceUpdatedAt;
    std::map<std::string, std::int64_t> moodScores;  // day key → score
    std::vector<IngestedSleepNight> sleepNights;
    std::vector<IngestedExerciseDay> exerciseDays;
    std::vector<IngestedQuickNote> quickNotes;
    std::optional<std::vector<std::string>> tombstonedQuickCaptureIDs;

    // "评分 N 天 · 睡眠 N 晚 · 运动 N 天 · 快记 N 条".
    std::string summary() const;

    static IngestedUserData fromJson(const ZurevEdavePlatform::Json &json,
                                     JsonDateCoding dates = JsonDateCoding::secondsSince2001);
};
ZurevEdavePlatform::Json toJson(const IngestedUserData &data, JsonDateCoding dates = JsonDateCoding::secondsSince2001);
// Lower-case hex SHA-256 of encodeJson(toJson(data)), written member by member
// so a year of phone data is never held as one document.
std::string jsonSha256Hex(const IngestedUserData &data, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

}  // namespace ZurevEdaveMac
