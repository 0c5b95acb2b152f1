#include "app/Views/Timeline/TimelineDigestLayout.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace ZurevEdaveMac::TimelineDigestLayout {

namespace {

using Kind = ActivityTimelineItem::Kind;

void sortByStart(std::vector<DigestRow> &rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DigestRow &a, const DigestRow &b) { return a.start() < b.start(); });
}

std::vector<const ActivityTimelineItem *> candidateItems(const TimelineDigest &digest,
                                                         const std::vector<ActivityTimelineItem> &foldedItems) {
    std::vector<const ActivityTimelineItem *> found;
    for (const std::string &id : digest.overviewCandidateIDs) {
        auto it = std::find_if(foldedItems.begin(), foldedItems.end(),
                               [&](const ActivityTimelineItem &item) { return item.id == id; });
        if (it != foldedItems.end()) found.push_back(&*it);
    }
    return found;
}

std::optional<std::string> captureID(const ActivityTimelineItem &item) {
    if (!item.capture) return std::nullopt;
    return "capture:" + item.capture->id.uuidString();
}

std::vector<const ActivityTimelineItem *> captureItems(const TimelineDigest &digest,
                                                       const std::vector<ActivityTimelineItem> &foldedItems) {
    std::vector<const ActivityTimelineItem *> found;
    for (const std::string &id : digest.overviewCaptureIDs) {
        auto it = std::find_if(foldedItems.begin(), foldedItems.end(),
                               [&](const ActivityTimelineItem &item) { return captureID(item) == id; });
        if (it != foldedItems.end()) found.push_back(&*it);
    }
    return found;
}

}  // namespace

std::vector<DigestRow> rows(const std::optional<TimelineDigest> &digest,
                            const std::vector<ActivityTimelineItem> &foldedItems) {
    std::unordered_map<std::string, const ActivityTimelineItem *> byID;
    byID.reserve(foldedItems.size());
    for (const ActivityTimelineItem &item : foldedItems) byID.emplace(item.id, &item);

    std::vector<DigestRow> result;
    std::unordered_set<std::string> covered;
    if (digest) {
        for (const TimelineDigestSegment &segment : digest->segments) {
            std::vector<ActivityTimelineItem> found;
            for (const std::string &id : segment.candidateIDs)
                if (auto it = byID.find(id); it != byID.end()) found.push_back(*it->second);
            if (found.empty()) continue;
            std::stable_sort(
                found.begin(), found.end(),
                [](const ActivityTimelineItem &a, const ActivityTimelineItem &b) { return a.start < b.start; });
            for (const ActivityTimelineItem &item : found) covered.insert(item.id);
            result.push_back(DigestRow::makeSegment(segment, std::move(found), true));
        }
    }
    std::vector<const ActivityTimelineItem *> ordered;
    ordered.reserve(foldedItems.size());
    for (const ActivityTimelineItem &item : foldedItems) ordered.push_back(&item);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ActivityTimelineItem *a, const ActivityTimelineItem *b) { return a->start < b->start; });
    for (const ActivityTimelineItem *item : ordered) {
        if (item->kind != Kind::activity) {
            result.push_back(DigestRow::makeItem(*item));
            continue;
        }
        if (covered.contains(item->id)) continue;
        TimelineDigestSegment local;
        local.candidateIDs = {item->id};
        local.title = item->title();
        const std::string evidence = item->evidenceLine();
        if (!evidence.empty()) {
            local.summary = evidence;
        } else {
            std::string names;
            for (const TimelineAppUsage &app : item->apps()) names += (names.empty() ? "" : "、") + app.name;
            local.summary = "记录到 " + names + " 的使用";
        }
        result.push_back(DigestRow::makeSegment(std::move(local), {*item}, false));
    }
    sortByStart(result);
    return result;
}

QString sectionTitle(ZurevEdavePlatform::Date date, const ZurevEdavePlatform::Calendar &calendar) {
    const int hour = calendar.components(date).hour.value_or(0);
    if (hour < 5) return QStringLiteral("凌晨");
    if (hour < 12) return QStringLiteral("上午");
    if (hour < 18) return QStringLiteral("午后");
    return QStringLiteral("晚上");
}

