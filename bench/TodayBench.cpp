// The Today page on a heavy day: 3,000 Mac sessions, 100 quick notes and 200
// annotations in real stores in a temporary folder, recording running.
//   BM_TodayHeavyDayRender         one render's reading of the stores after
//                                  the day's sessions changed: the snapshot
//                                  (statistics, timeline, local report), the
//                                  digest inputs and their fingerprint, the
//                                  inbox and the report, on the worker, and
//                                  the wait for it.
//   BM_TodayOpenHeavyDay           the page opened with the day's statistics
//                                  out of date: what the window's thread does
//                                  to show it (the first frame, marked as
//                                  loading, then the frame of the day's data
//                                  when it arrives); wall_ms is the time
//                                  until the day's data is drawn.
//   BM_TodayMoveOntoHeavyDay/0     the open page moved from a day without
//                                  records onto the heavy day, counted as the
//                                  opening is; /1 onto another day without
//                                  records, the same step's cost without the
//                                  heavy day.
//   BM_TodayRefreshAfterNewSession the open page rendering again when the
//                                  day's sessions changed, counted as the
//                                  opening is.
// Counters:
//   frame_ratio  time / one 16.7 ms frame (the page must open instantly);
//   limit_ratio  time / SHA-256 of the day's sessions as JSON bytes, measured
//                in the same run;
//   ms           the time itself.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "BenchMain.h"
#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Design/Appearance.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Views/Today/TodayPage.h"
#include "app/Views/Today/TodayPageModel.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "tests/support/HeavyDayFixture.h"
#include "BenchProcess.h"
#include "PageHarness.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double frameSeconds = 1.0 / 60.0;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct HeavyToday {
    HeavyToday() {
        day = ZurevEdaveTest::makeHeavyDay({3000, 0, 100, 0, 200, 0});
        // Late on the heavy day, so that it is today and switches add to it.
        stores.now = day.calendar.startOfDay(day.date).addingSeconds(23 * 3600.0);
        stores.open();
        stores.activity->restoreBackup(day.sessions);
        for (const QuickCapture &note : day.captures) stores.diary->addQuickCapture(note.text, std::nullopt, day.date);
        for (const auto &[key, annotation] : day.annotations) stores.diary->saveTimelineAnnotation(annotation, key);
        pageStores.store = stores.diary.get();
        pageStores.activity = stores.activity.get();
        pageStores.ai = stores.ai.get();
        pageStores.legacy = stores.legacy.get();
        pageStores.clock = [this] { return stores.now; };
        model = std::make_unique<TodayPageModel>(pageStores, day.date);
        ZurevEdavePlatform::Json array = ZurevEdavePlatform::Json::array();
        for (const ActivitySession &session : day.sessions) array.push_back(toJson(session));
        bytes = ZurevEdavePlatform::encodeJson(array);
        stores.workspace.setFrontmost(RunningApplication{"编辑器", "com.example.editor", 1000});
        stores.activity->startTracking(false);
        QCoreApplication::processEvents();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam,
                                   ColorScheme::light);
        host->resize(1100, 1500);
        host->show();
    }
    ~HeavyToday() {
        stores.activity->stopTracking();
        host.reset();
        model.reset();
    }

    // Half a minute later: the running session has grown, so the day's
    // statistics and timeline are worked out again, as after a new session
    // (a real application switch would add seconds of the stores' disk work
    // on this day, which is not the page's).
    void halfAMinuteLater() {
        stores.now = stores.now.addingSeconds(30);
        Q_EMIT stores.activity->changed();
    }

    double hashSeconds() const {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(bytes));
        return seconds(start);
    }

    PageHarness::Stores stores{{.program = "TodayBench"}};
    ZurevEdaveTest::HeavyDay day;
    TodayPageModel::Stores pageStores;
    std::unique_ptr<TodayPageModel> model;
    std::unique_ptr<TavikView> host;
    std::string bytes;
};

std::unique_ptr<HeavyToday> &heavyTodayInstance() {
    static std::unique_ptr<HeavyToday> today;
    return today;
}

HeavyToday &heavyToday() {
    if (!heavyTodayInstance()) heavyTodayInstance() = std::make_unique<HeavyToday>();
    return *heavyTodayInstance();
}

void report(benchmark::State &state, double total, double limit) {
    const double each = total / static_cast<double>(state.iterations());
    state.counters["ms"] = each * 1000;
    state.counters["frame_ratio"] = each / frameSeconds;
    state.counters["limit_ratio"] = total / limit;
}

