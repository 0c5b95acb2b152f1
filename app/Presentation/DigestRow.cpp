#include "app/Presentation/DigestRow.h"

#include <algorithm>

namespace ZurevEdaveMac {

using Kind = ActivityTimelineItem::Kind;

DigestRow DigestRow::makeSegment(TimelineDigestSegment segment, std::vector<ActivityTimelineItem> sources, bool isAI) {
    DigestRow row;
    row.kind = Kind::segment;
    row.segment = std::move(segment);
    row.sources = std::move(sources);
    row.isAI = isAI;
    return row;
}

DigestRow DigestRow::makeItem(ActivityTimelineItem item) {
    DigestRow row;
    row.kind = Kind::item;
    row.item = std::move(item);
    return row;
}

ZurevEdavePlatform::Date DigestRow::start() const {
    if (kind == Kind::item) return item.start;
    if (sources.empty()) return distantPast;
    ZurevEdavePlatform::Date earliest = sources.front().start;
    for (const ActivityTimelineItem &source : sources) earliest = std::min(earliest, source.start);
    return earliest;
}

std::string DigestRow::id() const {
    if (kind == Kind::item) return "item-" + item.id;
    return "segment-" + segment.identity();
}

std::vector<TimelineAppToken> appTokens(const std::vector<ActivityTimelineItem> &items) {
    std::vector<TimelineAppToken> tokens;
    for (const ActivityTimelineItem &item : items)
        for (const ActivitySession &session : item.sessions) {
            auto it = std::find_if(tokens.begin(), tokens.end(), [&](const TimelineAppToken &token) {
                return token.bundleID == session.bundleID && token.name == session.appName;
            });
            if (it == tokens.end()) {
                tokens.push_back({session.bundleID, session.appName, 0});
                it = tokens.end() - 1;
            }
            it->duration += clampedDuration(session);
        }
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const TimelineAppToken &a, const TimelineAppToken &b) { return a.duration > b.duration; });
    return tokens;
}

QString appNamesCaption(const std::vector<TimelineAppToken> &tokens) {
    QStringList names;
    for (std::size_t i = 0; i < tokens.size() && i < 2; ++i) names << QString::fromStdString(tokens[i].name);
    QString caption = names.join(QStringLiteral(" · "));
    if (tokens.size() >= 3) caption += QStringLiteral(" · +%1").arg(tokens.size() - 2);
    return caption;
}

DigestSegmentFigures DigestSegmentFigures::make(const DigestRow &row) {
    DigestSegmentFigures figures;
    figures.start = row.start();
    figures.end = figures.start;
    bool first = true;
    for (const ActivityTimelineItem &item : row.sources) {
        figures.end = first ? item.end : std::max(figures.end, item.end);
        first = false;
        for (const ActivitySession &session : item.sessions) figures.total += clampedDuration(session);
        figures.hasEvidence = figures.hasEvidence || item.hasDescribingEvidence();
        int count = static_cast<int>(item.sessions.size());
        if (item.kind == Kind::capture || item.kind == Kind::place) count = std::max(count, 1);
        figures.evidenceCount += count;
    }
    figures.tokens = appTokens(row.sources);
    if (row.isAI && !figures.hasEvidence) {
        QStringList names;
        for (std::size_t i = 0; i < figures.tokens.size() && i < 3; ++i)
            names << QString::fromStdString(figures.tokens[i].name);
        const QString joined = names.join(QStringLiteral("、"));
        figures.title = joined.isEmpty() ? QStringLiteral("一段应用记录") : joined + QStringLiteral(" 的记录");
        figures.summary = QStringLiteral("记录到这几个应用的连续使用；具体内容暂时未知。");
    } else {
        figures.title = QString::fromStdString(row.segment.title);
        figures.summary = QString::fromStdString(row.segment.summary);
    }
    figures.badgeIsAI = row.isAI && figures.hasEvidence;
    figures.badge = figures.badgeIsAI ? QStringLiteral("AI 整理") : QStringLiteral("本机记录");
    figures.showsLimitedDetail = !figures.hasEvidence;
    return figures;
}

}  // namespace ZurevEdaveMac
