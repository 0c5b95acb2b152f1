// The window thread's part of comparing a day with its AI digest, as a day
// move of the timeline page with automatic analysis on, a store change there
// and the evidence console's open questions do it, over a year of real use
// (about 280 sessions a day, today a 3,000-session day):
//   BM_DigestInputsGatheredHere   the day's inputs gathered and fingerprinted
//                                 on the window's thread, SQL reads included
//   BM_DigestInputsReadOnAWorker  what lives in memory copied and handed to
//                                 the worker that reads the rest; its answer
//                                 arrives outside the timing
// daysBack: 0 the heavy day, 1 an ordinary day, 400 a day before the year
// (empty). Counters: ms (main-thread processor time), frame_ratio (ms / one
// 16.7 ms frame).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "BenchMain.h"
#include "PageHarness.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Storage/LegacyDatabase.h"

namespace {

using namespace ZurevEdaveMac;
using PageHarness::report;
using PageHarness::timed;

PageHarness::World &world() {
    return PageHarness::world(PageHarness::heavyYear());
}

// The heavy day, an ordinary one and an empty one, ten times each.
void eachDay(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgName("daysBack")
        ->Arg(0)
        ->Arg(1)
        ->Arg(400)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
}

void BM_DigestInputsGatheredHere(benchmark::State &state) {
    AppServices &stores = world().services();
    const auto day = world().day(static_cast<int>(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            const DailyAnalysisEvidence inputs =
                TimelineDigestInputs::gather(*stores.store, stores.activity, &AppDatabase::shared(), day);
            benchmark::DoNotOptimize(TimelineDigestInputs::fingerprint(*stores.ai, inputs));
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
}
BENCHMARK(BM_DigestInputsGatheredHere)->Apply(eachDay);

void BM_DigestInputsReadOnAWorker(benchmark::State &state) {
    AppServices &stores = world().services();
    const auto day = world().day(static_cast<int>(state.range(0)));
    TimelineDigestReads reads(stores.ai, &AppDatabase::shared());
    double total = 0;
    for (auto _ : state) {
        const double seconds =
            timed([&] { reads.ask(TimelineDigestInputs::gatherInMemory(*stores.store, stores.activity, day)); });
        state.SetIterationTime(seconds);
        total += seconds;
        const QDeadlineTimer deadline(30'000);
        while (reads.isReading() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    report(state, total, state.iterations());
}
BENCHMARK(BM_DigestInputsReadOnAWorker)->Apply(eachDay);

}  // namespace

int main(int argc, char **argv) {
    return BenchMain::run(argc, argv, [] { PageHarness::programWorld().reset(); });
}
