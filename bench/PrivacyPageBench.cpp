// The privacy page on a year of data: 365 days of 280 live sessions (the
// last one 3,000), the legacy database holding a daily record per day, the
// V2 fact database holding 100,000 raw events, real stores in a temporary
// folder.
//   BM_EngineBackup        the baseline: the backup's own steps called on the
//                          stores (legacy snapshot, V2 snapshot, sessions,
//                          the diary store's sealed write)
//   BM_PageBackup          the same backup through the page's action
//                          (busy signal, the same steps, the toast)
//   BM_TitleOnlyPage       the baseline of a page: only a title, built,
//                          shown and painted at 1280×820
//   BM_PrivacyPageOpen     the privacy page built (developer mode off),
//                          laid out and painted
// Counters: backup: s (wall seconds of the best call) and engine_ratio (page /
// engine, measured in the same run; target at most 1.2); page: ms
// (main-thread processor time), frame_ratio (ms / one 16.7 ms frame) and
// title_ratio.
// Sizes: PRIVACY_BENCH_EVENTS.

#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QPixmap>

#include "app/AI/AIAssistantStore.h"
#include "app/Backup/ZazarBackup.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Views/Settings/PrivacySettingsView.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "BenchProcess.h"
#include "PageHarness.h"

namespace {

using BenchProcess::threadSeconds;
using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double frameSeconds = 1.0 / 60.0;
constexpr int width = 1280;
constexpr int height = 820;
constexpr double firstDay = 1'704'067'200.0;  // 2024-01-01T00:00:00Z
constexpr int sessionsPerDay = 280;
constexpr int heavyDaySessions = 3000;

std::size_t eventCount() {
    const char *text = std::getenv("PRIVACY_BENCH_EVENTS");
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 100'000;
}

void settle() {
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct YearStores {
    YearStores() {
        std::vector<ActivitySession> sessions;
        const char *apps[] = {"Xcode", "Safari", "微信", "Notion", "Figma", "终端", "Music", "Mail"};
        for (int day = 0; day < 365; ++day) {
            const Date dayStart = Date::fromUnix(firstDay + 86400.0 * day + 8 * 3600);
            std::vector<ActivitySession> ofDay;
            // The last day is a busy one: short sessions from morning to night.
            const bool heavy = day == 364;
            for (int i = 0; i < (heavy ? heavyDaySessions : sessionsPerDay); ++i) {
                ActivitySession session;
                session.id = ZurevEdavePlatform::Uuid::random();
                session.appName = apps[i % 8];
                session.bundleID = "com.example.app" + std::to_string(i % 16);
                session.category = "其他";
                session.start = dayStart.addingSeconds(i * (heavy ? 19.0 : 200.0));
                session.end = session.start.addingSeconds(heavy ? 15 : 150);
                ofDay.push_back(session);
            }
            DailyCaptureRecord record;
            record.date = ZurevEdavePlatform::iso8601(dayStart).substr(0, 10);
            record.capturedAt = dayStart.addingSeconds(13 * 3600);
            record.mixedOverview = "一天的概览";
            if (!home.legacy->saveDailyCapture(record, ofDay, true, true, true, true)) std::abort();
            sessions.insert(sessions.end(), ofDay.begin(), ofDay.end());
        }
        fillEvents();
        home.open();
        home.activity->restoreBackup(sessions);
        settle();
    }

    // Raw events written straight into the table in one transaction.
    void fillEvents() {
        sqlite3 *db = home.facts->db();
        if (db == nullptr || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO raw_events(id, origin_device_id, origin_sequence, timestamp, recorded_at, "
                           "observed_timezone, source, kind, payload_json, source_hash) VALUES (?, 'mac_bench', ?, ?, "
                           "?, 'Asia/Shanghai', 'system_app', 'app_foreground', ?, ?)",
                           -1, &insert, nullptr);
        const std::size_t count = eventCount();
        for (std::size_t index = 0; index < count; ++index) {
            const std::string id = ZurevEdavePlatform::Uuid::random().uuidString();
            const double at = firstDay + 300.0 * static_cast<double>(index);
            const std::string payload = R"({"app":"Xcode","title":"窗口 )" + std::to_string(index % 97) + "\"}";
            const std::string hash = "hash-" + std::to_string(index);
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(index + 1));
            sqlite3_bind_double(insert, 3, at);
            sqlite3_bind_double(insert, 4, at);
            sqlite3_bind_text(insert, 5, payload.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, hash.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }

    PrivacySettingsModel::Stores pageStores() {
        PrivacySettingsModel::Stores made;
        made.store = home.diary.get();
        made.activity = home.activity.get();
        made.ai = home.ai.get();
        made.ingestion = home.ingestion.get();
        made.legacy = home.legacy.get();
        made.feedback = &feedback;
        return made;
    }

    PageHarness::Stores home{{.program = "PrivacyPageBench",
                              .standardDefaults = true,
                              .builtInSnapshot = false,
                              .fixedClock = false,
                              .ingestion = true}};
    FeedbackCenter feedback;
};

YearStores &stores() {
    static YearStores made;
    return made;
}

double engineSeconds = 0;
double titleOnlySeconds = 0;

// The best of the iterations, in wall seconds: both sides write and sync files.
double bestCall(benchmark::State &state, const std::function<void()> &call) {
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    state.counters["s"] = best;
    return best;
}

void BM_EngineBackup(benchmark::State &state) {
    YearStores &s = stores();
    const fs::path target = s.home.root / "engine.tavikbackup";
    engineSeconds = bestCall(state, [&] {
        const auto legacySnapshot = s.home.legacy->encryptedSnapshot();
        const auto v2Snapshot = DatabaseCipher::encryptedSnapshot(s.home.facts->db(), V2Store::purpose,
                                                                  s.home.facts->databaseURL()->parent_path());
        ZazarBackup(*s.home.diary)
            .exportFullBackup(target, s.home.activity->allSessionsIncludingActive(), legacySnapshot, v2Snapshot);
    });
}
BENCHMARK(BM_EngineBackup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PageBackup(benchmark::State &state) {
    YearStores &s = stores();
    PrivacySettingsModel model(s.pageStores());
    const fs::path target = s.home.root / "page.tavikbackup";
    const double best = bestCall(state, [&] { model.exportBackup(target); });
    if (!s.feedback.message() || !s.feedback.message()->text.startsWith(QStringLiteral("已创建加密备份")))
        state.SkipWithError("the page's backup failed");
    if (engineSeconds > 0) state.counters["engine_ratio"] = best / engineSeconds;
}
BENCHMARK(BM_PageBackup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void report(benchmark::State &state, double total) {
    const double each = total / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["ms"] = each * 1000;
    state.counters["frame_ratio"] = each / frameSeconds;
    if (titleOnlySeconds > 0) state.counters["title_ratio"] = each / titleOnlySeconds;
}

template <typename Make>
double openAndPaint(Make make) {
    const double start = threadSeconds();
    {
        TavikView window;
        TavikAppEnvironment::apply(&window, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
        window.resize(width, height);
        QWidget *page = make(&window);
        page->setGeometry(0, 0, width, height);
        window.show();
        settle();
        const QPixmap painted = window.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    return threadSeconds() - start;
}

void BM_TitleOnlyPage(benchmark::State &state) {
    stores();
    double total = 0;
    for (auto _ : state) {
        const double seconds = openAndPaint([](QWidget *window) {
            auto *page = new TavikPage(652, 18, 24, 32, true, window);
            page->addContent(new PageHeader(QStringLiteral("隐私"), std::nullopt, std::nullopt, false));
            return page;
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    titleOnlySeconds = total / static_cast<double>(state.iterations());
    report(state, total);
}
BENCHMARK(BM_TitleOnlyPage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_PrivacyPageOpen(benchmark::State &state) {
    YearStores &s = stores();
    double total = 0;
    for (auto _ : state) {
        const double seconds =
            openAndPaint([&s](QWidget *window) { return new PrivacySettingsView(s.pageStores(), window); });
        state.SetIterationTime(seconds);
        total += seconds;
        settle();
    }
    report(state, total);
}
BENCHMARK(BM_PrivacyPageOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
