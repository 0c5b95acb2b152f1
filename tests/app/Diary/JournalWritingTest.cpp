#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/Diary/JournalWriting.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;

ZazarEntry entryOf(const std::string &pageID, const std::string &date) {
    ZazarEntry entry;
    entry.pageID = pageID;
    entry.date = date;
    return entry;
}

EntryOverride scoreEdit(std::int64_t mood, std::int64_t energy, std::int64_t focus, std::int64_t output) {
    EntryOverride edit;
    edit.overview = "写了点东西";
    edit.mood = mood;
    edit.energy = energy;
    edit.focus = focus;
    edit.output = output;
    edit.category = "工作";
    edit.tags = std::vector<std::string>{"a"};
    edit.updatedAt = Date(700000000);
    return edit;
}

EntryOverride journalEdit(std::optional<std::int64_t> writtenMood, std::string text = "今天") {
    EntryOverride edit;
    edit.overview = std::move(text);
    edit.mood = 11;
    edit.energy = 22;
    edit.focus = 33;
    edit.output = 44;
    edit.updatedAt = Date(700000000);
    edit.preservesMetrics = true;
    edit.writtenMood = writtenMood;
    return edit;
}

ZazarEntry measuredEntry() {
    ZazarEntry entry = entryOf("p1", "2024-03-07");
    entry.score = 55;
    entry.daily = "快照里的日记";
    entry.overview = "快照概览";
    entry.category = "学习";
    entry.tags = std::vector<std::string>{"x"};
    DayMetrics metrics;
    metrics.mood = 50;
    metrics.energy = 60;
    metrics.focus = 40;
    metrics.output = 30;
    metrics.overall = 55;
    entry.metrics = metrics;
    entry.stage = Stage{"平稳", "#D4A017"};
    return entry;
}

TEST(JournalWritingTest, ScoreEditComputesOverallStageAndReplacesLabels) {
    struct Case {
        std::int64_t mood, energy, focus, output;
        double overall;
        const char *label;
        const char *color;
    };
    const Case cases[] = {
        {80, 60, 70, 50, 67, "平稳", "#D4A017"},
        {70, 70, 70, 70, 70, "积极", "#7CB342"},
        {40, 40, 40, 40, 40, "平稳", "#D4A017"},
        {39, 39, 39, 39, 39, "低落", "#E57373"},
        // The IEEE sum lands just below the whole number and is truncated.
        {99, 99, 99, 99, 98, "积极", "#7CB342"},
        {13, 13, 13, 13, 12, "低落", "#E57373"},
        {62, 62, 62, 62, 61, "平稳", "#D4A017"},
        {0, 0, 0, 0, 0, "低落", "#E57373"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mood);
        const ZazarEntry result =
            JournalWriting::applying(scoreEdit(c.mood, c.energy, c.focus, c.output), measuredEntry());
        ASSERT_TRUE(result.metrics);
        EXPECT_EQ(result.metrics->overall, c.overall);
        EXPECT_EQ(result.metrics->mood, static_cast<double>(c.mood));
        EXPECT_EQ(result.metrics->energy, static_cast<double>(c.energy));
        EXPECT_EQ(result.metrics->focus, static_cast<double>(c.focus));
        EXPECT_EQ(result.metrics->output, static_cast<double>(c.output));
        EXPECT_EQ(result.score, c.overall);
        EXPECT_EQ(result.stage, (Stage{c.label, c.color}));
        EXPECT_EQ(result.category, "工作");
        EXPECT_EQ(result.tags, std::vector<std::string>{"a"});
        EXPECT_EQ(result.overview, "写了点东西");
        EXPECT_EQ(result.daily, "快照里的日记");
    }

    // Absent labels on the edit clear the entry's own.
    EntryOverride bare = scoreEdit(50, 50, 50, 50);
    bare.category.reset();
    bare.tags.reset();
    const ZazarEntry cleared = JournalWriting::applying(bare, measuredEntry());
    EXPECT_FALSE(cleared.category);
    EXPECT_FALSE(cleared.tags);
}

TEST(JournalWritingTest, JournalEditKeepsMeasuredMetricsAndOnlySetsTheWrittenMood) {
    const ZazarEntry snapshot = measuredEntry();

    // No written mood: only the text changes.
    ZazarEntry result = JournalWriting::applying(journalEdit(std::nullopt), snapshot);
    EXPECT_EQ(result.overview, "今天");
    EXPECT_EQ(result.daily, snapshot.daily);
    EXPECT_EQ(result.metrics, snapshot.metrics);
    EXPECT_EQ(result.score, snapshot.score);
    EXPECT_EQ(result.stage, snapshot.stage);
    EXPECT_EQ(result.category, snapshot.category);
    EXPECT_EQ(result.tags, snapshot.tags);

    // Clamped to 100; with an overall the score stays.
    result = JournalWriting::applying(journalEdit(120), snapshot);
    EXPECT_EQ(result.metrics->mood, 100);
    EXPECT_EQ(result.metrics->energy, 60);
    EXPECT_EQ(result.metrics->overall, 55);
    EXPECT_EQ(result.score, 55);

    // Without an overall the written mood becomes the score.
    ZazarEntry noOverall = snapshot;
    noOverall.metrics->overall.reset();
    result = JournalWriting::applying(journalEdit(72), noOverall);
    EXPECT_EQ(result.metrics->mood, 72);
    EXPECT_EQ(result.score, 72);

    // Without metrics: metrics holding only the mood, clamped to 0.
    ZazarEntry bare = entryOf("p2", "2024-03-08");
    bare.score = 40;
    result = JournalWriting::applying(journalEdit(-5), bare);
    DayMetrics onlyMood;
    onlyMood.mood = 0;
    EXPECT_EQ(result.metrics, onlyMood);
    EXPECT_EQ(result.score, 0);
    EXPECT_FALSE(result.stage);
}

