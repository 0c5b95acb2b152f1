// The review and progress pages on a year of data: a diary entry with a
// score on every day, 280 Mac sessions a day and 3,000 on the day before
// today, in real stores in a temporary folder. The pages are built as the
// shell builds them, offscreen at 1280 × 820, laid out and painted.
//   BM_ReviewPageOpen        the review page opened over the last 7 days:
//                            review, switch sentence (one 3,000-session day
//                            timeline), letter, AI section; first frame painted.
//   BM_ReviewLetterKeystroke one key typed into the open page's letter.
//   BM_ProgressPageOpen365   the progress page opened and switched to 365
//                            days: two years of fused statistics, the chart
//                            and the table; first frame painted.
// At the density of real use (a year of about 280 sessions a day, a
// 3,000-session day today, made through the application's stores), with the
// page built by the shell's builder:
//   BM_ProgressTitleOnly           the title-only page: the baseline of title_ratio.
//   BM_ProgressOpen365RealDensity  the progress page opened and switched to
//                                  365 days, until its figures are shown: every
//                                  turn of the main thread it took, the days'
//                                  figures made on the worker meanwhile.
//   BM_ProgressTitleOnlyAfterSession  one application switch with the title-only
//                                  page open: the baseline of switch_ratio.
//   BM_ProgressAfterSession365     one application switch with the page open at
//                                  365 days, until the page is up to date.
//   BM_ReviewOpen7RealDensity      the review page opened at 7 days, until its
//                                  figures are shown.
//   BM_ReviewOpen30RealDensity     the review page opened and switched to 30
//                                  days, until its figures are shown.
//   BM_ReviewAfterSession30        one application switch with the review page
//                                  open at 30 days, until the page is up to date.
// Counters:
//   ms           main-thread processor time of one step;
//   frame_ratio  that time / one 16.7 ms frame;
//   limit_ratio  that time / SHA-256 of all sessions as JSON bytes, measured
//                in the same run;
//   reviews      local reviews made per step (a keystroke makes none);
//   title_ratio  that time / the title-only page's, measured in the same run;
//   switch_ratio that time / the same switch's with the title-only page;
//   days_made    days whose figures were made per step;
//   letter_days  days of the letter's month outside the period made per step;
//   longest_turn_ms         the longest main-thread processor time of one turn
//                           of the loop while the page opened;
//   median_longest_turn_ms  of the switches, the median of each one's longest turn.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <filesystem>
#include <memory>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Design/Appearance.h"
#include "app/Diary/ZazarStore.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Views/Progress/ProgressPage.h"
#include "app/Presentation/ReviewContentView.h"
#include "app/Views/Review/ReviewPage.h"
#include "app/Presentation/ReviewViews.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "tests/support/HeavyDayFixture.h"
#include "BenchMain.h"
#include "BenchProcess.h"
#include "PageHarness.h"

namespace {

using BenchProcess::threadSeconds;
using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

constexpr double frameSeconds = 1.0 / 60.0;

// Processor time of the calling thread.
struct YearOfData {
    YearOfData() {
        calendar = Calendar::current();
        const ZurevEdaveTest::HeavyDay heavy = ZurevEdaveTest::makeHeavyDay({3000, 0, 0, 0, 0, 0});
        const Date heavyDay = calendar.startOfDay(heavy.date);
        stores.now = heavyDay.addingSeconds(86400 + 12 * 3600.0);
        stores.open();

        std::vector<ActivitySession> sessions = heavy.sessions;
        static const char *categories[] = {"工作", "学习", "沟通", "娱乐", "其他"};
        std::uint64_t serial = 0;
        for (int back = 2; back <= 365 * 2; ++back) {
            const Date day = heavyDay.addingSeconds(-86400.0 * (back - 1));
            for (int i = 0; i < 280; ++i) {
                ActivitySession session;
                session.id = ZurevEdaveTest::fixtureUuid(0xBE4C, ++serial);
                session.appName = "App" + std::to_string(i % 9);
                session.bundleID = "com.example.app" + std::to_string(i % 9);
                session.category = categories[i % 5];
                session.start = day.addingSeconds(7 * 3600.0 + i * 200.0);
                session.end = session.start.addingSeconds(150);
                sessions.push_back(session);
            }
            if (back <= 365) {
                ZazarEntry entry;
                entry.pageID = "local-" + calendar.dayKey(day);
                entry.date = calendar.dayKey(day);
                stores.diary->saveWriting(entry, "今天写了一些字。", 50 + back % 40);
            }
        }
        stores.activity->restoreBackup(sessions);
        ZurevEdavePlatform::Json array = ZurevEdavePlatform::Json::array();
        for (const ActivitySession &session : sessions) array.push_back(toJson(session));
        bytes = ZurevEdavePlatform::encodeJson(array);

        library = std::make_unique<MemoryLibraryStore>();
        QCoreApplication::processEvents();
        host = std::make_unique<TavikView>();
        TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam,
                                   ColorScheme::light);
        host->resize(1280, 820);
        host->show();
    }
    ~YearOfData() {
        host.reset();
        library.reset();
    }

