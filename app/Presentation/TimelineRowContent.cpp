#include "app/Presentation/TimelineRowContent.h"

#include <algorithm>

#include "app/Capture/ActivityClassifier.h"
#include "app/Timeline/FragmentRunShape.h"
#include "app/Presentation/TimelineClock.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using Kind = ActivityTimelineItem::Kind;
namespace Text = ZurevEdavePlatform::Text;

QString q(const std::string &text) {
    return QString::fromStdString(text);
}

std::optional<std::string> trimmedNonEmpty(const std::string &text) {
    std::string value = Text::trimmed(text);
    if (value.empty()) return std::nullopt;
    return value;
}

std::string leadingAppNames(const ActivityTimelineItem &item) {
    std::string names;
    const auto apps = item.apps();
    for (std::size_t i = 0; i < apps.size() && i < 2; ++i) names += (i ? "、" : "") + apps[i].name;
    return names;
}

std::string displayTitle(const ActivityTimelineItem &item) {
    if (item.annotation)
        if (auto title = trimmedNonEmpty(item.annotation->title)) return *title;
    if (item.placeMarker) return item.placeMarker->title;
    if (item.capture) return item.capture->text;
    if (item.kind == Kind::gap) return "没有记录的时间";
    if (!item.fragments.empty()) return item.title();
    std::string names = leadingAppNames(item);
    return names.empty() ? item.category() : names;
}

std::optional<std::string> sourceLabelOf(const ActivityTimelineItem &item, bool isChild) {
    if (item.placeMarker) return "位置 · " + item.placeMarker->originDeviceID.value_or("未知设备");
    if (item.annotation) {
        if (auto place = trimmedNonEmpty(item.annotation->placeName)) return "地点 · " + *place;
        if (auto label = trimmedNonEmpty(item.annotation->activityLabel)) return "活动 · " + *label;
    }
    if (item.kind == Kind::capture) return std::nullopt;
    if (item.kind == Kind::gap) {
        if (item.sessions.empty()) return std::nullopt;
        return "有片段未纳入统计";
    }
    if (item.fragments.empty() && !isChild) {
        std::string names = leadingAppNames(item);
        if (!names.empty()) return names;
    }
    return std::nullopt;
}

std::string composition(const ActivityTimelineItem &item) {
    const auto apps = item.apps();
    if (apps.size() >= 2) return item.appComposition();
    if (apps.size() == 1) return apps.front().name;
    return {};
}

double span(const ActivityTimelineItem &item) {
    return item.end.secondsSince(item.start);
}

bool isRunRow(const ActivityTimelineItem &item, bool isChild) {
    return !item.fragments.empty() && !isChild;
}

}  // namespace

bool isLabelledCategory(const std::string &category) {
    return category == "系统" || category == "快记";
}

TimelineRowContent TimelineRowContent::make(const ActivityTimelineItem &item, bool isChild, bool isExpandedRun) {
    TimelineRowContent content;
    const bool run = isRunRow(item, isChild);
    const std::string title = displayTitle(item);
    const auto source = sourceLabelOf(item, isChild);
    content.title = q(title);
    if (source) content.sourceLabel = q(*source);

    std::vector<std::string> parts;
    if (run) {
        auto phrase = FragmentRunShape::classify(item).phrase();
        parts.push_back(phrase ? *phrase : composition(item));
    } else if (isChild) {
        parts.push_back(composition(item));
    } else {
        parts.push_back(Text::trimmed(item.evidenceLine()));
    }
    if (source) parts.push_back(*source);
    std::string detail;
    for (const std::string &part : parts) {
        if (part.empty() || Text::containsInsensitive(title, part)) continue;
        detail += (detail.empty() ? "" : " · ") + part;
    }
    content.detail = q(detail);

    content.shownDuration = run ? std::max(0.0, span(item)) : std::max(item.duration(), span(item));
    content.startText = timelineClockTime(item.start);
    if (content.shownDuration > 0) {
        content.endText = timelineClockTime(item.end);
        content.durationText = q(ActivityFormatter::time(content.shownDuration));
    }
    const std::string category = item.category();
    if (item.kind != Kind::gap && isLabelledCategory(category)) content.categoryChip = q(category);
    content.isFavorite = item.annotation && item.annotation->isFavorite;
    content.needsReview = item.needsReviewReason().has_value();
    content.isGap = item.kind == Kind::gap;
    content.isRun = run;
    content.fragmentCount = static_cast<int>(item.fragments.size());
    content.dashedSpine = content.isGap || !item.fragments.empty() || isChild;
    if (content.isGap)
        content.node = TimelineNodeKind::gap;
    else if (isChild)
        content.node = TimelineNodeKind::child;
    else if (run)
        content.node = TimelineNodeKind::run;
    else if (item.kind == Kind::capture)
        content.node = TimelineNodeKind::capture;
    else if (item.kind == Kind::place)
        content.node = TimelineNodeKind::place;
    else
        content.node = TimelineNodeKind::activity;

    static const char *const kindWords[] = {"活动", "快记", "空档", "地点"};
    QStringList label{QString::fromUtf8(kindWords[static_cast<int>(item.kind)]),
                      q(ActivityFormatter::timeRange(item.start, item.end)), content.title};
    if (run)
        label << QStringLiteral("%1 段碎片，%2")
                     .arg(content.fragmentCount)
                     .arg(isExpandedRun ? QStringLiteral("已展开") : QStringLiteral("已折叠"));
    if (content.shownDuration > 0) label << QStringLiteral("持续 ") + content.durationText;
    if (!content.detail.isEmpty()) label << content.detail;
    if (content.needsReview) label << QStringLiteral("待确认");
    content.accessibilityLabel = label.join(QStringLiteral("，"));
    return content;
}

std::vector<TimelineRowMenuEntry> TimelineRowContent::menu(const ActivityTimelineItem &item, bool isChild,
                                                           bool isSelected, bool isExpandedRun) {
    std::vector<TimelineRowMenuEntry> entries;
    entries.push_back(
        {isSelected ? QStringLiteral("收起详情") : QStringLiteral("查看详情"), TimelineRowAction::select});
    if (isRunRow(item, isChild))
        entries.push_back(
            {isExpandedRun ? QStringLiteral("收起碎片") : QStringLiteral("展开 %1 段碎片").arg(item.fragments.size()),
             TimelineRowAction::toggleRun});
    if (item.kind == Kind::gap) entries.push_back({QStringLiteral("写一句快记"), TimelineRowAction::writeNote});
    if (!item.summary().empty()) entries.push_back({QStringLiteral("复制证据摘要"), TimelineRowAction::copySummary});
    if (item.evidenceRef()) entries.push_back({QStringLiteral("复制证据引用"), TimelineRowAction::copyReference});
    return entries;
}

QString TimelineRowContent::runToggleToolTip(int fragmentCount, bool isExpanded) {
    return (isExpanded ? QStringLiteral("收起 %1 段碎片") : QStringLiteral("展开 %1 段碎片")).arg(fragmentCount);
}

QString TimelineRowContent::runToggleAccessibleName(bool isExpanded) {
    return isExpanded ? QStringLiteral("收起碎片") : QStringLiteral("展开碎片");
}

}  // namespace ZurevEdaveMac
