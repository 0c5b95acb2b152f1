// Saving a quick note as the window does it, with a month and with three
// years of history: the diary store's edit with the replication hooks of the
// application (the note's event and its shared metadata go into the fact
// store, whose history holds every earlier note, its metadata, each
// day's 280 sessions and each day's generated AI report, today's too) and
// then the memory library's refresh in the background.
//   BM_QuickNoteSave   reports save_ms (the edit, hooks included), library_ms
//                      (the refresh call on the window's thread; its worker
//                      is waited for outside the measure), history_ratio
//                      (three years against a month, measured in this run;
//                      goal at most 1.5) and limit_ratio (the whole against
//                      one keyed event insert into a plain table of the same
//                      fact store, in the same run) and days_compared (the
//                      days the refresh compared with its last copy: the
//                      ones the diary store's logs name, not the history).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QThreadPool>

#include <sqlcipher/sqlite3.h>

#include "DiaryBenchHome.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Storage/V2Store.h"
#include "core/ArtifactRevisions.h"
#include "core/SharedRecordContents.h"
#include "core/SharedUserState.h"
#include "platform/Bytes.h"
#include "platform/Crypto.h"
#include "platform/UserDefaults.h"
#include "app/Support/BackgroundWork.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double firstDay = 788'918'400.0;  // 2026-01-01 in seconds since 2001
constexpr int notesPerDay = 8;
constexpr int sessionsPerDay = 280;
const ZurevEdaveCore::TavikDeviceID benchDevice("mac_bench0000-0000-4000-8000-000000000069");

const fs::path &root() { return DiaryBenchHome::root("quick-note-bench"); }

// The day's generated report, resting on the day's records: what the check
// after each note's event and attributes weighs.
ZurevEdaveCore::TavikArtifactRevision dailyReport(Date dayStart, int serial) {
    using namespace ZurevEdaveCore;
    TavikArtifactRevision value;
    value.id = "bench-report-" + std::to_string(serial);
    value.logicalKey = "daily-report:" + std::to_string(serial);
    value.kind = TavikArtifactKind::dailyReview;
    value.revisionNumber = 1;
    value.originDeviceID = benchDevice;
    value.clock = HybridLogicalClock(1'700'000'000'000 + static_cast<std::uint64_t>(serial), 0, benchDevice);
    value.inputSnapshotHash = "snapshot";
    value.pipelineVersion = "1";
    value.promptVersion = "1";
    value.modelProvider = "provider";
    value.modelIdentifier = "model";
    std::string text = "{\"summary\":\"";
    for (int line = 0; line < 40; ++line) text += "这一天的记录整理成的一段话。";
    value.content = ZurevEdavePlatform::bytesOf(text + "\"}");
    value.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(value.content);
    value.status = ArtifactStatus::current;
    value.dependencies = {ArtifactDependency{"time_range", value.logicalKey, dayStart, dayStart.addingSeconds(86400)}};
    return value;
}

void check(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "QuickNoteSaveBench: failed at line %d\n", line);
    std::abort();
}

// Every earlier note's event and shared metadata, and the sessions of each
// day, in the fact store; the notes and a journal entry of each day in the
// diary.
struct Home {
    std::unique_ptr<V2Store> facts;
    ScriptedWorkspace workspace;
    std::unique_ptr<ActivityStore> activity;
    std::unique_ptr<ZazarStore> diary;
    std::unique_ptr<MemoryLibraryStore> library;
    // The parts of the saves in the fact store: the note's event, its metadata.
    double replicateSeconds = 0, metadataSeconds = 0;

    void settleLibrary() {
        while (library->isRefreshing()) {
            ZurevEdaveMac::backgroundPool()->waitForDone(5);
            QCoreApplication::processEvents();
        }
    }
};

