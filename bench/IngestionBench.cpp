// The daily capture's reading and cleaning of its two big inputs:
//   BM_PhoneExportClean    a year of phone export (365 days of mood, sleep and
//                          exercise, three quick notes a day) read from its
//                          file, parsed, cleaned and hashed as a capture run
//                          hashes it;
//   BM_BrowserHistoryRead  a browser history of 100,000 visits, all of today,
//                          copied, opened read-only and read (the 1,000 newest).
// Each reports its time as a ratio to a physical limit measured in the same
// run over the same bytes:
//   limit_ratio    the call's time / SHA-256 of the export file's bytes
//                  (phone export), or / a plain copy of the history file
//                  (browser history: the reader copies it first);
//   input_MB       the size of the input file;
//   heap_peak_MB   the most C++ heap held at once during the call, above what
//                  was held before it (a counting allocator; SQLite's page
//                  cache is not in it);
//   copies         heap_peak_MB / input_MB.
//
// Sizes: INGESTION_BENCH_DAYS, INGESTION_BENCH_VISITS.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <sqlcipher/sqlite3.h>

#include "app/Ingestion/ChromeHistoryReader.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Paths.h"

// MARK: Counting allocator

namespace {
std::atomic<std::int64_t> heapInUse{0};
std::atomic<std::int64_t> heapHighWater{0};

void account(std::int64_t delta) {
    const std::int64_t inUse = heapInUse.fetch_add(delta, std::memory_order_relaxed) + delta;
    std::int64_t high = heapHighWater.load(std::memory_order_relaxed);
    while (inUse > high && !heapHighWater.compare_exchange_weak(high, inUse, std::memory_order_relaxed)) {
    }
}

void *allocateCounted(std::size_t size) {
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    account(static_cast<std::int64_t>(malloc_usable_size(block)));
    return block;
}

void releaseCounted(void *block) noexcept {
    if (block == nullptr) return;
    account(-static_cast<std::int64_t>(malloc_usable_size(block)));
    std::free(block);
}

// The heap high-water mark of `work` above what was in use when it began.
template <class Work>
std::int64_t heapPeakOf(Work &&work) {
    const std::int64_t before = heapInUse.load();
    heapHighWater.store(before);
    work();
    return heapHighWater.load() - before;
}
}  // namespace

void *operator new(std::size_t size) {
    return allocateCounted(size);
}
void *operator new[](std::size_t size) {
    return allocateCounted(size);
}
void operator delete(void *block) noexcept {
    releaseCounted(block);
}
void operator delete[](void *block) noexcept {
    releaseCounted(block);
}
void operator delete(void *block, std::size_t) noexcept {
    releaseCounted(block);
}
void operator delete[](void *block, std::size_t) noexcept {
    releaseCounted(block);
}

namespace {

using namespace ZurevEdaveMac;
namespace fs = std::filesystem;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using Clock = std::chrono::steady_clock;

std::size_t sizeFrom(const char *name, std::size_t fallback) {
    const char *text = std::getenv(name);
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : fallback;
}
const std::size_t dayCount = sizeFrom("INGESTION_BENCH_DAYS", 365);
const std::size_t visitCount = sizeFrom("INGESTION_BENCH_VISITS", 100'000);

constexpr double firstDay = 1'704'067'200.0;  // 2024-01-01T00:00:00Z

double megabytes(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

double secondsOf(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

const fs::path &folder() {
    static const fs::path made = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "ingestion-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return made;
}

// MARK: Phone export

const fs::path &exportFile() {
    static const fs::path made = [] {
        Json moods = Json::object();
        Json nights = Json::array();
        Json days = Json::array();
        Json notes = Json::array();
        for (std::size_t day = 0; day < dayCount; ++day) {
            const std::string key =
                ZurevEdavePlatform::iso8601(Date::fromUnix(firstDay + 86400.0 * static_cast<double>(day)))
                    .substr(0, 10);
            moods[key] = 40 + static_cast<int>(day % 55);
            nights.push_back({{"date", key},
                              {"totalHours", 6.0 + static_cast<double>(day % 30) / 10.0},
                              {"deepMinutes", 70 + day % 20},
                              {"remMinutes", 90 + day % 15},
                              {"awakeMinutes", 12}});
            days.push_back({{"date", key},
                            {"steps", 3000 + day * 17 % 9000},
                            {"distanceKilometers", 2.345 + static_cast<double>(day % 7)},
                            {"activeEnergyKilocalories", 210.55 + static_cast<double>(day % 90)}});
            for (int note = 0; note < 3; ++note)
                notes.push_back(
                    {{"date", key},
                     {"text", "  今天第 " + std::to_string(note + 1) + " 条快记：散步、读书、和朋友吃晚饭。\n"},
                     {"createdAt", key + "T0" + std::to_string(note + 7) + ":15:00+08:00"}});
        }
        const Json payload = {{"version", 3},         {"updatedAt", "2024-12-31T22:00:00+08:00"},
                              {"moodScores", moods},  {"sleepNights", nights},
                              {"exerciseDays", days}, {"quickNotes", notes}};
        const fs::path path = folder() / "tavik-diary-user-data.json";
        ZurevEdavePlatform::Files::atomicWrite(path,
                                               ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(payload)));
        return path;
    }();
    return made;
}

// What a capture run does with the export before the history write: read,
// clean element by element, hash member by member.
std::string cleanAndHash(const fs::path &path) {
    IngestedUserData data;
    {
        const auto bytes = ZurevEdavePlatform::Files::readFile(path);
        bool isObject = false;
        data = DataIngestionStore::cleanIOSExport(
            std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), Date(0), isObject);
    }
    return jsonSha256Hex(data);
}

void BM_PhoneExportClean(benchmark::State &state) {
    const fs::path &path = exportFile();
    const auto bytes = ZurevEdavePlatform::Files::readFile(path);
    double callSeconds = 0;
    double limitSeconds = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        peak = std::max(peak, heapPeakOf([&] { benchmark::DoNotOptimize(cleanAndHash(path)); }));
        const auto cleaned = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(bytes));
        const auto hashed = Clock::now();
        callSeconds += secondsOf(cleaned - start);
        limitSeconds += secondsOf(hashed - cleaned);
    }
    const double inputBytes = static_cast<double>(bytes.size());
    state.counters["limit_ratio"] = callSeconds / limitSeconds;
    state.counters["input_MB"] = megabytes(inputBytes);
    state.counters["heap_peak_MB"] = megabytes(static_cast<double>(peak));
    state.counters["copies"] = static_cast<double>(peak) / inputBytes;
}
BENCHMARK(BM_PhoneExportClean)->Unit(benchmark::kMillisecond);

