// The time range and score threshold a question names.

#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "app/Library/QuestionScope.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveMac::MemorySearchEngine;
using namespace LibraryTest;
using ZurevEdavePlatform::Date;

namespace {

class QuestionScopeTest : public ZoneTest {
protected:
    // The selected day is Wednesday 2024-05-15; the clock reads 2024-05-20.
    const Date reference = local("2024-05-15 10:00:00");
    const Date now = local("2024-05-20 09:00:00");
};

TEST_F(QuestionScopeTest, RowsInTheirOrder) {
    struct Case {
        const char *question;
        const char *start;
        const char *end;
        const char *label;
    };
    const Case cases[] = {
        {"这一天做了什么", "2024-05-15 00:00:00", "2024-05-16 00:00:00", "所选日期"},
        {"今天怎么样", "2024-05-15 00:00:00", "2024-05-16 00:00:00", "所选日期"},
        {"昨天和今天", "2024-05-15 00:00:00", "2024-05-16 00:00:00", "所选日期"},
        {"昨天", "2024-05-14 00:00:00", "2024-05-15 00:00:00", "昨天"},
        {"前天", "2024-05-13 00:00:00", "2024-05-14 00:00:00", "前天"},
        {"上周和本周", "2024-05-12 00:00:00", "2024-05-19 00:00:00", "本周"},
        {"上周", "2024-05-05 00:00:00", "2024-05-12 00:00:00", "上周"},
        {"这个月", "2024-05-01 00:00:00", "2024-06-01 00:00:00", "本月"},
        {"最近一周", "2024-05-09 00:00:00", "2024-05-16 00:00:00", "最近 7 天"},
        {"最近 14 天", "2024-05-02 00:00:00", "2024-05-16 00:00:00", "最近 14 天"},
        {"最近7日", "2024-05-09 00:00:00", "2024-05-16 00:00:00", "最近 7 天"},
        {"最近 400 天", "2023-05-17 00:00:00", "2024-05-16 00:00:00", "最近 365 天"},
        {"最近 0 天", "2024-05-09 00:00:00", "2024-05-16 00:00:00", "最近 7 天"},
        {"最近 99999999999999999999 天", "2024-05-09 00:00:00", "2024-05-16 00:00:00", "最近 7 天"},
        {"最近 ３０ 天", "2024-05-09 00:00:00", "2024-05-16 00:00:00", "最近 7 天"},
        {"2024-05-01 到 2024-05-07", "2024-05-01 00:00:00", "2024-05-08 00:00:00", "2024-05-01 – 2024-05-07"},
        {"2024-05-01—2024-05-07", "2024-05-01 00:00:00", "2024-05-08 00:00:00", "2024-05-01 – 2024-05-07"},
        {"2024-05-01 ~ 2024-05-07", "2024-05-01 00:00:00", "2024-05-08 00:00:00", "2024-05-01 – 2024-05-07"},
        // Written backwards: read forwards, labelled as written.
        {"2024-05-07 至 2024-05-01", "2024-05-01 00:00:00", "2024-05-08 00:00:00", "2024-05-07 – 2024-05-01"},
        {"2024-04-03 的日记", "2024-04-03 00:00:00", "2024-04-04 00:00:00", "2024-04-03"},
        {"2024-02-30 那天", "2024-02-01 00:00:00", "2024-03-01 00:00:00", "2024-02"},
        {"2023-05 的事", "2023-05-01 00:00:00", "2023-06-01 00:00:00", "2023-05"},
        {"5月 去了哪", "2024-05-01 00:00:00", "2024-06-01 00:00:00", "2024-05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question);
        const std::optional<Scope> scope = makeScope(c.question, reference, now);
        ASSERT_TRUE(scope);
        EXPECT_EQ(scope->interval.start, local(c.start));
        EXPECT_EQ(scope->interval.end, local(c.end));
        EXPECT_EQ(scope->label, c.label);
    }
    for (const char *question : {"上个月过得如何", "2024-13-40", "13月", "随便聊聊"})
        EXPECT_FALSE(makeScope(question, reference, now)) << question;
    // Today is named so only when the selected day is today.
    EXPECT_EQ(makeScope("今天", now, now)->label, "今天");
}

TEST_F(QuestionScopeTest, ThresholdsAndNumbers) {
    const auto below = extractThreshold("哪些天低于60分");
    ASSERT_TRUE(below);
    EXPECT_EQ(below->label, "综合低于 60");
    ZazarEntry scored = day("2024-05-01", 59.9);
    ZazarEntry unscored = day("2024-05-02");
    ZazarEntry sixty = day("2024-05-03", 60);
    EXPECT_TRUE(below->keeps(scored));
    EXPECT_TRUE(below->keeps(unscored));
    EXPECT_FALSE(below->keeps(sixty));

    const auto above = extractThreshold("高于 80 的日子");
    ASSERT_TRUE(above);
    EXPECT_EQ(above->label, "综合高于 80");
    ZazarEntry overall = day("2024-05-04", 10);
    overall.metrics = DayMetrics{};
    overall.metrics->overall = 81;
    EXPECT_TRUE(above->keeps(overall));
    EXPECT_FALSE(above->keeps(day("2024-05-05", 80.9)));

    // Both bounds: the lower one only.
    EXPECT_EQ(extractThreshold("高于 50 且低于 90")->label, "综合低于 90");
    EXPECT_EQ(extractNumber("低于 12345", {"低于"}), 1234);
    EXPECT_FALSE(extractThreshold("低于平均"));
    // A number word that does not read falls to the next word.
    EXPECT_EQ(extractNumber("低于六十，小于 50", {"低于", "小于"}), 50);
    EXPECT_FALSE(extractNumber("低于 ６０", {"低于"}));
}

}  // namespace
