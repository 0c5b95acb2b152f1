#include "app/Library/MemorySearchEngine.h"

#include <algorithm>
#include <set>

#include "app/Analysis/MoodInsight.h"
#include "app/Library/MemoryPresentation.h"
#include "platform/Calendar.h"
#include "platform/DateFormat.h"
#include "platform/Regex.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::MemorySearchEngine {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Regex;
namespace Text = ZurevEdavePlatform::Text;

namespace {

bool inScope(const std::optional<Scope> &scope, Date moment) {
    return !scope || scope->interval.contains(moment);
}

bool matchesTopics(std::string_view text, const std::vector<std::string> &topics) {
    if (topics.empty()) return true;
    return std::any_of(topics.begin(), topics.end(),
                       [&](const std::string &topic) { return Text::containsInsensitive(text, topic); });
}

const std::string &mainText(const ZazarEntry &entry) {
    static const std::string empty;
    if (entry.overview && !entry.overview->empty()) return *entry.overview;
    if (entry.daily) return *entry.daily;
    return empty;
}

std::string joined(const std::vector<std::string> &parts, std::string_view separator) {
    std::string text;
    for (const std::string &part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

bool overlaps(Date start, Date end, const Scope &scope) {
    return end > scope.interval.start && start < scope.interval.end;
}

}  // namespace

std::vector<std::string> normalizedTopicWords(std::string_view question) {
    static const std::string_view known[] = {"图书馆", "咖啡馆", "办公室", "学校", "家",  "目标",
                                             "学习",   "工作",   "娱乐",   "沟通", "通勤"};
    std::vector<std::string> topics;
    for (std::string_view word : known)
        if (question.find(word) != std::string_view::npos) topics.emplace_back(word);
    if (!topics.empty()) return topics;

    const Regex timeWords(
        R"((\d{4}-\d{2}-\d{2}|这一天|当天|今天|昨天|前天|本周|这周|上周|本月|这个月|最近\s*\d+\s*天|最近|低于\s*\d+|小于\s*\d+|低过\s*\d+|高于\s*\d+|大于\s*\d+|超过\s*\d+))");
    const Regex questionWords(
        R"((有哪几天|哪几天|哪些天|哪天|去了|去过|去到|去|待在|待了|在哪里|到哪里|提到|有没有|是否|了吗|吗|的|记录|看看|找出|什么|主要|做了|做什么))");
    const std::string text = questionWords.replaceAll(timeWords.replaceAll(question, " "), " ");

    static const std::u32string separators = U"，。！？?！、：:；;（）()\u201c\u201d\"";
    std::vector<std::string> pieces;
    std::u32string piece;
    auto flush = [&] {
        if (piece.size() >= 2) pieces.push_back(Text::utf8(piece));
        piece.clear();
    };
    for (char32_t scalar : Text::scalars(text)) {
        if (Text::isWhitespaceOrNewline(scalar) || separators.find(scalar) != std::u32string::npos)
            flush();
        else
            piece.push_back(scalar);
    }
    flush();

    std::set<std::string> seen;
    for (std::string &word : pieces) {
        if (word == "很累" || word == "疲劳" || word == "疲倦" || word == "困倦" || word == "无力") word = "疲惫";
        if (word == "安静" || word == "稳定" || word == "放松") word = "平静";
        if (seen.insert(word).second) topics.push_back(word);
    }
    return topics;
}

std::string searchableText(const ZazarEntry &entry) {
    std::vector<std::string> lines = {mainText(entry), entry.daily.value_or("")};
    for (const auto *list : {&entry.thoughts, &entry.memos, &entry.tags})
        if (*list) lines.insert(lines.end(), (*list)->begin(), (*list)->end());
    for (const MoodSignal &signal : MoodAnalyzer::reading(mainText(entry)).signals) lines.push_back(signal.word);
    return joined(lines, "\n");
}

std::vector<MemoryNote> makeNotes(const std::vector<ZazarEntry> &entries) {
    std::vector<MemoryNote> notes;
    for (const ZazarEntry &entry : entries) {
        const std::string &main = mainText(entry);
        const MoodReading reading = MoodAnalyzer::reading(main);
        std::optional<std::string> signal;
        if (!reading.signals.empty()) signal = reading.signals.front().word;
        std::vector<std::string> parts = {main};
        for (const auto *list : {&entry.thoughts, &entry.memos})
            if (*list) parts.insert(parts.end(), (*list)->begin(), (*list)->end());
        std::size_t index = 0;
        for (const std::string &part : parts) {
            if (Text::trimmed(part).empty()) continue;
            notes.push_back({entry.pageID + "-note-" + std::to_string(index++), entry.date, part,
                             entry.tags.value_or(std::vector<std::string>{}), signal,
                             ScoreThreshold::scoreValue(entry)});
        }
    }
    return notes;
}

MemoryNote makeCaptureNote(const QuickCapture &capture) {
    return {capture.id.uuidString(),
            ZazarEntry::dateFormatter().string(capture.createdAt),
            capture.text,
            {capture.source},
            std::nullopt,
            0};
}

std::vector<MemoryNote> makeManualNotes(const std::vector<ActivitySession> &sessions,
                                        const std::map<std::string, TimelineAnnotation> &annotations,
                                        const std::optional<Scope> &scope, const std::vector<std::string> &topicWords) {
    std::vector<MemoryNote> notes;
    std::set<std::string> used;
    for (const ActivitySession &session : sessions) {
        const std::optional<std::string> key = TimelineAnnotation::key(session);
        if (!key) continue;
        auto found = annotations.find(*key);
        if (found == annotations.end()) continue;
        const std::string title = Text::trimmed(found->second.title);
        const std::string note = Text::trimmed(found->second.note);
        const std::string place = Text::trimmed(found->second.placeName);
        const std::string activity = Text::trimmed(found->second.activityLabel);
        std::vector<std::string> parts;
        for (const std::string *part : {&place, &activity, &title, &note})
            if (!part->empty()) parts.push_back(*part);
        const std::string text = joined(parts, " · ");
        if (text.empty() || !inScope(scope, session.start) || !matchesTopics(text, topicWords)) continue;
        const std::string id = "timeline-annotation-" + *key;
        if (!used.insert(id).second) continue;
        std::vector<std::string> tags = {"时间线标注"};
        if (!place.empty()) tags.push_back(place);
        notes.push_back({id, ZazarEntry::dateFormatter().string(session.start), text, std::move(tags),
                         activity.empty() ? std::nullopt : std::optional<std::string>(activity), 0});
    }
    return notes;
}

std::vector<MemoryNote> makeGoalNotes(const std::map<std::string, DailyGoal> &dailyGoals,
                                      const std::optional<Scope> &scope, const std::vector<std::string> &topicWords) {
    std::vector<MemoryNote> notes;
    for (const auto &[day, goal] : dailyGoals) {
        const std::optional<Date> date = ZazarEntry::dateFormatter().date(day);
        if (!date || !inScope(scope, *date)) continue;
        const std::string text = "每日目标：" + goal.title + " · " + (goal.isCompleted ? "已由用户确认完成" : "进行中");
        if (!matchesTopics(text, topicWords)) continue;
        notes.push_back({"goal-" + day, day, text, {"每日目标"}, "目标", 0});
    }
    return notes;
}

MemoryAnswer search(std::string_view question, const std::vector<ZazarEntry> &entries,
                    const std::vector<QuickCapture> &quickCaptures, const std::vector<Memory> &memories,
                    const std::vector<MonthlyLetter> &reflections,
                    const std::map<std::string, std::vector<Episode>> &sourceEpisodes,
                    const std::map<std::string, TimelineAnnotation> &timelineAnnotations,
                    const std::vector<ActivitySession> &sessions, Date referenceDate,
                    const std::map<std::string, DailyGoal> &dailyGoals, Date now) {
    const std::string q = Text::trimmed(question);
    const std::string lq = Text::lowercased(q);

    std::vector<MemoryNote> captureNotes;
    captureNotes.reserve(quickCaptures.size());
    for (const QuickCapture &capture : quickCaptures) captureNotes.push_back(makeCaptureNote(capture));
    std::vector<ZazarEntry> days = entries;
    std::vector<QuickCapture> captures = quickCaptures;
    std::vector<std::string> labels;

    const std::optional<Scope> scope = makeScope(lq, referenceDate, now);
    if (scope) {
        auto dayInScope = [&](const std::string &key) {
            const std::optional<Date> date = ZazarEntry::dateFormatter().date(key);
            return date && scope->interval.contains(*date);
        };
        std::erase_if(days, [&](const ZazarEntry &entry) { return !dayInScope(entry.date); });
        std::erase_if(captureNotes, [&](const MemoryNote &note) { return !dayInScope(note.date); });
        std::erase_if(captures,
                      [&](const QuickCapture &capture) { return !scope->interval.contains(capture.createdAt); });
        labels.push_back(scope->label);
    }
    if (const std::optional<ScoreThreshold> threshold = extractThreshold(lq)) {
        std::erase_if(days, [&](const ZazarEntry &entry) { return !threshold->keeps(entry); });
        labels.push_back(threshold->label);
    }
    const std::vector<std::string> topics = normalizedTopicWords(q);
    std::vector<MemoryNote> manualNotes = makeManualNotes(sessions, timelineAnnotations, scope, topics);
    for (MemoryNote &note : makeGoalNotes(dailyGoals, scope, topics)) manualNotes.push_back(std::move(note));

    std::vector<Memory> keptMemories;
    for (const Memory &memory : memories) {
        if (scope) {
            const auto found = sourceEpisodes.find(memory.id.uuidString());
            if (found != sourceEpisodes.end() && !found->second.empty()) {
                if (std::none_of(found->second.begin(), found->second.end(), [&](const Episode &episode) {
                        return overlaps(episode.startTime, episode.endTime, *scope);
                    }))
                    continue;
            } else if (!scope->interval.contains(memory.createdAt)) {
                continue;
            }
        }
        const std::string text = memory.title + " " + memory.body + " " + std::string(toString(memory.kind)) + " " +
                                 std::string(label(memory.kind));
        if (matchesTopics(text, topics)) keptMemories.push_back(memory);
    }

    const ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
    std::vector<MonthlyLetter> keptLetters;
    for (const MonthlyLetter &letter : reflections) {
        if (scope) {
            const std::optional<Date> first = ZurevEdavePlatform::DateFormat::parse(
                letter.month + "-01", "yyyy-MM-dd", "en_US_POSIX", calendar.timeZoneIdentifier());
            if (!first) continue;
            const ZurevEdavePlatform::DateInterval month = calendar.monthInterval(*first);
            if (!overlaps(month.start, month.end, *scope)) continue;
        }
        if (matchesTopics(letter.title + " " + letter.body + " " + letter.evidence, topics))
            keptLetters.push_back(letter);
    }

    if (!topics.empty()) {
        std::erase_if(days, [&](const ZazarEntry &entry) { return !matchesTopics(searchableText(entry), topics); });
        std::erase_if(captureNotes, [&](const MemoryNote &note) { return !matchesTopics(note.text, topics); });
        std::erase_if(captures, [&](const QuickCapture &capture) { return !matchesTopics(capture.text, topics); });
        const std::vector<std::string> firstThree(
            topics.begin(), topics.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, topics.size())));
        labels.push_back("主题：" + joined(firstThree, " / "));
    }