std::vector<DigestSection> sections(std::vector<DigestRow> rows, const ZurevEdavePlatform::Calendar &calendar) {
    // Rows carry their items' sessions: each is moved into its section, not copied.
    std::vector<QString> titles;
    titles.reserve(rows.size());
    for (const DigestRow &row : rows) titles.push_back(sectionTitle(row.start(), calendar));
    std::vector<DigestSection> result;
    for (const QString &title :
         {QStringLiteral("凌晨"), QStringLiteral("上午"), QStringLiteral("午后"), QStringLiteral("晚上")}) {
        DigestSection section{title, {}};
        for (std::size_t index = 0; index < rows.size(); ++index)
            if (titles[index] == title) section.rows.push_back(std::move(rows[index]));
        if (section.rows.empty()) continue;
        sortByStart(section.rows);
        result.push_back(std::move(section));
    }
    return result;
}

namespace {

struct Made {
    std::mutex mutex;
    int count = 0;
    std::thread::id lastThread;
};

Made &made() {
    // Never destroyed: a layout on a pool thread may still end while the process exits.
    static Made &shared = *new Made;
    return shared;
}

}  // namespace

std::shared_ptr<const DigestLayout> layout(std::optional<TimelineDigest> digest, SharedTimelineItems foldedItems,
                                           const ZurevEdavePlatform::Calendar &calendar) {
    auto result = std::make_shared<DigestLayout>();
    result->sections = sections(rows(digest, rowsOf(foldedItems)), calendar);
    result->digest = std::move(digest);
    result->foldedItems = std::move(foldedItems);
    result->timeZone = calendar.timeZoneIdentifier();
    Made &all = made();
    const std::lock_guard lock(all.mutex);
    ++all.count;
    all.lastThread = std::this_thread::get_id();
    return result;
}

int layouts() {
    const std::lock_guard lock(made().mutex);
    return made().count;
}

std::thread::id lastLayoutThread() {
    const std::lock_guard lock(made().mutex);
    return made().lastThread;
}

QString visibleOverview(const TimelineDigest &digest, const std::vector<ActivityTimelineItem> &foldedItems) {
    const auto candidates = candidateItems(digest, foldedItems);
    const bool namesCapture =
        std::any_of(digest.overviewCaptureIDs.begin(), digest.overviewCaptureIDs.end(), [&](const std::string &id) {
            return std::any_of(foldedItems.begin(), foldedItems.end(),
                               [&](const ActivityTimelineItem &item) { return captureID(item) == id; });
        });
    const bool describes = std::any_of(candidates.begin(), candidates.end(),
                                       [](const ActivityTimelineItem *item) { return item->hasDescribingEvidence(); });
    if (namesCapture || !digest.overviewZazarDates.empty() || describes) return QString::fromStdString(digest.overview);

    QString text = candidates.empty() ? QStringLiteral("这一天还没有足够的活动记录。")
                                      : QStringLiteral("这一天记录了 %1 段应用活动。").arg(candidates.size());
    QStringList names;
    for (const ActivityTimelineItem *item : candidates)
        for (const TimelineAppUsage &app : item->apps()) {
            const QString name = QString::fromStdString(app.name);
            if (!names.contains(name)) names << name;
        }
    if (!names.isEmpty())
        text += QStringLiteral("主要涉及") + names.mid(0, 4).join(QStringLiteral("、")) +
                QStringLiteral("，具体内容暂时未知。");
    return text;
}

std::vector<ActivityTimelineItem> overviewItems(const TimelineDigest &digest,
                                                const std::vector<ActivityTimelineItem> &foldedItems) {
    std::vector<ActivityTimelineItem> items;
    std::set<std::string> seen;
    auto add = [&](const std::vector<const ActivityTimelineItem *> &found) {
        for (const ActivityTimelineItem *item : found)
            if (seen.insert(item->id).second) items.push_back(*item);
    };
    add(candidateItems(digest, foldedItems));
    add(captureItems(digest, foldedItems));
    std::stable_sort(items.begin(), items.end(),
                     [](const ActivityTimelineItem &a, const ActivityTimelineItem &b) { return a.start < b.start; });
    return items;
}

int overviewBasisCount(const TimelineDigest &digest, const std::vector<ActivityTimelineItem> &foldedItems) {
    return static_cast<int>(overviewItems(digest, foldedItems).size() + digest.overviewZazarDates.size());
}

}  // namespace ZurevEdaveMac::TimelineDigestLayout
