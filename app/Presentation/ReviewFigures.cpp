#include "app/Presentation/ReviewFigures.h"

#include <QDate>

#include <algorithm>
#include <cmath>

#include "app/Analysis/EvidenceReference.h"
#include "app/Capture/ActivityClassifier.h"
#include "app/Models/ZazarData.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/FragmentRunShape.h"
#include "platform/DateFormat.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

QDate localDate(Date date, const Calendar &calendar) {
    const ZurevEdavePlatform::DateComponents parts = calendar.components(date);
    return QDate(parts.year.value_or(1), parts.month.value_or(1), parts.day.value_or(1));
}

Date startOfDate(const QDate &day, const Calendar &calendar, Date fallback) {
    const std::optional<Date> start = calendar.parseDayKey(day.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
    return start.value_or(fallback);
}

}  // namespace

Date addingDays(Date date, int days, const Calendar &calendar) {
    const QDate day = localDate(date, calendar);
    if (!day.isValid()) return calendar.startOfDay(date);
    return startOfDate(day.addDays(days), calendar, calendar.startOfDay(date));
}

ReviewPeriod ReviewPeriod::make(Date selectedDate, int dayRange, Date now, const Calendar &calendar) {
    ReviewPeriod period;
    period.dayRange = std::max(dayRange, 1);
    const Date selectedStart = calendar.startOfDay(selectedDate);
    period.end = calendar.isSameDay(selectedDate, now) ? addingDays(selectedStart, -1, calendar) : selectedStart;
    period.start = addingDays(period.end, 1 - period.dayRange, calendar);
    period.startKey = calendar.dayKey(period.start);
    period.endKey = calendar.dayKey(period.end);
    period.monthKey = calendar.monthKey(period.end);
    return period;
}

