#include "app/Library/MonthlyLetterWriting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Analysis/EvidenceReference.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::MonthlyLetterWriting {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

// The day's value for the letter: its overall metric when present, else its
// score; none outside 0 ... 100 (no fallback from an out-of-range overall).
std::optional<double> scoredValue(const ZazarEntry &entry) {
    std::optional<double> value;
    if (entry.metrics && entry.metrics->overall)
        value = entry.metrics->overall;
    else
        value = entry.score;
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 100) return std::nullopt;
    return value;
}

std::optional<double> sleepValue(const ZazarEntry &entry) {
    if (!entry.health) return std::nullopt;
    std::optional<double> hours = entry.health->sleepHours;
    if (!hours && entry.health->sleepMinutes) hours = static_cast<double>(*entry.health->sleepMinutes) / 60.0;
    if (!hours || !(*hours > 0 && *hours <= 24)) return std::nullopt;
    return hours;
}

constexpr std::string_view closingParagraph = "如果你想，可以补上一个希望记住的瞬间；也可以让这封信先静静留在这里。";

std::string integerText(double value) {
    return std::to_string(static_cast<std::int64_t>(std::trunc(value)));
}

}  // namespace

std::string monthKey(Date date, const Calendar &calendar) {
    const auto components = calendar.components(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", components.year.value_or(0), components.month.value_or(0));
    return text;
}

LiveDay liveDay(const std::vector<ActivitySession> &sessions, const ZurevEdavePlatform::DateInterval &day,
                Date until) {
    LiveDay share;
    const Date end = std::min(day.end, until);
    for (const ActivitySession &session : sessions) {
        const Date from = std::max(session.start, day.start);
        const Date to = std::min(session.end, end);
        if (!(to > from)) continue;
        ++(session.start < day.start ? share.carried : share.started);
        share.seconds += to.secondsSince(from);
    }
    return share;
}

void LiveTime::add(const LiveDay &day, bool firstOfMonth) {
    sessions += day.started + (firstOfMonth ? day.carried : 0);
    seconds += day.seconds;
}

std::vector<Date> liveDays(Date date, Date now, const Calendar &calendar) {
    const ZurevEdavePlatform::DateInterval month = calendar.monthInterval(date);
    const Date end = std::min(month.end, now);
    std::vector<Date> days;
    for (Date day = calendar.startOfDay(month.start); day < end;) {
        days.push_back(day);
        const std::optional<Date> next = calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, 1, day);
        if (!next || !(*next > day)) break;
        day = calendar.startOfDay(*next);
    }
    return days;
}

LiveTime liveTime(const std::vector<ActivitySession> &sessions, Date date, Date now, const Calendar &calendar) {
    LiveTime live;
    bool first = true;
    for (const Date day : liveDays(date, now, calendar)) {
        live.add(liveDay(sessions, calendar.dayInterval(day), now), first);
        first = false;
    }
    return live;
}

std::optional<MonthlyLetter> make(Date date, const std::vector<ZazarEntry> &entries,
                                  const std::map<std::string, std::vector<QuickCapture>> &captures,
                                  const std::vector<ActivitySession> &sessions, Date now, const Calendar &calendar,
                                  const std::optional<std::string> &aiWeeklySummary) {
    return makeWithLiveTime(date, entries, captures, liveTime(sessions, date, now, calendar), now, calendar,
                            aiWeeklySummary);
}

