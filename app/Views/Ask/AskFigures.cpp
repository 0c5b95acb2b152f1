#include "app/Views/Ask/AskFigures.h"

#include <algorithm>
#include <optional>

#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::AskFigures {

namespace Text = ZurevEdavePlatform::Text;

namespace {

namespace DateFormat = ZurevEdavePlatform::DateFormat;

// A quick note's month, day and time ("12月12日 09:05") in the user's locale
// and zone, both looked up once for a whole list of notes.
class NoteDates {
public:
    NoteDates()
        : locale_(DateFormat::userLocaleId()), zone_(ZurevEdavePlatform::Calendar::current().timeZoneIdentifier()) {}

    std::string text(ZurevEdavePlatform::Date date) const {
        return DateFormat::monthDay(date, locale_, zone_) + " " + DateFormat::shortTime(date, locale_, zone_);
    }

private:
    std::string locale_, zone_;
};

template <typename T, typename Less>
std::vector<T> sortedPrefix(std::vector<T> items, Less less, std::size_t limit) {
    std::stable_sort(items.begin(), items.end(), less);
    if (items.size() > limit) items.resize(limit);
    return items;
}

}  // namespace

const std::string &writtenText(const ZazarEntry &entry) {
    static const std::string empty;
    if (entry.overview && !entry.overview->empty()) return *entry.overview;
    return entry.daily ? *entry.daily : empty;
}

CandidateSet answerCandidates(const MemoryAnswer &answer) {
    return {answer.entries, answer.matchedCaptures, answer.memories, answer.reflections, answer.manualNotes};
}

CandidateSet modelCandidates(const MemoryAnswer &answer, const CandidateLimits &limits) {
    CandidateSet set;
    set.entries = sortedPrefix(
        answer.entries,
        [](const ZazarEntry &a, const ZazarEntry &b) {
            return a.date != b.date ? a.date < b.date : a.pageID < b.pageID;
        },
        limits.entries);
    set.captures = sortedPrefix(
        answer.matchedCaptures,
        [](const QuickCapture &a, const QuickCapture &b) {
            if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
            return a.id.uuidString() < b.id.uuidString();
        },
        limits.captures);
    set.memories = sortedPrefix(
        answer.memories, [](const Memory &a, const Memory &b) { return a.createdAt > b.createdAt; }, limits.memories);
    set.reflections = sortedPrefix(
        answer.reflections, [](const MonthlyLetter &a, const MonthlyLetter &b) { return a.updatedAt > b.updatedAt; },
        limits.reflections);
    set.manualNotes = sortedPrefix(
        answer.manualNotes,
        [](const MemoryNote &a, const MemoryNote &b) { return a.date != b.date ? a.date > b.date : a.id < b.id; },
        limits.manualNotes);
    return set;
}

std::vector<AskEvidence> evidenceItems(const CandidateSet &candidates, const SourceEpisodes &sourceEpisodes) {
    const DayKeyFormatter days = ZazarEntry::dateFormatter();
    std::vector<AskEvidence> rows;
    rows.reserve(candidates.entries.size() + candidates.captures.size() + candidates.memories.size() +
                 candidates.reflections.size() + candidates.manualNotes.size());
    for (const ZazarEntry &entry : candidates.entries)
        rows.push_back({"zazar-" + entry.pageID, AskEvidence::Kind::zazar, entry.shortDate(), writtenText(entry),
                        days.date(entry.date), {}});
    const std::optional<NoteDates> noteDates =
        candidates.captures.empty() ? std::nullopt : std::make_optional<NoteDates>();
    for (const QuickCapture &capture : candidates.captures)
        rows.push_back({"capture-" + capture.id.uuidString(), AskEvidence::Kind::capture,
                        noteDates->text(capture.createdAt), capture.text, capture.createdAt, {}});
    for (const Memory &memory : candidates.memories) {
        const std::string key = memory.id.uuidString();
        const auto found = sourceEpisodes.find(key);
        rows.push_back({"memory-" + key, AskEvidence::Kind::memory, memory.title, memory.body, memory.createdAt,
                        found != sourceEpisodes.end() ? found->second : std::vector<Episode>{}});
    }
    for (const MonthlyLetter &letter : candidates.reflections)
        rows.push_back({"reflection-" + letter.month, AskEvidence::Kind::reflection, letter.title,
                        letter.body + "\n\n依据：" + letter.evidence, letter.updatedAt, {}});
    for (const MemoryNote &note : candidates.manualNotes) {
        const bool goal = std::find(note.tags.begin(), note.tags.end(), "每日目标") != note.tags.end();
        rows.push_back({note.id, goal ? AskEvidence::Kind::goal : AskEvidence::Kind::timeline, note.date, note.text,
                        days.date(note.date), {}});
    }
    return rows;
}

std::vector<std::pair<std::string, std::string>> countStats(const MemoryAnswer &answer) {
    std::vector<std::pair<std::string, std::string>> stats{{std::to_string(answer.entries.size()), "天"}};
    const auto add = [&](std::size_t count, const char *label) {
        if (count >= 1) stats.emplace_back(std::to_string(count), label);
    };
    add(answer.notes.size(), "篇笔记");
    add(answer.matchedCaptures.size(), "条快记");
    add(answer.memories.size(), "条长期记忆");
    add(answer.reflections.size(), "封沃岚信");
    return stats;
}

std::string savedQueryName(std::string_view trimmedQuestion) {
    if (Text::characterCount(trimmedQuestion) <= 16) return std::string(trimmedQuestion);
    return Text::characterPrefix(trimmedQuestion, 16) + "…";
}

std::string_view locationEmptyMessage(bool hasLocationData) {
    if (hasLocationData)
        return "已收到位置数据，但自动地点识别尚未接入记忆搜索。Ask "
               "目前检索日记、快记和人工标注；可在时间线标注地点后再查，不会根据坐标猜地点。";
    return "地点来源尚未连接。Ask "
           "目前检索日记、快记和人工标注；可前往足迹按需连接位置，或在时间线手动标注地点后再查。没有证据时不会猜测。";
}

}  // namespace ZurevEdaveMac::AskFigures
