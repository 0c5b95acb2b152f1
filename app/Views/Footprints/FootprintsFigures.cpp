#include "app/Views/Footprints/FootprintsFigures.h"

#include "platform/Text.h"

namespace ZurevEdaveMac::FootprintsFigures {

QString trimmed(const std::string &text) {
    return QString::fromStdString(ZurevEdavePlatform::Text::trimmed(text));
}

std::vector<ActivityTimelineItem> placeItems(const ActivityTimeline &timeline) {
    std::vector<ActivityTimelineItem> places;
    for (const ActivityTimelineItem &item : timeline.items)
        if (item.annotation && !trimmed(item.annotation->placeName).isEmpty()) places.push_back(item);
    return places;
}

QString statusText(const std::string &detail, std::size_t placeCount) {
    const QString base = QString::fromStdString(detail);
    if (placeCount > 0) return base + QStringLiteral(" · 已有 %1 段足迹由你人工标注地点。").arg(placeCount);
    return base + QStringLiteral("。电脑活动统一在时间线展示，足迹页只展示地点和停留。");
}

QString rowID(const ActivityTimelineItem &item) {
    return QStringLiteral("footprints:") + QString::fromStdString(item.id);
}

}  // namespace ZurevEdaveMac::FootprintsFigures