    MemoryAnswer answer;
    answer.usedFilters = labels;
    answer.matchedCaptures = captures;
    if (days.empty() && captureNotes.empty() && manualNotes.empty() && keptMemories.empty() && keptLetters.empty()) {
        answer.summary = std::string(nothingFound);
        return answer;
    }

    std::vector<MemoryNote> notes = makeNotes(days);
    std::stable_sort(captureNotes.begin(), captureNotes.end(),
                     [](const MemoryNote &a, const MemoryNote &b) { return a.date > b.date; });
    notes.insert(notes.end(), captureNotes.begin(), captureNotes.end());
    notes.insert(notes.end(), manualNotes.begin(), manualNotes.end());
    if (notes.size() > 12) notes.resize(12);

    const std::size_t e = days.size(), m = keptMemories.size(), l = keptLetters.size(), k = manualNotes.size(),
                      c = captureNotes.size();
    if (e > 0) {
        std::int64_t sum = 0;
        for (const ZazarEntry &entry : days) sum += ScoreThreshold::scoreValue(entry);
        std::vector<std::string> words;
        for (const MoodSignal &signal : MoodAnalyzer::frequentSignals(days, 2)) words.push_back(signal.word);
        const std::string mood = words.empty() ? "没有稳定重复的情绪词" : "常出现「" + joined(words, "、") + "」";
        answer.summary = "找到 " + std::to_string(e) + " 天记录，平均 " +
                         std::to_string(sum / static_cast<std::int64_t>(e)) + " 分，" + mood + "。";
        if (m > 0) answer.summary += " 另外找到 " + std::to_string(m) + " 条长期记忆。";
        if (l > 0) answer.summary += " 另外找到 " + std::to_string(l) + " 封沃岚信。";
        if (k > 0) answer.summary += " 另外找到 " + std::to_string(k) + " 条人工补充的地点、活动或目标。";
    } else {
        std::vector<std::string> parts;
        if (c > 0) parts.push_back(std::to_string(c) + " 条快记");
        if (k > 0) parts.push_back(std::to_string(k) + " 条人工补充证据");
        if (m > 0) parts.push_back(std::to_string(m) + " 条长期记忆");
        if (l > 0) parts.push_back(std::to_string(l) + " 封沃岚信");
        answer.summary = "找到" + joined(parts, "、") + "，没有匹配的日记。";
    }
    answer.entries = std::move(days);
    answer.notes = std::move(notes);
    answer.manualNotes = std::move(manualNotes);
    answer.memories = std::move(keptMemories);
    answer.reflections = std::move(keptLetters);
    return answer;
}

}  // namespace ZurevEdaveMac::MemorySearchEngine
