#include "app/Views/Inspector/InspectorTexts.h"

#include <algorithm>

#include "app/Capture/ActivityClassifier.h"
#include "app/Library/MemoryPresentation.h"
#include "app/Timeline/FragmentRunShape.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::InspectorTexts {

namespace Text = ZurevEdavePlatform::Text;

bool isBlank(const std::string &text) {
    return Text::trimmed(text).empty();
}

bool hasAnnotationText(const ActivityTimelineItem &item) {
    if (!item.annotation) return false;
    const TimelineAnnotation &a = *item.annotation;
    return !isBlank(a.title) || !isBlank(a.note) || !isBlank(a.placeName) || !isBlank(a.activityLabel);
}

std::string headerRange(const ActivityTimelineItem &item) {
    std::string range = ActivityFormatter::timeRange(item.start, item.end);
    const std::string dash = "–";
    std::string spaced;
    for (std::size_t i = 0; i < range.size();) {
        if (range.compare(i, dash.size(), dash) == 0) {
            spaced += " — ";
            i += dash.size();
        } else {
            spaced += range[i++];
        }
    }
    return spaced;
}

std::optional<std::string> headerDuration(const ActivityTimelineItem &item) {
    const double duration = item.duration();
    if (!(duration > 0)) return std::nullopt;
    return ActivityFormatter::time(duration);
}

std::string fragmentRunNote(const ActivityTimelineItem &item) {
    std::string note =
        "这 " + std::to_string(item.fragments.size()) + " 段记录都不到 3 分钟，在时间线里折成了一条。";
    if (const std::optional<std::string> phrase = FragmentRunShape::classify(item).phrase()) note += *phrase + "。";
    if (!item.fragments.empty()) {
        double sum = 0;
        double shortest = -1;
        for (const ActivityTimelineItem &fragment : item.fragments) {
            const double span = std::max(0.0, fragment.end.secondsSince(fragment.start));
            sum += span;
            shortest = shortest < 0 ? span : std::min(shortest, span);
        }
        const double mean = sum / static_cast<double>(item.fragments.size());
        if (mean > 0)
            note += "平均每段 " + ActivityFormatter::time(mean) + "，最短 " + ActivityFormatter::time(shortest) + "。";
    }
    note += "展开这一行可以逐条查看，每一段都能单独整理。";
    return note;
}

namespace {

bool isTitled(const ActivitySession &session) {
    return session.windowTitle && !isBlank(*session.windowTitle);
}

// One space and the two applications with the longest time, or nothing.
std::string appNames(const ActivityTimelineItem &item) {
    const std::vector<TimelineAppUsage> apps = item.apps();
    if (apps.empty()) return {};
    std::string names = " " + apps[0].name;
    if (apps.size() > 1) names += "、" + apps[1].name;
    return names;
}

enum class Titles { none, some, all };

Titles titles(const ActivityTimelineItem &item) {
    const auto titled = static_cast<std::size_t>(std::count_if(item.sessions.begin(), item.sessions.end(), isTitled));
    if (titled == 0) return Titles::none;
    return titled == item.sessions.size() ? Titles::all : Titles::some;
}

std::string placeDevice(const ActivityTimelineItem &item) {
    return item.placeMarker->originDeviceID.value_or(std::string());
}

}  // namespace

std::string explanationText(const ActivityTimelineItem &item) {
    if (item.placeMarker)
        return "这是一条来自 " + placeDevice(item) +
               " 的位置到访或移动记录。用户确认的地点名称优先于地图名称；原始坐标仍保留在本地事实库中。";
    if (item.kind == ActivityTimelineItem::Kind::gap) return "这段时间没有实时片段。应用不会把空白解释成休息或未工作。";
    if (item.kind == ActivityTimelineItem::Kind::capture) return "这句话由你手动留下，时间线记录的是写下它的时刻。";
    if (!item.fragments.empty())
        return "这是一组短片段的展示折叠。展开后能逐条查看；折叠不会改变时长和来源记录。";
    if (hasAnnotationText(item))
        return "标题、地点或活动说明来自你的人工整理。下方保留自动记录，便于核对和修改。";
    if (!item.sessions.empty() && titles(item) != Titles::none)
        return "系统记录到前台应用" + appNames(item) + "及窗口标题。标题说明屏幕上显示的内容，不自动证明完成了某项工作。";
    return "系统只记录到前台应用" + appNames(item) + "和时长；具体做了什么仍未知。";
}

std::string confidenceBadge(const ActivityTimelineItem &item) {
    if (item.placeMarker)
        return "系统记录到地点到访或移动；显示名称来自地图线索或已同步的地点确认。来源设备：" + placeDevice(item) + "。";
    if (item.kind == ActivityTimelineItem::Kind::gap) return "这里没有实时片段；未记录不代表没有发生。";
    if (item.kind == ActivityTimelineItem::Kind::capture) return "这是你写下的快记，时间表示记录时刻。";
    if (hasAnnotationText(item)) return "包含你添加的标题、活动或地点说明；原始片段仍可在下方核对。";
    if (item.sessions.empty()) return "没有可读取的原始活动片段。";
    switch (titles(item)) {
    case Titles::all:
        return "包含应用名和窗口标题；这些信息仍不能证明完成了什么。";
    case Titles::some:
        return "部分片段包含窗口标题，其余只有应用名。";
    case Titles::none:
        break;
    }
    return "只有应用名和时长，无法得知具体目标。";
}

std::string evidenceSectionTitle(std::size_t count) {
    return "回答依据 · " + std::to_string(count) + " 个来源";
}

std::string memoryKindLabel(MemoryKind kind) {
    return std::string(ZurevEdaveMac::label(kind));
}

std::string archiveDayText(const ZazarEntry &entry) {
    if (entry.overview && !entry.overview->empty()) return *entry.overview;
    return entry.daily.value_or(std::string());
}

}  // namespace ZurevEdaveMac::InspectorTexts
