// The Ask answer with its cache and context snapshot, the payload preview,
// and the periodic review over a range with its quoted conclusions.

#include "AITaskFixture.h"

#include "app/Analysis/ContextAssembler.h"
#include "support/SQLiteTestQueries.h"

using namespace ZurevEdaveMac;
using namespace AITaskTest;

namespace {

class AskAndReviewTest : public TaskTest {
protected:
    // Asks and serves the loop until the answer is in the task state.
    void ask(AIAssistantStore &store, const std::string &question,
             const AIAssistantStore::AskCandidateSet &candidates = {},
             const AIAssistantStore::SourceEpisodes &episodes = {}) {
        bool finished = false;
        store.searchMemory(question, candidates, episodes, [&] { finished = true; });
        waitFor(store, finished);
    }

    static ZazarEntry entry(const std::string &date, const std::string &overview) {
        ZazarEntry made;
        made.pageID = "page-" + date;
        made.date = date;
        made.overview = overview;
        made.score = 72.6;
        return made;
    }

    AIAssistantStore::AskCandidateSet candidates() const {
        AIAssistantStore::AskCandidateSet set;
        set.entries = {entry("2026-02-27", "写完第三章"), entry("2026-02-28", "去图书馆")};
        Memory memory;
        memory.id = ZurevEdaveTest::fixtureUuid(0xE1, 1);
        memory.title = "写作项目";
        memory.body = "长期在写一本书。";
        memory.confidence = 60;
        memory.createdAt = dayStart;
        set.memories = {memory};
        return set;
    }
};

}  // namespace

TEST_F(AskAndReviewTest, WithoutAConnectionTheLocalResultStandsAndNothingIsSent) {
    defaults->remove(AISettingsKeys::profiles);
    auto store = makeStore();
    ask(*store, "我什么时候去过图书馆？", candidates());
    std::optional<AITaskState> state = store->state(AITask::memorySearch);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->error, "已在本地找到相关记录；AI 整理需要一个已验证的模型连接（设置 → AI 与模型）。");
    EXPECT_EQ(state->sourceSummary, "本机检索 · 未连接模型");
    EXPECT_FALSE(state->answer);
    EXPECT_EQ(server.chatRequests().size(), 0u);
    EXPECT_EQ(store->memorySearchCacheSize(), 0u);
}

