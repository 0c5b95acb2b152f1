// Mood words read from free text with the fixed lexicon.

#include <gtest/gtest.h>

#include "app/Analysis/MoodInsight.h"

using namespace ZurevEdaveMac;

namespace {

std::string repeat(std::string_view unit, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += unit;
    return text;
}

std::vector<std::string> words(const std::vector<MoodSignal> &signals) {
    std::vector<std::string> result;
    for (const MoodSignal &signal : signals) result.push_back(signal.word);
    return result;
}

ZazarEntry entry(std::optional<std::string> overview, std::optional<std::string> daily) {
    ZazarEntry value;
    value.date = "2026-03-01";
    value.overview = std::move(overview);
    value.daily = std::move(daily);
    return value;
}

}  // namespace

TEST(MoodInsightTest, ReadingsOfTypicalTexts) {
    struct Case {
        std::string text;
        std::vector<MoodSignal> signals;
        std::string label;
        std::int64_t score;
    };
    const std::vector<Case> cases = {
        {"今天很累", {{"疲惫", 1}}, "疲惫", 42},
        {"积累了很多经验", {}, "安静", 54},
        {"有点困难", {}, "安静", 54},
        {"学习写代码，很专注", {{"清醒", 3}}, "清醒", 68},
        {"期待明天，心里平静", {{"平静", 1}, {"期待", 1}}, "平静", 72},
        {"有点疲惫，也很焦虑", {{"敏感", 1}, {"疲惫", 1}}, "敏感", 52},
        {"累累累，开始计划", {{"疲惫", 3}, {"期待", 2}}, "疲惫", 42},
        {" \n ", {}, "安静", 54},
    };
    for (const Case &sample : cases) {
        MoodReading reading = MoodAnalyzer::reading(sample.text);
        EXPECT_EQ(reading.signals, sample.signals) << sample.text;
        EXPECT_EQ(reading.label, sample.label) << sample.text;
        EXPECT_EQ(reading.score, sample.score) << sample.text;
    }
}

TEST(MoodInsightTest, AllFiveSignalsKeepTheStrongestFour) {
    MoodReading reading = MoodAnalyzer::reading("平静 清醒 敏感 疲惫 期待");
    EXPECT_EQ(words(reading.signals), (std::vector<std::string>{"平静", "敏感", "期待", "清醒"}));
}

TEST(MoodInsightTest, SummaryQuotesOneLineOfAtMost42Characters) {
    EXPECT_EQ(MoodAnalyzer::reading("").summary, "暂时没有文字记录。");
    EXPECT_EQ(MoodAnalyzer::reading("第一行\n第二行").summary, "「第一行 第二行」");
    EXPECT_EQ(MoodAnalyzer::summary(repeat("字", 42)), "「" + repeat("字", 42) + "」");
    EXPECT_EQ(MoodAnalyzer::summary(repeat("字", 43)), "「" + repeat("字", 42) + "…」");
    EXPECT_EQ(MoodAnalyzer::summary(repeat("👩‍💻", 43)), "「" + repeat("👩‍💻", 42) + "…」");
}

TEST(MoodInsightTest, FrequentSignalsOverTheLastThirtyDays) {
    std::vector<ZazarEntry> entries = {entry("平静平静平静平静", std::nullopt)};
    for (int index = 0; index < 30; ++index) entries.push_back(entry(std::nullopt, "有点累"));
    entries.push_back(entry("   ", "焦虑"));  // a blank overview is read, not the daily text
    std::vector<MoodSignal> frequent = MoodAnalyzer::frequentSignals(entries, 2);
    EXPECT_EQ(frequent, (std::vector<MoodSignal>{{"疲惫", 29}})) << "the first two entries fall outside the last 30";
    EXPECT_TRUE(MoodAnalyzer::frequentSignals(entries, 0).empty());

    std::vector<ZazarEntry> all = {entry("平静 清醒 敏感 疲惫 期待", std::nullopt), entry("期待 敏感", std::nullopt)};
    std::vector<MoodSignal> totals = MoodAnalyzer::frequentSignals(all, 5);
    EXPECT_EQ(totals, (std::vector<MoodSignal>{{"敏感", 2}, {"期待", 2}, {"平静", 1}, {"清醒", 1}}))
        << "the weakest signal of a day with all five adds nothing";
}
