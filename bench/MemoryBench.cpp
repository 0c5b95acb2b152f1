// What the application holds in memory with a year (or more) of real use: a
// home filled by a process of its own through the application's stores
// (about 280 sessions a day with window titles, a heavy day of 3,000 today,
// 230 journal entries, 776 quick notes and 2,000 memories), then the stores
// of a launch on it, as PageHarness::World makes them. Reported, after
// malloc_trim(0): resident memory (VmRSS), the bytes the allocator hands out
// (malloc in use, Qt's and SQLite's blocks among them) and the C++ heap
// (operator new, counted):
//   idle              the launch settled, the day files all read, no page
//   open <page>       each page built by the shell's builder, shown and
//                     painted, its workers' answers delivered, then used as
//                     a person would: the day pages walked back a month a
//                     day at a time and forward again, a question asked on
//                     Ask, the memory search typed into, the progress page
//                     switched to 365 days
//   left <page>       the page closed again, as the shell retires it, and
//                     what the shell gives back on leaving a page given back
//   all pages left    every page opened once and left
// Not a timed benchmark: one pass, a table on standard output.
//   MemoryBench [years]          years of days, 1 unless given
//   MEMORY_BENCH_HOME=DIR        the filled home kept there and used again
//                                by later runs of the same years (the fill
//                                of a year takes a few minutes)
//   MEMORY_BENCH_STOP=idle|all   ends the process there without tearing
//                                anything down (under heaptrack, what is
//                                live at that point shows as leaked)

#include <malloc.h>

#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "CountingHeap.h"
#include "PageHarness.h"
#include "app/Presentation/Destinations.h"
#include "app/Shell/PageLeave.h"
#include "app/Views/Ask/AskPage.h"
#include "app/Views/Memory/MemoryPage.h"
#include "app/Views/Progress/ProgressPage.h"

namespace {

using namespace ZurevEdaveMac;

struct Figures {
    double residentMiB = 0;
    double anonymousMiB = 0;  // of it, not backed by a file (the heap among it)
    double mallocMiB = 0;
    double heapMiB = 0;
};

// A figure of /proc/self/status in MiB ("VmRSS:", "RssAnon:").
double statusMiB(const std::string &field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
    return 0;
}

Figures measure() {
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    constexpr double mebibyte = 1024.0 * 1024.0;
    return {statusMiB("VmRSS:"), statusMiB("RssAnon:"), static_cast<double>(info.uordblks + info.hblkhd) / mebibyte,
            static_cast<double>(CountingHeap::liveBytes.load()) / mebibyte};
}

void row(const std::string &what, const Figures &now, const Figures &idle) {
    std::printf("%-24s %9.1f %9.1f %9.1f %9.1f   %+8.1f %+8.1f\n", what.c_str(), now.residentMiB, now.anonymousMiB,
                now.mallocMiB, now.heapMiB, now.residentMiB - idle.residentMiB, now.heapMiB - idle.heapMiB);
    std::fflush(stdout);
}

// Events delivered for a while of wall time: workers' answers, coalesced
// refreshes, entrance animations, pages retired after their frame.
void settleFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(2000);
    }
}

// What a person does on the open page that reads more than its first day.
void use(PageHarness::Shown &shown, PageHarness::World &world, TavikDestination destination) {
    QWidget *page = &shown.page();
    if (auto *ask = qobject_cast<AskPage *>(page)) {
        ask->model().ask(QStringLiteral("最近 30 天主要做了什么？"));
        while (ask->model().isSearching()) settleFor(std::chrono::milliseconds(20));
    } else if (auto *memory = qobject_cast<MemoryPage *>(page)) {
        memory->model().setQuery(QStringLiteral("图书馆"));
        while (memory->model().hasPendingQuery()) settleFor(std::chrono::milliseconds(20));
    } else if (auto *progress = qobject_cast<ProgressPage *>(page)) {
        progress->model().setDayCount(365);
    } else if (destination == TavikDestination::today || destination == TavikDestination::timeline) {
        for (int back = 1; back <= 31; ++back) shown.showDay(world.day(back));
        for (int back = 30; back >= 0; --back) shown.showDay(world.day(back));
    }
    settleFor(std::chrono::milliseconds(1000));
    shown.frame();
}

void stopIfAsked(const char *point) {
    const char *stop = std::getenv("MEMORY_BENCH_STOP");
    if (stop != nullptr && std::strcmp(stop, point) == 0) {
        std::fflush(stdout);
        std::_Exit(0);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const int years = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    ZurevEdaveTools::FillPlan plan = PageHarness::heavyYear();
    plan.days = 365 * years;
    plan.journalEntries = 233 * years;
    plan.quickNotes = 771 * years;

    const auto started = std::chrono::steady_clock::now();
    const char *kept = std::getenv("MEMORY_BENCH_HOME");
    PageHarness::programWorld() =
        std::make_unique<PageHarness::World>(plan, true, kept != nullptr ? std::filesystem::path(kept) : std::filesystem::path());
    PageHarness::World &world = *PageHarness::programWorld();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d year(s): %d days, %d sessions a day (%d today), filled and launched in %.0f s\n\n", years,
                plan.days, plan.sessionsPerDay, plan.heavyDaySessions, seconds);
    std::printf("%-24s %9s %9s %9s %9s   %8s %8s\n", "", "RSS MiB", "anon", "malloc", "C++ heap", "RSS +",
                "heap +");

    world.services().activity->finishLoading();
    world.host();
    settleFor(std::chrono::milliseconds(1500));
    const Figures idle = measure();
    row("idle", idle, idle);
    stopIfAsked("idle");

    for (const TavikDestination destination : allDestinations) {
        const std::string name(toString(destination));
        {
            PageHarness::Shown shown(world, destination, world.day(0));
            settleFor(std::chrono::milliseconds(1500));
            use(shown, world, destination);
            row("open " + name, measure(), idle);
        }
        PageLeave::releaseCaches(world.services());
        settleFor(std::chrono::milliseconds(300));
        row("left " + name, measure(), idle);
    }
    row("all pages left", measure(), idle);
    stopIfAsked("all");

    PageHarness::programWorld().reset();
    return 0;
}
