#include "app/AI/AIPromptContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "app/Analysis/AnalysisSupport.h"
#include "app/Analysis/ContextAssembler.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::AIPromptContext {

using ZurevEdavePlatform::Date;
namespace Text = ZurevEdavePlatform::Text;

namespace {

std::string dayKey(Date date) {
    return ZazarEntry::dateFormatter().string(date);
}

bool inRange(const std::string &key, const std::optional<std::string> &start, const std::optional<std::string> &end) {
    if (start && key < *start) return false;
    if (end && key > *end) return false;
    return true;
}

template <class T>
std::vector<T> lastItems(std::vector<T> items, std::size_t limit) {
    if (items.size() > limit) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
    return items;
}

// Whole numbers of a double, truncated toward zero.
std::string whole(double value) {
    if (!std::isfinite(value)) return "0";
    return std::to_string(static_cast<long long>(std::trunc(value)));
}

std::string joinedOptional(const std::optional<std::vector<std::string>> &items, std::string_view separator) {
    return items ? AnalysisSupport::joined(*items, separator) : std::string();
}

// Seconds since 1970 in the shortest form that reads back, ".0" on whole values.
std::string seconds(Date date) {
    return ZurevEdavePlatform::doubleDescription(date.unixSeconds());
}

template <class T, class Key>
std::vector<T> stableSorted(std::vector<T> items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&](const T &a, const T &b) { return key(a) < key(b); });
    return items;
}

std::vector<std::size_t> evenPositions(std::size_t count, std::size_t limit) {
    std::vector<std::size_t> positions;
    positions.reserve(limit);
    for (std::size_t index = 0; index < limit; ++index) positions.push_back(index * (count - 1) / (limit - 1));
    return positions;
}

std::string sampleHeader(std::size_t total, std::size_t listed, std::string_view noun) {
    std::string head = "全天共 " + std::to_string(total) + " 条" + std::string(noun);
    if (total <= listed) return head + "，以下为全部记录。";
    return head + "；以下按时间均匀列出 " + std::to_string(listed) + " 条，其余 " + std::to_string(total - listed) +
           " 条未展开。";
}

std::string zazarRecord(const ZazarEntry &entry, bool includeEvidenceReferences) {
    std::vector<std::string> fields;
    if (includeEvidenceReferences) {
        std::string evidence = "zazar:" + entry.date;
        if (entry.health) evidence += ",health:" + entry.date;
        fields.push_back("evidence=" + evidence);
    }
    fields.push_back("date=" + entry.date);
    double score = 0;
    if (entry.metrics && entry.metrics->overall) {
        score = *entry.metrics->overall;
    } else if (entry.score) {
        score = *entry.score;
    }
    fields.push_back("score=" + whole(score));
    fields.push_back("stage=" + (entry.stage ? entry.stage->label : std::string("平稳")));
    std::string overview = entry.overview && !entry.overview->empty() ? *entry.overview : entry.daily.value_or("");
    fields.push_back("overview=" + singleLine(overview, 360));
    fields.push_back("thoughts=" + singleLine(joinedOptional(entry.thoughts, " / "), 420));
    fields.push_back("memos=" + singleLine(joinedOptional(entry.memos, " / "), 260));
    fields.push_back("tags=" + joinedOptional(entry.tags, ","));
    auto screen = entry.screenMinutes();
    fields.push_back("screenMinutes=" + (screen ? std::to_string(*screen) : std::string("-1")));
    auto steps = entry.health ? entry.health->steps : std::nullopt;
    fields.push_back("steps=" + (steps ? std::to_string(*steps) : std::string("-1")));
    auto sleep = entry.health ? entry.health->sleepMinutes : std::nullopt;
    fields.push_back("sleepMinutes=" + (sleep ? std::to_string(*sleep) : std::string("-1")));
    if (entry.metrics) {
        const DayMetrics &metrics = *entry.metrics;
        fields.push_back("mood=" + whole(metrics.mood.value_or(0)) + ";energy=" + whole(metrics.energy.value_or(0)) +
                         ";focus=" + whole(metrics.focus.value_or(0)) + ";output=" + whole(metrics.output.value_or(0)));
    }
    return "<record>{" + AnalysisSupport::joined(fields, "; ") + "}</record>";
}

}  // namespace

ZurevEdavePlatform::Calendar diaryCalendar() {
    return ZurevEdavePlatform::Calendar::withTimeZone(ZazarEntry::dateFormatter().timeZoneIdentifier());
}

std::string stableDigest(std::string_view text) {
    return ContextAssembler::stable(text);
}

std::string contextDateTime(Date date) {
    auto parts = diaryCalendar().components(date);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", parts.year.value_or(0), parts.month.value_or(0),
                  parts.day.value_or(0), parts.hour.value_or(0), parts.minute.value_or(0));
    return buffer;
}

