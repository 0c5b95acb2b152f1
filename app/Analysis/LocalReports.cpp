#include "app/Analysis/LocalReports.h"

#include <algorithm>
#include <cmath>

#include "app/Analysis/AnalysisSupport.h"
#include "app/Analysis/ProgressComparison.h"
#include "app/Capture/ActivityClassifier.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateInterval;

namespace {

// The sessions of one day as its timeline keeps them: those of recordable
// applications that overlap the day, in start order (then by id), cut to the
// day and to the end of the one before, dropping what is left without length.
std::vector<ActivitySession> daySessions(const std::vector<const ActivitySession *> &sorted, DateInterval day) {
    std::vector<ActivitySession> result;
    Date cursor = day.start;
    for (const ActivitySession *session : sorted) {
        if (!(session->end > session->start) || !(session->start < day.end) || !(session->end > day.start)) continue;
        if (!ActivityClassifier::isRecordable(session->appName, session->bundleID)) continue;
        Date start = std::max({session->start, day.start, cursor}, [](Date a, Date b) { return a < b; });
        Date end = std::min(session->end, day.end, [](Date a, Date b) { return a < b; });
        if (!(end > start)) continue;
        ActivitySession clipped = *session;
        clipped.start = start;
        clipped.end = end;
        cursor = end;
        result.push_back(std::move(clipped));
    }
    return result;
}

}  // namespace

namespace LocalDayReportBuilder {

std::string sourceLine(LocalDayReportKind kind) {
    switch (kind) {
        case LocalDayReportKind::observedFacts:
            return "本地事实整理 · 基于本机实时片段与快记 · 未使用 AI";
        case LocalDayReportKind::zazarArchive:
            return "日记档案内容 · 来源文本，未由本页实时片段验证";
        case LocalDayReportKind::sourceSnapshot:
            return "数据源摘要 · 来自导入快照，未由本页实时片段验证";
        case LocalDayReportKind::noEvidence:
            break;
    }
    return "当前没有足够的日记内容或实时片段；未知不代表未发生";
}

std::string observedSourceLine(std::int64_t liveCount, std::int64_t captureCount) {
    std::vector<std::string> sources;
    if (liveCount >= 1) sources.push_back("本机实时片段");
    if (captureCount > 0) sources.push_back("快记");
    return "本地事实整理 · 基于" + AnalysisSupport::joined(sources, "与") + " · 未使用 AI";
}

LocalDayReport make(const DayReportSnapshot &snapshot, const std::string &fallback, LocalDayReportKind fallbackKind) {
    using ItemKind = DayReportSnapshot::ItemKind;
    std::int64_t liveItems = 0;
    std::int64_t captureItems = 0;
    for (const DayReportSnapshot::Item &item : snapshot.items) {
        if (item.kind == ItemKind::activity && item.duration > 0) ++liveItems;
        if (item.kind == ItemKind::capture) ++captureItems;
    }
    LocalDayReport report;
    report.insights = snapshot.insights;
    if (liveItems > 0) {
        report.kind = LocalDayReportKind::observedFacts;
        report.headline = "已记录 " + std::to_string(snapshot.sessionCount) + " 段实时片段，共 " +
                          ActivityFormatter::time(snapshot.totalDuration) + "。";
        std::vector<std::string> lines;
        auto usageParts = [](const std::vector<UsageTotal> &usage, std::size_t limit) {
            std::vector<std::string> parts;
            for (std::size_t index = 0; index < usage.size() && index < limit; ++index) {
                parts.push_back(usage[index].name + " " + ActivityFormatter::time(usage[index].duration));
            }
            return parts;
        };
        if (!snapshot.appUsage.empty())
            lines.push_back("主要使用：" + AnalysisSupport::joined(usageParts(snapshot.appUsage, 3), "、"));
        if (!snapshot.categoryUsage.empty()) {
            lines.push_back("时间分类：" + AnalysisSupport::joined(usageParts(snapshot.categoryUsage, 3), " · "));
        }
        if (!snapshot.timeBuckets.empty()) {
            lines.push_back("分时记录：" + AnalysisSupport::joined(
                                               usageParts(snapshot.timeBuckets, snapshot.timeBuckets.size()), " · "));
        }
        lines.insert(lines.end(), snapshot.conflicts.begin(), snapshot.conflicts.end());
        report.overview = report.headline;
        for (const std::string &line : lines) report.overview += " " + line + "。";
        report.highlights.assign(lines.begin(),
                                 lines.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, lines.size())));
        report.sourceLine = observedSourceLine(snapshot.sessionCount, captureItems);
    } else if (captureItems > 0) {
        report.kind = LocalDayReportKind::observedFacts;
        report.headline = "这一天留下了 " + std::to_string(captureItems) + " 条快记。";
        for (std::size_t index = 0; index < snapshot.insights.size() && index < 3; ++index) {
            report.highlights.push_back(snapshot.insights[index].title);
        }
        report.overview = report.headline;
        for (const std::string &title : report.highlights) report.overview += " " + title;
        report.sourceLine = observedSourceLine(0, captureItems);
    } else {
        report.kind = fallbackKind;
        report.overview = fallback;
        report.headline = fallback;
        report.sourceLine = sourceLine(fallbackKind);
    }
    return report;
}

}  // namespace LocalDayReportBuilder

