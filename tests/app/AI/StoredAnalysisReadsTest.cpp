// The reads of a day's stored AI results on a worker and their restore into
// the task states, against a real fact store and older database.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "AITestSupport.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIAssistantStoreRestore.h"
#include "app/Domain/AnalysisRun.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/UserDefaults.h"
#include "support/DigestReadsTrace.h"
#include "support/EventLoop.h"
#include "support/HeldThreadPool.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

namespace {

const ZurevEdaveCore::TavikDeviceID kMac("mac_3c3c3c3c-0000-4000-8000-000000000003");

class RunningStore : public AIAssistantStore {
public:
    using AIAssistantStore::AIAssistantStore;
    using AIAssistantStore::setTaskState;
};

class StoredAnalysisReadsTest : public ZurevEdaveTest::IsolatedKeysTest {
protected:
    void SetUp() override {
        IsolatedKeysTest::SetUp();
        ZurevEdaveTest::ensureApplication();
        root = fs::path(ZurevEdaveTest::testHome()) / "stored-reads" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        facts = std::make_unique<V2Store>(root / "tavik-v2.db", kMac);
        legacy = std::make_unique<AppDatabase>(root / "legacy.db");
        makeStore();
    }

    // A store of this launch, with no task state yet.
    void makeStore() {
        AIAssistantStore::Environment environment;
        environment.userDefaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
        environment.v2Store = facts.get();
        environment.legacyDatabase = legacy.get();
        environment.clock = [] { return Date::fromUnix(1'772'323'200); };
        ai = std::make_unique<RunningStore>(std::move(environment));
    }

    void storeDailyReport(const std::string &day, const std::string &answer) {
        ASSERT_TRUE(ZurevEdaveTest::storeDailyReport(*facts, day, answer, Date::fromUnix(1'772'323'200)));
    }

    static AITaskState daily(bool loading, std::optional<std::string> answer, std::optional<std::string> error) {
        AITaskState state;
        state.task = AITask::analysisDaily;
        state.isLoading = loading;
        state.answer = std::move(answer);
        state.error = std::move(error);
        if (state.answer) {
            state.isArchived = true;
            state.archivedRangeKey = "d-2026-03-01";
        }
        return state;
    }

    // Reads whose arrivals the AI store restores, as every page's do.
    std::unique_ptr<StoredAnalysisReads> makeReads() {
        auto reads = std::make_unique<StoredAnalysisReads>(ai.get());
        QObject::connect(reads.get(), &StoredAnalysisReads::delivered, ai.get(),
                         [store = ai.get()](const AIAssistantStore::StoredAnalysisResults &read) {
                             store->restoreAnalysisResults(read);
                         });
        return reads;
    }

    fs::path root;
    std::unique_ptr<V2Store> facts;
    std::unique_ptr<AppDatabase> legacy;
    std::unique_ptr<RunningStore> ai;
};

}  // namespace

// A task a run is generating, or whose state a run set after the read began,
// holds something newer than the read: the restore leaves it as it is. A
// state set before the read began gives way to the stored report.
TEST_F(StoredAnalysisReadsTest, ARestoreLeavesWhatARunIsGeneratingOrSetAfterTheReadBegan) {
    storeDailyReport("2026-03-01", "已保存的日报");
    struct Case {
        const char *name;
        std::optional<AITaskState> before;  // set before the read is asked
        std::optional<AITaskState> during;  // set while the read is out
        bool restored;
    } cases[] = {
        {"nothing running", std::nullopt, std::nullopt, true},
        {"a failure from before the read", daily(false, std::nullopt, "失败"), std::nullopt, true},
        {"generating when the read was asked", daily(true, std::nullopt, std::nullopt), std::nullopt, false},
        {"a generation started while the read was out", std::nullopt, daily(true, std::nullopt, std::nullopt),
         false},
        {"a generation that failed while the read was out", daily(true, std::nullopt, std::nullopt),
         daily(false, std::nullopt, "生成失败"), false},
        {"a generation that found no sources while the read was out", std::nullopt,
         daily(false, std::nullopt, "缺少可核对来源"), false},
        {"a generation that finished while the read was out", daily(true, std::nullopt, std::nullopt),
         daily(false, "新生成的日报", std::nullopt), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        const std::unique_ptr<StoredAnalysisReads> reads = makeReads();
        if (c.before) ai->setTaskState(AITask::analysisDaily, *c.before);
        {
            ZurevEdaveTest::HeldThreadPool held;
            reads->ask("2026-03-01", "2026-03-01");
            if (c.during) ai->setTaskState(AITask::analysisDaily, *c.during);
        }
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !reads->isReading(); }));
        const std::optional<AITaskState> state = ai->state(AITask::analysisDaily);
        ASSERT_TRUE(state);
        if (c.restored) {
            EXPECT_EQ(state->answer, std::optional<std::string>("已保存的日报"));
            EXPECT_TRUE(state->isArchived);
        } else {
            EXPECT_EQ(*state, c.during ? *c.during : *c.before) << "the run's state is untouched";
        }
    }
}

// Every ask reads the store again: a read that ended before the store
// changed (as a sync changes it) is never what a later ask restores.
TEST_F(StoredAnalysisReadsTest, AnAskAfterTheStoreChangedReadsItAgain) {
    const std::unique_ptr<StoredAnalysisReads> reads = makeReads();
    ZurevEdaveTest::SQLiteThreadTrace trace;
    ZurevEdaveTest::watchLegacy(trace, *legacy);
    reads->ask("2026-03-01", "2026-03-01");
    // The read ends on its worker; its arrival waits for the loop.
    ASSERT_TRUE(ZurevEdaveTest::waitForLegacyResultReads(trace, 1));
    storeDailyReport("2026-03-01", "同步来的日报");
    reads->ask("2026-03-01", "2026-03-01");
    QSignalSpy delivered(reads.get(), &StoredAnalysisReads::delivered);
    ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !reads->isReading(); }));
    EXPECT_EQ(reads->readCount(), 2);
    EXPECT_EQ(delivered.size(), 1) << "only the newest ask is answered";
    ASSERT_TRUE(ai->state(AITask::analysisDaily));
    EXPECT_EQ(ai->state(AITask::analysisDaily)->answer, std::optional<std::string>("同步来的日报"));
}
