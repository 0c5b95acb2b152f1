// Replication objects and the canonical state digest, each beside a baseline
// measured in the same run: sealing and opening 10,000 objects of 60 KB (in
// memory and in their stored JSON form) against plain SHA-256 of the same
// plaintexts, and the digest of 100,000 events against plain SHA-256 of the
// digest text it hashes (its ratio and heap peak printed).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "CountingHeap.h"
#include "core/CanonicalDigest.h"
#include "core/ReplicationCrypto.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

namespace {

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
namespace Crypto = ZurevEdavePlatform::Crypto;

constexpr std::size_t objectCount = 10'000;
constexpr std::size_t objectSize = 60 * 1024;
constexpr std::size_t eventCount = 100'000;
// Distinct objects, cycled: 60 MB, well beyond the caches, without holding
// 600 MB of each form in memory.
constexpr std::size_t distinctObjects = 1'000;

const SyncEncryptionKey &benchKey() {
    static const SyncEncryptionKey key = SyncEncryptionKey::fromRawRepresentation(Bytes(32, 0x42));
    return key;
}

const std::vector<Bytes> &plaintexts() {
    static const std::vector<Bytes> texts = [] {
        std::mt19937_64 random(3);
        std::vector<Bytes> result(distinctObjects, Bytes(objectSize));
        for (Bytes &text : result) {
            for (std::uint8_t &byte : text) byte = static_cast<std::uint8_t>('a' + random() % 26);
        }
        return result;
    }();
    return texts;
}

const std::vector<std::string> &objectIDs() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < distinctObjects; ++i) {
            result.push_back("events_mac_a_" + std::to_string(i * 128 + 1) + "-" + std::to_string(i * 128 + 128));
        }
        return result;
    }();
    return ids;
}

const std::vector<EncryptedReplicationObject> &sealedObjects() {
    static const std::vector<EncryptedReplicationObject> objects = [] {
        std::vector<EncryptedReplicationObject> result;
        for (std::size_t i = 0; i < distinctObjects; ++i) {
            result.push_back(
                EncryptedReplicationObject::seal(plaintexts()[i], objectIDs()[i], "event_batch", benchKey()));
        }
        return result;
    }();
    return objects;
}

const std::vector<std::string> &storedObjects() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> result;
        for (const EncryptedReplicationObject &object : sealedObjects()) result.push_back(object.encoded());
        return result;
    }();
    return texts;
}

void setObjectCounters(benchmark::State &state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * objectCount));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * objectCount * objectSize));
}

void BM_Seal10kObjectsOf60KB(benchmark::State &state) {
    plaintexts();
    for (auto _ : state) {
        for (std::size_t i = 0; i < objectCount; ++i) {
            const std::size_t at = i % distinctObjects;
            benchmark::DoNotOptimize(
                EncryptedReplicationObject::seal(plaintexts()[at], objectIDs()[at], "event_batch", benchKey()));
        }
    }
    setObjectCounters(state);
}
BENCHMARK(BM_Seal10kObjectsOf60KB)->Unit(benchmark::kMillisecond);

void BM_Open10kObjectsOf60KB(benchmark::State &state) {
    sealedObjects();
    for (auto _ : state) {
        for (std::size_t i = 0; i < objectCount; ++i) {
            benchmark::DoNotOptimize(sealedObjects()[i % distinctObjects].open(benchKey()));
        }
    }
    setObjectCounters(state);
}
BENCHMARK(BM_Open10kObjectsOf60KB)->Unit(benchmark::kMillisecond);

// The stored form: seal, then the sorted compact JSON with base64 ciphertext.
void BM_SealAndEncode10kObjectsOf60KB(benchmark::State &state) {
    plaintexts();
    for (auto _ : state) {
        for (std::size_t i = 0; i < objectCount; ++i) {
            const std::size_t at = i % distinctObjects;
            benchmark::DoNotOptimize(
                EncryptedReplicationObject::seal(plaintexts()[at], objectIDs()[at], "event_batch", benchKey())
                    .encoded());
        }
    }
    setObjectCounters(state);
}
BENCHMARK(BM_SealAndEncode10kObjectsOf60KB)->Unit(benchmark::kMillisecond);