std::string singleLine(std::string_view text, std::size_t limit) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    static const std::regex spaces("  +");
    line = std::regex_replace(line, spaces, " ");
    return Text::characterPrefix(Text::trimmed(line), limit);
}

std::vector<ZazarEntry> dateScoped(const std::vector<ZazarEntry> &entries, const std::optional<std::string> &start,
                                   const std::optional<std::string> &end) {
    std::vector<ZazarEntry> kept;
    for (const ZazarEntry &entry : entries) {
        if (inRange(entry.date, start, end)) kept.push_back(entry);
    }
    return kept;
}

std::vector<ActivitySession> dateScoped(const std::vector<ActivitySession> &sessions,
                                        const std::optional<std::string> &start,
                                        const std::optional<std::string> &end) {
    if (!start && !end) return sessions;
    std::vector<ActivitySession> kept;
    for (const ActivitySession &session : sessions) {
        if (inRange(dayKey(session.start), start, end)) kept.push_back(session);
    }
    return kept;
}

std::string zazarContext(const std::vector<ZazarEntry> &entries, std::size_t limit,
                         const std::optional<std::string> &startDate, const std::optional<std::string> &endDate,
                         bool includeEvidenceReferences) {
    std::vector<std::string> records;
    for (const ZazarEntry &entry : lastItems(dateScoped(entries, startDate, endDate), limit)) {
        records.push_back(zazarRecord(entry, includeEvidenceReferences));
    }
    return "[" + AnalysisSupport::joined(records, ",\n") + "]";
}

std::string activityContext(const std::vector<ActivitySession> &sessions, std::size_t limit,
                            const std::optional<std::string> &startDate, const std::optional<std::string> &endDate,
                            bool includeEvidenceReferences, bool includeTitles) {
    std::vector<std::string> lines;
    for (const ActivitySession &session : lastItems(dateScoped(sessions, startDate, endDate), limit)) {
        std::string line = "{";
        if (includeEvidenceReferences) line += "evidence=raw:" + session.id.uuidString() + "; ";
        double minutes = std::floor(AnalysisSupport::sessionLength(session) / 60);
        std::string title = includeTitles && session.windowTitle ? singleLine(*session.windowTitle, 120) : "";
        line += "start=" + contextDateTime(session.start) + "; app=" + session.appName +
                "; category=" + session.category + "; minutes=" + whole(minutes) + "; title=" + title + "}";
        lines.push_back(std::move(line));
    }
    return AnalysisSupport::joined(lines, "\n");
}

std::string captureContext(const std::vector<QuickCapture> &captures, std::size_t limit,
                           const std::optional<std::string> &startDate, const std::optional<std::string> &endDate,
                           bool includeEvidenceReferences) {
    std::vector<QuickCapture> scoped;
    for (const QuickCapture &capture : captures) {
        if (!startDate && !endDate) {
            scoped.push_back(capture);
        } else if (inRange(dayKey(capture.createdAt), startDate, endDate)) {
            scoped.push_back(capture);
        }
    }
    std::vector<std::string> lines;
    for (const QuickCapture &capture : lastItems(std::move(scoped), limit)) {
        std::string line = "{";
        if (includeEvidenceReferences) line += "evidence=capture:" + capture.id.uuidString() + "; ";
        line += "date=" + dayKey(capture.createdAt) + "; text=" + singleLine(capture.text, 260) + "}";
        lines.push_back(std::move(line));
    }
    return AnalysisSupport::joined(lines, "\n");
}

std::string timedCaptureLine(const QuickCapture &capture, std::size_t limit) {
    return "{id=capture:" + capture.id.uuidString() + "; time=" + contextDateTime(capture.createdAt) +
           "; text=" + singleLine(capture.text, limit) + "}";
}

std::vector<ChromeVisit> sampledBrowserVisits(const std::vector<ChromeVisit> &visits) {
    if (visits.size() <= browserSampleLimit) return visits;
    std::vector<ChromeVisit> sampled;
    for (std::size_t position : evenPositions(visits.size(), browserSampleLimit)) sampled.push_back(visits[position]);
    return sampled;
}

std::string browserContext(const std::vector<ChromeVisit> &visits, std::string_view, std::size_t totalCount) {
    std::vector<std::string> lines;
    for (const ChromeVisit &visit : visits) {
        lines.push_back("{evidence=browser:" + visit.evidenceID().uuidString() +
                        "; time=" + contextDateTime(visit.visitedAt) + "; domain=" + singleLine(visit.domain, 80) +
                        "; title=" + singleLine(visit.title, 180) +
                        "; visits=" + std::to_string(std::max<std::int64_t>(1, visit.visitCount)) + "}");
    }
    return sampleHeader(totalCount, visits.size(), "页面访问记录") + "\n" + AnalysisSupport::joined(lines, "\n");
}

