// Activity capture runs all day and its statistics on every render:
//   BM_CaptureHour       one simulated hour of use: a focus change every 30 s
//                        (120 switches, each storing the closed session in its
//                        sealed day file and the fact store) and a window-title
//                        sample every 25 s (144 samples); reports
//                        cpu_ms_per_hour and core_percent (share of one core
//                        over the hour; must stay well under 1), and
//                        limit_ratio against the same number of raw keyed
//                        fact-store inserts;
//   BM_DayFile3000       writing a day file of 3,000 sessions; limit_ratio
//                        against AES-GCM sealing of the same JSON bytes;
//   BM_DayStats/4000     a heavy day (3,000 Mac + 1,000 phone sessions) and
//   BM_DayStats/20000    a synthetic 20,000-session day; day_ms, limit_ms and
//                        limit_ratio against SHA-256 of the sessions' JSON;
//   BM_DayStatsGrowth    both days in the same run: growth_ratio of the
//                        20,000-session day to the heavy day (linear work
//                        gives 5, near-linear stays well under 10);
//   BM_RangeStats30      30 days through the store: the first summary and a
//                        second one served from the per-day cache; first_ms,
//                        cached_ms, limit_ms (SHA-256 of the 30 days'
//                        sessions as JSON) and both ratios to it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app/Capture/ActivityFusionEngine.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Storage/V2Store.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