// MARK: Browser history

const fs::path &historyFile() {
    static const fs::path made = [] {
        const fs::path path = folder() / "History";
        sqlite3 *db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_exec(db,
                     "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR);"
                     "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL, "
                     "visit_time INTEGER NOT NULL);"
                     "CREATE INDEX visits_time_index ON visits(visit_time);"
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *url = nullptr;
        sqlite3_stmt *visit = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO urls(url, title) VALUES(?, ?)", -1, &url, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO visits(url, visit_time) VALUES(?, ?)", -1, &visit, nullptr);
        const double midnight = ZurevEdavePlatform::Calendar::current().startOfDay(Date::now()).unixSeconds();
        const std::size_t pages = std::max<std::size_t>(1, visitCount / 4);
        for (std::size_t page = 0; page < pages; ++page) {
            const std::string text = "https://www.site" + std::to_string(page % 400) + ".example.com/page/" +
                                     std::to_string(page) + "?from=search";
            const std::string title = "第 " + std::to_string(page) + " 页 · 示例站点";
            sqlite3_bind_text(url, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(url, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(url);
            sqlite3_reset(url);
        }
        for (std::size_t index = 0; index < visitCount; ++index) {
            const auto micros = static_cast<std::int64_t>((midnight + 11644473600.0) * 1e6) +
                                static_cast<std::int64_t>(index) * 400'000;
            sqlite3_bind_int64(visit, 1, static_cast<sqlite3_int64>(index % pages + 1));
            sqlite3_bind_int64(visit, 2, micros);
            sqlite3_step(visit);
            sqlite3_reset(visit);
        }
        sqlite3_finalize(url);
        sqlite3_finalize(visit);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return path;
    }();
    return made;
}

void BM_BrowserHistoryRead(benchmark::State &state) {
    const fs::path &path = historyFile();
    const fs::path copy = folder() / "plain-copy.db";
    const ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
    double callSeconds = 0;
    double limitSeconds = 0;
    std::int64_t peak = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        peak = std::max(peak, heapPeakOf([&] {
                            read = ChromeHistoryReader::readVisits(path, Date::now(), calendar).visits.size();
                        }));
        const auto readAt = Clock::now();
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        const auto copied = Clock::now();
        fs::remove(copy);
        callSeconds += secondsOf(readAt - start);
        limitSeconds += secondsOf(copied - readAt);
    }
    const double inputBytes = static_cast<double>(fs::file_size(path));
    state.counters["visits_read"] = static_cast<double>(read);
    state.counters["limit_ratio"] = callSeconds / limitSeconds;
    state.counters["input_MB"] = megabytes(inputBytes);
    state.counters["heap_peak_MB"] = megabytes(static_cast<double>(peak));
    state.counters["copies"] = static_cast<double>(peak) / inputBytes;
}
BENCHMARK(BM_BrowserHistoryRead)->Unit(benchmark::kMillisecond);

}  // namespace
