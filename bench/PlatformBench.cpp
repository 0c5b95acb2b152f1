// Benchmarks of the JSON writer and SHA-256. Each writer case runs beside
// nlohmann's own dump of the same value, the baseline of the same run.
#include <benchmark/benchmark.h>

#include "platform/Crypto.h"
#include "platform/Json.h"

using namespace ZurevEdavePlatform;

namespace {

Json sampleRecord(int index) {
    Json record;
    record["eventID"] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    record["originSequence"] = static_cast<std::uint64_t>(index + 1);
    record["observedAt"] = 7.3e8 + index * 0.25;
    record["kind"] = "app.session";
    record["payload"] = {{"title", "写日记 / 沃岚日记"}, {"bundleID", "com.example.editor"}, {"duration", 12.5}};
    return record;
}

Json sampleBatch() {
    Json events = Json::array();
    for (int i = 0; i < 128; ++i) events.push_back(sampleRecord(i));
    return Json{{"events", events}, {"deviceID", "mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b"}};
}

void BM_NlohmannDumpBaseline(benchmark::State &state) {
    const Json batch = sampleBatch();
    for (auto _ : state) benchmark::DoNotOptimize(batch.dump());
}
BENCHMARK(BM_NlohmannDumpBaseline);

void BM_EncodeJson(benchmark::State &state) {
    const Json batch = sampleBatch();
    for (auto _ : state) benchmark::DoNotOptimize(encodeJson(batch));
}
BENCHMARK(BM_EncodeJson);

void BM_ParseJson(benchmark::State &state) {
    const std::string text = encodeJson(sampleBatch());
    for (auto _ : state) benchmark::DoNotOptimize(parseJson(text));
}
BENCHMARK(BM_ParseJson);

void BM_Sha256(benchmark::State &state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(Crypto::sha256(data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(64 * 1024);

}  // namespace