TEST_F(AskAndReviewTest, TheSameQuestionOverTheSameCandidatesIsAnsweredFromTheCache) {
    auto store = makeStore();
    const auto set = candidates();
    ask(*store, "我什么时候去过图书馆？", set);
    ASSERT_EQ(server.chatRequests().size(), 1u);
    const auto sent = server.chatRequests()[0];
    EXPECT_EQ(sent.temperature, 0.1);
    EXPECT_EQ(sent.maxTokens, 700);
    const std::string prompt = sent.content("user");
    EXPECT_EQ(prompt.rfind("用户的问题：我什么时候去过图书馆？\n\n本地搜索先筛出了以下候选日记。", 0), 0u);
    EXPECT_NE(prompt.find("<record>{date=2026-02-28; score=72; tags=; text=去图书馆}</record>"), std::string::npos);
    EXPECT_NE(prompt.find("- 写作项目：长期在写一本书。（置信度 60，来源：未展开）"), std::string::npos);
    EXPECT_NE(prompt.find("\n\n候选人工标注与每日目标：\n- 无"), std::string::npos);
    // What was sent is recorded as a context snapshot.
    EXPECT_EQ(single(facts().db(),
                     "SELECT COUNT(*) FROM context_snapshots WHERE payload_json LIKE "
                     "'%\"zazarIDs\":[\"page-2026-02-27\",\"page-2026-02-28\"]%'"),
              "1");

    ask(*store, "我什么时候去过图书馆？", set);
    EXPECT_EQ(server.chatRequests().size(), 1u);
    EXPECT_EQ(store->state(AITask::memorySearch)->sourceSummary, "本机缓存 · 历史内容未变化");

    // Changes that make the same question miss, and one that does not.
    struct Case {
        const char *name;
        std::function<void(AIAssistantStore::AskCandidateSet &)> change;
        bool asks;
    };
    const Case cases[] = {
        {"candidates in another order", [](auto &s) { std::swap(s.entries[0], s.entries[1]); }, true},
        {"a day's overview", [](auto &s) { s.entries[0].overview = "改写第三章"; }, true},
        {"only a day's tags", [](auto &s) { s.entries[0].tags = std::vector<std::string>{"写作"}; }, false},
        {"only a memory's title", [](auto &s) { s.memories[0].title = "书稿"; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = set;
        c.change(changed);
        const std::size_t before = server.chatRequests().size();
        ask(*store, "我什么时候去过图书馆？", changed);
        EXPECT_EQ(server.chatRequests().size(), before + (c.asks ? 1 : 0));
    }
}

TEST_F(AskAndReviewTest, TheTwentyFirstAnswerEvictsTheLeastRecentlyUsedAndAFailureIsNotCached) {
    auto store = makeStore();
    for (int i = 0; i < 20; ++i) ask(*store, "问题 " + std::to_string(i));
    ASSERT_EQ(store->memorySearchCacheSize(), 20u);
    ASSERT_EQ(server.chatRequests().size(), 20u);
    ask(*store, "问题 0");  // read from the cache: now the most recently used
    EXPECT_EQ(server.chatRequests().size(), 20u);

    ask(*store, "问题 20");
    EXPECT_EQ(store->memorySearchCacheSize(), 20u);
    const std::string cached = "本机缓存 · 历史内容未变化";
    ask(*store, "问题 0");
    EXPECT_EQ(store->state(AITask::memorySearch)->sourceSummary, cached) << "the answer read just before stays";
    ask(*store, "问题 1");
    EXPECT_NE(store->state(AITask::memorySearch)->sourceSummary, cached) << "the least recently used was evicted";
    // Storing it evicted the next least recently used ("问题 2"); "问题 3" stays.
    ask(*store, "问题 3");
    EXPECT_EQ(store->state(AITask::memorySearch)->sourceSummary, cached);

    ZurevEdaveTest::ScriptedReply failure;
    failure.status = 500;
    failure.body = R"({"error":{"message":"overloaded"}})";
    server.enqueueReply(failure);
    verifyConnection();
    const std::size_t size = store->memorySearchCacheSize();
    ask(*store, "会失败的问题");
    EXPECT_TRUE(store->state(AITask::memorySearch)->error);
    EXPECT_EQ(store->memorySearchCacheSize(), size);
}

TEST_F(AskAndReviewTest, PreviewCountsWhatARangeWouldSend) {
    std::vector<ZazarEntry> entries{entry("2026-02-27", "写完第三章"), entry("2026-03-05", "别的日子")};
    entries[0].thoughts = std::vector<std::string>{"累", "但开心"};
    QuickCapture note;
    note.text = "图书馆";
    note.createdAt = *ZazarEntry::dateFormatter().date("2026-02-28");
    auto list = sessions(3);
    for (auto &session : list) session.start = session.end = *ZazarEntry::dateFormatter().date("2026-02-28");
    list[1].windowTitle.reset();
    auto preview = AIAssistantStore::preview(entries, {note}, list, "2026-02-27", "2026-03-01", true);
    // 5 (overview) + 7 ("累 / 但开心") + 3 (note) + 4 + 4 (two titles "文稿 0", "文稿 2").
    EXPECT_EQ(preview.summary(), "日记 1 条 · 快记 1 条 · 实时片段 3 段 · 窗口标题 2 条 · 约 23 字");
    preview = AIAssistantStore::preview(entries, {note}, list, "2026-02-27", "2026-03-01", false);
    EXPECT_EQ(preview.summary(), "日记 1 条 · 快记 1 条 · 实时片段 3 段 · 约 15 字");
}

TEST_F(AskAndReviewTest, DaysBetweenListsEveryDayOfTheRange) {
    struct Case {
        const char *first;
        const char *second;
        std::vector<std::string> days;
    };
    const Case cases[] = {
        {"2024-02-27", "2024-03-01", {"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"}},
        {"2024-05-01", "2024-05-01", {"2024-05-01"}},
        {"2024-05-07", "2024-05-01", {}},
        {"五月", "2024-05-01", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(AIAssistantStore::daysBetween(c.first, c.second), c.days) << c.first;
}

TEST_F(AskAndReviewTest, PeriodicReviewQuotesTheRangesDailyReportsAndThePreviousReview) {
    auto store = makeStore();
    // Stored daily reports inside the range and a review one week before.
    auto storeRun = [&](TavikTaskKind kind, const std::string &dedup, const std::string &range, const char *text,
                        const std::string &day) {
        AnalysisRun run;
        run.id = ZurevEdavePlatform::Uuid::random();
        run.task = kind;
        run.outputText = text;
        run.model = "test-model";
        run.createdAt = ZazarEntry::dateFormatter().date(day)->addingSeconds(20 * 3600);
        ASSERT_TRUE(facts().storeAnalysisRun(run, dedup, range, {}, std::nullopt));
    };
    storeRun(TavikTaskKind::dailyOverview, "dailyOverview|d-2024-05-02", "d-2024-05-02", "写作的一天", "2024-05-02");
    storeRun(TavikTaskKind::dailyOverview, "dailyOverview|d-2024-05-09", "d-2024-05-09", "范围外的一天", "2024-05-09");
    storeRun(TavikTaskKind::weeklyReview, "weeklyReview|w-2024-04-24", "w-2024-04-24", "我注意到上周节律平稳",
             "2024-04-25");

    std::vector<ZazarEntry> entries;
    for (const char *day : {"2024-04-30", "2024-05-01", "2024-05-03", "2024-05-07", "2024-05-08"})
        entries.push_back(entry(day, std::string("记录 ") + day));
    std::vector<ActivitySession> list = sessions(3);
    for (auto &session : list) {
        session.start = ZazarEntry::dateFormatter().date("2024-05-03")->addingSeconds(9 * 3600);
        session.end = session.start.addingSeconds(600);
    }
    server.setAnswerer([&](const ZurevEdaveTest::CapturedChat &) {
        return "我注意到这周写作稳定。 zazar:2024-05-03 raw:" + list[0].id.uuidString() + "\n如果你想，可以继续。";
    });
    bool finished = false;
    store->runAnalysisWeekly(entries, list, "2024-05-01", "2024-05-07", "本机回顾 · 7 天", [&] { finished = true; });
    waitFor(*store, finished);

    ASSERT_EQ(server.chatRequests().size(), 1u);
    const auto chat = server.chatRequests()[0];
    const std::string prompt = chat.content("user");
    EXPECT_EQ(prompt.rfind("请分析用户所选范围（2024-05-01 至 2024-05-07，共 7 天）的规律和趋势。\n", 0), 0u);
    EXPECT_NE(prompt.find("date=2024-05-03"), std::string::npos);
    EXPECT_EQ(prompt.find("date=2024-04-30"), std::string::npos) << "days outside the range stay out";
    EXPECT_NE(prompt.find("2024-05-02 · 写作的一天"), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("范围外的一天"), std::string::npos);
    EXPECT_NE(prompt.find("2024-04-25 · 我注意到上周节律平稳"), std::string::npos);
    EXPECT_EQ(chat.maxTokens, 900);
    std::optional<V2Store::AnalysisRunRecord> stored = facts().latestAnalysisRun("weeklyReview|w-2024-05-01");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->run.task, TavikTaskKind::weeklyReview);
    EXPECT_EQ(store->state(AITask::analysisWeekly)->sourceSummary, "本机回顾 · 7 天");
    EXPECT_EQ(store->storedEvidenceRefs(AITask::analysisWeekly, "2024-05-01", "2024-05-07"), stored->evidenceRefs);
    EXPECT_FALSE(stored->evidenceRefs.empty());
}
