// The day timeline as every page that shows a day builds it:
//   BM_HeavyDayTimeline  a heavy day (3,000 Mac sessions, 1,000 phone sessions,
//                        100 notes, 300 place markers, 200 annotations, 2,000
//                        browser visits) built into its timeline and read into
//                        its analysis snapshot.
//     limit_ratio  build and snapshot time / SHA-256 of the day's records as
//                  JSON bytes (sessions and visits), measured in the same run;
//     build_ms     one build with its snapshot (the page must feel instant);
//     limit_ms     one SHA-256 of those bytes.
//   BM_TimelineGrowth    a 3,000-session day and a 20,000-session day built in
//                        the same run.
//     growth_ratio the larger day's time / the smaller day's; linear work
//                  gives about 6.7, the decision allows less than 10.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/TimelineAnalysis.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "tests/support/HeavyDayFixture.h"

namespace {

using namespace ZurevEdaveMac;
using Clock = std::chrono::steady_clock;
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
    const auto start = Clock::now();
    ActivityTimeline timeline = ActivityTimelineEngine::build(day.date, day.sessions, day.captures, day.placeMarkers,
                                                              true, day.calendar, day.annotations);
    benchmark::DoNotOptimize(timeline.foldedItems.data());
    if (snapshot) {
        FusedDayStats stats;
        if (!timeline.sessions.empty()) stats.longestSession = timeline.sessions.front();
        benchmark::DoNotOptimize(
            TimelineAnalysisSnapshot::make(std::move(timeline), stats, day.calendar, 3).insights.size());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_HeavyDayTimeline(benchmark::State &state) {
    static const Prepared data = prepare({});
    double buildTotal = 0;
    double limitTotal = 0;
    for (auto _ : state) {
        buildTotal += buildSeconds(data.day, true);
        const auto hashing = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(data.bytes));
        limitTotal += std::chrono::duration<double>(Clock::now() - hashing).count();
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
    double smallTotal = 0;
    double largeTotal = 0;
    for (auto _ : state) {
        smallTotal += buildSeconds(small.day, false);
        largeTotal += buildSeconds(large.day, false);
    }
    state.counters["growth_ratio"] = largeTotal / smallTotal;
    state.counters["small_ms"] = smallTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["large_ms"] = largeTotal * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TimelineGrowth)->Unit(benchmark::kMillisecond);

}  // namespace
