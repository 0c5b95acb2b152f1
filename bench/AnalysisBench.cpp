// The local periodic review of a month, as the review page builds it each
// time it shows one:
//   BM_LocalPeriodicReview  30 days of heavy use (ANALYSIS_BENCH_SESSIONS_PER_DAY
//                           application sessions a day, default 600, some of
//                           them overlapping and some across midnight), a year
//                           of diary entries and three quick notes a day, summed
//                           day by day and written as Markdown.
//   BM_ContextAssembly      the context of a 30-day range review over the same
//                           records: the facts of each day, then one assembly
//                           against a fact store holding a year of confirmed
//                           memories and weekly personal rules, which writes
//                           one snapshot row per call.
// Reported against a physical limit measured in the same run over the same
// records:
//   limit_ratio  the operation's time / SHA-256 of the sessions' JSON bytes;
//   review_ms    the review's own time per call (a user opening a month's
//                review must not wait);
//   assembly_ms  one assembly's time per call;
//   sessions     the number of sessions handed in.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "app/Analysis/ContextAssembler.h"
#include "app/Analysis/LocalReports.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/Paths.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using Clock = std::chrono::steady_clock;

std::size_t sizeFrom(const char *name, std::size_t fallback) {
    const char *text = std::getenv(name);
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : fallback;
}

const std::size_t sessionsPerDay = sizeFrom("ANALYSIS_BENCH_SESSIONS_PER_DAY", 600);
constexpr int reviewDays = 30;

struct Month {
    ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
    Date first;
    Date last;
    std::vector<ActivitySession> sessions;
    std::vector<ZazarEntry> entries;
    std::map<std::string, std::vector<QuickCapture>> captures;
    std::string sessionBytes;
};

const Month &month() {
    static const Month made = [] {
        Month value;
        value.last = value.calendar.startOfDay(Date::fromUnix(1772812800));  // 2026-03-07
        value.first =
            *value.calendar.dateByAdding(ZurevEdavePlatform::CalendarComponent::day, 1 - reviewDays, value.last);
        const char *categories[] = {"工作", "学习", "创作", "娱乐", "社交", "其他"};
        const char *apps[] = {"Editor", "Browser", "Terminal", "Mail", "Music", "Notes", "Chat", "Reader"};
        DayKeyFormatter formatter = ZazarEntry::dateFormatter();
        ZurevEdavePlatform::Json array = ZurevEdavePlatform::Json::array();
        for (int day = -1; day <= reviewDays; ++day) {
            Date start = value.first.addingSeconds(day * 86400.0 + 7 * 3600.0);
            double step = 17 * 3600.0 / static_cast<double>(sessionsPerDay);
            for (std::size_t index = 0; index < sessionsPerDay; ++index) {
                ActivitySession session;
                session.id = ZurevEdavePlatform::Uuid::random();
                session.appName = apps[index % 8];
                session.bundleID = session.appName;
                session.category = categories[(index / 3) % 6];
                session.start = start.addingSeconds(static_cast<double>(index) * step);
                // Every seventh session runs past the next one's start.
                session.end = session.start.addingSeconds(index % 7 == 0 ? step * 2.5 : step * 0.9);
                array.push_back(toJson(session));
                value.sessions.push_back(std::move(session));
            }
        }
        for (int day = -335; day < reviewDays; ++day) {
            Date date = value.first.addingSeconds(day * 86400.0 + 12 * 3600.0);
            ZazarEntry entry;
            entry.date = formatter.string(date);
            entry.score = 40 + (day * 7 % 55 + 55) % 55;
            entry.overview = "今天写了代码，也读了书。";
            value.entries.push_back(entry);
            std::vector<QuickCapture> notes(3);
            for (QuickCapture &note : notes) note.createdAt = date;
            value.captures[entry.date] = std::move(notes);
        }
        value.sessionBytes = ZurevEdavePlatform::encodeJson(array);
        return value;
    }();
    return made;
}

// Times the operation, then SHA-256 of the sessions' bytes, in every
// iteration.
template <class Operation>
void measureAgainstHash(benchmark::State &state, const std::string &timeCounter, Operation operation) {
    const Month &data = month();
    double operationSeconds = 0;
    double limitSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        operation();
        const auto done = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(data.sessionBytes));
        const auto hashed = Clock::now();
        operationSeconds += std::chrono::duration<double>(done - start).count();
        limitSeconds += std::chrono::duration<double>(hashed - done).count();
    }
    state.counters["limit_ratio"] = operationSeconds / limitSeconds;
    state.counters[timeCounter] = operationSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["sessions"] = static_cast<double>(data.sessions.size());
}

