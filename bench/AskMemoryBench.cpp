// The Ask and memory pages as the user meets them: built by the shell's
// builders on the stores of a launch over three years of days (about 280
// sessions a day, today a heavy day of 3,000, a diary entry on most days, 776
// quick notes and 2,000 memories, written through the stores), shown in a window of 1280×820 offscreen, laid out and
// painted.
//   BM_TitleOnlyPage        the baseline: a page with only its title
//   BM_AskOpen / BM_MemoryOpen
//                           the page opened, first frame
//   BM_AskSearch            one question asked on the open Ask page until its
//                           answer is painted (after the page's entrance, once
//                           it has taken the stores' copies ahead): the
//                           question, the search on a worker, the answer's
//                           frame
//   BM_MemoryFilter         one letter typed into the memory search and, once
//                           the pause has passed, the filtering and its frame
// Counters: ms (main-thread processor time of one step), frame_ratio (ms /
// one 16.7 ms frame), title_ratio (ms / the title-only page of this run);
// BM_AskSearch also answer_ms (wall time from the question to the painted
// answer), longest_ms (the longest single main-thread step: the question, a
// turn of the event loop while the worker searches, a turn or the paint of
// the answer's frame) with its frame ratio, and the longest of each kind
// alone: question_ms, turn_ms, frame_ms, and of the first question and of
// the later ones: first_longest_ms, later_longest_ms; BM_MemoryFilter also
// longest_ms (the keystroke, a turn of the event loop, the filtering among
// them, or a step of the frame); the opens count library_reads, the opens
// that found the fact store changed and read the whole library again.

#include <benchmark/benchmark.h>

#include <QThread>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <memory>

#include "BenchMain.h"
#include "PageHarness.h"
#include "app/Design/SharedUI.h"
#include "app/Views/Ask/AskPage.h"
#include "app/Views/Memory/MemoryPage.h"

namespace {

using namespace ZurevEdaveMac;
using PageHarness::Shown;
using PageHarness::timed;

PageHarness::World &world() {
    ZurevEdaveTools::FillPlan plan;
    plan.days = 3 * 365;
    plan.sessionsPerDay = 280;
    plan.heavyDayOffset = 0;
    plan.heavyDaySessions = 3000;
    plan.journalEntries = 900;
    plan.quickNotes = 776;
    plan.memories = 2000;
    return PageHarness::world(plan);
}

using PageHarness::report;

// Events delivered for a while of wall time.
void settleFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(2000);
    }
}

// The entrance fade of the page's sections (a few hundred milliseconds) has
// ended: the steps measured after it are the page's own.
void entranceEnded() {
    settleFor(std::chrono::milliseconds(600));
}

