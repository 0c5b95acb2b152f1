// Building sessions from a synthetic day of application events on three
// devices and fusing them, at 2,000 and 20,000 sessions. GrowthRatio times
// both sizes in the same run and reports how much longer the larger day
// takes: near-linear work gives about 10, anything quadratic about 100. The
// process keeps freed memory for the next build, as the application does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "CountingHeap.h"
#include "core/SessionBuilder.h"
#include "core/SessionFusion.h"
#include "platform/Json.h"
#include "BenchProcess.h"

namespace {

using BenchProcess::threadSeconds;
using namespace ZurevEdaveCore;
using ZurevEdavePlatform::bytesOf;

constexpr double dayStart = 736214400.0;  // 2024-05-01 00:00:00 UTC
constexpr double daySeconds = 86400.0;
constexpr double maximumUnclosed = 7200.0;
constexpr double minimumOverlap = 60.0;

// `sessions` opens spread over one day and three devices. Each device switches
// applications at heavy-tailed intervals (many short stays, a few long ones),
// sometimes closes the application before the next open, and now and then
// reports a whole session in one event. The list comes shuffled, as events
// arrive from replication.
std::vector<TavikEvent> syntheticDay(std::size_t sessions) {
    const std::vector<TavikDeviceID> devices = {
        TavikDeviceID("mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b"),
        TavikDeviceID("ios_0a1b2c3d-0000-4000-8000-000000000000"),
        TavikDeviceID("ipad_77777777-0000-4000-8000-000000000000"),
    };
    std::mt19937_64 random(42);
    std::lognormal_distribution<double> stay(0.0, 1.5);
    std::vector<TavikEvent> events;
    events.reserve(sessions * 2);

    for (std::size_t d = 0; d < devices.size(); ++d) {
        const std::size_t count = sessions / devices.size() + (d < sessions % devices.size() ? 1 : 0);
        std::vector<double> weights(count);
        for (double &weight : weights) weight = stay(random);
        double total = 0;
        for (const double weight : weights) total += weight;

        std::uint64_t sequence = 0;
        double at = dayStart;
        const auto add = [&](const std::string &kind, double observedAt, const std::string &payload) {
            TavikEvent e;
            for (auto &byte : e.id.bytes) byte = static_cast<std::uint8_t>(random());
            e.originDeviceID = devices[d];
            e.originSequence = ++sequence;
            e.observedAt = Date(observedAt);
            e.recordedAt = Date(observedAt + 0.2);
            e.source = "systemApp";
            e.kind = kind;
            e.sourceHash = "bench";
            e.payload = bytesOf(payload);
            events.push_back(std::move(e));
        };
        for (std::size_t i = 0; i < count; ++i) {
            const double length = daySeconds * weights[i] / total;
            const std::string app = "App" + std::to_string(random() % 40);
            const std::string names = R"("appName":")" + app + R"(","bundleID":"com.example.)" + app + R"(")";
            const unsigned form = static_cast<unsigned>(random() % 10);
            if (form == 0) {
                add("app.session", at,
                    "{" + names + R"(,"sessionEnd":)" + ZurevEdavePlatform::jsonNumberText(at + length) + "}");
            } else {
                add("app.open", at, "{" + names + "}");
                if (form <= 3) add("app.close", at + length * 0.9, "{" + names + "}");
            }
            at += length;
        }
    }
    std::shuffle(events.begin(), events.end(), random);
    return events;
}

const std::vector<TavikEvent> &day(std::size_t sessions) {
    static const std::vector<TavikEvent> small = syntheticDay(2'000);
    static const std::vector<TavikEvent> large = syntheticDay(20'000);
    return sessions == 2'000 ? small : large;
}

std::size_t buildAndFuse(const std::vector<TavikEvent> &events) {
    const std::vector<TavikAppSession> sessions = SessionBuilder::build(events, maximumUnclosed);
    const std::vector<TavikFusedSessionIndices> groups = SessionFusionEngine::fuseIndices(sessions, minimumOverlap);
    benchmark::DoNotOptimize(groups.data());
    return groups.size();
}

void BuildSessions(benchmark::State &state) {
    const auto &events = day(static_cast<std::size_t>(state.range(0)));
    std::size_t count = 0;
    for (auto _ : state) {
        const auto sessions = SessionBuilder::build(events, maximumUnclosed);
        count = sessions.size();
        benchmark::DoNotOptimize(sessions.data());
    }
    state.counters["sessions"] = static_cast<double>(count);
}
BENCHMARK(BuildSessions)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void FuseSessions(benchmark::State &state) {
    const auto sessions = SessionBuilder::build(day(static_cast<std::size_t>(state.range(0))), maximumUnclosed);
    std::size_t groups = 0;
    for (auto _ : state) {
        const auto fused = SessionFusionEngine::fuseIndices(sessions, minimumOverlap);
        groups = fused.size();
        benchmark::DoNotOptimize(fused.data());
    }
    state.counters["sessions"] = static_cast<double>(sessions.size());
    state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(FuseSessions)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void BuildAndFuse(benchmark::State &state) {
    const auto &events = day(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(buildAndFuse(events));
}
BENCHMARK(BuildAndFuse)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// Processor time of this thread, so time spent waiting for a processor on a
// busy machine does not count.
// Seconds per run over `runs` consecutive runs.
double secondsPerRun(const std::vector<TavikEvent> &events, int runs) {
    const double begin = threadSeconds();
    for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(buildAndFuse(events));
    return (threadSeconds() - begin) / runs;
}

// Rounds alternate ten runs of the small day with one run of the large day,
// so both are timed over about the same stretch and a change of load hits
// both alike; each keeps its best round.
void GrowthRatio(benchmark::State &state) {
    double small = INFINITY;
    double large = INFINITY;
    CountingHeap::Window heap;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            small = std::min(small, secondsPerRun(day(2'000), 10));
            large = std::min(large, secondsPerRun(day(20'000), 1));
        }
    }
    state.counters["ms_2000"] = small * 1000;
    state.counters["ms_20000"] = large * 1000;
    state.counters["ratio_20000_to_2000"] = large / small;
    state.counters["limit_ms"] = small * 1000 * 12;  // under 12 times the small day
    state.counters["heap_peak_MB"] = heap.peakMegabytes();
}
BENCHMARK(GrowthRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
