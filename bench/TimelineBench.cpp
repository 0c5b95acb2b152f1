// The day timeline as every page that shows a day builds it, in a process
// set up as the application's is at launch (freed memory kept for the next
// build). Times are this thread's processor time, so waiting for a processor
// on a busy machine does not count; faults and other work the kernel does
// for the thread do.
//   BM_HeavyDayTimeline  a heavy day (3,000 Mac sessions, 1,000 phone sessions,
//                        100 notes, 300 place markers, 200 annotations, 2,000
//                        browser visits) built into its timeline and read into
//                        its analysis snapshot.
//     limit_ratio  build and snapshot time / SHA-256 of the day's records as
//                  JSON bytes (sessions and visits), measured in the same run;
//     build_ms     one build with its snapshot (the page must feel instant);
//     limit_ms     one SHA-256 of those bytes.
//   BM_TimelineGrowth    a 3,000-session day and a 20,000-session day built in
//                        alternating rounds, each keeping its best round.
//     growth_ratio the larger day's time / the smaller day's; linear work
//                  gives about 6.7, the decision allows less than 10.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <time.h>

#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/TimelineAnalysis.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "tests/support/HeavyDayFixture.h"
#include "BenchProcess.h"

namespace {

using BenchProcess::threadSeconds;
using namespace ZurevEdaveMac;
using ZurevEdaveTest::HeavyDay;

struct Prepared {
    HeavyDay day;
    std::string bytes;
};

Prepared prepare(const ZurevEdaveTest::HeavyDaySize &size) {
    Prepared prepared{ZurevEdaveTest::makeHeavyDay(size), {}};
    ZurevEdavePlatform::Json array = ZurevEdavePlatform::Json::array();
    for (const ActivitySession &session : prepared.day.sessions) array.push_back(toJson(session));
    for (const ChromeVisit &visit : prepared.day.visits) {
        array.push_back({{"url", visit.url}, {"title", visit.title}, {"at", visit.visitedAt.secondsSince2001()}});
    }
    prepared.bytes = ZurevEdavePlatform::encodeJson(array);
    return prepared;
}

double buildSeconds(const HeavyDay &day, bool snapshot) {
    const double start = threadSeconds();
    ActivityTimeline timeline = ActivityTimelineEngine::build(day.date, day.sessions, day.captures, day.placeMarkers,
                                                              true, day.calendar, day.annotations);
    benchmark::DoNotOptimize(timeline.foldedItems.data());
    if (snapshot) {
        FusedDayStats stats;
        if (!timeline.sessions.empty()) stats.longestSession = timeline.sessions.front();
        benchmark::DoNotOptimize(
            TimelineAnalysisSnapshot::make(std::move(timeline), stats, day.calendar, 3).insights.size());
    }
    return threadSeconds() - start;
}

void BM_HeavyDayTimeline(benchmark::State &state) {
    static const Prepared data = prepare({});
    double buildTotal = 0;
    double limitTotal = 0;
    for (auto _ : state) {
        buildTotal += buildSeconds(data.day, true);
        const double hashing = threadSeconds();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(data.bytes));
        limitTotal += threadSeconds() - hashing;
    }
    state.counters["limit_ratio"] = buildTotal / limitTotal;
    state.counters["build_ms"] = buildTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["limit_ms"] = limitTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["sessions"] = static_cast<double>(data.day.sessions.size());
}
BENCHMARK(BM_HeavyDayTimeline)->Unit(benchmark::kMillisecond);

void BM_TimelineGrowth(benchmark::State &state) {
    static const Prepared small = prepare({3000, 0, 100, 300, 200, 0});
    static const Prepared large = prepare({20000, 0, 100, 300, 200, 0});
    double smallBest = INFINITY;
    double largeBest = INFINITY;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            double smallRound = 0;
            for (int run = 0; run < 7; ++run) smallRound += buildSeconds(small.day, false);
            smallBest = std::min(smallBest, smallRound / 7);
            largeBest = std::min(largeBest, buildSeconds(large.day, false));
        }
    }
    state.counters["growth_ratio"] = largeBest / smallBest;
    state.counters["small_ms"] = smallBest * 1000;
    state.counters["large_ms"] = largeBest * 1000;
}
BENCHMARK(BM_TimelineGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