void BM_DecodeAndOpen10kObjectsOf60KB(benchmark::State &state) {
    storedObjects();
    for (auto _ : state) {
        for (std::size_t i = 0; i < objectCount; ++i) {
            benchmark::DoNotOptimize(
                EncryptedReplicationObject::decode(storedObjects()[i % distinctObjects]).open(benchKey()));
        }
    }
    setObjectCounters(state);
}
BENCHMARK(BM_DecodeAndOpen10kObjectsOf60KB)->Unit(benchmark::kMillisecond);

void BM_Baseline_Sha256Of10kPlaintextsOf60KB(benchmark::State &state) {
    plaintexts();
    for (auto _ : state) {
        for (std::size_t i = 0; i < objectCount; ++i) {
            benchmark::DoNotOptimize(Crypto::sha256(plaintexts()[i % distinctObjects]));
        }
    }
    setObjectCounters(state);
}
BENCHMARK(BM_Baseline_Sha256Of10kPlaintextsOf60KB)->Unit(benchmark::kMillisecond);

// MARK: Canonical digest

struct DigestInput {
    std::vector<TavikEvent> events;
    CanonicalStateDigest::FrontierMap frontiers;
    std::string text;
};

const DigestInput &digestInput() {
    static const DigestInput input = [] {
        DigestInput result;
        std::mt19937_64 random(5);
        const TavikDeviceID devices[] = {TavikDeviceID("mac_5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b"),
                                         TavikDeviceID("ios_0b1c2d3e-4f5a-4b6c-9d7e-8f9a0b1c2d3e")};
        for (std::size_t i = 0; i < eventCount; ++i) {
            TavikEvent e;
            for (auto &byte : e.id.bytes) byte = static_cast<std::uint8_t>(random());
            e.originDeviceID = devices[i % 2];
            e.originSequence = i / 2 + 1;
            e.observedAt = ZurevEdavePlatform::Date(736214400.0 + static_cast<double>(i) * 1.37);
            e.recordedAt = ZurevEdavePlatform::Date(736214400.5 + static_cast<double>(i) * 1.37);
            e.observedTimeZoneIdentifier = "Asia/Shanghai";
            e.source = "systemApp";
            e.kind = "appForeground";
            e.sourceHash = "3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea";
            e.payload = bytesOf(R"({"appName":"Xcode","bundleID":"com.apple.dt.Xcode","windowTitle":"日记 — )" +
                                std::to_string(i) + R"(.swift"})");
            result.events.push_back(std::move(e));
        }
        for (const TavikDeviceID &device : devices) {
            result.frontiers[device.rawValue + ":events"] = eventCount / 2;
            result.frontiers[device.rawValue + ":operations"] = 0;
        }
        result.text = CanonicalStateDigest::digestText(result.events, {}, {}, result.frontiers);
        return result;
    }();
    return input;
}

// The digest and its limit, SHA-256 of the same text, are timed in turn in
// every round; the best of each gives the ratio (target: at most 3).
void BM_CanonicalDigestOf100kEvents(benchmark::State &state) {
    const DigestInput &input = digestInput();
    double best = 1e9;
    double limit = 1e9;
    CountingHeap::Window heap;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CanonicalStateDigest::make(input.events, {}, {}, input.frontiers));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Crypto::sha256(input.text));
        limit = std::min(limit, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * eventCount));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.text.size()));
    state.counters["digest_text_MB"] = static_cast<double>(input.text.size()) / 1e6;
    state.counters["seconds"] = best;
    state.counters["limit_s"] = limit;
    state.counters["ratio"] = best / limit;
    state.counters["heap_peak_MB"] = heap.peakMegabytes();
}
BENCHMARK(BM_CanonicalDigestOf100kEvents)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Baseline_Sha256OfTheDigestText(benchmark::State &state) {
    const DigestInput &input = digestInput();
    for (auto _ : state) benchmark::DoNotOptimize(Crypto::sha256(input.text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.text.size()));
}
BENCHMARK(BM_Baseline_Sha256OfTheDigestText)->Unit(benchmark::kMillisecond);

}  // namespace
