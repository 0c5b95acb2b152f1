// The habit review, health, footprints and work and study pages as the user
// meets them: built by the shell's builders on the stores of a launch over the
// heavy data set (a year of about 280 sessions a day, today a heavy day of
// 3,000 sessions, 230 journal entries, 776 quick notes and 2,000 memories), shown
// in a window of 1280x820 offscreen, laid out and painted.
//   BM_TitleOnlyPage             the baseline: a page with only its title
//   BM_<Page>Open/heavy|ordinary the page opened on the heavy day (today) or
//                                an ordinary day (yesterday), first frame;
//                                the habit page's evaluation on entry included
//   BM_<Page>AnotherDay          the open page taking another day and its frame
//   BM_<Page>RefreshAfterSession one application switch with the page open on
//                                today: the store's work, the page's refresh
//                                and the frame
// Counters: ms (main-thread processor time), frame_ratio (ms / one 16.7 ms
// frame), title_ratio (ms / the title-only page measured in the same run);
// another day and after a session also longest_ms, the longest single step
// of the main thread in any of the moves or switches (the date set or the
// switch itself, or one turn of the event loop after it).

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchMain.h"
#include "PageHarness.h"

namespace {

using namespace ZurevEdaveMac;
using PageHarness::Shown;
using PageHarness::timed;

PageHarness::World &world() {
    return PageHarness::world(PageHarness::heavyYear());
}

using PageHarness::report;

void BM_TitleOnlyPage(benchmark::State &state) {
    PageHarness::titleOnlyPage(state, world(), TavikDestination::progress);
}
BENCHMARK(BM_TitleOnlyPage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// range(0): 0 the heavy day (today), 1 an ordinary day (yesterday).
void pageOpen(benchmark::State &state, TavikDestination destination) {
    PageHarness::pageOpen(state, world(), destination, static_cast<int>(state.range(0)));
}

void pageAnotherDay(benchmark::State &state, TavikDestination destination) {
    PageHarness::pageAnotherDay(state, world(), destination);
}

void pageRefreshAfterSession(benchmark::State &state, TavikDestination destination) {
    PageHarness::pageRefreshAfterSession(state, world(), destination);
}

#define DAY_PAGE_BENCHMARKS(Name, destination)                                                                 \
    void BM_##Name##Open(benchmark::State &state) { pageOpen(state, destination); }                            \
    void BM_##Name##AnotherDay(benchmark::State &state) { pageAnotherDay(state, destination); }                \
    void BM_##Name##RefreshAfterSession(benchmark::State &state) { pageRefreshAfterSession(state, destination); } \
    BENCHMARK(BM_##Name##Open)                                                                                  \
        ->ArgName("daysBack")                                                                                   \
        ->Arg(0)                                                                                                \
        ->Arg(1)                                                                                                \
        ->UseManualTime()                                                                                       \
        ->Iterations(5)                                                                                         \
        ->Unit(benchmark::kMillisecond);                                                                        \
    BENCHMARK(BM_##Name##AnotherDay)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);          \
    BENCHMARK(BM_##Name##RefreshAfterSession)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

DAY_PAGE_BENCHMARKS(HabitReview, TavikDestination::habitReview)
DAY_PAGE_BENCHMARKS(Health, TavikDestination::health)
DAY_PAGE_BENCHMARKS(Footprints, TavikDestination::footprints)
DAY_PAGE_BENCHMARKS(WorkLearn, TavikDestination::workLearn)

}  // namespace

int main(int argc, char **argv) {
    return BenchMain::run(argc, argv, [] { PageHarness::programWorld().reset(); });
}