QCoreApplication &application() {
    static int argc = 1;
    static char name[] = "CaptureBench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

fs::path scratch(const char *name) {
    const fs::path folder = fs::temp_directory_path() / (std::string("capture-bench-") + name + "-" +
                                                         ZurevEdavePlatform::Uuid::random().uuidString());
    fs::create_directories(folder);
    return folder;
}

double cpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

const ZurevEdaveCore::TavikDeviceID kMac("mac_5a5a5a5a-0000-4000-8000-000000000001");

ActivitySession makeSession(int index, Date dayStart, double spacing, const char *prefix = "App") {
    ActivitySession session;
    session.id = ZurevEdavePlatform::Uuid::random();
    session.appName = std::string(prefix) + std::to_string(index % 40);
    session.bundleID = "com.example." + session.appName;
    session.windowTitle = "文档 " + std::to_string(index % 97);
    session.category = index % 3 == 0 ? "工作" : index % 3 == 1 ? "沟通" : "浏览";
    session.start = dayStart.addingSeconds(index * spacing);
    session.end = session.start.addingSeconds(spacing * 0.8);
    return session;
}

void BM_CaptureHour(benchmark::State &state) {
    application();
    double captureCpu = 0;
    double limitSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = scratch("hour");
        V2Store facts(folder / "facts.sqlite", kMac);
        V2Store limitStore(folder / "limit.sqlite", kMac);
        auto defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
        defaults->set(ActivityStore::enabledKey, true);
        defaults->set(ActivityStore::capturesTitlesKey, true);
        ScriptedWorkspace workspace;
        const RunningApplication apps[] = {{"Xcode", "com.apple.dt.Xcode", 11},
                                           {"Google Chrome", "com.google.Chrome", 12},
                                           {"Slack", "com.tinyspeck.slackmacgap", 13}};
        for (const auto &app : apps)
            workspace.setTitle(app.processIdentifier, std::string("窗口 ") + *app.localizedName);
        workspace.setFrontmost(apps[0]);
        Date clock = ZurevEdavePlatform::Calendar::current().startOfDay(Date::now()).addingSeconds(9 * 3600);
        ActivityStore::Environment environment;
        environment.activityDirectory = folder / "Activity";
        environment.preferences = defaults;
        environment.v2Store = &facts;
        environment.workspace = &workspace;
        environment.clock = [&clock] { return clock; };
        ActivityStore store(std::move(environment));
        state.ResumeTiming();

        const double before = cpuSeconds();
        for (int second = 0; second < 3600; second += 5) {
            clock = clock.addingSeconds(5);
            if (second % 30 == 0) {
                workspace.activate(apps[(second / 30 + 1) % 3]);
                QCoreApplication::processEvents();
            }
            if (second % 25 == 0) {
                workspace.setTitle(workspace.frontmostApplication()->processIdentifier,
                                   "窗口 " + std::to_string(second / 75));
                store.sampleActiveWindowTitle();
                QCoreApplication::processEvents();
            }
        }
        QCoreApplication::processEvents();
        captureCpu += cpuSeconds() - before;

        const auto limitStart = Clock::now();
        for (const ActivitySession &session : store.sessions()) {
            RawEvent event;
            event.id = ZurevEdavePlatform::Uuid::random();
            event.timestamp = session.start;
            event.recordedAt = session.end;
            event.source = RawEventSource::systemApp;
            event.kind = RawEventKind::appForeground;
            event.payload.appName = session.appName;
            event.sourceHash = session.bundleID;
            benchmark::DoNotOptimize(limitStore.insertRawEvent(event));
        }
        limitSeconds += std::chrono::duration<double>(Clock::now() - limitStart).count();
        state.counters["sessions"] = static_cast<double>(store.sessions().size());
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        state.ResumeTiming();
    }
    const double perHour = captureCpu / static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_hour"] = perHour * 1000;
    state.counters["core_percent"] = perHour / 3600 * 100;
    state.counters["limit_ratio"] = captureCpu / limitSeconds;
}
BENCHMARK(BM_CaptureHour)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DayFile3000(benchmark::State &state) {
    const fs::path folder = scratch("dayfile");
    const Date dayStart = ZurevEdavePlatform::Calendar::current().startOfDay(Date::now());
    std::vector<ActivitySession> sessions;
    for (int i = 0; i < 3000; ++i) sessions.push_back(makeSession(i, dayStart, 28));
    const ZurevEdavePlatform::Bytes json = ZurevEdavePlatform::bytesOf(ActivityDayFiles::encodeSessions(sessions));
    const ZurevEdavePlatform::Bytes key = ZurevEdavePlatform::Crypto::randomBytes(32);
    double writeSeconds = 0;
    double limitSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ActivityDayFiles::writeDayFile(sessions, folder / "day.activity");
        const auto written = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::aesGcmSeal(key, json));
        const auto sealed = Clock::now();
        writeSeconds += std::chrono::duration<double>(written - start).count();
        limitSeconds += std::chrono::duration<double>(sealed - written).count();
    }
    state.counters["write_ms"] = writeSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["limit_ratio"] = writeSeconds / limitSeconds;
    state.counters["file_KB"] = static_cast<double>(fs::file_size(folder / "day.activity")) / 1024;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_DayFile3000)->Unit(benchmark::kMillisecond);

struct StatsDay {
    ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
    ZazarEntry entry;
    std::vector<ActivitySession> sessions;
    std::string bytes;
};

// Three Mac sessions for every phone session, spread over one day.
StatsDay statsDay(int count) {
    StatsDay day;
    const Date dayStart = day.calendar.startOfDay(Date::now());
    const double spacing = 86400.0 / count;
    for (int i = 0; i < count; ++i) {
        ActivitySession session = makeSession(i, dayStart, spacing, i % 4 == 3 ? "Phone" : "App");
        if (i % 4 == 3) session.originDeviceID = "iphone_1";
        day.sessions.push_back(std::move(session));
    }
    day.entry.pageID = "p";
    day.entry.date = ActivityDayFiles::dayKey(dayStart);
    day.entry.screenHours = 9.5;
    day.entry.screenApps = std::vector<ScreenAppUsage>{{"App1", std::nullopt, 120}, {"App7", std::nullopt, 60}};
    ZurevEdavePlatform::Json array = ZurevEdavePlatform::Json::array();
    for (const ActivitySession &session : day.sessions) array.push_back(toJson(session));
    day.bytes = ZurevEdavePlatform::encodeJson(array);
    return day;
}

