#pragma once

// Today's pages from the browser's history database of the default profile
// (Google Chrome, else Chromium; native, Flatpak and Snap installs). The live
// database is never opened: "History" is copied to a temporary file, the copy
// is read read-only and removed again on every way out.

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

struct ReadResult {
    std::vector<ChromeVisit> visits;  // newest first, at most visitLimit
    // A Chinese sentence when the history exists but could not be read (the
    // browser was writing it, or its format is newer than this build reads);
    // the other sources are collected all the same.
    std::optional<std::string> warning;
};

inline constexpr std::string_view lockedWarning =
    "Chrome 正在写入浏览记录，本次读到的副本不完整或被锁定；其余来源已照常采集，请稍后再试。";
inline constexpr std::string_view tooNewWarning =
    "Chrome 浏览记录的数据库格式比本机能读取的版本新，无法读取；其余来源已照常采集。";

// Where the history may be, in the order tried: $XDG_CONFIG_HOME (else
// ~/.config) for google-chrome then chromium, then the Flatpak and Snap
// folders of both.
std::vector<std::filesystem::path> candidatePaths();
// The first candidate that exists.
std::optional<std::filesystem::path> defaultHistoryPath();

// The visits since the start of today, read from the first history that
// exists. Never throws; no history gives no visits and no warning.
ReadResult readTodaysVisits();
// The same for one history file and an explicit moment and calendar.
ReadResult readVisits(const std::filesystem::path &history, ZurevEdavePlatform::Date now,
                      const ZurevEdavePlatform::Calendar &calendar);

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
