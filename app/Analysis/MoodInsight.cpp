#include "app/Analysis/MoodInsight.h"

#include <algorithm>
#include <map>

#include "platform/Text.h"

namespace ZurevEdaveMac::MoodAnalyzer {

namespace Text = ZurevEdavePlatform::Text;

namespace {

// Phrases holding "累" or "困" that do not speak of tiredness.
constexpr std::array<std::string_view, 5> neutralPhrases = {"积累", "累计", "累加", "困难", "困局"};
constexpr std::size_t summaryCharacterLimit = 42;

void replaceAll(std::string &text, std::string_view needle, std::string_view replacement) {
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + replacement.size())) {
        text.replace(at, needle.size(), replacement);
    }
}

std::int64_t occurrences(std::string_view text, std::string_view word) {
    std::int64_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
}

// Count first, then word by code points (UTF-8 byte order is code-point order).
void sortSignals(std::vector<MoodSignal> &signals) {
    std::stable_sort(signals.begin(), signals.end(), [](const MoodSignal &a, const MoodSignal &b) {
        if (a.count != b.count) return a.count > b.count;
        return a.word < b.word;
    });
}

std::vector<MoodSignal> allSignals(std::string_view text) {
    std::string cleaned(text);
    for (std::string_view phrase : neutralPhrases) replaceAll(cleaned, phrase, " ");
    std::vector<MoodSignal> signals;
    for (const LexiconEntry &entry : lexicon()) {
        std::int64_t count = 0;
        for (std::string_view word : entry.words) count += occurrences(cleaned, word);
        if (count > 0) signals.push_back({std::string(entry.signal), count});
    }
    sortSignals(signals);
    return signals;
}

}  // namespace

const std::vector<LexiconEntry> &lexicon() {
    static const std::vector<LexiconEntry> entries = {
        {"平静", {"平静", "坦然", "稳定", "放松", "舒缓", "治愈", "安心", "慢慢"}},
        {"清醒", {"清醒", "专注", "深度", "文档", "学习", "开发", "梳理", "方案", "研究", "代码"}},
        {"敏感", {"回忆", "敏感", "波动", "情绪", "难受", "焦虑", "纠结", "害怕", "担心", "眼泪"}},
        {"疲惫", {"疲惫", "累", "熬夜", "无力", "失眠", "低落", "困", "倦"}},
        {"期待", {"计划", "期待", "成长", "重建", "希望", "想试", "开始", "决定", "目标"}},
    };
    return entries;
}

std::int64_t signalStrength(const std::vector<MoodSignal> &signals) {
    if (signals.empty()) return -4;
    const std::string &word = signals.front().word;
    if (word == "平静" || word == "期待") return 14;
    if (word == "清醒") return 10;
    if (word == "敏感") return -6;
    if (word == "疲惫") return -16;
    return -4;
}

std::string summary(std::string_view text) {
    std::string oneLine(text);
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    std::string trimmed = Text::trimmed(oneLine);
    if (trimmed.empty()) return "暂时没有文字记录。";
    if (Text::characterCount(trimmed) > summaryCharacterLimit) {
        trimmed = Text::characterPrefix(trimmed, summaryCharacterLimit) + "…";
    }
    return "「" + trimmed + "」";
}

MoodReading reading(std::string_view text) {
    std::vector<MoodSignal> signals = allSignals(text);
    MoodReading result;
    result.label = signals.empty() ? "安静" : signals.front().word;
    result.score = std::clamp<std::int64_t>(signalStrength(signals) + 58, 20, 96);
    result.summary = summary(text);
    if (signals.size() > 4) signals.resize(4);
    result.signals = std::move(signals);
    return result;
}

std::vector<MoodSignal> frequentSignals(const std::vector<ZazarEntry> &entries, std::size_t limit) {
    std::map<std::string, std::int64_t> totals;
    std::size_t first = entries.size() > 30 ? entries.size() - 30 : 0;
    for (std::size_t index = first; index < entries.size(); ++index) {
        const ZazarEntry &entry = entries[index];
        std::string text;
        if (entry.overview && !entry.overview->empty()) {
            text = *entry.overview;
        } else if (entry.daily) {
            text = *entry.daily;
        }
        for (const MoodSignal &signal : reading(text).signals) totals[signal.word] += signal.count;
    }
    std::vector<MoodSignal> signals;
    for (const auto &[word, count] : totals) signals.push_back({word, count});
    sortSignals(signals);
    if (signals.size() > limit) signals.resize(limit);
    return signals;
}

}  // namespace ZurevEdaveMac::MoodAnalyzer
