// Earlier conclusions found by shared wording in a real fact store.

#include <gtest/gtest.h>

#include <memory>

#include "app/Analysis/AIConclusionSearch.h"
#include "support/ScopedEnv.h"
#include "AnalysisTestStore.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

namespace {

const Date kNow = Date::fromUnix(1772870400);  // 2026-03-07 16:00 in Shanghai

class AIConclusionSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZazarEntry::resetDateFormatterForTesting();
        store_ = ZurevEdaveTest::openAnalysisTestStore("conclusion-search");
        ASSERT_NE(store_->db(), nullptr) << store_->lastError().value_or("");
    }
    void TearDown() override { ZazarEntry::resetDateFormatterForTesting(); }

    void store(TavikTaskKind task, std::string rangeKey, std::string output, double hoursAgo,
               std::optional<std::string> digest = std::nullopt) {
        AnalysisRun run;
        run.id = Uuid::random();
        run.task = task;
        run.outputText = std::move(output);
        run.createdAt = kNow.addingSeconds(-hoursAgo * 3600);
        ASSERT_TRUE(store_->storeAnalysisRun(run, std::nullopt, rangeKey, {}, digest))
            << store_->lastError().value_or("");
    }

    std::vector<std::string> found(std::string_view question, std::size_t limit = 3) {
        std::vector<std::string> lines;
        for (const AnalysisConclusionSummary &summary : AIConclusionSearch::notes(question, *store_, kNow, limit)) {
            lines.push_back(summary.taskKey + "|" + summary.rangeKey + "|" + summary.headline);
        }
        return lines;
    }

    ZurevEdaveTest::ScopedEnv tz_{"TZ", "Asia/Shanghai"};
    std::unique_ptr<V2Store> store_;
};

}  // namespace

TEST_F(AIConclusionSearchTest, FindsTheNewestRunOfEachRangeThatSharesWording) {
    store(TavikTaskKind::dailyOverview, "d-2026-03-05", "第一次：跑步五公里", 50);
    store(TavikTaskKind::dailyOverview, "d-2026-03-05", "第二次：跑步十公里", 49);
    store(TavikTaskKind::dailyOverview, "d-2026-03-05", "结论\n第三次：跑步很累", 48,
          R"({"headline":"坚持跑步","points":[]})");
    store(TavikTaskKind::dailyOverview, "d-2026-03-06", "读书\n<!-- evidence: 跑步 -->", 24);
    store(TavikTaskKind::dailyOverview, "d-2026-03-04", "读书 <!-- digest: {\"headline\":\"跑步\",\"points\":[]} -->",
          70);
    store(TavikTaskKind::dailyOverview, "d-2026-02-01", "跑步", 24 * 30 + 1);
    store(TavikTaskKind::dailyOverview, "d-2026-03-08", "跑步", -1);
    store(TavikTaskKind::weeklyReview, "w-2026-03-01", "一周跑步三次", 10);
    store(TavikTaskKind::timelineDigest, "d-2026-03-07", "晚上跑步", 2);
    store(TavikTaskKind::summarize, "", "跑步", 1);

    EXPECT_EQ(found("最近跑步怎么样"),
              (std::vector<std::string>{"dailyOverview|d-2026-03-05|坚持跑步", "weeklyReview|w-2026-03-01|一周跑步三次",
                                        "timelineDigest|d-2026-03-07|晚上跑步"}));
    EXPECT_EQ(found("跑步", 1), std::vector<std::string>{"dailyOverview|d-2026-03-05|坚持跑步"});
    EXPECT_TRUE(found("跑步", 0).empty());
    EXPECT_TRUE(found("跑").empty());
    EXPECT_TRUE(found(" \n ").empty());
    EXPECT_TRUE(found("步跑").empty()) << "the two characters must stand side by side in that order";
}

TEST_F(AIConclusionSearchTest, MatchesLettersAsWrittenAndSkipsRunsWithoutHeadline) {
    store(TavikTaskKind::dailyOverview, "d-2026-03-06", "Coding all day", 30);
    store(TavikTaskKind::dailyOverview, "d-2026-03-07", "较早的：今天写代码", 20);
    store(TavikTaskKind::dailyOverview, "d-2026-03-07", "结论\n**概览**\n<!-- evidence: raw:x -->代码", 10);
    EXPECT_TRUE(found("CODING").empty());
    EXPECT_EQ(found("coding"), std::vector<std::string>{"dailyOverview|d-2026-03-06|Coding all day"});
    EXPECT_EQ(found("代码"), std::vector<std::string>{"dailyOverview|d-2026-03-07|代码"});

    // The newest run of a range whose only line is a label has no headline;
    // the older run of the same range takes its place.
    store(TavikTaskKind::dailyOverview, "d-2026-03-05", "较早的：结论如下", 40);
    store(TavikTaskKind::dailyOverview, "d-2026-03-05", "结论", 39, R"({"headline":"","points":[]})");
    EXPECT_EQ(found("结论", 5), (std::vector<std::string>{"dailyOverview|d-2026-03-07|代码",
                                                          "dailyOverview|d-2026-03-05|较早的：结论如下"}));
}
