// The memory library over three years of material: 1,095 diary days, 15,000
// quick notes and 2,000 durable memories (each resting on one episode, with a
// confirmation) in a fact store in a fresh folder.
//   BM_MemorySearch    one local answer to a question with a topic and a
//                      time range, over value copies as the Ask page hands
//                      them over;
//   BM_LibraryRefresh  one refresh of the library store with nothing
//                      changed since the last (coming back to a page);
//   BM_LibraryRefreshAfterChange  one refresh after the diary changed (a
//                      quick note more or less in turn): everything read
//                      and published again.
// Each reports limit_ratio: its time / SHA-256 over the JSON text of the
// same diary days, notes and memories, measured in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <sqlcipher/sqlite3.h>

#include "app/Library/MemoryLibraryStore.h"
#include "app/Library/MemorySearchEngine.h"
#include "app/Storage/V2Store.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Paths.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
using Clock = std::chrono::steady_clock;

constexpr double firstDay = 1'704'067'200.0;  // 2024-01-01T00:00:00Z
constexpr std::size_t days = 3 * 365;
constexpr std::size_t notes = 15'000;
const ZurevEdaveCore::TavikDeviceID benchDevice("mac_bench0000-0000-4000-8000-000000000031");

struct Material {
    std::vector<ZazarEntry> entries;
    std::map<std::string, std::vector<QuickCapture>> capturesByDay;
    std::vector<QuickCapture> captures;
    std::vector<MonthlyLetter> letters;
    std::unique_ptr<V2Store> facts;
    std::string jsonText;  // the same material as JSON, for the hashing limit
};

std::string dayKey(std::size_t day) {
    return ZurevEdavePlatform::iso8601(Date::fromUnix(firstDay + 86400.0 * static_cast<double>(day))).substr(0, 10);
}

Material &material() {
    static Material made = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "library-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static int argc = 1;
        static char name[] = "LibraryBench";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);

        static const char *words[] = {"图书馆", "散步", "写代码", "读书", "跑步",
                                      "朋友",   "晚饭", "下雨",   "安静", "疲惫"};
        Material value;
        ZurevEdavePlatform::Json json = ZurevEdavePlatform::Json::array();
        for (std::size_t day = 0; day < days; ++day) {
            ZazarEntry entry;
            entry.pageID = "page-" + std::to_string(day);
            entry.date = dayKey(day);
            entry.score = 40.0 + static_cast<double>(day % 55);
            std::string text;
            for (std::size_t word = 0; word < 60; ++word) text += words[(day + word * 3) % 10];
            entry.overview = text;
            entry.thoughts = std::vector<std::string>{"想到" + std::string(words[day % 10])};
            value.entries.push_back(entry);
            json.push_back(toJson(entry));
        }
        for (std::size_t index = 0; index < notes; ++index) {
            QuickCapture capture;
            capture.text = std::string("快记 ") + words[index % 10] + " " + std::to_string(index);
            capture.createdAt = Date::fromUnix(firstDay + 86400.0 * static_cast<double>(days) /
                                                              static_cast<double>(notes) * static_cast<double>(index));
            value.captures.push_back(capture);
            value.capturesByDay[dayKey(index * days / notes)].push_back(capture);
            json.push_back(toJson(capture));
        }
        value.facts = std::make_unique<V2Store>(std::filesystem::path(pattern) / "tavik-v2.db", benchDevice);
        sqlite3 *db = value.facts->db();
        auto exec = [db](const std::string &sql) {
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        };
        exec("BEGIN");
        for (std::size_t index = 0; index < 2000; ++index) {
            const std::string episode = Uuid::random().uuidString();
            const std::string memory = Uuid::random().uuidString();
            const std::string at = std::to_string(firstDay + 15768.0 * static_cast<double>(index));
            exec("INSERT INTO episodes(id, start_time, end_time, title, category) VALUES('" + episode + "', " + at +
                 ", " + at + " + 600, '专注', 'other')");
            exec("INSERT INTO memories(id, title, body, kind, source_episode_ids, created_at) VALUES('" + memory +
                 "', '记忆 " + std::to_string(index) + "', '" + words[index % 10] + "的习惯', 'habit', '[\"" + episode +
                 "\"]', " + at + ")");
            exec("INSERT INTO memory_confirmations(memory_id, confirmed_at, is_confirmed, note) VALUES('" + memory +
                 "', " + at + ", 1, '')");
        }
        exec("COMMIT");
        for (const Memory &memory : value.facts->memories()) json.push_back(toJson(memory));
        value.jsonText = ZurevEdavePlatform::encodeJson(json);
        return value;
    }();
    return made;
}

double limitSeconds(const Material &data) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(data.jsonText));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MemorySearch(benchmark::State &state) {
    Material &data = material();
    MemoryLibraryStore library(data.facts.get());
    library.refresh(data.entries, data.capturesByDay, {});
    double call = 0;
    double limit = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const MemoryAnswer answer = MemorySearchEngine::search(
            "最近 90 天 哪天去了图书馆？", data.entries, data.captures, library.durableMemories(), data.letters,
            library.sourceEpisodes(), {}, {}, Date::fromUnix(firstDay + 86400.0 * 364), {},
            Date::fromUnix(firstDay + 86400.0 * 364));
        call += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(answer.summary);
        limit += limitSeconds(data);
    }
    state.counters["limit_ratio"] = call / limit;
    state.counters["call_ms"] = 1000.0 * call / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MemorySearch)->Unit(benchmark::kMillisecond);

void BM_LibraryRefresh(benchmark::State &state) {
    Material &data = material();
    MemoryLibraryStore library(data.facts.get());
    double call = 0;
    double limit = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        library.refresh(data.entries, data.capturesByDay, {});
        call += std::chrono::duration<double>(Clock::now() - start).count();
        limit += limitSeconds(data);
    }
    state.counters["limit_ratio"] = call / limit;
    state.counters["call_ms"] = 1000.0 * call / static_cast<double>(state.iterations());
    state.counters["memories"] = static_cast<double>(library.durableMemories().size());
}
BENCHMARK(BM_LibraryRefresh)->Unit(benchmark::kMillisecond);

void BM_LibraryRefreshAfterChange(benchmark::State &state) {
    Material &data = material();
    MemoryLibraryStore library(data.facts.get());
    auto changed = data.capturesByDay;
    if (!changed.empty() && !changed.begin()->second.empty()) changed.begin()->second.pop_back();
    double call = 0;
    double limit = 0;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        const auto start = Clock::now();
        library.refresh(data.entries, turn ? changed : data.capturesByDay, {});
        call += std::chrono::duration<double>(Clock::now() - start).count();
        limit += limitSeconds(data);
    }
    state.counters["limit_ratio"] = call / limit;
    state.counters["call_ms"] = 1000.0 * call / static_cast<double>(state.iterations());
    state.counters["refreshes"] = static_cast<double>(library.refreshes());
}
BENCHMARK(BM_LibraryRefreshAfterChange)->Unit(benchmark::kMillisecond);

}  // namespace