std::unique_ptr<Home> makeHome(const fs::path &folder, int days) {
    fs::create_directories(folder);
    auto home = std::make_unique<Home>();
    home->facts = std::make_unique<V2Store>(folder / "tavik-v2.db", benchDevice);
    check(home->facts->db() != nullptr);
    UserState state;
    state.quickCaptures.emplace();
    std::string marks;
    check(home->facts->writeTogether([&] {
        for (int day = 0; day < days; ++day) {
            const Date at(firstDay - 86400.0 * day);
            const std::string key = ZazarEntry::dateFormatter().string(at);
            state.entries["local-" + key] = DiaryBenchHome::journalEntry(at, day);
            for (int note = 0; note < notesPerDay; ++note) {
                QuickCapture capture;
                capture.id = Uuid::random();
                capture.text = "随手记下的一件小事，编号 " + std::to_string(day * notesPerDay + note);
                capture.createdAt = Date(std::floor(at.secondsSince2001()) + 3600.0 * (note + 8));
                capture.source = "quickNote";
                (*state.quickCaptures)[key].push_back(capture);
                RawEvent event;
                event.id = capture.id;
                event.timestamp = capture.createdAt;
                event.recordedAt = capture.createdAt;
                event.source = RawEventSource::manual;
                event.kind = RawEventKind::quickCapture;
                event.payload.text = capture.text;
                event.sourceHash = Uuid::random().lowercaseString();
                marks += event.sourceHash.substr(0, 16);
                if (!home->facts->insertRawEvent(event)) return false;
                const auto record = ZurevEdaveCore::TavikSharedStateRecord::quickCaptureMetadata(
                    ZurevEdaveCore::TavikQuickCaptureMetadata(capture.id, std::nullopt, false, capture.createdAt),
                    "current");
                if (!record || !home->facts->persistSharedUserRecord(*record)) return false;
            }
            for (int session = 0; session < sessionsPerDay; ++session) {
                RawEvent event;
                event.id = Uuid::random();
                event.timestamp = Date(at.secondsSince2001() + 25'000 + 200.0 * session);
                event.recordedAt = event.timestamp;
                event.source = RawEventSource::systemApp;
                event.kind = RawEventKind::appForeground;
                event.payload.appName = "Xcode";
                event.payload.bundleID = "com.apple.dt.Xcode";
                event.sourceHash = event.id.lowercaseString();
                if (!home->facts->insertRawEvent(event)) return false;
            }
        }
        return true;
    }));
    check(home->facts->setUserPref(std::string(ActivityStore::storedNoteMarksKey), marks));
    for (int day = 0; day < days; ++day)
        check(home->facts->persistArtifactRevision(dailyReport(Date(firstDay - 86400.0 * day), day)));
    const Date today(std::floor(Date::now().secondsSince2001() / 86400) * 86400);
    check(home->facts->persistArtifactRevision(dailyReport(today, days)));
    {
        ZazarStore writer(folder / "diary");
        writer.persist(state);
    }

    ActivityStore::Environment environment;
    environment.activityDirectory = folder / "Activity";
    environment.preferences = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    environment.v2Store = home->facts.get();
    environment.workspace = &home->workspace;
    home->activity = std::make_unique<ActivityStore>(std::move(environment));
    home->diary = std::make_unique<ZazarStore>(folder / "diary");
    home->diary->loadExternalOrBundledSnapshot();
    QuickCaptureReplication quickCaptures;
    Home *raw = home.get();
    quickCaptures.replicate = [raw](const QuickCapture &note, const std::string &day) {
        const auto start = Clock::now();
        const bool done = raw->activity->replicateQuickCapture(note, day);
        raw->replicateSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return done;
    };
    installReplicationHooks(*home->diary, *home->facts, quickCaptures);
    home->diary->onQuickCaptureMetadataChanged = [raw, persist = home->diary->onQuickCaptureMetadataChanged](
                                                     const ZurevEdaveCore::TavikSharedStateRecord &record) {
        const auto start = Clock::now();
        const bool done = persist(record);
        raw->metadataSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return done;
    };
    home->library = std::make_unique<MemoryLibraryStore>(home->facts.get());
    home->library->refreshInBackground(*home->diary);
    home->settleLibrary();
    return home;
}

Home &home(int days) {
    static std::map<int, std::unique_ptr<Home>> made;
    std::unique_ptr<Home> &value = made[days];
    if (!value) value = makeHome(root() / std::to_string(days), days);
    return *value;
}

// One keyed row into a plain table of the same store, committed alone.
double keyedInsertSeconds(V2Store &facts) {
    check(sqlite3_exec(facts.db(), "CREATE TABLE IF NOT EXISTS plain_rows (id TEXT PRIMARY KEY, body TEXT NOT NULL)",
                       nullptr, nullptr, nullptr) == SQLITE_OK);
    const std::string sql =
        "INSERT INTO plain_rows VALUES ('" + Uuid::random().uuidString() + "', '随手记下的一件小事')";
    const auto start = Clock::now();
    check(sqlite3_exec(facts.db(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_QuickNoteSave(benchmark::State &state) {
    static double monthEach = 0;
    const int days = static_cast<int>(state.range(0));
    Home &saving = home(days);
    double save = 0, library = 0, limit = 0, compared = 0;
    saving.replicateSeconds = saving.metadataSeconds = 0;
    // Never the text of a note saved before in the run: one within a minute
    // would be taken for that note's event, and its attributes would then
    // name an event not stored here.
    static int turn = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        check(saving.diary->addQuickCapture("又想到一件事 " + std::to_string(++turn), std::nullopt, Date(firstDay + 600)));
        const auto saved = Clock::now();
        saving.library->refreshInBackground(*saving.diary);
        const auto refreshed = Clock::now();
        compared += static_cast<double>(saving.library->diaryDaysCompared());
        save += std::chrono::duration<double>(saved - start).count();
        library += std::chrono::duration<double>(refreshed - saved).count();
        state.PauseTiming();
        saving.settleLibrary();
        limit += keyedInsertSeconds(*saving.facts);
        state.ResumeTiming();
    }
    saving.diary->flushState();
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double each = (save + library) / runs;
    state.counters["save_ms"] = save / runs * 1000;
    state.counters["library_ms"] = library / runs * 1000;
    state.counters["event_ms"] = saving.replicateSeconds / runs * 1000;
    state.counters["metadata_ms"] = saving.metadataSeconds / runs * 1000;
    state.counters["limit_ratio"] = (save + library) / limit;
    state.counters["notes"] = static_cast<double>(days * notesPerDay);
    state.counters["days_compared"] = compared / runs;
    if (days <= 31)
        monthEach = each;
    else if (monthEach > 0)
        state.counters["history_ratio"] = each / monthEach;
}
BENCHMARK(BM_QuickNoteSave)->Arg(30)->Arg(3 * 365)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
