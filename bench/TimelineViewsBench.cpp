// The day's timeline list drawn offscreen over the heavy day (3,000 Mac
// sessions, 1,000 phone sessions, 100 notes, 300 place markers, 200
// annotations), against the 16 ms budget of one frame at 60 Hz:
//   BM_TimelineListFirstPaint  the list, in its own scroll view a window high,
//                              built from the day's folded items and its first
//                              frame painted (lines are built as they come
//                              into view).
//     first_paint_ms, budget_ratio (time / 16 ms), rows
//   BM_TimelineListRefresh     one new session at the end of the day: the list
//                              takes the new items (rows kept by identifier),
//                              scrolls to the end and paints the frame.
//     refresh_ms, budget_ratio (time / 16 ms; the decision wants it below 1)
// Times are the main thread's processor time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <time.h>

#include "app/Timeline/ActivityTimeline.h"
#include "app/Presentation/TavikTimelineView.h"
#include "tests/support/HeavyDayFixture.h"
#include "BenchProcess.h"

namespace {

using BenchProcess::threadSeconds;
using namespace ZurevEdaveMac;
// The main thread's own processor time: the frame's cost without the other
// processes of a busy machine.
constexpr double frameBudget = 0.016;
constexpr int width = 720;
constexpr int windowHeight = 900;

QApplication &application() {
    static int argc = 1;
    static char name[] = "TimelineViewsBench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *instance = new QApplication(argc, argv);
    return *instance;
}

const std::vector<ActivityTimelineItem> &heavyDayItems() {
    static const std::vector<ActivityTimelineItem> items = [] {
        const auto day = ZurevEdaveTest::makeHeavyDay();
        return ActivityTimelineEngine::build(day.date, day.sessions, day.captures, day.placeMarkers, true, day.calendar,
                                             day.annotations)
            .foldedItems;
    }();
    return items;
}

// A new session just after the day's last item.
ActivityTimelineItem oneNewSession(const std::vector<ActivityTimelineItem> &items, int serial) {
    ActivitySession session;
    session.id = ZurevEdaveTest::fixtureUuid(9, static_cast<std::uint64_t>(serial));
    session.appName = "Xcode";
    session.bundleID = "com.apple.dt.Xcode";
    session.category = "工作";
    session.start = items.back().end.addingSeconds(30);
    session.end = session.start.addingSeconds(240);
    ActivityTimelineItem item;
    item.id = "activity-" + session.id.uuidString();
    item.start = session.start;
    item.end = session.end;
    item.sessions = {session};
    return item;
}

// One frame of the list's own scroll view, a window high.
void paintFrame(TavikTimelineView &list) {
    QImage frame(width, windowHeight, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    list.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_TimelineListFirstPaint(benchmark::State &state) {
    application();
    const auto &items = heavyDayItems();
    double total = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        TavikTimelineView list(true, nullptr);
        list.resize(width, windowHeight);
        TavikTimelineView::Inputs inputs;
        inputs.items = items;
        list.setInputs(inputs);
        paintFrame(list);
        total += threadSeconds() - start;
    }
    const double seconds = total / static_cast<double>(state.iterations());
    state.counters["first_paint_ms"] = seconds * 1000;
    state.counters["budget_ratio"] = seconds / frameBudget;
    state.counters["rows"] = static_cast<double>(items.size());
}
BENCHMARK(BM_TimelineListFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TimelineListRefresh(benchmark::State &state) {
    application();
    TavikTimelineView list(true, nullptr);
    list.resize(width, windowHeight);
    list.show();
    TavikTimelineView::Inputs inputs;
    inputs.items = heavyDayItems();
    list.setInputs(inputs);
    // Following the end of the day, where the new session appears.
    QScrollBar *bar = list.scrollArea()->verticalScrollBar();
    for (int pass = 0; pass < 40; ++pass) {
        bar->setValue(bar->maximum());
        if (!list.materializeVisibleRows()) break;
    }
    paintFrame(list);
    double total = 0;
    int serial = 0;
    for (auto _ : state) {
        inputs.items.push_back(oneNewSession(inputs.items, ++serial));
        const double start = threadSeconds();
        list.setInputs(inputs);
        bar->setValue(bar->maximum());
        list.materializeVisibleRows();
        paintFrame(list);
        total += threadSeconds() - start;
    }
    const double seconds = total / static_cast<double>(state.iterations());
    state.counters["refresh_ms"] = seconds * 1000;
    state.counters["budget_ratio"] = seconds / frameBudget;
}
BENCHMARK(BM_TimelineListRefresh)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