// One frame (what is pending delivered, the window's repaint among it) as the
// steps the main thread takes one after another: each turn of the event
// loop. Returns their sum; `longest` keeps the longest.
double frameSteps(double &longest) {
    double total = 0;
    for (int turn = 0; turn < 4; ++turn) {
        const double seconds = timed([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        total += seconds;
        longest = std::max(longest, seconds);
    }
    return total;
}

void BM_TitleOnlyPage(benchmark::State &state) {
    PageHarness::titleOnlyPage(state, world(), TavikDestination::ask);
}
BENCHMARK(BM_TitleOnlyPage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void pageOpen(benchmark::State &state, TavikDestination destination) {
    PageHarness::World &w = world();
    double total = 0;
    const int reads = w.library().refreshes();
    for (auto _ : state) {
        std::unique_ptr<Shown> shown;
        const double seconds = timed([&] { shown = std::make_unique<Shown>(w, destination, w.day(0)); });
        state.SetIterationTime(seconds);
        total += seconds;
        shown.reset();
        PageHarness::settle();
    }
    report(state, total, state.iterations());
    // Opens that found the library changed and read it all again.
    state.counters["library_reads"] = w.library().refreshes() - reads;
}
void BM_AskOpen(benchmark::State &state) { pageOpen(state, TavikDestination::ask); }
void BM_MemoryOpen(benchmark::State &state) { pageOpen(state, TavikDestination::memory); }
BENCHMARK(BM_AskOpen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryOpen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_AskSearch(benchmark::State &state) {
    PageHarness::World &w = world();
    Shown shown(w, TavikDestination::ask, w.day(0));
    auto *page = qobject_cast<AskPage *>(&shown.page());
    if (page == nullptr) {
        state.SkipWithError("the Ask page was not built");
        return;
    }
    entranceEnded();
    const QString questions[] = {QStringLiteral("最近 30 天主要做了什么？"), QStringLiteral("哪天主要在学习？"),
                                 QStringLiteral("本月提到工作了吗？")};
    double total = 0, longestQuestion = 0, longestTurn = 0, longestFrame = 0, wall = 0;
    double longestFirst = 0, longestLater = 0;
    int turn = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double ask = timed([&] { page->model().ask(questions[turn++ % 3]); });
        double waiting = 0, turnStep = 0, frameStep = 0;
        // The main thread stays free while the worker searches; each turn of
        // its event loop (the answer's delivery among them) is a step.
        while (page->model().isSearching()) {
            QThread::usleep(200);
            const double step = timed([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
            waiting += step;
            turnStep = std::max(turnStep, step);
        }
        const double painted = frameSteps(frameStep);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double seconds = ask + waiting + painted;
        longestQuestion = std::max(longestQuestion, ask);
        longestTurn = std::max(longestTurn, turnStep);
        longestFrame = std::max(longestFrame, frameStep);
        // The first answer also loads the font faces its text first needs.
        const double stepLongest = std::max({ask, turnStep, frameStep});
        if (turn == 1)
            longestFirst = stepLongest;
        else
            longestLater = std::max(longestLater, stepLongest);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
    const double answer = wall / static_cast<double>(state.iterations());
    state.counters["answer_ms"] = answer * 1000;
    state.counters["answer_ratio_100ms"] = answer / 0.1;
    const double longest = std::max(longestFirst, longestLater);
    state.counters["longest_ms"] = longest * 1000;
    state.counters["longest_frame_ratio"] = longest / PageHarness::frameSeconds;
    state.counters["first_longest_ms"] = longestFirst * 1000;
    state.counters["later_longest_ms"] = longestLater * 1000;
    state.counters["question_ms"] = longestQuestion * 1000;
    state.counters["turn_ms"] = longestTurn * 1000;
    state.counters["frame_ms"] = longestFrame * 1000;
    // How many questions copied each store's data again (the others shared
    // the copies of an earlier one).
    state.counters["diary_copies"] = page->model().diaryCopyCount();
    state.counters["library_copies"] = page->model().libraryCopyCount();
    state.counters["session_copies"] = page->model().sessionCopyCount();
}
BENCHMARK(BM_AskSearch)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_MemoryFilter(benchmark::State &state) {
    PageHarness::World &w = world();
    Shown shown(w, TavikDestination::memory, w.day(0));
    auto *page = qobject_cast<MemoryPage *>(&shown.page());
    QWidget *field = shown.textField();
    if (page == nullptr || field == nullptr) {
        state.SkipWithError("the memory page or its search field is missing");
        return;
    }
    entranceEnded();
    double total = 0, longest = 0;
    int letter = 0;
    for (auto _ : state) {
        const QChar typed(u'a' + (letter++ % 3));
        double seconds = timed([&] { Shown::keystroke(*field, typed); });
        longest = std::max(longest, seconds);
        // Processor time only: the 250 ms pause itself costs nothing.
        while (page->model().hasPendingQuery()) {
            QThread::usleep(500);
            const double step = timed([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
            seconds += step;
            longest = std::max(longest, step);
        }
        seconds += frameSteps(longest);
        state.SetIterationTime(seconds);
        total += seconds;
        if (letter % 4 == 0) {
            page->searchField()->setText(QString());
            page->model().setQuery(QString());
            while (page->model().hasPendingQuery()) {
                QThread::usleep(500);
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
            // The long lists come back and build their rows near the top; the
            // next letter is measured on its own.
            settleFor(std::chrono::milliseconds(600));
        }
    }
    report(state, total, state.iterations());
    state.counters["filters"] = page->model().filterCount();
    state.counters["longest_ms"] = longest * 1000;
    state.counters["longest_frame_ratio"] = longest / PageHarness::frameSeconds;
}
BENCHMARK(BM_MemoryFilter)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return BenchMain::run(argc, argv, [] { PageHarness::programWorld().reset(); });
}
