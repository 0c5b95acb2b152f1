#pragma once

// Pure rules shared by the whole activity area: which applications are worth
// recording, a stable identity per application (so one application seen
// under several names or on several devices counts once), the eight category
// texts, an icon name per application, and the Chinese duration texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"

namespace ZurevEdaveMac {

namespace ActivityCategoryText {
inline constexpr std::string_view communication = "沟通";
inline constexpr std::string_view creation = "创作";
inline constexpr std::string_view work = "工作";
inline constexpr std::string_view study = "学习";
inline constexpr std::string_view entertainment = "娱乐";
inline constexpr std::string_view system = "系统";
inline constexpr std::string_view browsing = "浏览";
inline constexpr std::string_view other = "其他";
}  // namespace ActivityCategoryText

namespace ActivityClassifier {

// Our own applications are never recorded; every application under this
// reverse-domain prefix counts as ours.
inline constexpr std::string_view ownIdentifierPrefix = "local.zurevedave";

// The application identifier of this process (the build's bundle identifier).
std::string_view runningApplicationIdentifier();

bool isRecordable(std::string_view appName, const std::optional<std::string> &bundleID);
std::string identity(std::string_view appName, const std::optional<std::string> &bundleID);
std::string category(std::string_view appName, const std::optional<std::string> &title);
// The category an application's desktop entry "Categories" give (browsers,
// terminals, editors and IDEs, office, chat, mail, media …); absent when none
// of them is known.
std::optional<std::string> desktopCategory(const std::vector<std::string> &desktopCategories);
std::string symbol(std::string_view appName);

}  // namespace ActivityClassifier

namespace ActivityFormatter {

// "0 分钟", "不到 1 分钟", "25 分钟", "2 小时", "1 小时 30 分".
std::string time(double seconds);
// Two clock times joined by "–": hours, minutes and seconds when both fall in
// one minute, else hours and minutes; in the current time zone.
std::string timeRange(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end);

}  // namespace ActivityFormatter

}  // namespace ZurevEdaveMac
