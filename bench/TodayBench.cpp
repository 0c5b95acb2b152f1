// The Today page's reading of a heavy day, as one render does it:
//   BM_TodayHeavyDayRender  a day of 3,000 Mac sessions, 100 quick notes and
//                           200 annotations in real stores in a temporary
//                           folder: the snapshot (statistics, timeline, local
//                           report), the digest inputs and their fingerprint,
//                           the inbox and the report reading.
//     limit_ratio  render time / SHA-256 of the day's sessions as JSON bytes,
//                  measured in the same run;
//     render_ms    one render (the page must open instantly).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Views/Today/TodayPageModel.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "tests/support/HeavyDayFixture.h"

namespace {

using namespace ZurevEdaveMac;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct HeavyToday {
    HeavyToday() {
        static int argc = 1;
        static char name[] = "TodayBench";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        root = fs::temp_directory_path() / ("today-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "support");
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        day = ZurevEdaveTest::makeHeavyDay({3000, 0, 100, 0, 200, 0});
        facts = std::make_unique<V2Store>(root / "facts.sqlite");
        diary = std::make_unique<ZazarStore>(root / "support");
        legacy = std::make_unique<AppDatabase>(root / "legacy.db");
        ActivityStore::Environment environment;
        environment.activityDirectory = root / "activity";
        environment.preferences = defaults;
        environment.v2Store = facts.get();
        environment.workspace = &workspace;
        activity = std::make_unique<ActivityStore>(std::move(environment));
        activity->restoreBackup(day.sessions);
        for (const QuickCapture &note : day.captures) diary->addQuickCapture(note.text, std::nullopt, day.date);
        for (const auto &[key, annotation] : day.annotations) diary->saveTimelineAnnotation(annotation, key);
        AIAssistantStore::Environment aiEnvironment;
        aiEnvironment.v2Store = facts.get();
        aiEnvironment.userDefaults = defaults;
        aiEnvironment.legacyDatabase = legacy.get();
        ai = std::make_unique<AIAssistantStore>(std::move(aiEnvironment));
        TodayPageModel::Stores stores;
        stores.store = diary.get();
        stores.activity = activity.get();
        stores.ai = ai.get();
        stores.legacy = legacy.get();
        model = std::make_unique<TodayPageModel>(stores, day.date);
        ZurevEdavePlatform::Json array = ZurevEdavePlatform::Json::array();
        for (const ActivitySession &session : day.sessions) array.push_back(toJson(session));
        bytes = ZurevEdavePlatform::encodeJson(array);
    }
    ~HeavyToday() {
        model.reset();
        ai.reset();
        activity.reset();
        legacy.reset();
        diary.reset();
        facts.reset();
        fs::remove_all(root);
    }

    fs::path root;
    ZurevEdaveTest::HeavyDay day;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ScriptedWorkspace workspace;
    std::unique_ptr<V2Store> facts;
    std::unique_ptr<ZazarStore> diary;
    std::unique_ptr<AppDatabase> legacy;
    std::unique_ptr<ActivityStore> activity;
    std::unique_ptr<AIAssistantStore> ai;
    std::unique_ptr<TodayPageModel> model;
    std::string bytes;
};

void BM_TodayHeavyDayRender(benchmark::State &state) {
    static HeavyToday today;
    double renderTotal = 0;
    double limitTotal = 0;
    std::size_t items = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const TodayRenderData data = today.model->render();
        renderTotal += std::chrono::duration<double>(Clock::now() - start).count();
        items = data.snapshot.timeline.items.size();
        benchmark::DoNotOptimize(data.inbox.size());
        const auto hashing = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(today.bytes));
        limitTotal += std::chrono::duration<double>(Clock::now() - hashing).count();
    }
    state.counters["limit_ratio"] = renderTotal / limitTotal;
    state.counters["render_ms"] = renderTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_TodayHeavyDayRender)->Unit(benchmark::kMillisecond);

}  // namespace
