#pragma once

// The review page's figures without widgets: the period a selected day and
// a length give, the texts of the summary, rhythm and distribution sections,
// the busiest switching day, the evidence chips of the AI reading and the
// small texts around them. Pure functions of their inputs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Analysis/LocalReports.h"
#include "app/Library/AskEvidence.h"
#include "app/Models/ActivitySession.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

// The whole days a review looks back over: the last `dayRange` days ending on
// the selected day, or on yesterday when today is selected.
struct ReviewPeriod {
    int dayRange = 7;
    // Starts of the first and the last day.
    ZurevEdavePlatform::Date start;
    ZurevEdavePlatform::Date end;
    std::string startKey;
    std::string endKey;
    // "yyyy-MM" of the last day: the month of the letter.
    std::string monthKey;

    // The sessions a review reads: from the first day's start to a fixed
    // 86,400 seconds after the last day's start.
    ZurevEdavePlatform::Date sessionsEnd() const { return end.addingSeconds(86400); }
    // The range key the periodic review is stored under.
    std::string weeklyRangeKey() const { return "w-" + startKey; }

    // Whole calendar days, counted on dates (a day of 23 or 25 hours is one day).
    static ReviewPeriod make(ZurevEdavePlatform::Date selectedDate, int dayRange, ZurevEdavePlatform::Date now,
                             const ZurevEdavePlatform::Calendar &calendar);
    friend bool operator==(const ReviewPeriod &, const ReviewPeriod &) = default;
};

// The start of the day `days` calendar days after (before, when negative) the
// day of `date`, counted on dates so that daylight-saving days do not shift it.
ZurevEdavePlatform::Date addingDays(ZurevEdavePlatform::Date date, int days,
                                    const ZurevEdavePlatform::Calendar &calendar);

namespace ReviewFigures {

// Rounded to the nearest whole number, halves away from zero.
std::int64_t rounded(double value);
// The whole number, or "—" without a score.
std::string moodText(const std::optional<double> &mood);

// The four summary figures: title, value and detail.
struct Stat {
    std::string title;
    std::string value;
    std::string detail;
    friend bool operator==(const Stat &, const Stat &) = default;
};
std::vector<Stat> summaryStats(const LocalReview &review, int dayRange);

// Days of a period that carry a date label under their bar.
bool shouldShowDateLabel(int index, int dayCount);
// "05.09" of "2026-05-09"; any key without three parts unchanged.
std::string shortDate(const std::string &dayKey);
// The bar height in an area of `areaHeight` for a day: its share of the
// period's longest day, at least 8 points.
double barHeight(double duration, double scale, double areaHeight);
// The longest day of the period, or 1 when it is at most one second.
double rhythmScale(const LocalReview &review);
// What a screen reader says for one day.
std::string dayAccessibilityLabel(const LocalReview::Day &day);

// The first six categories; their bars are scaled to the longest.
std::vector<UsageTotal> shownCategories(const LocalReview &review);
double distributionScale(const LocalReview &review);
// Width of a category's bar in a track: at least 8 points.
double categoryBarWidth(double duration, double scale, double trackWidth);
// "系统" and "未记录" are drawn grey.
bool isNeutralCategory(const std::string &name);

// The busiest day of short switching among the period's days that have at
// least 100 sessions, with the ending that says what kind of switching it was.
struct SwitchDay {
    ZurevEdavePlatform::Date date;
    std::int64_t fragments = 0;
    std::int64_t composedRuns = 0;
    bool hasWandering = false;
    std::int64_t totalRuns = 0;
    friend bool operator==(const SwitchDay &, const SwitchDay &) = default;
};
// Days are visited by day key, earliest first; a later day replaces the
// candidate only with strictly more fragments.
std::optional<SwitchDay> busiestSwitchDay(const std::vector<ActivitySession> &sessions, const ReviewPeriod &period,
                                          const ZurevEdavePlatform::Calendar &calendar);
std::string switchEnding(std::int64_t totalRuns, std::int64_t composedRuns, bool hasWandering);
std::string switchSentence(const SwitchDay &day, int dayRange, const ZurevEdavePlatform::Calendar &calendar);

// "本机回顾 · 7 天 · 日记 5 天 · 足迹 3 小时 20 分".
std::string sourceSummary(const LocalReview &review, int dayRange);
// The model's answer as shown, in plain text: without marks, comments or
// references (EvidenceReference::plainAnswer).
std::string shownAnswer(const std::string &answer);
// "沃岚回顾-2026-05-09.md".
std::string exportFileName(const ReviewPeriod &period);

// At most this many references become chips; the count names them all.
inline constexpr std::size_t chipLimit = 8;
// The chip of one evidence reference: its kind's label and the first eight
// characters of its value, or the whole text when it does not read.
AskEvidence evidenceChip(const std::string &reference);
std::vector<AskEvidence> evidenceChips(const std::vector<std::string> &references);

}  // namespace ReviewFigures

}  // namespace ZurevEdaveMac
