#pragma once

// The capture of one day: the iPhone health values and quick notes of that
// day, the day's Chrome visits, the titles of changed notes, the Mac's screen
// time and the overview sentence.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Models/DateCoding.h"
#include "Models/IngestedUserData.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct ChromeVisit {
    std::string url;
    std::string title;
    ZurevEdavePlatform::Date visitedAt;
    std::int64_t visitCount = 1;
    std::string domain;

    static ChromeVisit fromJson(const ZurevEdavePlatform::Json &json,
                                JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const ChromeVisit &, const ChromeVisit &) = default;
};
ZurevEdavePlatform::Json toJson(const ChromeVisit &visit, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

struct DailyNoteEntry {
    std::string title;
    ZurevEdavePlatform::Date modifiedAt;

    static DailyNoteEntry fromJson(const ZurevEdavePlatform::Json &json,
                                   JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const DailyNoteEntry &, const DailyNoteEntry &) = default;
};
ZurevEdavePlatform::Json toJson(const DailyNoteEntry &note, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

struct DailyCaptureRecord {
    std::string date;  // day key "yyyy-MM-dd"
    ZurevEdavePlatform::Date capturedAt;
    bool iosDataAvailable = false;
    std::optional<std::int64_t> moodScore;
    std::optional<double> sleepHours;
    std::optional<double> sleepDeepMinutes;
    std::optional<double> sleepREMMinutes;
    std::optional<std::int64_t> exerciseSteps;
    std::optional<double> exerciseDistanceKM;
    std::optional<double> exerciseEnergyKcal;
    std::vector<IngestedQuickNote> quickNotes;
    std::vector<ChromeVisit> chromeVisits;  // newest first
    std::int64_t chromeTotalVisits = 0;
    std::vector<std::string> chromeTopDomains;
    std::vector<DailyNoteEntry> notesModified;  // newest first
    std::optional<std::int64_t> screenTimeMinutes;
    std::vector<std::string> screenTopApps;
    std::string mixedOverview;

    // Keys equal the field names; optionals left out when absent and read as
    // absent when missing or null; a missing required key fails the record.
    static DailyCaptureRecord fromJson(const ZurevEdavePlatform::Json &json,
                                       JsonDateCoding dates = JsonDateCoding::secondsSince2001);
};
ZurevEdavePlatform::Json toJson(const DailyCaptureRecord &record,
                                JsonDateCoding dates = JsonDateCoding::secondsSince2001);

}  // namespace ZurevEdaveMac