std::optional<MonthlyLetter> makeWithLiveTime(Date date, const std::vector<ZazarEntry> &entries,
                                              const std::map<std::string, std::vector<QuickCapture>> &captures,
                                              const LiveTime &live, Date now, const Calendar &calendar,
                                              const std::optional<std::string> &aiWeeklySummary) {
    const ZurevEdavePlatform::DateInterval month = calendar.monthInterval(date);
    if (month.start > now) return std::nullopt;
    const std::string key = monthKey(date, calendar);
    const std::string prefix = key + "-";
    const std::string todayKey = calendar.dayKey(now);
    auto inMonth = [&](const std::string &day) { return day.starts_with(prefix) && day <= todayKey; };

    // One entry per day, the later in the input winning, in day order.
    std::map<std::string, const ZazarEntry *> byDay;
    for (const ZazarEntry &entry : entries)
        if (inMonth(entry.date)) byDay[entry.date] = &entry;
    std::size_t noteCount = 0;
    for (const auto &[day, notes] : captures)
        if (inMonth(day)) noteCount += notes.size();
    const std::int64_t cutSessions = live.sessions;
    const double liveSeconds = live.seconds;
    if (byDay.empty() && noteCount == 0 && cutSessions == 0) return std::nullopt;

    struct Scored {
        const ZazarEntry *entry;
        double value;
    };
    std::vector<Scored> scored;
    std::vector<double> sleeps;
    for (const auto &[day, entry] : byDay) {
        if (const std::optional<double> value = scoredValue(*entry)) scored.push_back({entry, *value});
        if (const std::optional<double> hours = sleepValue(*entry)) sleeps.push_back(*hours);
    }

    std::vector<std::string> paragraphs;
    paragraphs.push_back("我注意到，" + key + " 留下了 " + std::to_string(byDay.size()) + " 天日记、" +
                         std::to_string(noteCount) + " 条快记。这些是生活的一部分，留白的日子也有自己的位置。");
    if (scored.empty()) {
        paragraphs.push_back("这个月还没有可用的状态评分，我们先把字句和活动留下来。");
    } else {
        double sum = 0;
        for (const Scored &day : scored) sum += day.value;
        paragraphs.push_back("有评分的 " + std::to_string(scored.size()) + " 天，整体状态平均为 " +
                             integerText(sum / static_cast<double>(scored.size())) +
                             "。这个数字只描述记录里的感受，不评价这段日子。");
        // Earliest day wins ties on both ends.
        const Scored *warm = &scored.front();
        const Scored *quiet = &scored.front();
        for (const Scored &day : scored) {
            if (day.value > warm->value) warm = &day;
            if (day.value < quiet->value) quiet = &day;
        }
        if (scored.size() >= 2 && warm->value != quiet->value)
            paragraphs.push_back(warm->entry->shortDate() + " 的状态相对温暖，" + quiet->entry->shortDate() +
                                 " 相对安静。它们都值得被记住，记录本身还不足以解释变化的原因。");
    }
    if (!sleeps.empty()) {
        double sum = 0;
        for (double hours : sleeps) sum += hours;
        paragraphs.push_back(std::to_string(sleeps.size()) + " 天留下了睡眠记录，平均 " +
                             ZurevEdavePlatform::formatFixed(sum / static_cast<double>(sleeps.size()), 1) +
                             " 小时；未记录的日子没有参与计算。");
    }
    if (cutSessions > 0)
        paragraphs.push_back("Mac 实时足迹覆盖约 " + integerText(liveSeconds / 60.0) +
                             " 分钟。这只是已采集的片段，没有与项目管道的屏幕总量相加。");
    if (aiWeeklySummary) {
        // Quoted from a model answer: only what its check let through stays.
        const std::string observation =
            ZurevEdavePlatform::Text::trimmed(EvidenceReference::keepingAccepted(*aiWeeklySummary));
        if (!observation.empty())
            paragraphs.push_back("AI 周读的一个观察：" + observation + "。它只基于已核对的记录，供你参考。");
    }
    paragraphs.emplace_back(closingParagraph);

    MonthlyLetter letter;
    letter.month = key;
    letter.title = key + " · 写给自己的沃岚信";
    for (std::size_t index = 0; index < paragraphs.size(); ++index)
        letter.body += (index == 0 ? "" : "\n\n") + paragraphs[index];
    letter.evidence = std::to_string(byDay.size()) + " 天日记 · " + std::to_string(scored.size()) + " 天评分 · " +
                      std::to_string(sleeps.size()) + " 天睡眠 · " + std::to_string(noteCount) + " 条快记 · " +
                      std::to_string(cutSessions) + " 段实时足迹";
    letter.createdAt = now;
    letter.updatedAt = now;
    letter.isFavorite = false;
    return letter;
}

std::string markdown(const MonthlyLetter &letter) {
    return "# " + letter.title + "\n\n" + letter.body + "\n\n---\n\n依据：" + letter.evidence + "\n\n月份：" +
           letter.month + " · 本机生成，正文可由你编辑\n";
}

}  // namespace ZurevEdaveMac::MonthlyLetterWriting