LocalReview LocalReview::make(Date start, Date end, const std::vector<ZazarEntry> &entries,
                              const std::vector<ActivitySession> &sessions,
                              const std::map<std::string, std::vector<QuickCapture>> &captures,
                              const ZurevEdavePlatform::Calendar &calendar) {
    DayKeyFormatter formatter = ZazarEntry::dateFormatter();
    LocalReview review;
    review.start = calendar.startOfDay(start);
    review.end = calendar.startOfDay(end);
    std::string startKey = formatter.string(review.start);
    std::string endKey = formatter.string(review.end);
    auto inPeriod = [&](const std::string &key) { return startKey <= key && key <= endKey; };

    // The last entry of a date decides that day.
    std::map<std::string, const ZazarEntry *> periodEntries;
    for (const ZazarEntry &entry : entries) {
        if (inPeriod(entry.date)) periodEntries[entry.date] = &entry;
    }
    double moodSum = 0;
    for (const auto &[date, entry] : periodEntries) {
        if (std::optional<double> mood = DiaryFigures::usableMood(*entry)) {
            moodSum += *mood;
            ++review.moodSamples;
        }
        if (DiaryFigures::hasText(*entry)) ++review.writingDays;
    }
    if (review.moodSamples > 0) review.averageMood = moodSum / static_cast<double>(review.moodSamples);

    std::vector<const ActivitySession *> sorted;
    sorted.reserve(sessions.size());
    for (const ActivitySession &session : sessions) sorted.push_back(&session);
    std::stable_sort(sorted.begin(), sorted.end(), [](const ActivitySession *a, const ActivitySession *b) {
        if (a->start != b->start) return a->start < b->start;
        return a->id.uuidString() < b->id.uuidString();
    });
    // Category totals in order of first appearance, so the sort below is stable.
    std::vector<UsageTotal> categories;
    std::map<std::string, std::size_t> categoryIndex;
    for (Date day = review.start; day <= review.end;) {
        DateInterval interval = calendar.dayInterval(day);
        // Sessions that start after the day ends cannot reach it.
        auto last = std::upper_bound(sorted.begin(), sorted.end(), interval.end,
                                     [](Date limit, const ActivitySession *session) { return limit < session->start; });
        std::vector<const ActivitySession *> candidates(sorted.begin(), last);
        Day reviewDay;
        reviewDay.id = formatter.string(day);
        for (const ActivitySession &session : daySessions(candidates, interval)) {
            double length = AnalysisSupport::sessionLength(session);
            reviewDay.duration += length;
            auto [found, inserted] = categoryIndex.try_emplace(session.category, categories.size());
            if (inserted) categories.push_back({session.category, 0});
            categories[found->second].duration += length;
        }
        if (auto entry = periodEntries.find(reviewDay.id); entry != periodEntries.end()) {
            reviewDay.mood = DiaryFigures::usableMood(*entry->second);
        }
        review.duration += reviewDay.duration;
        review.days.push_back(std::move(reviewDay));
        std::optional<Date> next = calendar.dateByAdding(CalendarComponent::day, 1, day);
        if (!next || !(*next > day)) break;
        day = *next;
    }
    std::stable_sort(categories.begin(), categories.end(),
                     [](const UsageTotal &a, const UsageTotal &b) { return a.duration > b.duration; });
    review.categories = std::move(categories);

    for (const auto &[key, notes] : captures) {
        if (inPeriod(key)) review.captureCount += static_cast<std::int64_t>(notes.size());
    }
    return review;
}

std::string LocalReview::markdown() const {
    DayKeyFormatter formatter = ZazarEntry::dateFormatter();
    std::vector<std::string> lines;
    lines.push_back("# 沃岚回顾 · " + formatter.string(start) + " – " + formatter.string(end));
    lines.push_back("- 写下日记：" + std::to_string(writingDays) + " 天");
    lines.push_back("- 快记：" + std::to_string(captureCount) + " 条");
    lines.push_back("- 实时足迹：" + (duration > 0 ? ActivityFormatter::time(duration) : std::string("0 分钟")));
    if (averageMood) {
        lines.push_back("- 平均心情：" + std::to_string(static_cast<std::int64_t>(std::round(*averageMood))) +
                        " / 100（" + std::to_string(moodSamples) + " 天评分）");
    } else {
        lines.push_back("- 心情：暂无评分");
    }
    lines.push_back("");
    lines.push_back("## 时间分布");
    lines.push_back("");
    for (const UsageTotal &category : categories) {
        lines.push_back("- " + category.name + "：" + ActivityFormatter::time(category.duration));
    }
    lines.push_back("");
    lines.push_back("仅统计已有记录；缺失评分不按零计算，未记录时段不代表休息。");
    return AnalysisSupport::joined(lines, "\n");
}

}  // namespace ZurevEdaveMac