TEST(JournalWritingTest, EmptyJournalTextHidesTheSnapshotDailyText) {
    for (const bool preserves : {true, false}) {
        EntryOverride edit = journalEdit(std::nullopt, "");
        edit.preservesMetrics = preserves;
        const ZazarEntry result = JournalWriting::applying(edit, measuredEntry());
        EXPECT_EQ(result.overview, "");
        EXPECT_FALSE(result.daily);
    }
}

TEST(JournalWritingTest, MergingMatchesOverridesByPageThenLocalThenIngestedKey) {
    const std::vector<ZazarEntry> entries = {entryOf("b", "2024-03-09"), entryOf("a", "2024-03-07"),
                                             entryOf("c", "2024-03-07"), entryOf("d", "2024-03-08")};
    std::map<std::string, EntryOverride> overrides;
    overrides["a"] = journalEdit(std::nullopt, "by page");
    overrides["local-2024-03-07"] = journalEdit(std::nullopt, "by local day");
    overrides["ingested-2024-03-08"] = journalEdit(std::nullopt, "by ingested day");
    overrides["local-2024-03-09"] = journalEdit(std::nullopt, "local nine");
    overrides["ingested-2024-03-09"] = journalEdit(std::nullopt, "ingested nine");
    overrides["nobody"] = journalEdit(std::nullopt, "unknown page");

    const std::vector<ZazarEntry> merged = JournalWriting::merging(entries, overrides);

    ASSERT_EQ(merged.size(), 4u);
    // Sorted by date; equal dates keep their input order.
    EXPECT_EQ(merged[0].pageID, "a");
    EXPECT_EQ(merged[0].overview, "by page");
    EXPECT_EQ(merged[1].pageID, "c");
    EXPECT_EQ(merged[1].overview, "by local day");
    EXPECT_EQ(merged[2].pageID, "d");
    EXPECT_EQ(merged[2].overview, "by ingested day");
    // "local-" wins over "ingested-" for an existing entry.
    EXPECT_EQ(merged[3].pageID, "b");
    EXPECT_EQ(merged[3].overview, "local nine");
}

TEST(JournalWritingTest, MergingAddsDaysKnownOnlyFromOverrides) {
    const std::vector<ZazarEntry> entries = {entryOf("p", "2024-03-10")};
    std::map<std::string, EntryOverride> overrides;
    overrides["local-2024-03-05"] = journalEdit(60, "local only");
    overrides["ingested-2024-03-05"] = journalEdit(std::nullopt, "ingested first");
    overrides["local-2024-03-12"] = journalEdit(std::nullopt, "later day");
    overrides["local-2024-13-01"] = journalEdit(std::nullopt, "no such month");
    overrides["local-yesterday"] = journalEdit(std::nullopt, "not a day");
    overrides["local-2024-03-10"] = journalEdit(std::nullopt, "existing day");

    const std::vector<ZazarEntry> merged = JournalWriting::merging(entries, overrides);

    ASSERT_EQ(merged.size(), 3u);
    // "ingested-" keys sort first, so that one makes the day.
    EXPECT_EQ(merged[0].pageID, "ingested-2024-03-05");
    EXPECT_EQ(merged[0].date, "2024-03-05");
    EXPECT_EQ(merged[0].overview, "ingested first");
    EXPECT_FALSE(merged[0].metrics);
    EXPECT_FALSE(merged[0].tags);
    EXPECT_EQ(merged[1].pageID, "p");
    EXPECT_EQ(merged[1].overview, "existing day");
    EXPECT_EQ(merged[2].pageID, "local-2024-03-12");
    EXPECT_EQ(merged[2].overview, "later day");
}

TEST(JournalWritingTest, MergingWithoutOverridesOnlySortsStably) {
    const std::vector<ZazarEntry> entries = {entryOf("x", "2024-02-02"), entryOf("y", "2024-02-01"),
                                             entryOf("z", "2024-02-02")};
    const std::vector<ZazarEntry> merged = JournalWriting::merging(entries, {});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].pageID, "y");
    EXPECT_EQ(merged[1].pageID, "x");
    EXPECT_EQ(merged[2].pageID, "z");
    EXPECT_EQ(merged[1], entries[0]);
}

}  // namespace