double dayStatsSeconds(const StatsDay &day) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(ActivityFusionEngine::dayStats(day.entry.date, day.entry, day.sessions, day.calendar));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DayStats(benchmark::State &state) {
    const StatsDay day = statsDay(static_cast<int>(state.range(0)));
    double daySeconds = 0;
    double limitSeconds = 0;
    for (auto _ : state) {
        daySeconds += dayStatsSeconds(day);
        const auto hashing = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(day.bytes));
        limitSeconds += std::chrono::duration<double>(Clock::now() - hashing).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["day_ms"] = daySeconds * 1000 / iterations;
    state.counters["limit_ms"] = limitSeconds * 1000 / iterations;
    state.counters["limit_ratio"] = daySeconds / limitSeconds;
}
BENCHMARK(BM_DayStats)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DayStatsGrowth(benchmark::State &state) {
    const StatsDay heavy = statsDay(4000);
    const StatsDay large = statsDay(20000);
    double heavySeconds = 0;
    double largeSeconds = 0;
    for (auto _ : state) {
        heavySeconds += dayStatsSeconds(heavy);
        largeSeconds += dayStatsSeconds(large);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["heavy_ms"] = heavySeconds * 1000 / iterations;
    state.counters["large_ms"] = largeSeconds * 1000 / iterations;
    state.counters["growth_ratio"] = largeSeconds / heavySeconds;
}
BENCHMARK(BM_DayStatsGrowth)->Unit(benchmark::kMillisecond);

void BM_RangeStats30(benchmark::State &state) {
    application();
    const fs::path folder = scratch("range");
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    const Date today = calendar.startOfDay(Date::now());
    fs::create_directories(folder / "Activity");
    ZurevEdavePlatform::Json array = ZurevEdavePlatform::Json::array();
    for (int day = 0; day < 30; ++day) {
        const Date dayStart = calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, -day, today).value();
        std::vector<ActivitySession> sessions;
        for (int i = 0; i < 600; ++i) sessions.push_back(makeSession(i, dayStart, 120));
        for (const ActivitySession &session : sessions) array.push_back(toJson(session));
        ActivityDayFiles::writeDayFile(
            sessions, ActivityDayFiles::dayFileURL(folder / "Activity", ActivityDayFiles::dayKey(dayStart)));
    }
    const std::string bytes = ZurevEdavePlatform::encodeJson(array);
    V2Store facts(folder / "facts.sqlite", kMac);
    ScriptedWorkspace workspace;
    ActivityStore::Environment environment;
    environment.activityDirectory = folder / "Activity";
    environment.preferences = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    environment.v2Store = &facts;
    environment.workspace = &workspace;
    ActivityStore store(std::move(environment));
    double firstSeconds = 0;
    double cachedSeconds = 0;
    double limitSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.setCategoryOverride(std::nullopt, "com.example.none");  // empties the day cache
        state.ResumeTiming();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(store.summary({}, 30, today));
        const auto first = Clock::now();
        benchmark::DoNotOptimize(store.summary({}, 30, today));
        const auto second = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(bytes));
        const auto hashed = Clock::now();
        firstSeconds += std::chrono::duration<double>(first - start).count();
        cachedSeconds += std::chrono::duration<double>(second - first).count();
        limitSeconds += std::chrono::duration<double>(hashed - second).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["first_ms"] = firstSeconds * 1000 / iterations;
    state.counters["cached_ms"] = cachedSeconds * 1000 / iterations;
    state.counters["limit_ms"] = limitSeconds * 1000 / iterations;
    state.counters["first_ratio"] = firstSeconds / limitSeconds;
    state.counters["cached_ratio"] = cachedSeconds / limitSeconds;
    state.counters["cache_ratio"] = cachedSeconds / firstSeconds;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_RangeStats30)->Unit(benchmark::kMillisecond);

}  // namespace
