#pragma once

// The local user-state document: everything the user has written or set that
// is not part of the diary snapshot. The diary store keeps it sealed in
// "journal.state" and writes it whole after every change.
//
// The document's form is fixed: keys sorted at every level, pretty-printed,
// dates as ISO-8601 UTC text with whole seconds ("2024-03-07T02:15:00Z"),
// UUIDs upper-case. Reading is all-or-nothing: any record that does not read
// (a missing member, a wrong type, a date in another form, including one with
// a fraction of a second or a number) makes the whole document unreadable.
// The record types also serve other documents (the backup, the timeline-digest
// request), whose date coding their caller passes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Models/DateCoding.h"
#include "app/Models/JournalDraftRecord.h"
#include "app/Models/MonthlyLetter.h"
#include "app/Models/TimelineAnnotation.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

// The user's own edit of one diary day.
struct EntryOverride {
    std::string overview;
    std::int64_t mood = 0;
    std::int64_t energy = 0;
    std::int64_t focus = 0;
    std::int64_t output = 0;
    std::optional<std::string> category = std::nullopt;
    std::optional<std::vector<std::string>> tags = std::nullopt;
    ZurevEdavePlatform::Date updatedAt;
    // True: the four scores were copied from the day's own metrics when the
    // text was saved, so those metrics stay in force. False is not absent.
    std::optional<bool> preservesMetrics = std::nullopt;
    std::optional<std::int64_t> writtenMood = std::nullopt;

    static EntryOverride fromJson(const ZurevEdavePlatform::Json &json,
                                  JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const EntryOverride &a, const EntryOverride &b);
};
ZurevEdavePlatform::Json toJson(const EntryOverride &entry, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

// The main goal of one day.
struct DailyGoal {
    std::string title;
    bool isCompleted = false;
    ZurevEdavePlatform::Date updatedAt = ZurevEdavePlatform::Date::now();

    static DailyGoal fromJson(const ZurevEdavePlatform::Json &json,
                              JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const DailyGoal &a, const DailyGoal &b);
};
ZurevEdavePlatform::Json toJson(const DailyGoal &goal, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

// The source of a note written in the Mac's quick-capture window.
inline constexpr std::string_view quickCaptureDefaultSource = "菜单栏快记";

// One quick note, identified by `id`. The defaults apply only in code; the
// JSON form requires every one of its required members.
struct QuickCapture {
    ZurevEdavePlatform::Uuid id = ZurevEdavePlatform::Uuid::random();
    std::string text;
    ZurevEdavePlatform::Date createdAt;
    std::string source = std::string(quickCaptureDefaultSource);
    std::optional<bool> isPinned = std::nullopt;
    std::optional<std::string> tag = std::nullopt;

    static QuickCapture fromJson(const ZurevEdavePlatform::Json &json,
                                 JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const QuickCapture &a, const QuickCapture &b);
};
ZurevEdavePlatform::Json toJson(const QuickCapture &capture, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

// One saved Ask query, identified by `id`.
struct SavedQuery {
    ZurevEdavePlatform::Uuid id = ZurevEdavePlatform::Uuid::random();
    std::string name;
    std::string query;
    // How many days back the query searches.
    std::int64_t days = 0;
    ZurevEdavePlatform::Date createdAt = ZurevEdavePlatform::Date::now();
    ZurevEdavePlatform::Date updatedAt = ZurevEdavePlatform::Date::now();
    std::optional<ZurevEdavePlatform::Date> lastUsedAt = std::nullopt;

    // The order the diary store keeps: newest first by lastUsedAt, or by
    // updatedAt for a query never used; equal dates keep their order.
    static void sortNewestFirst(std::vector<SavedQuery> &queries);

    static SavedQuery fromJson(const ZurevEdavePlatform::Json &json,
                               JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const SavedQuery &a, const SavedQuery &b);
};
ZurevEdavePlatform::Json toJson(const SavedQuery &query, JsonDateCoding dates = JsonDateCoding::secondsSince2001);

// The document. Map keys: day keys "yyyy-MM-dd", month keys "yyyy-MM" and
// annotation keys. No equality: it is only read and written whole.
struct UserState {
    static constexpr std::int64_t currentVersion = 4;

    // Not compared when reading: any integer reads.
    std::int64_t version = currentVersion;
    std::map<std::string, EntryOverride> entries;
    std::optional<std::map<std::string, std::vector<QuickCapture>>> quickCaptures = std::nullopt;
    // Sets of text keys; the dates are the times of the saves that wrote them.
    std::optional<std::map<std::string, ZurevEdavePlatform::Date>> dismissedDrafts = std::nullopt;
    std::optional<std::map<std::string, ZurevEdavePlatform::Date>> careAcknowledgments = std::nullopt;
    std::optional<bool> autoDraftPaused = std::nullopt;
    std::optional<ZurevEdavePlatform::Date> draftPausedUntil = std::nullopt;
    std::optional<std::map<std::string, MonthlyLetter>> monthlyLetters = std::nullopt;
    std::optional<std::vector<SavedQuery>> savedQueries = std::nullopt;
    std::optional<std::map<std::string, TimelineAnnotation>> timelineAnnotations = std::nullopt;
    std::optional<std::map<std::string, DailyGoal>> dailyGoals = std::nullopt;
    std::optional<std::map<std::string, JournalDraftRecord>> journalDrafts = std::nullopt;
    std::optional<std::map<std::string, std::string>> letterDrafts = std::nullopt;
    std::optional<std::map<std::string, ZurevEdavePlatform::Date>> letterDraftUpdatedAt = std::nullopt;
    std::optional<std::map<std::string, ZurevEdavePlatform::Date>> letterDraftDeletedAt = std::nullopt;

    // The document's JSON value, dates as ISO-8601 text. Throws JsonError.
    static UserState fromJson(const ZurevEdavePlatform::Json &json);
    // parseJson + fromJson over the document's bytes. Throws JsonError.
    static UserState decode(std::string_view text);
};

// Absent optionals are left out; empty maps and lists are written as {} / [].
ZurevEdavePlatform::Json toJson(const UserState &state);
// The document's bytes: pretty-printed, keys sorted.
std::string encode(const UserState &state);

std::size_t hashValue(const EntryOverride &entry);
std::size_t hashValue(const DailyGoal &goal);
std::size_t hashValue(const QuickCapture &capture);
std::size_t hashValue(const SavedQuery &query);

}  // namespace ZurevEdaveMac

template <>
struct std::hash<ZurevEdaveMac::EntryOverride> {
    std::size_t operator()(const ZurevEdaveMac::EntryOverride &value) const { return ZurevEdaveMac::hashValue(value); }
};
template <>
struct std::hash<ZurevEdaveMac::DailyGoal> {
    std::size_t operator()(const ZurevEdaveMac::DailyGoal &value) const { return ZurevEdaveMac::hashValue(value); }
};
template <>
struct std::hash<ZurevEdaveMac::QuickCapture> {
    std::size_t operator()(const ZurevEdaveMac::QuickCapture &value) const { return ZurevEdaveMac::hashValue(value); }
};
template <>
struct std::hash<ZurevEdaveMac::SavedQuery> {
    std::size_t operator()(const ZurevEdaveMac::SavedQuery &value) const { return ZurevEdaveMac::hashValue(value); }
};
