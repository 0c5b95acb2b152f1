// The activity store at a launch and at an application switch, over a week
// and over a year of use (271 sessions a day with window titles, today 3,000
// so far), filled through the store in a fresh folder with its projection
// written, as an earlier launch leaves it. Main-thread processor time.
//   BM_Launch/7|365   the store made on the folder: its sessions loaded
//                     (load_ms), then the check of the projected days on the
//                     event loop (check_ms in all, longest_turn_ms: the
//                     longest turn it took); limit_ratio: load_ms over
//                     reading and opening the day files alone.
//   BM_Switch/7|365   40 application switches after the launch, half a
//                     minute apart on capture's clock: the
//                     session closed, its day file merged and the fact
//                     store's evidence and rows written (switch_ms the
//                     median, longest_ms the longest); limit_ratio: the
//                     median over writing today's day file alone.
//   BM_Growth         both folders in one run: year_over_week, the year's
//                     median switch over the week's (work that follows the
//                     day, not the history, stays near 1).

#include <benchmark/benchmark.h>

#include <time.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "BenchMain.h"
#include "DataFill.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Presentation/AppServices.h"
#include "app/Storage/V2Store.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "BenchProcess.h"

namespace {

using BenchProcess::threadSeconds;
using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

const ZurevEdaveCore::TavikDeviceID benchDevice("mac_bench0000-0000-4000-8000-000000000061");
const RunningApplication editor{"Xcode", "com.apple.dt.Xcode", 11};
const RunningApplication browser{"Safari", "com.apple.Safari", 12};

const fs::path &benchHome() {
    static const fs::path home = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "launch-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("CFFIXED_USER_HOME", pattern.c_str(), 1);
        setenv("TAVIK_ZAZAR_MAC_TEST_HOME", pattern.c_str(), 1);
        BenchProcess::runInTheEvening();
        static int argc = 1;
        static char name[] = "LaunchAndSwitchBench";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        return fs::path(pattern);
    }();
    return home;
}

// A folder of `days` days of use before today and today so far, as an
// earlier launch left it.
struct Folder {
    explicit Folder(int days) : root(benchHome() / ("days-" + std::to_string(days))) {
        defaults->set(ActivityStore::enabledKey, true);
        defaults->set(ActivityStore::capturesTitlesKey, true);
        facts = std::make_unique<V2Store>(root / "tavik-v2.db", benchDevice);
        workspace.setFrontmost(editor);
        ActivityStore filling(environment());
        AppServices services;
        services.v2Store = facts.get();
        services.activity = &filling;
        ZurevEdaveTools::FillPlan plan;
        plan.days = days + 1;
        plan.sessionsPerDay = 271;
        plan.heavyDayOffset = 0;
        plan.heavyDaySessions = 3000;
        plan.journalEntries = 0;
        plan.quickNotes = 0;
        ZurevEdaveTools::fill(services, plan);
        filling.finishProjectionCheck();
        filling.stopTracking();
        defaults->set(ActivityStore::enabledKey, true);
        clock = Date::now();
    }
    ActivityStore::Environment environment() {
        ActivityStore::Environment made;
        made.activityDirectory = root / "Activity";
        made.preferences = defaults;
        made.v2Store = facts.get();
        made.workspace = &workspace;
        // Sessions under a second are not kept: capture's clock moves on by
        // the switches, not by the benchmark's speed.
        made.clock = [this] { return clock; };
        return made;
    }

    fs::path root;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ScriptedWorkspace workspace;
    std::unique_ptr<V2Store> facts;
    Date clock = Date::now();
};

std::map<int, std::unique_ptr<Folder>> &folders() {
    static std::map<int, std::unique_ptr<Folder>> made;
    return made;
}

Folder &folder(int days) {
    auto &slot = folders()[days];
    if (!slot) slot = std::make_unique<Folder>(days);
    return *slot;
}

struct Launch {
    double load = 0;
    double check = 0;
    double longestTurn = 0;
};

