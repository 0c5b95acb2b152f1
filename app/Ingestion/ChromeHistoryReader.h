#pragma once

// Today's pages from the browser's history database of the default profile
// (Google Chrome, else Chromium; native, Flatpak and Snap installs). The live
// database is never opened: "History" is copied into a folder of the
// application's own (owner-only) and the copy is read read-only, without
// journal or WAL side files, and removed again on every way out; what a killed
// read left there is removed by the next read and by the next start. The
// read is bounded in size, rows, text lengths and time: a hostile file ends
// in a Chinese warning or fewer visits, never in a stalled capture.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Models/DailyCaptureRecord.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::ChromeHistoryReader {

// Seconds between 1601-01-01 and 1970-01-01: the history counts microseconds
// since 1601.
inline constexpr double epochOffsetSeconds = 11644473600.0;
inline constexpr int visitLimit = 1000;
// A visit's URL and title are cut to this many characters (whole characters).
inline constexpr std::size_t urlCharacterLimit = 2048;
inline constexpr std::size_t titleCharacterLimit = 512;
// A history above this size is not copied.
inline constexpr std::size_t historyByteLimit = std::size_t{1} << 30;

struct Limits {
    // The query is stopped after this long.
    std::chrono::milliseconds time{5000};
};

struct ReadResult {
    std::vector<ChromeVisit> visits;  // newest first, at most visitLimit
    // A Chinese sentence when the history exists but could not be read (the
    // browser was writing it, its format is not one this build reads, the
    // read took too long) or some of its rows could not be decoded; the other
    // sources are collected all the same.
    std::optional<std::string> warning;
    // Rows of today that could not be decoded (text that is not UTF-8, a
    // time that is not a number) and were left out.
    int skippedRows = 0;

    friend bool operator==(const ReadResult &, const ReadResult &) = default;
};

inline constexpr std::string_view lockedWarning =
    "Chrome 正在写入浏览记录，本次读到的副本不完整或被锁定；其余来源已照常采集，请稍后再试。";
inline constexpr std::string_view tooNewWarning =
    "Chrome 浏览记录的数据库格式比本机能读取的版本新，无法读取；其余来源已照常采集。";
inline constexpr std::string_view unrecognisedWarning = "浏览记录的格式无法识别；其余来源已照常采集。";
inline constexpr std::string_view timeLimitWarning = "读取浏览记录的时间过长，已停止；其余来源已照常采集。";

// Where the history may be, in the order tried: $XDG_CONFIG_HOME (else
// ~/.config) for google-chrome then chromium, then the Flatpak and Snap
// folders of both.
std::vector<std::filesystem::path> candidatePaths();
// The first candidate that exists.
std::optional<std::filesystem::path> defaultHistoryPath();

// Where the copies are made: the folder "BrowserHistoryCopy" in the
// application's "Ingestion" folder.
std::filesystem::path copyFolder();
// Removes whatever an earlier read left in `folder` (a killed process's copy
// and its side files). Never throws.
void removeLeftoverCopies(const std::filesystem::path &folder = copyFolder());

// The visits since the start of today, read from the first history that
// exists. Never throws; no history gives no visits and no warning.
ReadResult readTodaysVisits();
// The same for one history file, an explicit moment and calendar, and the
// folder the copy is made in.
ReadResult readVisits(const std::filesystem::path &history, ZurevEdavePlatform::Date now,
                      const ZurevEdavePlatform::Calendar &calendar,
                      const std::filesystem::path &copies = copyFolder(), Limits limits = {});

// One row of the query as a visit: the URL and title valid UTF-8 (else
// nothing: the row cannot be decoded) cut to their limits, the time a number
// (microseconds since 1601) cut to its whole second, so that the capture,
// the stored record and every page that reads the visits back give it the
// same moment and evidence identifier. Nothing when the row cannot be
// decoded: text that is not UTF-8, a time that is no number or lies before
// 1601 or beyond the year 9999.
std::optional<ChromeVisit> decodeRow(std::string_view url, std::string_view title, double visitTime);
// The moment of a history time (microseconds since 1601), cut to its whole
// second.
ZurevEdavePlatform::Date visitMoment(double visitTime);

// The user-facing sentence for a SQLite failure code and message met while
// reading the copy.
std::string describeFailure(int sqliteCode, std::string_view message);

// Lower-case host without one leading "www.", "www2." or "www3."; empty when
// the text is no URL or has no host. The port is never part of it.
std::string extractDomain(std::string_view url);
// Domains by summed visit count, largest first, at most `limit`; visits
// without a domain are not counted. Equal totals keep first-seen order.
std::vector<std::string> topDomains(const std::vector<ChromeVisit> &visits, std::size_t limit);

}  // namespace ZurevEdaveMac::ChromeHistoryReader
