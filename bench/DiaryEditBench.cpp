// A diary edit with a month and with three years of local state (journal
// entries, quick notes, timeline annotations, goals), in sealed state files
// of fresh folders:
//   BM_QuickNote       one quick note saved;
//   BM_Annotation      one timeline annotation saved;
//   BM_JournalSave     one day's journal text saved.
// Each runs with `month` and `threeYears` and reports edit_ms, the edit call
// on the window's thread (the sealed write runs behind it; flush_ms is the
// wait for the last one after the run); history_ratio
// (three years against a month of the same edit, measured in this run) must
// stay within 1.5: an edit costs what it changes, not the history.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>


#include "DiaryBenchHome.h"
#include "app/Diary/ZazarStore.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double firstDay = 788'918'400.0;  // 2026-01-01 in seconds since 2001

// A diary of `days` days: a journal entry every day, three quick notes, an
// annotation on most days and a goal on every other day.
std::unique_ptr<ZazarStore> makeDiary(const fs::path &folder, int days) {
    auto store = std::make_unique<ZazarStore>(folder);
    UserState state;
    state.quickCaptures.emplace();
    state.timelineAnnotations.emplace();
    state.dailyGoals.emplace();
    for (int day = 0; day < days; ++day) {
        const Date at(firstDay - 86400.0 * day);
        const std::string key = ZazarEntry::dateFormatter().string(at);
        const EntryOverride entry = DiaryBenchHome::journalEntry(at, day);
        state.entries["local-" + key] = entry;
        for (int note = 0; note < 3; ++note) {
            QuickCapture capture;
            capture.text = "随手记下的一件小事，编号 " + std::to_string(day * 3 + note);
            capture.createdAt = Date(std::floor(at.secondsSince2001()) + 3600.0 * (note + 8));
            (*state.quickCaptures)[key].push_back(capture);
        }
        for (int mark = 0; mark < 2; ++mark) {
            TimelineAnnotation annotation;
            annotation.title = "专注写作";
            annotation.note = "状态不错";
            annotation.updatedAt = entry.updatedAt;
            (*state.timelineAnnotations)[std::to_string(1'700'000'000 + day * 86400 + mark * 3600) + "|com.apple.dt.Xcode|Xcode"] =
                annotation;
        }
        if (day % 2 == 0) (*state.dailyGoals)[key] = DailyGoal{"写完一章", day % 4 == 0, entry.updatedAt};
    }
    store->persist(state);
    return std::make_unique<ZazarStore>(folder);
}

ZazarStore &diary(int days) {
    static std::map<int, std::unique_ptr<ZazarStore>> made;
    static const fs::path &root = DiaryBenchHome::root("diary-edit-bench");
    std::unique_ptr<ZazarStore> &store = made[days];
    if (!store) store = makeDiary(root / std::to_string(days), days);
    return *store;
}

std::map<std::string, double> &monthSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void measure(benchmark::State &state, const std::string &name, const std::function<void(ZazarStore &, int)> &edit) {
    const int days = static_cast<int>(state.range(0));
    ZazarStore &store = diary(days);
    double total = 0;
    int turn = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        edit(store, ++turn);
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The writes run behind the edits, off this thread: only the edit calls
    // are the window thread's cost. Waiting here keeps them from piling into
    // the next run.
    const auto flushStart = Clock::now();
    store.flushState();
    const double each = total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["edit_ms"] = each * 1000;
    state.counters["flush_ms"] = std::chrono::duration<double>(Clock::now() - flushStart).count() * 1000;
    if (days <= 31)
        monthSeconds()[name] = each;
    else if (const auto month = monthSeconds().find(name); month != monthSeconds().end() && month->second > 0)
        state.counters["history_ratio"] = each / month->second;
}

void BM_QuickNote(benchmark::State &state) {
    measure(state, "quickNote", [](ZazarStore &store, int turn) {
        store.addQuickCapture("又想到一件事 " + std::to_string(turn), std::nullopt, Date(firstDay + 600.0));
    });
}
BENCHMARK(BM_QuickNote)->Arg(30)->Arg(3 * 365)->Unit(benchmark::kMillisecond);

void BM_Annotation(benchmark::State &state) {
    measure(state, "annotation", [](ZazarStore &store, int turn) {
        TimelineAnnotation annotation;
        annotation.title = "读书 " + std::to_string(turn);
        store.saveTimelineAnnotation(annotation, "1800000000|com.apple.Safari|Safari");
    });
}
BENCHMARK(BM_Annotation)->Arg(30)->Arg(3 * 365)->Unit(benchmark::kMillisecond);

void BM_JournalSave(benchmark::State &state) {
    measure(state, "journal", [](ZazarStore &store, int turn) {
        store.saveWriting(store.entry(Date(firstDay)), "今天的日记，第 " + std::to_string(turn) + " 稿。", 60);
    });
}
BENCHMARK(BM_JournalSave)->Arg(30)->Arg(3 * 365)->Unit(benchmark::kMillisecond);

}  // namespace
