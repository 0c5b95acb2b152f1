// The date archive, its previews and matches, and the memory page's filters.

#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "app/Library/MemoryArchive.h"
#include "app/Library/MemoryPresentation.h"

using namespace ZurevEdaveMac;
using namespace LibraryTest;
using ZurevEdavePlatform::Date;

namespace {

QuickCapture note(const std::string &text, Date createdAt, std::optional<bool> pinned = std::nullopt) {
    QuickCapture capture;
    capture.text = text;
    capture.createdAt = createdAt;
    capture.isPinned = pinned;
    return capture;
}

class MemoryArchiveTest : public ZoneTest {};

TEST_F(MemoryArchiveTest, DaysOfEntriesAndNotesNewestFirst) {
    EXPECT_TRUE(MemoryArchive::days({}, {}).empty());
    const QuickCapture morning = note("早上的快记", local("2024-03-05 08:00:00"));
    const QuickCapture pinnedEvening = note("**晚上** 置顶", local("2024-03-05 21:00:00"), true);
    const auto archive =
        MemoryArchive::days({day("2024-03-01", 60, "第一版"), day("2024-03-03"), day("2024-03-01", 70, "第二版")},
                            {{"2024-03-05", {morning, pinnedEvening}}, {"2024-03-06", {}}, {"someday", {morning}}});
    ASSERT_EQ(archive.size(), 3u);
    EXPECT_EQ(archive[0].id(), "2024-03-05");
    EXPECT_EQ(archive[0].entry.pageID, "local-2024-03-05");
    EXPECT_FALSE(archive[0].entry.overview || archive[0].entry.score);
    // Pinned first: the evening note leads and gives the preview.
    EXPECT_EQ(archive[0].captures, (std::vector<QuickCapture>{pinnedEvening, morning}));
    EXPECT_FALSE(archive[0].hasWriting());
    EXPECT_EQ(archive[0].preview(), "晚上 置顶");
    EXPECT_TRUE(archive[1].captures.empty());
    EXPECT_EQ(archive[1].preview(), "这一天，留下一些生活线索。");
    // Two entries of one day: the later one.
    EXPECT_EQ(archive[2].entry.overview, "第二版");
}

TEST_F(MemoryArchiveTest, WrittenTextPrefersANonEmptyOverview) {
    ZazarEntry dailyOnly = day("2024-03-01", std::nullopt, "");
    dailyOnly.daily = "散步回来";
    ZazarEntry blankOverview = day("2024-03-02", std::nullopt, " ");
    blankOverview.daily = "被遮住的日记";
    const auto archive = MemoryArchive::days({dailyOnly, blankOverview}, {});
    EXPECT_EQ(archive[1].writtenText(), "散步回来");
    EXPECT_TRUE(archive[1].hasWriting());
    EXPECT_EQ(archive[0].writtenText(), " ");
    EXPECT_FALSE(archive[0].hasWriting());
    EXPECT_EQ(archive[0].preview(), "这一天，留下一些生活线索。");
    // The hidden daily text is not searched.
    EXPECT_FALSE(archive[0].matches("被遮住"));
    EXPECT_TRUE(archive[0].matches("  \n"));
}

TEST_F(MemoryArchiveTest, FlatteningMarkdown) {
    const std::pair<const char *, const char *> cases[] = {
        {"## T\n\n**b** [l](u) ![a](i)", "T b l"},
        {"第一行\n## 第二行", "第一行\n## 第二行"},
        {"> 引用  文字", "引用 文字"},
        {"  # 前面有空格", "# 前面有空格"},
        {"__粗__ `代码` ~~删~~ *单* _单_", "粗 代码 删 *单* _单_"},
        {"一行\n\n另一行", "一行 另一行"},
    };
    for (const auto &[markdown, plain] : cases)
        EXPECT_EQ(MemoryArchiveDay::flattenMarkdown(markdown), plain) << markdown;
}

TEST_F(MemoryArchiveTest, MatchingSearchesTheDaysTextsIgnoringCaseAndAccents) {
    ZazarEntry entry = day("2024-03-01", 80, "在 Café 写作");
    entry.category = "工作";
    entry.tags = std::vector<std::string>{"咖啡"};
    entry.memos = std::vector<std::string>{"带伞"};
    const auto archive = MemoryArchive::days({entry}, {{"2024-03-01", {note("和朋友吃饭", Date(1))}}});
    for (const char *query : {"cafe", "CAFÉ", "工作", "咖啡", "带伞", "朋友", "2024-03-01", " 写作 "})
        EXPECT_TRUE(archive[0].matches(query)) << query;
    for (const char *query : {"80", "图书馆"}) EXPECT_FALSE(archive[0].matches(query)) << query;
}

TEST_F(MemoryArchiveTest, FiltersByScopeAndQuery) {
    const auto memory = [](std::string title, std::string body, MemoryKind kind) {
        Memory made;
        made.title = std::move(title);
        made.body = std::move(body);
        made.kind = kind;
        return made;
    };
    const Memory habit = memory("晨跑", "每天早上", MemoryKind::habit);
    const Memory fact = memory("Library visits", "weekly", MemoryKind::longTermFact);
    const std::vector<Memory> memories = {habit, fact};
    EXPECT_EQ(MemoryPresentation::durableMemories(memories, " \n").size(), 2u);
    EXPECT_EQ(MemoryPresentation::durableMemories(memories, "习惯"), std::vector<Memory>{habit});
    EXPECT_EQ(MemoryPresentation::durableMemories(memories, "library"), std::vector<Memory>{fact});

    const auto letter = [](std::string month, std::string title, std::string body, std::string evidence,
                           bool favourite) {
        MonthlyLetter made;
        made.month = std::move(month);
        made.title = std::move(title);
        made.body = std::move(body);
        made.evidence = std::move(evidence);
        made.isFavorite = favourite;
        return made;
    };
    const MonthlyLetter march = letter("2024-03", "三月", "春天", "3 天日记", true);
    const MonthlyLetter april = letter("2024-04", "四月", "雨", "9 条快记", false);
    const std::vector<MonthlyLetter> letters = {march, april};
    EXPECT_EQ(MemoryPresentation::reflections(letters, MemoryScope::favorites, ""), std::vector<MonthlyLetter>{march});
    EXPECT_EQ(MemoryPresentation::reflections(letters, MemoryScope::archive, "2024-04"),
              std::vector<MonthlyLetter>{april});
    EXPECT_EQ(MemoryPresentation::reflections(letters, MemoryScope::durable, "快记"),
              std::vector<MonthlyLetter>{april});
    EXPECT_EQ(MemoryPresentation::reflections(letters, MemoryScope::reflections, "").size(), 2u);

    std::vector<MemoryArchiveDay> days = MemoryArchive::days({day("2024-03-01"), day("2024-03-03", 1, "读书")}, {});
    std::reverse(days.begin(), days.end());
    const auto all = MemoryPresentation::archiveDays(days, MemoryScope::all, {}, "");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id(), "2024-03-03");
    EXPECT_TRUE(MemoryPresentation::archiveDays(days, MemoryScope::favorites, {}, "").empty());
    const auto favourite = MemoryPresentation::archiveDays(days, MemoryScope::favorites, {"2024-03-01"}, "");
    ASSERT_EQ(favourite.size(), 1u);
    EXPECT_EQ(favourite[0].id(), "2024-03-01");
    EXPECT_EQ(MemoryPresentation::archiveDays(days, MemoryScope::archive, {}, "读书").size(), 1u);
}

TEST(MemoryScopeTest, RawValuesAndLabels) {
    const std::tuple<MemoryScope, const char *, const char *> cases[] = {
        {MemoryScope::all, "all", "全部"},
        {MemoryScope::durable, "durable", "长期记忆"},
        {MemoryScope::reflections, "reflections", "回顾与沃岚信"},
        {MemoryScope::archive, "archive", "日期档案"},
        {MemoryScope::favorites, "favorites", "收藏"},
    };
    for (const auto &[scope, raw, text] : cases) {
        EXPECT_EQ(toString(scope), raw);
        EXPECT_EQ(parseMemoryScope(raw), scope);
        EXPECT_EQ(label(scope), text);
    }
    EXPECT_FALSE(parseMemoryScope("全部"));
    EXPECT_EQ(label(MemoryKind::projectTrajectory), "项目轨迹");
    EXPECT_EQ(label(MemoryKind::interpersonal), "关系");
}

}  // namespace
