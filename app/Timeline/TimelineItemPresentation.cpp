// What a row shows and how it is found: its evidence reference, texts, review
// reason and search. Every value is computed from the row on each access.

#include <algorithm>

#include "app/Capture/ActivityClassifier.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/FragmentRunShape.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace Text = ZurevEdavePlatform::Text;
using Kind = ActivityTimelineItem::Kind;

namespace {

// A stretch at least this long with nothing describing it asks to be explained.
constexpr double reviewThreshold = 1200;

bool blank(const std::string &text) {
    return Text::trimmed(text).empty();
}

// Annotation title, activity label, place name: the first one not blank, trimmed.
std::optional<std::string> annotationHeadline(const std::optional<TimelineAnnotation> &annotation) {
    if (!annotation) return std::nullopt;
    for (const std::string *text : {&annotation->title, &annotation->activityLabel, &annotation->placeName}) {
        std::string value = Text::trimmed(*text);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

std::optional<std::string> windowTitleFallback(const std::vector<ActivitySession> &sessions) {
    for (const ActivitySession &session : sessions) {
        if (session.windowTitle && !blank(*session.windowTitle)) return session.windowTitle;
    }
    return std::nullopt;
}

std::string leadingAppNames(const std::vector<TimelineAppUsage> &apps) {
    std::string names;
    for (std::size_t i = 0; i < apps.size() && i < 2; ++i) names += (i ? "、" : "") + apps[i].name;
    return names;
}

double span(const ActivityTimelineItem &item) {
    return item.end.secondsSince(item.start);
}

}  // namespace

std::optional<std::string> ActivityTimelineItem::evidenceRef() const {
    switch (kind) {
        case Kind::capture:
            return capture ? std::optional("capture:" + capture->id.uuidString()) : std::nullopt;
        case Kind::place:
            return placeMarker ? std::optional("raw:" + placeMarker->id.uuidString()) : std::nullopt;
        case Kind::gap:
            return std::nullopt;
        case Kind::activity:
            break;
    }
    if (!fragments.empty() || sessions.empty()) return std::nullopt;
    return "raw:" + sessions.front().id.uuidString();
}

double ActivityTimelineItem::duration() const {
    double total = 0;
    for (const ActivitySession &session : sessions) total += clampedDuration(session);
    return total;
}

bool ActivityTimelineItem::hasDescribingEvidence() const {
    if (annotation && !(blank(annotation->title) && blank(annotation->note) && blank(annotation->placeName) &&
                        blank(annotation->activityLabel))) {
        return true;
    }
    return windowTitleFallback(sessions).has_value();
}

std::optional<std::string> ActivityTimelineItem::needsReviewReason() const {
    if ((annotation && annotation->isReviewed) || kind != Kind::activity || !fragments.empty()) return std::nullopt;
    const double length = span(*this) >= 0 ? std::max(span(*this), duration()) : duration();
    if (!(length >= reviewThreshold) || hasDescribingEvidence()) return std::nullopt;
    return std::to_string(static_cast<int>(reviewThreshold / 60)) + " 分钟没有可说明的证据";
}

std::string ActivityTimelineItem::title() const {
    if (auto headline = annotationHeadline(annotation)) return *headline;
    if (!fragments.empty()) {
        return FragmentRunShape::classify(*this).rowTitle(static_cast<std::int64_t>(fragments.size()));
    }
    if (placeMarker) return placeMarker->title;
    if (capture) return capture->text;
    if (kind == Kind::gap) return "没有记录的时间";
    return leadingAppNames(apps()) + " · " + category();
}

std::string ActivityTimelineItem::narrativeTitle() const {
    if (auto headline = annotationHeadline(annotation)) return *headline;
    if (kind != Kind::activity) return title();
    if (auto fallback = windowTitleFallback(sessions)) return *fallback;
    return "使用 " + leadingAppNames(apps());
}

std::string ActivityTimelineItem::evidenceLine() const {
    if (placeMarker) return placeMarker->detail;
    if (annotation && !blank(annotation->note)) return Text::trimmed(annotation->note);
    if (capture) return capture->tag && !blank(*capture->tag) ? Text::trimmed(*capture->tag) : "手动记录";
    if (!fragments.empty()) {
        std::string spanText = "跨度 " + ActivityFormatter::time(std::max(span(*this), 0.0));
        const std::string composition = appComposition();
        return composition.empty() ? spanText : composition + " · " + spanText;
    }
    if (kind == Kind::gap) return "这段时间没有实时足迹";
    if (auto fallback = windowTitleFallback(sessions)) return *fallback;
    if (span(*this) > 0 && duration() < 0.85 * span(*this)) {
        return "跨度 " + ActivityFormatter::time(span(*this)) + " · 实际前台 " + ActivityFormatter::time(duration());
    }
    return appComposition();
}

std::string ActivityTimelineItem::appComposition() const {
    const std::vector<TimelineAppUsage> usage = apps();
    if (usage.size() < 2) return "";
    return usage[0].name + " " + ActivityFormatter::time(usage[0].duration) + " · " + usage[1].name + " " +
           ActivityFormatter::time(usage[1].duration);
}

std::string ActivityTimelineItem::summary() const {
    if (placeMarker) return placeMarker->detail;
    if (capture) return capture->tag ? *capture->tag : "留给这一天的一句话";
    if (kind == Kind::gap) return "这段时间没有实时足迹";
    if (auto fallback = windowTitleFallback(sessions)) return *fallback;
    std::string text;
    for (const TimelineAppUsage &app : apps()) text += app.name + " · ";
    return text + std::to_string(sessions.size()) + " 个原始片段";
}

bool ActivityTimelineItem::holds(const std::string &itemID) const {
    return id == itemID || std::any_of(fragments.begin(), fragments.end(),
                                       [&](const ActivityTimelineItem &fragment) { return fragment.id == itemID; });
}

bool ActivityTimelineItem::matches(const std::string &query, const std::optional<std::string> &filter) const {
    if (!fragments.empty()) {
        return std::any_of(fragments.begin(), fragments.end(),
                           [&](const ActivityTimelineItem &fragment) { return fragment.matches(query, filter); });
    }
    if (filter && *filter != category()) return false;
    const std::string needle = Text::trimmed(query);
    if (needle.empty()) return true;
    std::string haystack = title() + " " + summary() + " " + category() + " " + (annotation ? annotation->note : "");
    haystack += " ";
    if (placeMarker) {
        haystack += placeMarker->title + " " + placeMarker->detail + " " + placeMarker->originDeviceID.value_or("");
    }
    for (const ActivitySession &session : sessions) {
        haystack += " " + session.appName + " " + session.windowTitle.value_or("");
    }
    return Text::containsInsensitive(haystack, needle);
}

}  // namespace ZurevEdaveMac
