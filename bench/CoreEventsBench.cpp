// Event batch coding and sequence scans, each beside a baseline measured in
// the same run: nlohmann's own dump/parse of the same JSON, and a plain sort
// of the same sequence numbers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "platform/Json.h"

namespace {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::parseJson;

const TavikDeviceID device("mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");

std::vector<TavikEvent> sampleEvents(std::size_t count) {
    std::mt19937_64 random(1);
    std::vector<TavikEvent> events;
    for (std::size_t i = 0; i < count; ++i) {
        TavikEvent e;
        for (auto &byte : e.id.bytes) byte = static_cast<std::uint8_t>(random());
        e.originDeviceID = device;
        e.originSequence = 129 + i;
        e.observedAt = Date(736214400.0 + static_cast<double>(i) * 1.37);
        e.recordedAt = Date(736214400.5 + static_cast<double>(i) * 1.37);
        e.observedTimeZoneIdentifier = "Asia/Shanghai";
        e.source = "systemApp";
        e.kind = "appForeground";
        e.sourceHash = "3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea";
        e.payload = bytesOf(R"({"appName":"Xcode","bundleID":"com.apple.dt.Xcode","windowTitle":"日记 — )" +
                            std::to_string(i) + R"(.swift"})");
        events.push_back(std::move(e));
    }
    std::shuffle(events.begin(), events.end(), random);
    return events;
}

const TavikEventBatch &sampleBatch() {
    static const TavikEventBatch batch(std::nullopt, device, 1, 1, sampleEvents(128));
    return batch;
}

void EncodeBatch128(benchmark::State &state) {
    const TavikEventBatch &batch = sampleBatch();
    for (auto _ : state) benchmark::DoNotOptimize(encodeJson(toJson(batch)));
}
BENCHMARK(EncodeBatch128);

void EncodeBatch128_WriterOnly(benchmark::State &state) {
    const Json json = toJson(sampleBatch());
    for (auto _ : state) benchmark::DoNotOptimize(encodeJson(json));
}
BENCHMARK(EncodeBatch128_WriterOnly);

void Baseline_NlohmannDump128(benchmark::State &state) {
    const Json json = toJson(sampleBatch());
    for (auto _ : state) benchmark::DoNotOptimize(json.dump());
}
BENCHMARK(Baseline_NlohmannDump128);

void DecodeBatch128(benchmark::State &state) {
    const std::string text = encodeJson(toJson(sampleBatch()));
    for (auto _ : state) benchmark::DoNotOptimize(TavikEventBatch::fromJson(parseJson(text)));
}
BENCHMARK(DecodeBatch128);

void Baseline_NlohmannParse128(benchmark::State &state) {
    const std::string text = encodeJson(toJson(sampleBatch()));
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(Baseline_NlohmannParse128);

void ValidateBatch128(benchmark::State &state) {
    const std::vector<TavikEvent> events = sampleEvents(128);
    for (auto _ : state) benchmark::DoNotOptimize(TavikEventBatch(std::nullopt, device, 1, 1, events));
}
BENCHMARK(ValidateBatch128);

// One device's stored numbers, 1 … 1,000,000 in storage order (shuffled) with
// a few repeats and one hole near the top.
std::vector<std::uint64_t> sampleSequences() {
    std::vector<std::uint64_t> sequences(1'000'000);
    std::iota(sequences.begin(), sequences.end(), 1);
    sequences[999'000] = 17;
    std::shuffle(sequences.begin(), sequences.end(), std::mt19937_64(2));
    return sequences;
}

void SequenceScan1M(benchmark::State &state) {
    const std::vector<std::uint64_t> sequences = sampleSequences();
    for (auto _ : state) benchmark::DoNotOptimize(SequenceScan(sequences, 0));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sequences.size()));
}
BENCHMARK(SequenceScan1M)->Unit(benchmark::kMillisecond);

void Baseline_StdSort1M(benchmark::State &state) {
    const std::vector<std::uint64_t> sequences = sampleSequences();
    for (auto _ : state) {
        std::vector<std::uint64_t> copy = sequences;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sequences.size()));
}
BENCHMARK(Baseline_StdSort1M)->Unit(benchmark::kMillisecond);

}  // namespace
