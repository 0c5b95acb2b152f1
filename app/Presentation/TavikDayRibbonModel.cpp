#include <algorithm>
#include <cmath>

#include "app/Capture/ActivityClassifier.h"
#include "app/Presentation/TavikDayRibbon.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateInterval;
using Kind = ActivityTimelineItem::Kind;

namespace {

constexpr double dayLength = 86400;
// A note or a place stands for the moments this close to it.
constexpr double pointItemReach = 360;
constexpr int hourMarkHours[] = {0, 6, 12, 18, 24};

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

DateInterval dayIntervalOf(Date date, const ZurevEdavePlatform::Calendar &calendar) {
    DateInterval day = calendar.dayInterval(date);
    if (day.duration() > 0) return day;
    const Date start = calendar.startOfDay(date);
    return {start, start.addingSeconds(dayLength)};
}

QString qtext(const std::string &text) {
    return QString::fromStdString(text);
}

// Clock time in the user's locale and the calendar's zone.
QString clockText(Date date, const char *pattern, const ZurevEdavePlatform::Calendar &calendar) {
    return qtext(ZurevEdavePlatform::DateFormat::format(date, pattern, ZurevEdavePlatform::DateFormat::userLocaleId(),
                                                        calendar.timeZoneIdentifier()));
}

// Hours of the day's real length, truncated toward zero.
long long wholeHours(double seconds) {
    return static_cast<long long>(seconds / 3600);
}

}  // namespace

std::optional<DateInterval> recordedItemSpan(const std::vector<ActivityTimelineItem> &items) {
    std::optional<DateInterval> span;
    for (const ActivityTimelineItem &item : items) {
        if (item.kind == Kind::gap) continue;
        if (!span) span = DateInterval{item.start, item.end};
        span->start = std::min(span->start, item.start, [](Date a, Date b) { return a < b; });
        span->end = std::max(span->end, item.end, [](Date a, Date b) { return a < b; });
    }
    return span;
}

TavikDayRibbonModel::TavikDayRibbonModel(TavikDayRibbonInputs inputs, ZurevEdavePlatform::Calendar calendar)
    : inputs_(std::move(inputs)), calendar_(std::move(calendar)), interval_(dayIntervalOf(inputs_.date, calendar_)) {}

bool TavikDayRibbonModel::isClockChangeDay() const {
    return std::abs(interval_.duration() - dayLength) > 1;
}

double TavikDayRibbonModel::fraction(Date date) const {
    return clamp01(date.secondsSince(interval_.start) / std::max(interval_.duration(), 1.0));
}

Date TavikDayRibbonModel::dayBoundary(int hour) const {
    Date mark = interval_.end;
    if (hour <= 23) {
        if (auto set = calendar_.dateBySettingHour(hour, 0, 0, inputs_.date))
            mark = *set;
        else
            mark = interval_.start.addingSeconds(interval_.duration() * hour / 24);
    }
    return std::clamp(mark, interval_.start, interval_.end, [](Date a, Date b) { return a < b; });
}

Date TavikDayRibbonModel::date(double fraction) const {
    return interval_.start.addingSeconds(clamp01(fraction) * interval_.duration());
}

double TavikDayRibbonModel::pointerFraction(double x, double width) {
    return clamp01(x / std::max(width, 1.0));
}

std::vector<TavikDayRibbonModel::Segment> TavikDayRibbonModel::segments(double width) const {
    std::vector<Segment> out;
    const double span = std::max(interval_.duration(), 1.0);
    for (const ActivityTimelineItem &item : items()) {
        if (item.kind == Kind::gap) continue;
        const double s = clamp01(item.start.secondsSince(interval_.start) / span);
        const double e = std::max(clamp01(item.end.secondsSince(interval_.start) / span), s);
        const double w = item.kind == Kind::capture ? 3 : std::max(width * (e - s), 2.5);
        const double h = height(item);
        out.push_back({item.id, std::min(width * s, std::max(width - w, 0.0)), w, h, (bandHeight - h) / 2, fill(item)});
    }
    return out;
}

bool TavikDayRibbonModel::isFocusCategory(const std::string &category) {
    return category == "工作" || category == "学习" || category == "创作";
}

