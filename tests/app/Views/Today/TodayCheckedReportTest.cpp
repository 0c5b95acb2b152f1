// The Today page over daily reports that went through the real pipeline: the
// loopback model answers, the AI store checks and stores the answer in a real
// fact store, and the page reads it back as it shows it.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TodayTestSupport.h"
#include "app/AI/AITaskFixture.h"
#include "app/Analysis/AnswerReaderViews.h"
#include "app/Analysis/EvidenceReference.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Views/Today/TodayDailyReport.h"
#include "platform/Calendar.h"

using namespace ZurevEdaveMac;
using namespace AITaskTest;

namespace {

class TodayCheckedReportTest : public TaskTest {
protected:
    void SetUp() override {
        ZurevEdaveTest::Today::app();
        TaskTest::SetUp();
    }
};

}  // namespace

TEST_F(TodayCheckedReportTest, HostileAnswersLeaveNoUncheckedReferenceInTheStoredTextTheShownTextOrAChip) {
    const std::string never = "00000000-0000-4000-8000-0000000000AA";  // offered nowhere
    const std::string digest = R"(<!-- digest: {"headline":"写作的一天","points":[]} -->)";
    struct Case {
        std::string name;
        std::function<std::string(const std::string &cited)> splice;
        std::string judgment;
    };
    const std::string plain = "这一天更像是工作日。";
    const std::vector<Case> cases = {
        {"evidence comment inside a raw reference", [&](auto &) { return "ra<!-- evidence: x -->w:" + never; }, plain},
        {"evidence comment inside a diary reference",
         [](auto &) { return std::string("zaza<!-- evidence: -->r:2025-12-25"); }, plain},
        // The judgement shows no comment of any kind; what taking it out joins is cut.
        {"an empty comment inside a diary reference", [](auto &) { return std::string("zaza<!-- -->r:2025-12-25"); },
         plain},
        {"a cited reference inside a diary reference", [](auto &cited) { return "zaza" + cited + "r:2025-12-25"; },
         plain},
        {"a digest comment inside a diary reference", [&](auto &) { return "zaza" + digest + "r:2025-12-25"; },
         "写作的一天"},
        {"a digest comment inside a raw reference", [&](auto &) { return "ra" + digest + "w:" + never; }, "写作的一天"},
        {"references inside the digest",
         [&](auto &cited) {
             return "\n<!-- digest: {\"headline\":\"写作的一天 raw:" + never + " zaza" + cited +
                    "r:2025-12-25\",\"points\":[\"ra<!-- evidence: -->w:" + never + "\"]} -->";
         },
         "写作的一天"},
    };
    const AIAssistantStore::DayRecords day = records(4);
    const ActivityTimeline timeline = ActivityTimelineEngine::build(
        dayStart.addingSeconds(12 * 3600), day.sessions, {}, {}, true, ZurevEdavePlatform::Calendar::current(), {});
    for (const Case &sample : cases) {
        SCOPED_TRACE(sample.name);
        factStore.reset();
        legacy.reset();
        std::filesystem::remove_all(root);
        verifyConnection();
        std::string cited;
        server.setAnswerer([&](const ZurevEdaveTest::CapturedChat &chat) {
            const std::string user = chat.content("user");
            if (user.find("{candidateID=") != std::string::npos) return digestAnswer(candidateIDs(user));
            cited = "raw:" + matches(user, R"(raw:([0-9A-F-]{36}))").front();
            return "**概览**\n这一天更像是工作日。" + cited + sample.splice(cited) + "\n\n**上午**\n写稿。" + cited;
        });
        auto store = makeStore();
        ASSERT_TRUE(report(*store, day));
        const std::string prompt = server.chatRequests().back().content("user");
        const std::vector<std::string> offered = EvidenceReference::extract(prompt);
        const std::set<std::string> allowed(offered.begin(), offered.end());
        ASSERT_TRUE(allowed.count(cited));

        const std::optional<AITaskState> state = store->state(AITask::analysisDaily);
        ASSERT_TRUE(state && state->answer);
        const std::optional<V2Store::AnalysisRunRecord> stored = facts().latestAnalysisRun("dailyOverview|d-" + dayKey);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->run.outputText, *state->answer);
        EXPECT_EQ(stored->evidenceRefs, std::vector<std::string>{cited});

        std::vector<std::string> texts = ZurevEdaveTest::answerReaderViews(*state->answer);
        texts.push_back(TodayReport::dailyReport(state).value_or(""));
        texts.push_back(TodayReport::dailyJudgment(state).value_or(""));
        if (stored->digestJSON) texts.push_back(*stored->digestJSON);
        for (const std::string &text : texts) {
            for (const std::string &reference : EvidenceReference::extract(text))
                EXPECT_TRUE(allowed.count(reference)) << reference << " in: " << text;
            EXPECT_EQ(text.find(never), std::string::npos) << text;
        }
        EXPECT_TRUE(EvidenceReference::extract(*TodayReport::dailyReport(state)).empty())
            << "the report shown carries no reference of its own";
        EXPECT_EQ(TodayReport::dailyJudgment(state), sample.judgment);

        const std::vector<DailyEvidenceTarget> chips =
            TodayReport::evidenceTargets(*state->answer, timeline, {}, nullptr);
        ASSERT_EQ(chips.size(), 1u);
        EXPECT_EQ(chips[0].id, cited);
    }
}

TEST_F(TodayCheckedReportTest, TheJudgementIsTheHeadlineOfTheDigestStoredBesideTheAnswer) {
    auto store = makeStore();
    ASSERT_TRUE(report(*store, records(4)));
    const std::optional<AITaskState> state = TodayReport::dayState(store->state(AITask::analysisDaily), dayKey);
    ASSERT_TRUE(state && state->answer);
    EXPECT_EQ(state->answer->find("digest:"), std::string::npos) << "the answer is stored without its digest comment";
    EXPECT_EQ(TodayReport::dailyJudgment(state), "写作的一天");
    EXPECT_TRUE(TodayReport::dailyReport(state)->starts_with("**结论**\n")) << "in the report's own sections";

    // After a restart the day's stored run brings its digest back with the answer.
    auto restarted = makeStore();
    restarted->restoreAnalysisResults(dayKey, dayKey);
    const std::optional<AITaskState> restored = TodayReport::dayState(restarted->state(AITask::analysisDaily), dayKey);
    ASSERT_TRUE(restored && restored->answer);
    EXPECT_EQ(TodayReport::dailyJudgment(restored), "写作的一天");
    // Asked again with the same input, the stored result is reused, digest and all.
    ASSERT_TRUE(report(*restarted, records(4)));
    EXPECT_EQ(server.chatRequests().size(), 2u) << "one digest and one report, both reused";
    EXPECT_EQ(TodayReport::dailyJudgment(restarted->state(AITask::analysisDaily)), "写作的一天");
}
