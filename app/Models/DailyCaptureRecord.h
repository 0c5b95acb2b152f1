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
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

struct ChromeVisit {
    std::string url;
    std::string title;
    ZurevEdavePlatform::Date visitedAt;
    std::int64_t visitCount = 1;
    std::string domain;

    // The identifier that browser evidence cites ("browser:" + it): the first
    // 128 bits of SHA-256 of the URL, "|" and the visit time in seconds since
    // 1970 in its shortest form ("1741392000.0"), read as a UUID. The same
    // visit gives the same id on every device; a time that lost its fraction
    // in a file with whole-second dates gives another.
    ZurevEdavePlatform::Uuid evidenceID() const;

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

// The Mac's screen time of today as the activity store reports it: whole
// minutes and up to five application names, most used first.
struct ScreenTimeSnapshot {
    std::int64_t totalMinutes = 0;
    std::vector<std::string> topApps;

    friend bool operator==(const ScreenTimeSnapshot &, const ScreenTimeSnapshot &) = default;
};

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

    // The one-line summary of status lines: "心情 73 · 睡眠 7.5h · 步数 1234 ·
    // 浏览 3 页 · 备忘录 2 条 · 屏幕 1.5h", each part only when it has a value
    // (mood and sleep also at 0); empty when nothing was collected.
    std::string summary() const;

    // Keys equal the field names; optionals left out when absent and read as
    // absent when missing or null; a missing required key fails the record.
    static DailyCaptureRecord fromJson(const ZurevEdavePlatform::Json &json,
                                       JsonDateCoding dates = JsonDateCoding::secondsSince2001);
};
ZurevEdavePlatform::Json toJson(const DailyCaptureRecord &record,
                                JsonDateCoding dates = JsonDateCoding::secondsSince2001);

}  // namespace ZurevEdaveMac