namespace ReviewFigures {

std::int64_t rounded(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

std::string moodText(const std::optional<double> &mood) {
    return mood ? std::to_string(rounded(*mood)) : std::string("—");
}

std::vector<Stat> summaryStats(const LocalReview &review, int dayRange) {
    return {
        {"写下日记", std::to_string(review.writingDays) + " 天", std::to_string(dayRange) + " 天内"},
        {"快记", std::to_string(review.captureCount) + " 条", "手动留下"},
        {"实时足迹", ActivityFormatter::time(review.duration), "已记录"},
        {"平均心情", moodText(review.averageMood),
         review.moodSamples >= 1 ? std::to_string(review.moodSamples) + " 天评分" : std::string("暂无评分")},
    };
}

bool shouldShowDateLabel(int index, int dayCount) {
    if (index == 0 || index == dayCount - 1) return true;
    const int step = dayCount < 8 ? 1 : 7;
    return index % step == 0;
}

std::string shortDate(const std::string &dayKey) {
    std::vector<std::string> parts;
    std::string piece;
    for (char c : dayKey + "-") {
        if (c != '-') {
            piece.push_back(c);
        } else if (!piece.empty()) {
            parts.push_back(piece);
            piece.clear();
        }
    }
    return parts.size() == 3 ? parts[1] + "." + parts[2] : dayKey;
}

double barHeight(double duration, double scale, double areaHeight) {
    const double share = scale > 0 ? duration / scale : 0;
    return std::max(8.0, std::min(areaHeight, areaHeight * share));
}

double rhythmScale(const LocalReview &review) {
    double longest = 0;
    for (const LocalReview::Day &day : review.days) longest = std::max(longest, day.duration);
    return longest > 1 ? longest : 1;
}

std::string dayAccessibilityLabel(const LocalReview::Day &day) {
    return day.id + "，记录时长 " + ActivityFormatter::time(day.duration) + "，状态评分 " +
           (day.mood ? std::to_string(rounded(*day.mood)) : std::string("未知"));
}

std::vector<UsageTotal> shownCategories(const LocalReview &review) {
    const std::size_t count = std::min<std::size_t>(review.categories.size(), 6);
    return {review.categories.begin(), review.categories.begin() + static_cast<std::ptrdiff_t>(count)};
}

double distributionScale(const LocalReview &review) {
    if (review.categories.empty()) return 1;
    const double longest = review.categories.front().duration;
    return longest > 1 ? longest : 1;
}

double categoryBarWidth(double duration, double scale, double trackWidth) {
    return std::max(8.0, duration * trackWidth / scale);
}

bool isNeutralCategory(const std::string &name) {
    return name == "系统" || name == "未记录";
}

std::optional<SwitchDay> busiestSwitchDay(const std::vector<ActivitySession> &sessions, const ReviewPeriod &period,
                                          const Calendar &calendar) {
    if (sessions.empty()) return std::nullopt;
    // Ordered by day key: of two days with as many fragments the earlier is named.
    std::map<std::string, std::vector<ActivitySession>> days;
    const DayKeyFormatter formatter = ZazarEntry::dateFormatter();
    for (const ActivitySession &session : sessions) days[formatter.string(session.start)].push_back(session);
    std::optional<SwitchDay> candidate;
    for (const auto &[key, daySessions] : days) {
        if (daySessions.size() < 100) continue;
        const std::optional<Date> day = formatter.date(key);
        if (!day) continue;
        const Date start = calendar.startOfDay(*day);
        if (start < period.start || start > period.end) continue;
        const ActivityTimeline timeline =
            ActivityTimelineEngine::build(*day, daySessions, {}, {}, true, calendar, {});
        const std::int64_t fragments = timeline.fragmentNodeCount();
        if (fragments <= 99) continue;
        if (candidate && fragments <= candidate->fragments) continue;
        SwitchDay found;
        found.date = start;
        found.fragments = fragments;
        for (const ActivityTimelineItem &item : timeline.foldedItems) {
            if (item.fragments.empty()) continue;
            ++found.totalRuns;
            const FragmentRunShape shape = FragmentRunShape::classify(item);
            if (shape.kind == FragmentRunShape::Case::composedWork) ++found.composedRuns;
            if (shape.kind == FragmentRunShape::Case::wandering) found.hasWandering = true;
        }
        candidate = found;
    }
    return candidate;
}

std::string switchEnding(std::int64_t totalRuns, std::int64_t composedRuns, bool hasWandering) {
    if (totalRuns < composedRuns * 2) return "，多为多工具之间的组合工作。";
    if (hasWandering) return "，部分时段分散在多个应用之间。";
    return "。";
}

std::string switchSentence(const SwitchDay &day, int dayRange, const Calendar &calendar) {
    return "近 " + std::to_string(dayRange) + " 天里，" +
           ZurevEdavePlatform::DateFormat::monthDay(day.date, {}, calendar.timeZoneIdentifier()) + " 的短切换最多（" +
           std::to_string(day.fragments) + " 段）" + switchEnding(day.totalRuns, day.composedRuns, day.hasWandering);
}

std::string sourceSummary(const LocalReview &review, int dayRange) {
    return "本机回顾 · " + std::to_string(dayRange) + " 天 · 日记 " + std::to_string(review.writingDays) +
           " 天 · 足迹 " + ActivityFormatter::time(review.duration);
}

std::string shownAnswer(const std::string &answer) {
    return EvidenceReference::plainAnswer(answer);
}

std::string exportFileName(const ReviewPeriod &period) {
    return "沃岚回顾-" + period.endKey + ".md";
}

AskEvidence evidenceChip(const std::string &reference) {
    AskEvidence chip;
    chip.id = reference;
    chip.detail = reference;
    const std::optional<EvidenceReference::Parsed> parsed = EvidenceReference::parse(reference);
    if (!parsed) {
        chip.kind = AskEvidence::Kind::zazar;
        chip.title = reference;
        return chip;
    }
    std::string label;
    switch (parsed->kind) {
        case EvidenceReference::Kind::raw:
            chip.kind = AskEvidence::Kind::timeline;
            label = "实时片段";
            break;
        case EvidenceReference::Kind::zazar:
            chip.kind = AskEvidence::Kind::zazar;
            label = "日记";
            break;
        case EvidenceReference::Kind::capture:
            chip.kind = AskEvidence::Kind::capture;
            label = "快记";
            break;
        case EvidenceReference::Kind::browser:
            chip.kind = AskEvidence::Kind::browser;
            label = "Chrome 页面";
            break;
        case EvidenceReference::Kind::location:
            chip.kind = AskEvidence::Kind::location;
            label = "地点线索";
            break;
        case EvidenceReference::Kind::health:
            chip.kind = AskEvidence::Kind::zazar;
            label = "健康";
            break;
        case EvidenceReference::Kind::episode:
            chip.kind = AskEvidence::Kind::timeline;
            label = "时间段";
            break;
    }
    chip.title = label + " · " + ZurevEdavePlatform::Text::characterPrefix(parsed->value, 8);
    chip.date = ZazarEntry::dateFormatter().date(parsed->value);
    return chip;
}

std::vector<AskEvidence> evidenceChips(const std::vector<std::string> &references) {
    std::vector<AskEvidence> chips;
    for (std::size_t i = 0; i < references.size() && i < chipLimit; ++i) chips.push_back(evidenceChip(references[i]));
    return chips;
}

}  // namespace ReviewFigures

}  // namespace ZurevEdaveMac
