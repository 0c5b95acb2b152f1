// The inspector, the evidence console and the database page over the heavy
// data set (a year of about 280 sessions a day, today a heavy day of 3,000
// sessions, 2,000 memories), built on the stores of a launch, shown offscreen
// and painted.
//   BM_TitleOnlyPage      the baseline: a page with only its title, built,
//                         shown and painted in 1280×820
//   BM_InspectorOpen      the inspector panel (348×820) opened on the heavy
//                         day's longest item: built, laid out and painted,
//                         its later session rows added on the turns after;
//                         also first_frame_ms (the build and the turn that
//                         paints it) and longest_turn_ms (the longest turn
//                         of the main thread after it) with their frame
//                         ratios
//   BM_ConsoleOpen        the evidence console (300×820) on the heavy day:
//                         its queue read, built, laid out and painted
//   BM_DatabaseCounts     the database page's 21 count statements on the
//                         year's fact store
//   BM_DatabaseOpen       the database page (1280×820) on the heavy day
// Counters: ms (main-thread processor time), frame_ratio (ms / one 16.7 ms
// frame), title_ratio (ms / the title-only page measured in the same run),
// budget_ratio for the counts (ms / 50 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "BenchMain.h"
#include "PageHarness.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Views/Database/DatabaseOverviewPage.h"
#include "app/Views/EvidenceConsole/EvidenceConsoleView.h"
#include "app/Views/Inspector/InspectorPanel.h"

namespace {

using namespace ZurevEdaveMac;
using PageHarness::Shown;
using PageHarness::timed;

PageHarness::World &world() {
    return PageHarness::world(PageHarness::heavyYear());
}

using PageHarness::report;

// A widget in a window of the application's appearance, shown and painted.
void paintIn(QWidget &widget, QWidget &window, int width) {
    widget.setParent(&window);
    widget.setGeometry(0, 0, width, PageHarness::windowHeight);
    window.resize(width, PageHarness::windowHeight);
    window.show();
    widget.show();
    PageHarness::settle();
    if (window.grab().isNull()) throw std::runtime_error("nothing painted");
}

std::unique_ptr<TavikView> appearanceWindow() {
    auto window = std::make_unique<TavikView>();
    TavikAppEnvironment::apply(window.get(), TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    return window;
}

void BM_TitleOnlyPage(benchmark::State &state) {
    PageHarness::titleOnlyPage(state, world(), TavikDestination::progress);
}
BENCHMARK(BM_TitleOnlyPage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_InspectorOpen(benchmark::State &state) {
    PageHarness::World &w = world();
    AppServices &stores = w.services();
    const ActivityTimeline timeline =
        ActivityTimelineEngine::build(w.day(0), stores.activity->liveSessions(w.day(0)), {}, {}, true,
                                      ZurevEdavePlatform::Calendar::current(), stores.store->timelineAnnotations());
    const ActivityTimelineItem *longest = nullptr;
    for (const ActivityTimelineItem &item : timeline.foldedItems)
        if (longest == nullptr || item.sessions.size() > longest->sessions.size()) longest = &item;
    if (longest == nullptr) throw std::runtime_error("no item on the heavy day");
    state.counters["sessions"] = static_cast<double>(longest->sessions.size());
    FeedbackCenter feedback;
    double total = 0, first = 0, longestTurn = 0;
    for (auto _ : state) {
        auto window = appearanceWindow();
        InspectorPanel *panel = nullptr;
        double seconds = timed([&] {
            InspectorPanelModel::Stores panelStores;
            panelStores.store = stores.store;
            panelStores.library = &w.library();
            panelStores.feedback = &feedback;
            panel = new InspectorPanel(std::move(panelStores), {});
            panel->setContent(InspectorContent{InspectorContent::Episode{longest->id, longest->title(), *longest}});
            panel->setParent(window.get());
            panel->setGeometry(0, 0, 348, PageHarness::windowHeight);
            window->resize(348, PageHarness::windowHeight);
            window->show();
            panel->show();
        });
        // Each turn of the event loop as the window's thread takes it: the
        // first paints the panel, the later ones add the rows below it.
        for (int turn = 0; turn < 64; ++turn) {
            const double step = timed([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
            if (turn == 0)
                first += seconds + step;
            else
                longestTurn = std::max(longestTurn, step);
            seconds += step;
        }
        if (window->grab().isNull()) throw std::runtime_error("nothing painted");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
    const double runs = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = first / runs * 1000;
    state.counters["first_frame_ratio"] = first / runs / PageHarness::frameSeconds;
    state.counters["longest_turn_ms"] = longestTurn * 1000;
    state.counters["longest_turn_ratio"] = longestTurn / PageHarness::frameSeconds;
}
BENCHMARK(BM_InspectorOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ConsoleOpen(benchmark::State &state) {
    PageHarness::World &w = world();
    AppServices &stores = w.services();
    FeedbackCenter feedback;
    double total = 0;
    for (auto _ : state) {
        auto window = appearanceWindow();
        const double seconds = timed([&] {
            EvidenceConsoleModel::Stores consoleStores;
            consoleStores.store = stores.store;
            consoleStores.activity = stores.activity;
            consoleStores.ai = stores.ai;
            consoleStores.feedback = &feedback;
            auto *console = new EvidenceConsoleView(std::move(consoleStores), w.day(0), {});
            paintIn(*console, *window, 300);
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
}
BENCHMARK(BM_ConsoleOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_DatabaseCounts(benchmark::State &state) {
    PageHarness::World &w = world();
    sqlite3 *db = w.services().v2Store->db();
    double total = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            rows = 0;
            for (V2Table table : allV2Tables)
                rows += DatabaseReadOnly::readInteger(db, DatabaseReadOnly::countStatement(table)).value_or(0);
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["rows"] = static_cast<double>(rows);
    report(state, total, state.iterations());
    state.counters["budget_ratio"] = total / static_cast<double>(state.iterations()) / 0.050;
}
BENCHMARK(BM_DatabaseCounts)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_DatabaseOpen(benchmark::State &state) {
    PageHarness::World &w = world();
    DatabaseOverviewPage::registerWithShell();
    double total = 0;
    for (auto _ : state) {
        const double seconds = timed([&] { Shown shown(w, TavikDestination::database, w.day(0)); });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
}
BENCHMARK(BM_DatabaseOpen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return BenchMain::run(argc, argv, [] { PageHarness::programWorld().reset(); });
}
