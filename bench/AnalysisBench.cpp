// The local periodic review of a month, as the review page builds it each
// time it shows one:
//   BM_LocalPeriodicReview  30 days of heavy use (ANALYSIS_BENCH_SESSIONS_PER_DAY
//                           application sessions a day, default 600, some of
//                           them overlapping and some across midnight), a year
//                           of diary entries and three quick notes a day, summed
//                           day by day and written as Markdown.
// Reported against a physical limit measured in the same run over the same
// records:
//   limit_ratio  the review's time / SHA-256 of the sessions' JSON bytes;
//   review_ms    the review's own time per call (a user opening a month's
//                review must not wait);
//   sessions     the number of sessions handed in.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/Analysis/LocalReports.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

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

void BM_LocalPeriodicReview(benchmark::State &state) {
    const Month &data = month();
    double reviewSeconds = 0;
    double limitSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        LocalReview review =
            LocalReview::make(data.first, data.last, data.entries, data.sessions, data.captures, data.calendar);
        benchmark::DoNotOptimize(review.markdown());
        const auto reviewed = Clock::now();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(data.sessionBytes));
        const auto hashed = Clock::now();
        reviewSeconds += std::chrono::duration<double>(reviewed - start).count();
        limitSeconds += std::chrono::duration<double>(hashed - reviewed).count();
    }
    state.counters["limit_ratio"] = reviewSeconds / limitSeconds;
    state.counters["review_ms"] = reviewSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["sessions"] = static_cast<double>(data.sessions.size());
}
BENCHMARK(BM_LocalPeriodicReview)->Unit(benchmark::kMillisecond);

}  // namespace
