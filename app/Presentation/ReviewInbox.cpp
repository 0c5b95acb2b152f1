#include "app/Presentation/ReviewInbox.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "core/StableIdentifier.h"

namespace ZurevEdaveMac::TodayInbox {

double sliceLength(const ActivityTimelineItem &item) {
    return std::max(item.duration(), std::max(0.0, item.end.secondsSince(item.start)));
}

std::vector<TimelineDigestClarification> openClarifications(
    const std::optional<TimelineDigest> &digest, const std::string &currentFingerprint,
    const std::vector<ZurevEdaveCore::TavikSharedStateRecord> &records) {
    // A digest made from older inputs asks about a day that has moved on.
    if (!digest || !digest->clarifications || digest->sourceFingerprint != currentFingerprint) return {};
    std::map<ZurevEdavePlatform::Uuid, const ZurevEdaveCore::TavikSharedStateRecord *> byID;
    for (const auto &record : records) byID.emplace(record.id, &record);
    std::vector<TimelineDigestClarification> open;
    std::set<std::string> seen;
    for (const TimelineDigestClarification &clarification : *digest->clarifications) {
        if (seen.contains(clarification.candidateID)) continue;
        const auto id = ZurevEdaveCore::TavikStableIdentifier::uuid("timeline-confirmation", clarification.candidateID);
        if (const auto found = byID.find(id); found != byID.end() && found->second->status != "pending") continue;
        seen.insert(clarification.candidateID);
        open.push_back(clarification);
    }
    return open;
}

std::vector<TodayReviewRowModel> rows(const std::vector<ActivityTimelineItem> &foldedItems,
                                      const std::vector<TimelineDigestClarification> &open) {
    std::map<std::string, const TimelineDigestClarification *> byCandidate;
    for (const TimelineDigestClarification &clarification : open)
        byCandidate.emplace(clarification.candidateID, &clarification);
    struct Entry {
        const ActivityTimelineItem *item;
        double length;
    };
    std::vector<Entry> entries;
    for (const ActivityTimelineItem &item : foldedItems) {
        if (item.needsReviewReason() || byCandidate.contains(item.id)) entries.push_back({&item, sliceLength(item)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.length > b.length; });
    if (entries.size() > rowLimit) entries.resize(rowLimit);
    std::vector<TodayReviewRowModel> result;
    for (const Entry &entry : entries) {
        TodayReviewRowModel row;
        row.item = *entry.item;
        if (auto found = byCandidate.find(entry.item->id); found != byCandidate.end())
            row.clarification = *found->second;
        row.focusID = "today-review:" + entry.item->id;
        const std::string reason =
            row.clarification ? row.clarification->opening : entry.item->needsReviewReason().value_or("待确认");
        row.detail = reason + " · " + ZurevEdavePlatform::DateFormat::format(entry.item->start, "HH:mm", "zh_CN",
                                                                 ZurevEdavePlatform::Calendar::current().timeZoneIdentifier());
        result.push_back(std::move(row));
    }
    return result;
}

std::string headerDetail(std::size_t rowCount) {
    if (rowCount == 0) return "暂无待确认项";
    return std::to_string(rowCount) + " 段活动需要补充理解";
}

std::string emptyText(bool isToday) {
    return std::string(isToday ? "今天" : "这一天") + "暂时没有需要确认的时间片。";
}

}  // namespace ZurevEdaveMac::TodayInbox