void BM_TodayHeavyDayRender(benchmark::State &state) {
    HeavyToday &today = heavyToday();
    double total = 0;
    double limit = 0;
    std::size_t items = 0;
    for (auto _ : state) {
        today.halfAMinuteLater();
        const auto start = Clock::now();
        const TodayRenderData data = today.model->render();
        total += seconds(start);
        items = data.snapshot.timeline->items.size();
        benchmark::DoNotOptimize(data.inbox.size());
        limit += today.hashSeconds();
    }
    report(state, total, limit);
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_TodayHeavyDayRender)->Unit(benchmark::kMillisecond);

// The window's thread's share of showing the page's day once `show` asked
// for it: the frame it asked for, then, once the worker's build is in, the
// frame of the day's data. The wait for the build is not the window's.
struct WindowTime {
    double window = 0;
    double wall = 0;
    // The two frames: the one asked for, and the one of the day's data.
    double asked = 0;
    double arrived = 0;
    void add(const WindowTime &other) {
        window += other.window;
        wall += other.wall;
        asked += other.asked;
        arrived += other.arrived;
    }
};
WindowTime showDay(TodayDashboardView &page, const std::function<void()> &show) {
    const auto start = Clock::now();
    show();
    QCoreApplication::processEvents();
    WindowTime time;
    time.asked = seconds(start);
    page.model().flush();
    const auto drawn = Clock::now();
    page.flushRendering();
    QCoreApplication::processEvents();
    time.arrived = seconds(drawn);
    time.window = time.asked + time.arrived;
    time.wall = seconds(start);
    return time;
}

void reportWindow(benchmark::State &state, const WindowTime &total, double limit) {
    report(state, total.window, limit);
    const auto each = [&](double sum) { return sum / static_cast<double>(state.iterations()) * 1000; };
    state.counters["wall_ms"] = each(total.wall);
    state.counters["asked_ms"] = each(total.asked);
    state.counters["arrived_ms"] = each(total.arrived);
}

void BM_TodayOpenHeavyDay(benchmark::State &state) {
    HeavyToday &today = heavyToday();
    WindowTime total;
    double limit = 0;
    for (auto _ : state) {
        today.halfAMinuteLater();
        TodayDashboardView *page = nullptr;
        const WindowTime each = [&] {
            const auto start = Clock::now();
            page = new TodayDashboardView(today.pageStores, today.day.date, 2, {}, today.host.get());
            page->setGeometry(0, 0, 1100, 1500);
            const double made = seconds(start);
            WindowTime shown = showDay(*page, [page] { page->show(); });
            shown.window += made;
            shown.wall += made;
            shown.asked += made;
            return shown;
        }();
        total.add(each);
        limit += today.hashSeconds();
        delete page;
        QCoreApplication::processEvents();
    }
    reportWindow(state, total, limit);
}
BENCHMARK(BM_TodayOpenHeavyDay)->Unit(benchmark::kMillisecond);

void BM_TodayMoveOntoHeavyDay(benchmark::State &state) {
    HeavyToday &today = heavyToday();
    const Date empty = today.day.date.addingSeconds(-10 * 86'400.0);
    const Date target = state.range(0) == 0 ? today.day.date : empty.addingSeconds(-86'400.0);
    auto *page = new TodayDashboardView(today.pageStores, empty, 2, {}, today.host.get());
    page->setGeometry(0, 0, 1100, 1500);
    page->show();
    page->flushRendering();
    WindowTime total;
    double limit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page->setSelectedDate(empty);
        page->flushRendering();
        QCoreApplication::processEvents();
        today.halfAMinuteLater();
        state.ResumeTiming();
        total.add(showDay(*page, [&] { page->setSelectedDate(target); }));
        limit += today.hashSeconds();
    }
    reportWindow(state, total, limit);
    delete page;
}
BENCHMARK(BM_TodayMoveOntoHeavyDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TodayRefreshAfterNewSession(benchmark::State &state) {
    HeavyToday &today = heavyToday();
    auto *page = new TodayDashboardView(today.pageStores, today.day.date, 2, {}, today.host.get());
    page->setGeometry(0, 0, 1100, 1500);
    page->show();
    page->flushRendering();
    WindowTime total;
    double limit = 0;
    for (auto _ : state) {
        // The frame: the replaced widgets taken down, the layout and the paint.
        total.add(showDay(*page, [&] { today.halfAMinuteLater(); }));
        limit += today.hashSeconds();
    }
    reportWindow(state, total, limit);
    delete page;
}
BENCHMARK(BM_TodayRefreshAfterNewSession)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // The day's stores stop recording before the program's thread-local
    // objects go: stopping closes the running session through them.
    return BenchMain::run(argc, argv, [] { heavyTodayInstance().reset(); });
}