std::vector<RawEvent> sampledLocationEvents(std::vector<RawEvent> events) {
    events = stableSorted(std::move(events), [](const RawEvent &event) { return event.timestamp.t2001; });
    if (events.size() <= locationSampleLimit) return events;
    std::vector<RawEvent> sampled;
    for (std::size_t position : evenPositions(events.size(), locationSampleLimit)) sampled.push_back(events[position]);
    return sampled;
}

std::string locationContext(const std::vector<RawEvent> &events, std::size_t totalCount) {
    std::vector<std::string> lines;
    for (const RawEvent &event : events) {
        lines.push_back("{evidence=location:" + event.id.uuidString() + "; time=" + contextDateTime(event.timestamp) +
                        "; nearby=" + singleLine(event.payload.locationName.value_or(""), 100) +
                        "; accuracy=" + whole(event.payload.horizontalAccuracy.value_or(0)) + "m}");
    }
    return sampleHeader(totalCount, events.size(), "可用地点名称样本") + "\n" + AnalysisSupport::joined(lines, "\n");
}

std::optional<std::string> locationEvidenceTitle(const ZurevEdavePlatform::Uuid &id,
                                                 const std::vector<RawEvent> &events) {
    for (const RawEvent &event : events) {
        if (event.id != id || event.kind != RawEventKind::locationUpdate) continue;
        std::string time = contextDateTime(event.timestamp).substr(11);
        std::string name = Text::trimmed(event.payload.locationName.value_or(""));
        if (!name.empty()) return name + "附近 · " + time;
        return "位置样本 · " + time;
    }
    return std::nullopt;
}

// MARK: Timeline fingerprint

std::string timelineFingerprintText(const TimelineFingerprintInput &input, TimelineFingerprintSwitches switches,
                                    const std::vector<std::string> &confirmedMemoryLines) {
    auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    std::vector<std::string> lines;
    auto sessions = stableSorted(input.normalizedSessions, [](const ActivitySession &s) { return s.start.t2001; });
    for (const ActivitySession &session : sessions) {
        std::string title = switches.includeTitles ? session.windowTitle.value_or("") : "";
        lines.push_back("raw|" + session.id.uuidString() + "|" + seconds(session.start) + "|" + seconds(session.end) +
                        "|" + session.bundleID + "|" + session.appName + "|" + title);
    }
    for (const QuickCapture &capture : input.captures) {
        lines.push_back("capture|" + capture.id.uuidString() + "|" + seconds(capture.createdAt) + "|" +
                        stableDigest(capture.text));
    }
    for (const ZazarEntry &entry : stableSorted(input.entries, [](const ZazarEntry &e) { return e.date; })) {
        std::string overview = entry.overview && !entry.overview->empty() ? *entry.overview : entry.daily.value_or("");
        lines.push_back("zazar|" + entry.date + "|" + stableDigest(overview) + "|" +
                        stableDigest(joinedOptional(entry.thoughts, " ")) + "|" +
                        stableDigest(joinedOptional(entry.memos, " ")));
    }
    if (switches.includeBrowserHistory) {
        auto visits = stableSorted(input.browserVisits, [](const ChromeVisit &v) { return v.visitedAt.t2001; });
        for (const ChromeVisit &visit : visits) {
            lines.push_back("chrome|" + seconds(visit.visitedAt) + "|" +
                            stableDigest(visit.domain + "|" + visit.title) + "|" + std::to_string(visit.visitCount));
        }
    }
    if (switches.includePlaceNames) {
        auto events = stableSorted(input.locationEvents, [](const RawEvent &e) { return e.timestamp.t2001; });
        for (const RawEvent &event : events) {
            lines.push_back("location|" + event.id.uuidString() + "|" + seconds(event.timestamp) + "|" +
                            event.payload.locationName.value_or("") + "|" +
                            ZurevEdavePlatform::doubleDescription(event.payload.horizontalAccuracy.value_or(-1)));
        }
    }
    for (const auto &[key, annotation] : input.annotations) {
        lines.push_back("annotation|" + key + "|" +
                        stableDigest(Text::trimmed(annotation.title) + Text::trimmed(annotation.note) +
                                     Text::trimmed(annotation.placeName) + Text::trimmed(annotation.activityLabel)));
    }
    lines.push_back("rules|" + input.ruleFingerprint);
    lines.push_back("memories|" + stableDigest(AnalysisSupport::joined(confirmedMemoryLines, "|")));
    return input.dayKey + "|titles=" + flag(switches.includeTitles) +
           "|browser=" + flag(switches.includeBrowserHistory) + "|places=" + flag(switches.includePlaceNames) + "|" +
           AnalysisSupport::joined(lines, "\n");
}

std::string timelineFingerprint(const TimelineFingerprintInput &input, TimelineFingerprintSwitches switches,
                                const std::vector<std::string> &confirmedMemoryLines) {
    return ZurevEdavePlatform::Crypto::sha256Hex(timelineFingerprintText(input, switches, confirmedMemoryLines));
}

}  // namespace ZurevEdaveMac::AIPromptContext
