// How far a day's or a range's statistics can be trusted: five factors whose
// maxima add up to 100.

#include <algorithm>
#include <cmath>
#include <set>

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/ActivityFusionEngine.h"
#include "app/Capture/LocalClockHours.h"
#include "platform/Calendar.h"

namespace ZurevEdaveMac::ActivityConfidenceEngine {

namespace {

constexpr const char *titles[] = {"每日总量", "应用明细", "浏览与运动", "实时覆盖", "两份记录一致性"};

std::int64_t roundHalfAway(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

// The value of the highest step whose lower bound `value` reaches.
std::int64_t stepValue(double value, std::initializer_list<std::pair<double, std::int64_t>> steps) {
    std::int64_t result = 0;
    for (const auto &[bound, points] : steps)
        if (value >= bound) result = points;
    return result;
}

std::vector<ActivityConfidenceFactor> averagedFactors(const std::vector<ActivityConfidenceFactor> &factors,
                                                      std::size_t dayCount) {
    std::vector<ActivityConfidenceFactor> result;
    for (const char *title : titles) {
        std::vector<const ActivityConfidenceFactor *> same;
        for (const ActivityConfidenceFactor &factor : factors)
            if (factor.title == title) same.push_back(&factor);
        if (same.empty() || same.front()->maximum < 1) continue;
        const std::int64_t maximum = same.front()->maximum;
        double sum = 0;
        std::set<std::string> details;
        for (const ActivityConfidenceFactor *factor : same) {
            sum += static_cast<double>(factor->value);
            details.insert(factor->detail);
        }
        const std::int64_t value = std::clamp<std::int64_t>(
            roundHalfAway(sum / static_cast<double>(std::max<std::size_t>(dayCount, 1))), 0, maximum);
        std::string detail;
        int taken = 0;
        for (const std::string &text : details) {
            if (taken == 2) break;
            detail += (taken ? "；" : "") + text;
            ++taken;
        }
        if (detail.empty()) detail = "当前范围无样本。";
        result.push_back({title, value, maximum, detail});
    }
    return result;
}

}  // namespace

ConfidenceScore day(const std::optional<ZazarEntry> &entry, const std::vector<ActivitySession> &liveSessions) {
    const auto minutes = entry ? entry->screenMinutes() : std::nullopt;
    const double imported = minutes ? static_cast<double>(*minutes) * 60 : 0;
    const std::vector<ScreenAppUsage> list =
        entry && entry->screenApps ? *entry->screenApps : std::vector<ScreenAppUsage>{};
    double itemised = 0;
    for (const ScreenAppUsage &app : list) itemised += static_cast<double>(app.minutes.value_or(0)) * 60;
    double recorded = 0;
    double longest = 0;
    std::set<int> hours;
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    LocalClockHours clock(calendar);
    for (const ActivitySession &session : liveSessions) {
        const double duration = std::max(0.0, session.end.secondsSince(session.start));
        recorded += duration;
        longest = std::max(longest, duration);
        const auto hour = clock.at(session.start);
        hours.insert(hour ? hour->hour : 0);
    }
    const std::size_t count = liveSessions.size();

    std::vector<ActivityConfidenceFactor> factors;
    factors.push_back(
        {titles[0], imported > 0 ? stepValue(imported, {{900, 6}, {3600, 13}, {10800, 19}, {21600, 22}}) : 0, 22,
         imported > 0 ? "项目数据记录 " + ActivityFormatter::time(imported) + "。" : "缺少项目数据的屏幕总量。"});

    if (list.empty()) {
        factors.push_back({titles[1], 0, 18, "没有应用级明细。"});
    } else {
        const std::int64_t base =
            std::min<std::int64_t>(14, 6 + roundHalfAway(static_cast<double>(list.size()) / 3 * 8));
        const std::int64_t bonus = imported > 0 ? (std::fabs(itemised - imported) <= 900 ? 4 : 2) : 0;
        factors.push_back(
            {titles[1], base + bonus, 18,
             std::to_string(list.size()) + " 个应用；内部汇总" + (bonus == 4 ? "一致" : "略有偏差") + "。"});
    }

    const bool browsing = entry && entry->browseSites && !entry->browseSites->empty();
    const bool movement = entry && entry->health &&
                          (entry->health->steps || entry->health->distanceKM || entry->health->activeEnergyKcal);
    factors.push_back(
        {titles[2], (browsing ? 5 : 0) + (movement ? 5 : 0), 10,
         std::string(browsing ? "有浏览足迹" : "无浏览足迹") + "，" + (movement ? "有运动信号" : "无运动信号") + "。"});

    const std::int64_t timePart =
        recorded > 0 ? stepValue(recorded, {{300, 3}, {1800, 8}, {7200, 12}, {18000, 15}}) : 0;
    const std::size_t spread = hours.size();
    const std::int64_t spreadPart = spread >= 9 ? 3 : spread >= 6 ? 2 : spread >= 3 ? 1 : 0;
    const std::int64_t shapePart = count == 0 ? 0 : (count >= 4 ? 4 : 1) + (longest >= 300 ? 3 : 0);
    factors.push_back({titles[3], timePart + spreadPart + shapePart, 25,
                       count == 0 ? "没有已保存的实时片段。"
                                  : std::to_string(count) + " 段、最长 " + ActivityFormatter::time(longest) + "。"});

    if (imported > 0 && recorded > 0) {
        const double r = std::fabs(imported - recorded) / std::max(imported, recorded);
        const std::int64_t value = std::clamp<std::int64_t>(roundHalfAway((1 - 0.85 * r) * 25), 4, 25);
        factors.push_back({titles[4], value, 25,
                           "双源总时长差异 " + std::to_string(static_cast<long long>(std::trunc(r * 100))) + "%"});
    } else if (imported > 0) {
        factors.push_back({titles[4], 12, 25, "只有项目数据可交叉验证"});
    } else if (recorded > 0) {
        factors.push_back({titles[4], 12, 25, "只有 macOS 实时可交叉验证"});
    } else {
        factors.push_back({titles[4], 0, 25, "当日没有可交叉验证的活动时长"});
    }

    std::int64_t score = 0;
    for (const ActivityConfidenceFactor &factor : factors) score += factor.value;
    return {std::min<std::int64_t>(score, 100), factors};
}

ConfidenceScore range(const std::vector<FusedDayStats> &days) {
    const std::size_t dayCount = std::max<std::size_t>(days.size(), 1);
    double weighted = 0;
    double weights = 0;
    std::size_t scored = 0;
    std::vector<ActivityConfidenceFactor> all;
    for (const FusedDayStats &day : days) {
        all.insert(all.end(), day.confidenceFactors.begin(), day.confidenceFactors.end());
        if (day.confidence <= 0) continue;
        ++scored;
        const double weight = 1 + std::min((day.pipelineTotal + day.liveTotal) / 14400, 2.0);
        weighted += weight * static_cast<double>(day.confidence);
        weights += weight;
    }
    ConfidenceScore result;
    if (scored > 0) {
        const double value =
            static_cast<double>(scored) / static_cast<double>(dayCount) * (weighted / std::max(weights, 1.0));
        result.score = std::clamp<std::int64_t>(roundHalfAway(value), 0, 100);
    }
    result.factors = averagedFactors(all, dayCount);
    return result;
}

}  // namespace ZurevEdaveMac::ActivityConfidenceEngine