Launch launch(Folder &f, std::unique_ptr<ActivityStore> &store) {
    Launch measured;
    double start = threadSeconds();
    store = std::make_unique<ActivityStore>(f.environment());
    measured.load = threadSeconds() - start;
    while (store->isCheckingProjection()) {
        start = threadSeconds();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double turn = threadSeconds() - start;
        measured.check += turn;
        measured.longestTurn = std::max(measured.longestTurn, turn);
    }
    return measured;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median and longest main-thread time of `count` switches.
std::pair<double, double> switches(Folder &f, ActivityStore &, int count) {
    std::vector<double> times;
    for (int index = 0; index < count; ++index) {
        f.clock = f.clock.addingSeconds(30);
        const double start = threadSeconds();
        f.workspace.activate(index % 2 ? editor : browser);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        times.push_back(threadSeconds() - start);
    }
    return {median(times), *std::max_element(times.begin(), times.end())};
}

void BM_Launch(benchmark::State &state) {
    Folder &f = folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<ActivityStore> store;
        const Launch measured = launch(f, store);
        state.SetIterationTime(measured.load);
        store.reset();
        // The limit: the day files read and opened, nothing else.
        const double start = threadSeconds();
        const auto loaded = ActivityDayFiles::loadStoredSessions(f.root / "Activity", Date::now());
        const double limit = threadSeconds() - start;
        benchmark::DoNotOptimize(loaded);
        state.counters["load_ms"] = measured.load * 1000;
        state.counters["check_ms"] = measured.check * 1000;
        state.counters["longest_turn_ms"] = measured.longestTurn * 1000;
        state.counters["limit_ratio"] = measured.load / limit;
        state.counters["sessions"] = loaded ? static_cast<double>(loaded->sessions.size()) : 0;
    }
}
BENCHMARK(BM_Launch)->Arg(7)->Arg(365)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Switch(benchmark::State &state) {
    Folder &f = folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<ActivityStore> store;
        launch(f, store);
        const auto [typical, longest] = switches(f, *store, 40);
        state.SetIterationTime(typical);
        // The limit: today's day file written once.
        const std::string today = ActivityDayFiles::dayKey(Date::now());
        std::vector<ActivitySession> day;
        for (const ActivitySession &session : store->sessions())
            if (session.start >= ZurevEdavePlatform::Calendar::current().startOfDay(Date::now())) day.push_back(session);
        const double start = threadSeconds();
        ActivityDayFiles::writeDayFile(day, f.root / "limit.activity");
        const double limit = threadSeconds() - start;
        state.counters["switch_ms"] = typical * 1000;
        state.counters["longest_ms"] = longest * 1000;
        state.counters["limit_ratio"] = typical / limit;
        store->stopTracking();
        f.defaults->set(ActivityStore::enabledKey, true);
    }
}
BENCHMARK(BM_Switch)->Arg(7)->Arg(365)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth(benchmark::State &state) {
    for (auto _ : state) {
        std::unique_ptr<ActivityStore> week, year;
        launch(folder(7), week);
        const double weekSwitch = switches(folder(7), *week, 40).first;
        week->stopTracking();
        folder(7).defaults->set(ActivityStore::enabledKey, true);
        launch(folder(365), year);
        const double yearSwitch = switches(folder(365), *year, 40).first;
        year->stopTracking();
        folder(365).defaults->set(ActivityStore::enabledKey, true);
        state.SetIterationTime(yearSwitch);
        state.counters["week_ms"] = weekSwitch * 1000;
        state.counters["year_ms"] = yearSwitch * 1000;
        state.counters["year_over_week"] = yearSwitch / weekSwitch;
    }
}
BENCHMARK(BM_Growth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchHome();
    const int status = BenchMain::run(argc, argv, [] { folders().clear(); });
    std::error_code ignored;
    fs::remove_all(benchHome(), ignored);
    return status;
}
