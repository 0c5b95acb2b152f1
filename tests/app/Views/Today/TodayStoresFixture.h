#pragma once

// Real stores in a folder of their own for the Today page's tests, an AI store
// whose task states a test sets as the pipeline would, and a daily report
// runner that keeps every request for the test to finish.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TodayTestSupport.h"
#include "app/Views/LaunchStoresSupport.h"
#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Views/EvidenceConsole/EvidenceConsoleModel.h"
#include "app/Views/Today/TodayPageModel.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

namespace ZurevEdaveTest::Today {

using ZurevEdavePlatform::Date;
using namespace ZurevEdaveMac;
namespace fs = std::filesystem;

// The real AI store whose task states a test sets as the pipeline would.
class ScriptedAIStore : public AIAssistantStore {
public:
    using AIAssistantStore::AIAssistantStore;
    using AIAssistantStore::setTaskState;

    void setDaily(std::optional<std::string> answer, const std::string &dayKey, bool loading = false,
                  std::optional<std::string> error = std::nullopt) {
        AITaskState state;
        state.task = AITask::analysisDaily;
        state.isLoading = loading;
        state.answer = std::move(answer);
        state.error = std::move(error);
        state.updatedAt = Date::now();
        state.sourceSummary = "Today · 1 段实时片段 · 0 条快记";
        if (state.answer) {
            state.isArchived = true;
            state.archivedRangeKey = "d-" + dayKey;
        }
        setTaskState(AITask::analysisDaily, state);
    }
};

// Keeps every request and its completion for the test to finish.
struct ScriptedRunner {
    std::vector<DailyAnalysisEvidence> requests;
    std::vector<std::function<void(bool)>> completions;
    TodayPageModel::DailyReportRunner function() {
        return [this](const DailyAnalysisEvidence &evidence, std::function<void(bool)> done) {
            requests.push_back(evidence);
            completions.push_back(std::move(done));
        };
    }
};

class TodayStoresFixture : public ::testing::Test, protected LaunchStores {
protected:
    void SetUp() override {
        app();
        ZurevEdavePlatform::Keychain::setShared(keychain);
        static int counter = 0;  // one folder per test in this process
        root = fs::path(ZurevEdaveTest::testHome()) / ("today-" + std::to_string(++counter));
        fs::create_directories(root / "support");
        ZazarStore::setBundledSnapshotPath(std::nullopt);
    }
    void TearDown() override { ZurevEdavePlatform::Keychain::setShared(nullptr); }

    void openStores() {
        openLaunchStores(root, workspace, [this] { return clock; });
        AIAssistantStore::Environment aiEnvironment = this->aiEnvironment();
        aiEnvironment.clock = aiClock;
        ai = std::make_unique<ScriptedAIStore>(std::move(aiEnvironment));
    }

    // A local model whose last request succeeded.
    void verifyConnection() {
        ai->setProfiles({AIProfile{"P1", "本机", AIProvider::ollama, "http://localhost:11434", "qwen"}});
        ai->setSelectedProfileID("P1");
        ai->recordRequest(true, "连接成功");
        ASSERT_TRUE(ai->hasVerifiedConnection());
    }

    // The stores as the page takes them, with the scripted runner and the test clock.
    TodayPageModel::Stores pageStores() {
        TodayPageModel::Stores stores;
        stores.store = store.get();
        stores.activity = activity.get();
        stores.ai = ai.get();
        stores.legacy = legacy.get();
        stores.runDaily = runner.function();
        stores.clock = [this] { return clock; };
        return stores;
    }

    // The evidence console's stores over these, on the test clock.
    EvidenceConsoleModel::Stores evidenceConsoleStores(FeedbackCenter &feedback) {
        EvidenceConsoleModel::Stores stores;
        stores.store = store.get();
        stores.activity = activity.get();
        stores.ai = ai.get();
        stores.legacy = legacy.get();
        stores.feedback = &feedback;
        stores.clock = [this] { return clock; };
        return stores;
    }

    std::unique_ptr<TodayPageModel> makeModel(Date day) { return std::make_unique<TodayPageModel>(pageStores(), day); }

    fs::path root;
    Date clock = at(22);
    // The AI store's clock, set before openStores(); the wall clock when empty.
    std::function<Date()> aiClock;
    std::unique_ptr<ScriptedAIStore> ai;
    ScriptedRunner runner;
};

}  // namespace ZurevEdaveTest::Today
