// Composing a month's letter from its records, and its Markdown.

#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "app/Library/MonthlyLetterWriting.h"

using namespace ZurevEdaveMac;
using namespace LibraryTest;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

class MonthlyLetterTest : public ZoneTest {
protected:
    std::optional<MonthlyLetter> make(const std::vector<ZazarEntry> &entries,
                                      const std::map<std::string, std::vector<QuickCapture>> &captures = {},
                                      const std::vector<ActivitySession> &sessions = {},
                                      const std::optional<std::string> &ai = std::nullopt,
                                      Date now = local("2026-03-20 12:00:00")) {
        return MonthlyLetterWriting::make(local("2026-03-05 09:00:00"), entries, captures, sessions, now,
                                          Calendar::current(), ai);
    }
    static std::map<std::string, std::vector<QuickCapture>> twoNotes() {
        QuickCapture note;
        note.text = "记一下";
        return {{"2026-03-02", {note}}, {"2026-03-03", {note}}};
    }
    static std::vector<std::string> paragraphs(const MonthlyLetter &letter) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t at; (at = letter.body.find("\n\n", from)) != std::string::npos; from = at + 2)
            parts.push_back(letter.body.substr(from, at - from));
        parts.push_back(letter.body.substr(from));
        return parts;
    }
};

TEST_F(MonthlyLetterTest, ScoredDaysGiveTheAverageTheWarmAndTheQuietDay) {
    const auto letter =
        make({day("2026-03-01", 60), day("2026-03-02", 80), day("2026-03-03", 80), day("2026-03-04", 40)}, twoNotes());
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->month, "2026-03");
    EXPECT_EQ(letter->title, "2026-03 · 写给自己的沃岚信");
    const auto parts = paragraphs(*letter);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], "我注意到，2026-03 留下了 4 天日记、2 条快记。这些是生活的一部分，留白的日子也有自己的位置。");
    EXPECT_EQ(parts[1], "有评分的 4 天，整体状态平均为 65。这个数字只描述记录里的感受，不评价这段日子。");
    EXPECT_EQ(parts[2], "3月2日 的状态相对温暖，3月4日 相对安静。它们都值得被记住，记录本身还不足以解释变化的原因。");
    EXPECT_EQ(parts[3], "如果你想，可以补上一个希望记住的瞬间；也可以让这封信先静静留在这里。");
    EXPECT_EQ(letter->evidence, "4 天日记 · 4 天评分 · 0 天睡眠 · 2 条快记 · 0 段实时足迹");
    EXPECT_FALSE(letter->isFavorite);
    EXPECT_EQ(letter->createdAt, local("2026-03-20 12:00:00"));
    const std::string markdown = MonthlyLetterWriting::markdown(*letter);
    EXPECT_EQ(markdown.rfind("# 2026-03 · 写给自己的沃岚信\n\n我注意到", 0), 0u);
    EXPECT_NE(markdown.find("\n\n---\n\n依据：4 天日记"), std::string::npos);
    EXPECT_TRUE(markdown.ends_with("\n\n月份：2026-03 · 本机生成，正文可由你编辑\n"));
}

TEST_F(MonthlyLetterTest, WhatCountsAsAScoredDaySleepAndLiveTime) {
    ZazarEntry overallOutOfRange = day("2026-03-05", 50);
    overallOutOfRange.metrics = DayMetrics{};
    overallOutOfRange.metrics->overall = 120;
    ZazarEntry earlier = day("2026-03-06", 10);
    ZazarEntry later = day("2026-03-06", 70);  // the later entry of a day counts
    ZazarEntry sleepHours = day("2026-03-07", 70);
    sleepHours.health = IOSHealthSummary{};
    sleepHours.health->sleepHours = 7.5;
    ZazarEntry sleepMinutes = day("2026-03-08");
    sleepMinutes.health = IOSHealthSummary{};
    sleepMinutes.health->sleepMinutes = 510;
    ZazarEntry noSleep = day("2026-03-09");
    noSleep.health = IOSHealthSummary{};
    noSleep.health->sleepHours = 25;
    const ZazarEntry future = day("2026-03-21", 5);  // after today: left out

    ActivitySession crossing;  // 30 minutes of it fall in March
    crossing.start = local("2026-02-28 23:30:00");
    crossing.end = local("2026-03-01 00:30:00");
    ActivitySession short59;
    short59.start = local("2026-03-10 10:00:00");
    short59.end = short59.start.addingSeconds(59);
    ActivitySession afterNow;
    afterNow.start = local("2026-03-20 13:00:00");
    afterNow.end = local("2026-03-20 14:00:00");

    const auto letter = make({overallOutOfRange, earlier, later, sleepHours, sleepMinutes, noSleep, future}, {},
                             {crossing, short59, afterNow}, std::string(" \n "));
    ASSERT_TRUE(letter);
    const auto parts = paragraphs(*letter);
    EXPECT_EQ(parts[1], "有评分的 2 天，整体状态平均为 70。这个数字只描述记录里的感受，不评价这段日子。");
    // 70 and 70: no warm and quiet day.
    EXPECT_EQ(parts[2], "2 天留下了睡眠记录，平均 8.0 小时；未记录的日子没有参与计算。");
    EXPECT_EQ(parts[3], "Mac 实时足迹覆盖约 30 分钟。这只是已采集的片段，没有与项目管道的屏幕总量相加。");
    // A blank weekly observation adds nothing.
    EXPECT_EQ(parts[4], "如果你想，可以补上一个希望记住的瞬间；也可以让这封信先静静留在这里。");
    EXPECT_EQ(letter->evidence, "5 天日记 · 2 天评分 · 2 天睡眠 · 0 条快记 · 2 段实时足迹");
}

TEST_F(MonthlyLetterTest, NotesAloneMakeALetterAndAFutureOrEmptyMonthNone) {
    const auto notesOnly = make({}, twoNotes(), {}, std::string("  多在傍晚散步 "));
    ASSERT_TRUE(notesOnly);
    const auto parts = paragraphs(*notesOnly);
    EXPECT_EQ(parts[0], "我注意到，2026-03 留下了 0 天日记、2 条快记。这些是生活的一部分，留白的日子也有自己的位置。");
    EXPECT_EQ(parts[1], "这个月还没有可用的状态评分，我们先把字句和活动留下来。");
    EXPECT_EQ(parts[2], "AI 周读的一个观察：多在傍晚散步。它只基于已核对的记录，供你参考。");

    EXPECT_FALSE(make({}));
    EXPECT_FALSE(make({day("2026-03-01", 60)}, {}, {}, std::nullopt, local("2026-02-27 12:00:00")));
    EXPECT_EQ(MonthlyLetterWriting::monthKey(local("2024-03-09 12:00:00"), Calendar::current()), "2024-03");
}

}  // namespace