    ReviewPageModel::Stores reviewStores() {
        ReviewPageModel::Stores made;
        made.store = stores.diary.get();
        made.activity = stores.activity.get();
        made.ai = stores.ai.get();
        made.library = library.get();
        made.clock = [this] { return stores.now; };
        return made;
    }

    ProgressPageModel::Stores progressStores() {
        ProgressPageModel::Stores made;
        made.store = stores.diary.get();
        made.activity = stores.activity.get();
        made.clock = [this] { return stores.now; };
        return made;
    }

    double hashSeconds() const {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(ZurevEdavePlatform::Crypto::sha256(bytes));
        return threadSeconds() - start;
    }

    PageHarness::Stores stores{{.program = "ReviewProgressBench"}};
    Calendar calendar = Calendar::current();
    std::unique_ptr<MemoryLibraryStore> library;
    std::unique_ptr<TavikView> host;
    std::string bytes;
};

// Made on first use and ended by the program's teardown, while Qt still
// runs: a static ended after main would destroy its window without it.
std::unique_ptr<YearOfData> &yearData() {
    static std::unique_ptr<YearOfData> data;
    return data;
}

YearOfData &year() {
    if (!yearData()) yearData() = std::make_unique<YearOfData>();
    return *yearData();
}

void report(benchmark::State &state, double total, double limit) {
    const double each = total / static_cast<double>(state.iterations());
    state.counters["ms"] = each * 1000;
    state.counters["frame_ratio"] = each / frameSeconds;
    state.counters["limit_ratio"] = total / limit;
}

void BM_ReviewPageOpen(benchmark::State &state) {
    YearOfData &data = year();
    double total = 0;
    double limit = 0;
    int reviews = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        auto *page = new ReviewPage(data.reviewStores(), data.stores.now, {}, data.host.get());
        page->setGeometry(0, 0, 1280, 820);
        page->show();
        page->content()->flushRendering();
        benchmark::DoNotOptimize(page->grab());
        total += threadSeconds() - start;
        reviews += page->content()->model().reviewBuildCount();
        limit += data.hashSeconds();
        delete page;
        QCoreApplication::processEvents();
    }
    report(state, total, limit);
    state.counters["reviews"] = static_cast<double>(reviews) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReviewPageOpen)->Unit(benchmark::kMillisecond);

// The longest main-thread processor time of one turn of the loop in a step:
// how long the window was held at once.
double longestTurn = 0;

void timedTurn(const std::function<void()> &turn) {
    longestTurn = std::max(longestTurn, PageHarness::timed(turn));
}

// Serves the main loop until the figures are those of the inputs. Each turn
// sleeps until an event comes (a timer ends the wait at the latest): a loop
// that polls would count its own clock reads as the window's time.
template <typename Model>
void serveUntilComputed(const Model &model) {
    QTimer wake;
    wake.start(50);
    while (model.isComputing())
        timedTurn([] { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); });
}

