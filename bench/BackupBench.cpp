// Full backup and restore of one year of data: a diary of 365 days with an
// edit, two quick notes and a goal on each, 102,200 activity sessions (280 a
// day), the legacy database holding those sessions by day and the V2 fact
// database holding 100,000 raw events. Both operations build their data
// whole in memory; besides the time, each benchmark reports
//   backup_MB        the size of the sealed backup file,
//   heap_peak_MB     the most C++ heap held at once during the call, above
//                    what was held before it (a counting allocator; SQLCipher's
//                    own page cache is not in it),
//   copies           heap_peak_MB / backup_MB: how many whole copies of the
//                    backup's content were alive at the same moment,
//   maxrss_MB        the process's peak resident size so far (getrusage).
//   seconds, limit_s, ratio   the best call's time, the physical limit
//                    (AES-256-GCM of the backup's bytes plus writing and
//                    fsyncing them, measured in this run) and their ratio
//                    (targets: export at most 4, restore at most 8).
// The restore runs what the settings page runs: it takes the recovery
// snapshot (all sessions and both databases), then restores with handlers
// that replace both live databases and hand the sessions over.
//
// Sizes: BACKUP_BENCH_DAYS, BACKUP_BENCH_SESSIONS, BACKUP_BENCH_EVENTS.
// BACKUP_BENCH_STEPS=1 prints each restore step's time and heap as it passes.
// Files live under a fresh folder in $TMPDIR.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <sqlcipher/sqlite3.h>

#include "app/Backup/ZazarBackup.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/StateEncryption.h"
#include "app/Storage/V2Store.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Diary/ZazarStore.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include "CountingHeap.h"