void BM_LocalPeriodicReview(benchmark::State &state) {
    const Month &data = month();
    measureAgainstHash(state, "review_ms", [&] {
        LocalReview review =
            LocalReview::make(data.first, data.last, data.entries, data.sessions, data.captures, data.calendar);
        benchmark::DoNotOptimize(review.markdown());
    });
}
BENCHMARK(BM_LocalPeriodicReview)->Unit(benchmark::kMillisecond);

// A fact store in a private temporary home with a year of confirmed memories
// (one a day) and a personal rule a week.
V2Store &yearStore() {
    static std::unique_ptr<V2Store> instance = [] {
        std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "analysis-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("CFFIXED_USER_HOME", pattern.c_str(), 1);
        setenv("TAVIK_ZAZAR_MAC_TEST_HOME", pattern.c_str(), 1);
        auto store =
            std::make_unique<V2Store>(std::filesystem::path(pattern) / "tavik-v2.db",
                                      ZurevEdaveCore::TavikDeviceID("mac_bench0000-0000-4000-8000-000000000002"));
        if (store->db() == nullptr) std::abort();
        const Month &data = month();
        for (int day = 0; day < 365; ++day) {
            Date date = data.last.addingSeconds(-day * 86400.0);
            Memory memory;
            memory.id = ZurevEdavePlatform::Uuid::random();
            memory.title = "记忆" + std::to_string(day);
            memory.body = "这一天的长期记忆，写得稍长一些，好让截断和摘要都有事可做。";
            memory.kind = MemoryKind::habit;
            memory.createdAt = date;
            memory.lastConfirmedAt = date;
            if (!store->insertMemory(memory) || !store->setMemoryConfirmation(memory.id, true, "")) std::abort();
            if (day % 7 != 0) continue;
            HabitPersonalRule rule;
            rule.dedupKey = memory.id.uuidString();
            rule.naturalLanguageRule = "每周第 " + std::to_string(day / 7) + " 条习惯";
            rule.supportingEvidenceRefs = std::vector<std::string>{"A", "B", "C", "D", "E", "F"};
            rule.scopeText = "Editor";
            rule.conclusionCategory = "工作";
            rule.validFrom = date;
            rule.recordedAt = date;
            if (!store->upsertHabitRule(rule.id, "active", rule.encoded(), date)) std::abort();
        }
        return store;
    }();
    return *instance;
}

void BM_ContextAssembly(benchmark::State &state) {
    const Month &data = month();
    V2Store &store = yearStore();
    DayKeyFormatter formatter = ZazarEntry::dateFormatter();
    std::vector<std::string> dayKeys;
    std::vector<std::string> refs;
    for (int day = 0; day < reviewDays; ++day) {
        dayKeys.push_back(formatter.string(data.first.addingSeconds(day * 86400.0 + 12 * 3600.0)));
        refs.push_back("zazar:" + dayKeys.back());
    }
    std::vector<AnalysisConclusionSummary> conclusions;
    for (int index = 0; index < 4; ++index) {
        conclusions.push_back({"analysisWeekly", "w-" + dayKeys[static_cast<std::size_t>(index) * 7], "平稳的一周",
                               data.first.addingSeconds(index * 7 * 86400.0)});
    }
    Date now = data.last.addingSeconds(20 * 3600.0);
    measureAgainstHash(state, "assembly_ms", [&] {
        std::vector<AnalysisDayFacts> days;
        for (const std::string &dayKey : dayKeys) {
            days.push_back(ContextAssembler::dayFacts(dayKey, data.entries, {}, data.sessions));
        }
        ContextAssembler::Assembled assembled = ContextAssembler::assemble(
            store, AITask::analysisWeekly, dayKeys.front(), dayKeys.back(), days, refs, {}, conclusions, "bench", now);
        if (!assembled.snapshotID) std::abort();
    });
}
BENCHMARK(BM_ContextAssembly)->Unit(benchmark::kMillisecond);

}  // namespace