void BM_ReviewLetterKeystroke(benchmark::State &state) {
    YearOfData &data = year();
    auto *page = new ReviewPage(data.reviewStores(), data.stores.now, {}, data.host.get());
    page->setGeometry(0, 0, 1280, 820);
    page->show();
    // The period's figures come from the worker after the first frame; the
    // keys are typed once they are shown, as a person types.
    serveUntilComputed(page->content()->model());
    page->content()->flushRendering();
    QCoreApplication::processEvents();
    QPlainTextEdit *field = page->content()->letterEditor()->field();
    field->setFocus();
    const int reviewsBefore = page->content()->model().reviewBuildCount();
    double total = 0;
    double limit = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
        QCoreApplication::processEvents();
        total += threadSeconds() - start;
        limit += data.hashSeconds();
    }
    report(state, total, limit);
    state.counters["reviews"] = page->content()->model().reviewBuildCount() - reviewsBefore;
    delete page;
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ReviewLetterKeystroke)->Unit(benchmark::kMillisecond);

void BM_ProgressPageOpen365(benchmark::State &state) {
    YearOfData &data = year();
    double total = 0;
    double limit = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        auto *page = new ProgressPage(data.progressStores(), data.stores.now, data.host.get());
        page->setGeometry(0, 0, 1280, 820);
        page->show();
        page->model().setDayCount(365);
        page->flushRendering();
        benchmark::DoNotOptimize(page->grab());
        total += threadSeconds() - start;
        limit += data.hashSeconds();
        delete page;
        QCoreApplication::processEvents();
    }
    report(state, total, limit);
}
BENCHMARK(BM_ProgressPageOpen365)->Unit(benchmark::kMillisecond);

PageHarness::World &realDensity() {
    return PageHarness::world(PageHarness::heavyYear());
}

ProgressPage &progressPage(PageHarness::Shown &shown) {
    return *qobject_cast<ProgressPage *>(&shown.page());
}

void untilShown(PageHarness::Shown &shown) {
    serveUntilComputed(progressPage(shown).model());
    timedTurn([&] { shown.frame(); });
}

void BM_ProgressTitleOnly(benchmark::State &state) {
    PageHarness::titleOnlyPage(state, realDensity(), TavikDestination::progress);
}
BENCHMARK(BM_ProgressTitleOnly)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The same switch with the title-only page open: the store's own share of a
// switch, the baseline of switch_ratio.
double titleOnlySwitchSeconds = 0;