namespace {

using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
namespace fs = std::filesystem;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
using Clock = std::chrono::steady_clock;

std::size_t sizeFrom(const char *name, std::size_t fallback) {
    const char *text = std::getenv(name);
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : fallback;
}
const std::size_t dayCount = sizeFrom("BACKUP_BENCH_DAYS", 365);
const std::size_t sessionCount = sizeFrom("BACKUP_BENCH_SESSIONS", 102'200);
const std::size_t eventCount = sizeFrom("BACKUP_BENCH_EVENTS", 100'000);

const ZurevEdaveCore::TavikDeviceID benchDevice("mac_bench0000-0000-4000-8000-000000000002");
constexpr double firstDay = 1'704'067'200.0;  // 2024-01-01T00:00:00Z

double megabytes(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

double maxResidentMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string dayKey(std::size_t day) {
    return ZurevEdavePlatform::iso8601(Date::fromUnix(firstDay + 86400.0 * static_cast<double>(day))).substr(0, 10);
}

std::string prose(std::size_t seed, std::size_t characters) {
    static const char *words[] = {"今天", "海边", "散步", "写代码", "读书", "跑步", "朋友", "晚饭", "下雨", "安静"};
    std::string text;
    for (std::size_t index = 0; index < characters / 2; ++index) text += words[(seed + index * 7) % 10];
    return text;
}

void pump() {
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct Installation {
    fs::path support;
    std::unique_ptr<AppDatabase> legacy;
    std::unique_ptr<V2Store> v2;
    std::unique_ptr<ZazarStore> store;
    std::vector<ActivitySession> sessions;
};

Installation &installation() {
    static Installation made = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "backup-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("CFFIXED_USER_HOME", pattern.c_str(), 1);
        setenv("TAVIK_ZAZAR_MAC_TEST_HOME", pattern.c_str(), 1);
        ZurevEdavePlatform::UserDefaults::setStandard(std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>());
        static int argc = 1;
        static char name[] = "BackupBench";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);

        Installation value;
        value.support = fs::path(pattern) / "support";
        ZazarStore::setBundledSnapshotPath(value.support / "no-built-in-snapshot.json");

        // Sessions spread over the year, the legacy database holding them by day.
        const std::size_t perDay = std::max<std::size_t>(1, sessionCount / std::max<std::size_t>(1, dayCount));
        for (std::size_t index = 0; index < sessionCount; ++index) {
            ActivitySession session;
            session.id = Uuid::random();
            session.appName = index % 3 == 0 ? "Xcode" : "Safari";
            session.bundleID = index % 3 == 0 ? "com.apple.dt.Xcode" : "com.apple.Safari";
            session.windowTitle = "窗口 " + std::to_string(index % 97);
            session.category = "工作";
            const std::size_t day = std::min(index / perDay, dayCount - 1);
            session.start = Date::fromUnix(firstDay + 86400.0 * static_cast<double>(day) +
                                           60.0 * static_cast<double>(index % 1400));
            session.end = session.start.addingSeconds(55);
            value.sessions.push_back(std::move(session));
        }
        value.legacy = std::make_unique<AppDatabase>(value.support / "Database" / "tavik-zazar.db");
        for (std::size_t day = 0; day < dayCount; ++day) {
            DailyCaptureRecord record;
            record.date = dayKey(day);
            record.capturedAt = Date::fromUnix(firstDay + 86400.0 * static_cast<double>(day) + 75600.0);
            record.mixedOverview = prose(day, 120);
            const auto first =
                value.sessions.begin() + static_cast<std::ptrdiff_t>(std::min(day * perDay, sessionCount));
            const auto last =
                value.sessions.begin() + static_cast<std::ptrdiff_t>(std::min((day + 1) * perDay, sessionCount));
            if (!value.legacy->saveDailyCapture(record, std::vector<ActivitySession>(first, last), true, true, true,
                                                true))
                std::abort();
        }

        // Raw events written straight into the V2 table in one transaction.
        value.v2 = std::make_unique<V2Store>(value.support / "Database" / "V2" / "tavik-v2.db", benchDevice);
        sqlite3 *db = value.v2->db();
        if (db == nullptr || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO raw_events(id, origin_device_id, origin_sequence, timestamp, recorded_at, "
                           "observed_timezone, source, kind, payload_json, source_hash) VALUES (?, ?, ?, ?, ?, "
                           "'Asia/Shanghai', 'system_app', 'app_foreground', ?, ?)",
                           -1, &insert, nullptr);
        for (std::size_t index = 0; index < eventCount; ++index) {
            const std::string id = Uuid::random().uuidString();
            const double at = firstDay + 300.0 * static_cast<double>(index);
            const std::string payload =
                R"({"app":"Xcode","bundle":"com.apple.dt.Xcode","title":"窗口 )" + std::to_string(index % 97) + "\"}";
            const std::string hash = "hash-" + std::to_string(index);
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, benchDevice.rawValue.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(index + 1));
            sqlite3_bind_double(insert, 4, at);
            sqlite3_bind_double(insert, 5, at);
            sqlite3_bind_text(insert, 6, payload.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 7, hash.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();

        // The diary: a snapshot document and a local state with an edit, two
        // quick notes and a goal on every day.
        ZazarData document;
        document.generated = "2024-12-31 08:00";
        document.today = dayKey(dayCount - 1);
        document.poem = "情绪会沉淀，日子会向前。";
        UserState state;
        state.quickCaptures.emplace();
        state.dailyGoals.emplace();
        for (std::size_t day = 0; day < dayCount; ++day) {
            ZazarEntry entry;
            entry.pageID = "page-" + dayKey(day);
            entry.date = dayKey(day);
            entry.overview = prose(day, 200);
            entry.thoughts = std::vector<std::string>{prose(day + 1, 60), prose(day + 2, 60)};
            entry.score = 6.5;
            document.entries.push_back(entry);
            const Date noon = Date::fromUnix(firstDay + 86400.0 * static_cast<double>(day) + 43200.0);
            state.entries[entry.pageID] = EntryOverride{.overview = prose(day + 3, 300), .mood = 7, .updatedAt = noon};
            (*state.quickCaptures)[dayKey(day)] = {QuickCapture{.text = prose(day + 4, 40), .createdAt = noon},
                                                   QuickCapture{.text = prose(day + 5, 40), .createdAt = noon}};
            (*state.dailyGoals)[dayKey(day)] = DailyGoal{.title = prose(day, 10), .updatedAt = noon};
        }
        Files::makePrivateDirectory(value.support);
        Files::atomicWrite(value.support / "journal.state",
                           StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(encode(state))));
        const fs::path external = value.support / "external.json";
        Files::atomicWrite(external, ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(toJson(document))));
        ZurevEdavePlatform::UserDefaults::standard()->set("externalSnapshotPath", external.string());

        value.store = std::make_unique<ZazarStore>(value.support);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while ((!value.store->data() || value.store->data()->entries.size() < dayCount) && Clock::now() < deadline)
            pump();
        if (!value.store->data() || value.store->data()->entries.size() < dayCount) std::abort();
        return value;
    }();
    return made;
}

fs::path backupFile() {
    return installation().support.parent_path() / "ZurevEdaveBackup.tavikbackup";
}

Bytes v2Snapshot(Installation &home) {
    return DatabaseCipher::encryptedSnapshot(home.v2->db(), V2Store::purpose, home.support / "Database");
}

void makeBackup(Installation &home) {
    ZazarBackup(*home.store)
        .exportFullBackup(backupFile(), home.sessions, home.legacy->encryptedSnapshot(), v2Snapshot(home));
}

// The physical limit, measured in this run on the backup's own bytes: one
// AES-256-GCM seal of them plus writing and fsyncing them to a file in the
// same folder (the best of three).
double limitSeconds() {
    static const double seconds = [] {
        const Bytes bytes = Files::readFile(backupFile());
        const Bytes key = ZurevEdavePlatform::Crypto::randomBytes(32);
        const fs::path copy = backupFile().parent_path() / "limit-copy.bin";
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            const Bytes sealed = ZurevEdavePlatform::Crypto::aesGcmSeal(key, bytes);
            Files::atomicWrite(copy, sealed);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        fs::remove(copy);
        return best;
    }();
    return seconds;
}

void reportMemory(benchmark::State &state, std::int64_t before, double seconds) {
    const double backupBytes = static_cast<double>(fs::file_size(backupFile()));
    const double peak = static_cast<double>(CountingHeap::peakBytes.load() - before);
    state.counters["backup_MB"] = megabytes(backupBytes);
    state.counters["heap_peak_MB"] = megabytes(peak);
    state.counters["copies"] = peak / backupBytes;
    state.counters["maxrss_MB"] = maxResidentMegabytes();
    state.counters["seconds"] = seconds;
    state.counters["limit_s"] = limitSeconds();
    state.counters["ratio"] = seconds / limitSeconds();
}

// The export alone: the caller's two database snapshots are taken before it.
void BM_ExportFullBackup(benchmark::State &state) {
    Installation &home = installation();
    const Bytes legacy = home.legacy->encryptedSnapshot();
    const Bytes v2 = v2Snapshot(home);
    std::int64_t before = 0;
    double best = 1e9;
    for (auto _ : state) {
        before = CountingHeap::liveBytes.load();
        CountingHeap::peakBytes.store(before);
        const auto start = Clock::now();
        ZazarBackup(*home.store).exportFullBackup(backupFile(), home.sessions, legacy, v2);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    reportMemory(state, before, best);
}
BENCHMARK(BM_ExportFullBackup)->Iterations(3)->Unit(benchmark::kMillisecond);

// The settings page's whole restore: recovery snapshot, then the restore
// with both live databases replaced.
void BM_RestoreFullBackup(benchmark::State &state) {
    Installation &home = installation();
    makeBackup(home);
    std::vector<ActivitySession> restoredSessions;
    ZazarBackup::RestoreHandlers handlers;
    handlers.restoreActivity = [&](const std::vector<ActivitySession> &sessions) { restoredSessions = sessions; };
    std::function<void(std::string_view)> step;
    handlers.validateDatabaseSnapshots = [&](const std::optional<Bytes> &legacy, const std::optional<Bytes> &v2) {
        if (step) step("decoded");
        if (legacy) home.legacy->validateEncryptedSnapshot(*legacy);
        if (v2) home.v2->validateEncryptedSnapshot(*v2);
        if (step) step("validated");
    };
    handlers.restoreDatabaseSnapshots = [&](const std::optional<Bytes> &legacy, const std::optional<Bytes> &v2) {
        if (legacy) home.legacy->restoreEncryptedSnapshot(*legacy);
        if (step) step("legacyReplaced");
        if (v2) home.v2->restoreEncryptedSnapshot(*v2);
    };
    handlers.rollbackExternalData = [] { std::abort(); };

    std::int64_t before = 0;
    double restoreSeconds = 1e9;
    for (auto _ : state) {
        before = CountingHeap::liveBytes.load();
        CountingHeap::peakBytes.store(before);
        // Built as the optional the call takes, so passing it copies nothing.
        const std::optional<RestoreRecoverySnapshot> recovery =
            RestoreRecoverySnapshot{.activitySessions = home.sessions,
                                    .legacyDatabaseSnapshot = home.legacy->encryptedSnapshot(),
                                    .v2DatabaseSnapshot = v2Snapshot(home),
                                    .trackingEnabled = true};
        const auto start = Clock::now();
        if (std::getenv("BACKUP_BENCH_STEPS"))
            ZazarBackup::setRestoreStepHook(step = [&](std::string_view step) {
                std::fprintf(stderr, "%-22.*s %8.1f ms live %7.1f MB peak %7.1f MB\n", int(step.size()), step.data(),
                             std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                             megabytes(double(CountingHeap::liveBytes.load() - before)),
                             megabytes(double(CountingHeap::peakBytes.load() - before)));
            });
        ZazarBackup(*home.store).restoreFullBackup(backupFile(), handlers, recovery);
        restoreSeconds = std::min(restoreSeconds, std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        if (restoredSessions.size() != home.sessions.size()) state.SkipWithError("sessions lost");
        pump();
        state.ResumeTiming();
    }
    reportMemory(state, before, restoreSeconds);
}
BENCHMARK(BM_RestoreFullBackup)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