// The first matching row of the block table decides both height and fill.
namespace {
enum class BlockRow { capture, gap, composed, focus, fragment, ordinary };

BlockRow blockRow(const ActivityTimelineItem &item, const std::set<std::string> &composed) {
    if (item.kind == Kind::capture) return BlockRow::capture;
    if (item.kind == Kind::gap) return BlockRow::gap;
    if (composed.count(item.id)) return BlockRow::composed;
    if (TavikDayRibbonModel::isFocusCategory(item.category())) return BlockRow::focus;
    if (ActivityTimelineEngine::isFoldable(item)) return BlockRow::fragment;
    return BlockRow::ordinary;
}
}  // namespace

double TavikDayRibbonModel::height(const ActivityTimelineItem &item) const {
    switch (blockRow(item, inputs_.composedWorkItemIDs)) {
        case BlockRow::capture:
            return 32;
        case BlockRow::gap:
            return 0;
        case BlockRow::focus:
            return 30;
        case BlockRow::fragment:
            return 16;
        case BlockRow::composed:
        case BlockRow::ordinary:
            break;
    }
    return 23;
}

ThemeColor TavikDayRibbonModel::fill(const ActivityTimelineItem &item) const {
    switch (blockRow(item, inputs_.composedWorkItemIDs)) {
        case BlockRow::capture:
            return Color::ink().opacity(0.72);
        case BlockRow::gap:
            return ThemeColor::clear();
        case BlockRow::focus:
            return AppTheme::accent();
        case BlockRow::fragment:
            return AppTheme::accent().opacity(0.34);
        case BlockRow::composed:
        case BlockRow::ordinary:
            break;
    }
    return AppTheme::accent().opacity(0.5);
}

std::vector<TavikDayRibbonModel::HourMark> TavikDayRibbonModel::hourMarks() const {
    std::vector<HourMark> marks;
    for (int hour : hourMarkHours) {
        QString label = hour == 24 ? QStringLiteral("24") : QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
        marks.push_back({hour, label, fraction(dayBoundary(hour))});
    }
    return marks;
}

double TavikDayRibbonModel::guideX(double fraction, double width) {
    return std::min(std::max(width * fraction, 0.0), std::max(width - 1, 0.0));
}

double TavikDayRibbonModel::hourLabelX(double fraction, double width) {
    return std::min(std::max(width * fraction - 17, 0.0), std::max(width - 34, 0.0));
}

std::optional<QString> TavikDayRibbonModel::clockChangeNote() const {
    if (!isClockChangeDay()) return std::nullopt;
    return QStringLiteral("本地时钟调整日 · 实际 %1 小时").arg(wholeHours(interval_.duration()));
}

bool TavikDayRibbonModel::showsNowMark() const {
    return inputs_.now && calendar_.isSameDay(*inputs_.now, inputs_.date);
}

QString TavikDayRibbonModel::crosshairLabel(Date t, double fraction) const {
    const QString time = fraction >= 0.999999 ? QStringLiteral("24:00")
                                              : clockText(t, isClockChangeDay() ? "HH:mm zzz" : "HH:mm", calendar_);
    for (const ActivityTimelineItem &item : items()) {
        const bool covers = item.kind == Kind::capture || item.kind == Kind::place
                                ? std::abs(t.secondsSince(item.start)) <= pointItemReach
                                : item.start <= t && t < item.end;
        if (covers) return time;
    }
    return time + QStringLiteral(" · 未记录");
}

QString TavikDayRibbonModel::accessibilitySummary() const {
    const auto span = recordedItemSpan(items());
    if (!span) return QStringLiteral("这一天还没有记录的时间带");
    double total = 0;
    double focus = 0;
    for (const ActivityTimelineItem &item : items()) {
        if (item.kind != Kind::activity) continue;
        const double duration = item.duration();
        total += duration;
        if (isFocusCategory(item.category())) focus += duration;
    }

    QString summary = clockText(span->start, "HH:mm", calendar_) + QStringLiteral(" 到 ") +
                      clockText(span->end, "HH:mm", calendar_) + QStringLiteral(" 之间共记录 ") +
                      qtext(ActivityFormatter::time(total));
    if (focus > 0) summary += QStringLiteral("，其中专注 ") + qtext(ActivityFormatter::time(focus));
    summary += QStringLiteral("，其余时间没有记录");
    if (isClockChangeDay())
        summary += QStringLiteral("，这是实际 %1 小时的本地时钟调整日").arg(wholeHours(interval_.duration()));
    return summary;
}

}  // namespace ZurevEdaveMac