void BM_ProgressTitleOnlyAfterSession(benchmark::State &state) {
    PageHarness::World &w = realDensity();
    PageHarness::Shown shown(w, TavikDestination::progress, w.day(0), true);
    double total = 0;
    for (auto _ : state) {
        const double seconds = PageHarness::timed([&] {
            w.switchApplication();
            shown.frame();
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    titleOnlySwitchSeconds = total / static_cast<double>(state.iterations());
    PageHarness::report(state, total, state.iterations());
}
BENCHMARK(BM_ProgressTitleOnlyAfterSession)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// A page opened and set to its length, until its figures are shown.
template <typename Model>
void openAtRealDensity(benchmark::State &state, TavikDestination destination, Model &(*model)(PageHarness::Shown &),
                       void (*setLength)(Model &), void (*untilUpToDate)(PageHarness::Shown &)) {
    PageHarness::World &w = realDensity();
    double total = 0;
    int made = 0;
    double longest = 0;
    for (auto _ : state) {
        std::unique_ptr<PageHarness::Shown> shown;
        longestTurn = 0;
        const double seconds = PageHarness::timed([&] {
            timedTurn([&] {
                shown = std::make_unique<PageHarness::Shown>(w, destination, w.day(0));
                setLength(model(*shown));
            });
            untilUpToDate(*shown);
        });
        longest = std::max(longest, longestTurn);
        made += model(*shown).dayComputations();
        state.SetIterationTime(seconds);
        total += seconds;
        shown.reset();
        PageHarness::settle();
    }
    PageHarness::report(state, total, state.iterations());
    state.counters["days_made"] = static_cast<double>(made) / static_cast<double>(state.iterations());
    state.counters["longest_turn_ms"] = longest * 1000;
}

// One application switch with the page open at its length, until the page is up to date.
template <typename Model>
void switchAtRealDensity(benchmark::State &state, TavikDestination destination, Model &(*modelOf)(PageHarness::Shown &),
                         void (*setLength)(Model &), void (*untilUpToDate)(PageHarness::Shown &)) {
    PageHarness::World &w = realDensity();
    PageHarness::Shown shown(w, destination, w.day(0));
    Model &model = modelOf(shown);
    setLength(model);
    untilUpToDate(shown);
    const int before = model.dayComputations();
    int letterBefore = 0;
    if constexpr (requires { model.letterDayComputations(); }) letterBefore = model.letterDayComputations();
    double total = 0;
    std::vector<double> turns;
    for (auto _ : state) {
        longestTurn = 0;
        const double seconds = PageHarness::timed([&] {
            timedTurn([&] { w.switchApplication(); });
            untilUpToDate(shown);
        });
        turns.push_back(longestTurn);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    std::sort(turns.begin(), turns.end());
    state.counters["median_longest_turn_ms"] = turns.empty() ? 0 : turns[turns.size() / 2] * 1000;
    PageHarness::report(state, total, state.iterations());
    if (titleOnlySwitchSeconds > 0)
        state.counters["switch_ratio"] = total / static_cast<double>(state.iterations()) / titleOnlySwitchSeconds;
    state.counters["days_made"] =
        static_cast<double>(model.dayComputations() - before) / static_cast<double>(state.iterations());
    if constexpr (requires { model.letterDayComputations(); })
        state.counters["letter_days"] =
            static_cast<double>(model.letterDayComputations() - letterBefore) / static_cast<double>(state.iterations());
}

ProgressPageModel &progressModel(PageHarness::Shown &shown) {
    return progressPage(shown).model();
}

void yearLong(ProgressPageModel &model) {
    model.setDayCount(365);
}

void BM_ProgressOpen365RealDensity(benchmark::State &state) {
    openAtRealDensity<ProgressPageModel>(state, TavikDestination::progress, progressModel, yearLong, untilShown);
}
BENCHMARK(BM_ProgressOpen365RealDensity)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ProgressAfterSession365(benchmark::State &state) {
    switchAtRealDensity<ProgressPageModel>(state, TavikDestination::progress, progressModel, yearLong, untilShown);
}
BENCHMARK(BM_ProgressAfterSession365)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

ReviewPageModel &reviewModel(PageHarness::Shown &shown) {
    return qobject_cast<ReviewPage *>(&shown.page())->content()->model();
}

// Serves the main loop until the review's figures are those of its inputs.
void untilReviewShown(PageHarness::Shown &shown) {
    serveUntilComputed(reviewModel(shown));
    timedTurn([&] { shown.frame(); });
}

void monthLong(ReviewPageModel &model) {
    model.setDayRange(30);
}

void weekLong(ReviewPageModel &model) {
    model.setDayRange(7);
}

void BM_ReviewOpen7RealDensity(benchmark::State &state) {
    openAtRealDensity<ReviewPageModel>(state, TavikDestination::dailyReview, reviewModel, weekLong, untilReviewShown);
}
BENCHMARK(BM_ReviewOpen7RealDensity)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReviewOpen30RealDensity(benchmark::State &state) {
    openAtRealDensity<ReviewPageModel>(state, TavikDestination::dailyReview, reviewModel, monthLong, untilReviewShown);
}
BENCHMARK(BM_ReviewOpen30RealDensity)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReviewAfterSession30(benchmark::State &state) {
    switchAtRealDensity<ReviewPageModel>(state, TavikDestination::dailyReview, reviewModel, monthLong,
                                         untilReviewShown);
}
BENCHMARK(BM_ReviewAfterSession30)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return BenchMain::run(argc, argv, [] {
        yearData().reset();
        PageHarness::programWorld().reset();
    });
}
