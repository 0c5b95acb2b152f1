// The Today, Timeline, memory and database pages as the user meets them: built by the shell's
// builders on the stores of a launch over the heavy data set (a year of days
// of about 280 sessions, today a heavy day of 3,000 sessions, 230 journal entries,
// 776 quick notes and 2,000 memories, written through the stores), shown in
// one window of 1280×820 offscreen, laid out and painted once by the window's
// own repaint.
//   BM_TitleOnlyPage             the baseline: a page with only its title,
//                                built, shown and painted
//   BM_<Page>Open/heavy|ordinary the page opened on the heavy day (today) or
//                                an ordinary day (yesterday), first frame
//   BM_<Page>AnotherDay          the open page taking another day (the heavy
//                                day and an ordinary one in turn) and its frame
//   BM_<Page>RefreshAfterSession one application switch with the page open on
//                                the heavy day (today) or an ordinary day
//                                (yesterday): the store's work, the page's
//                                refresh and the frame
//   BM_MemoryOpen, BM_DatabaseOpen the memory page and the database page
//                                opened on today, first frame (their reads
//                                run on workers)
//   BM_<Page>Repaint             the open page on the heavy day painted again
//                                whole, as when a sheet over it closes
//   BM_<Page>Keystroke           one letter typed into the page's first text
//                                field and what it makes pending (the
//                                timeline's search over its raw records)
// Counters: ms (main-thread processor time), frame_ratio (ms / one 16.7 ms
// frame), title_ratio (ms / the title-only page measured in the same run);
// another day and after a session also longest_ms, the longest single step
// of the main thread in any of the moves or switches (the date set or the
// switch itself, or one turn of the event loop after it).

#include <benchmark/benchmark.h>

#include <memory>

#include <QAbstractButton>
#include <QStringList>

#include "BenchMain.h"
#include "PageHarness.h"
#include "app/Storage/LegacyDatabase.h"

namespace {

using namespace ZurevEdaveMac;
using PageHarness::Shown;
using PageHarness::timed;

PageHarness::World &world() {
    static PageHarness::World &made = [] () -> PageHarness::World & {
        PageHarness::World &w = PageHarness::world(PageHarness::heavyYear());
        // A launch opens the shared database of browser visits for Today, the
        // first page: the page measured first must not pay that one-off open.
        ZurevEdaveMac::AppDatabase::shared();
        return w;
    }();
    return made;
}

using PageHarness::report;

void BM_TitleOnlyPage(benchmark::State &state) {
    PageHarness::titleOnlyPage(state, world(), TavikDestination::progress);
}
BENCHMARK(BM_TitleOnlyPage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// range(0): 0 the heavy day (today), 1 an ordinary day (yesterday).
void pageOpen(benchmark::State &state, TavikDestination destination) {
    PageHarness::pageOpen(state, world(), destination, static_cast<int>(state.range(0)));
}

void pageAnotherDay(benchmark::State &state, TavikDestination destination) {
    PageHarness::pageAnotherDay(state, world(), destination);
}

// range(0): 0 the page on the heavy day (today), 1 on an ordinary day.
void pageRefreshAfterSession(benchmark::State &state, TavikDestination destination) {
    PageHarness::pageRefreshAfterSession(state, world(), destination, static_cast<int>(state.range(0)));
}

void pageKeystroke(benchmark::State &state, TavikDestination destination) {
    PageHarness::World &w = world();
    Shown shown(w, destination, w.day(0));
    // A page's field shows after the user's click, and is typed into as the
    // user does: the timeline's search belongs to its raw records, the Today
    // page's field is its goal's editor.
    const QStringList openers = destination == TavikDestination::timeline
                                    ? QStringList{QStringLiteral("原始记录")}
                                    : QStringList{QStringLiteral("设定目标"), QStringLiteral("修改")};
    for (QAbstractButton *button : shown.page().findChildren<QAbstractButton *>())
        if (openers.contains(button->text()) && button->isVisibleTo(&shown.page())) {
            button->click();
            shown.frame();
            break;
        }
    QWidget *field = shown.textField();
    if (field == nullptr) {
        state.SkipWithError("the page shows no text field");
        return;
    }
    double total = 0;
    int letter = 0;
    for (auto _ : state) {
        const QChar typed(u'a' + (letter++ % 26));
        const double seconds = timed([&] { Shown::keystroke(*field, typed); });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
}

void BM_TodayOpen(benchmark::State &state) { pageOpen(state, TavikDestination::today); }
void BM_TodayAnotherDay(benchmark::State &state) { pageAnotherDay(state, TavikDestination::today); }
void BM_TodayRefreshAfterSession(benchmark::State &state) {
    pageRefreshAfterSession(state, TavikDestination::today);
}
void BM_TodayKeystroke(benchmark::State &state) { pageKeystroke(state, TavikDestination::today); }
void BM_TodayRepaint(benchmark::State &state) {
    PageHarness::pageRepaint(state, world(), TavikDestination::today);
}
void BM_TimelineOpen(benchmark::State &state) { pageOpen(state, TavikDestination::timeline); }
void BM_TimelineAnotherDay(benchmark::State &state) { pageAnotherDay(state, TavikDestination::timeline); }
void BM_TimelineRefreshAfterSession(benchmark::State &state) {
    pageRefreshAfterSession(state, TavikDestination::timeline);
}
void BM_TimelineKeystroke(benchmark::State &state) { pageKeystroke(state, TavikDestination::timeline); }
void BM_TimelineRepaint(benchmark::State &state) {
    PageHarness::pageRepaint(state, world(), TavikDestination::timeline);
}
void BM_MemoryOpen(benchmark::State &state) { pageOpen(state, TavikDestination::memory); }
void BM_DatabaseOpen(benchmark::State &state) { pageOpen(state, TavikDestination::database); }

BENCHMARK(BM_TodayOpen)->ArgName("daysBack")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayAnotherDay)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayRefreshAfterSession)->ArgName("daysBack")->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayKeystroke)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayRepaint)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineOpen)->ArgName("daysBack")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineAnotherDay)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineRefreshAfterSession)->ArgName("daysBack")->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineKeystroke)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineRepaint)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryOpen)->ArgName("daysBack")->Arg(0)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseOpen)->ArgName("daysBack")->Arg(0)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return BenchMain::run(argc, argv, [] { PageHarness::programWorld().reset(); });
}
