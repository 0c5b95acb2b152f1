#pragma once

// What every page benchmark needs: a private home in the temporary folder
// filled through the application's own stores, the application object made
// on it as the entry makes it at a launch (recording on, through a scripted
// workspace), and a page built by the shell's own builder and shown offscreen
// in a window of 1280×820, laid out and painted (grab()). Times are the main
// thread's processor time; the title-only page of a destination without a
// builder is the baseline each program measures in the same run.
//
//   PageHarness::World world(plan);            // once per program
//   PageHarness::Shown shown(world, TavikDestination::today, world.day(0));
//   shown.frame();                              // pending work, layout, paint
//
// A benchmark that fills the stores with data of its own opens them by hand
// instead, without the application object:
//
//   PageHarness::Stores stores({.program = "TodayBench"});
//   stores.open();                              // after filling the databases, if it does
//
// Header-only: include it in one source of a benchmark program.

#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThreadPool>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "DataFill.h"
#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Design/Appearance.h"
#include "app/Design/DesignSystem.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Library/JournalEditorStore.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Shell/ZurevEdaveMacApp.h"
#include "app/Diary/ZazarStore.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Calendar.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "BenchProcess.h"
#include "app/Support/BackgroundWork.h"

namespace PageHarness {

using BenchProcess::threadSeconds;

using ZurevEdavePlatform::Date;

inline constexpr int windowWidth = 1280;
inline constexpr int windowHeight = 820;
inline constexpr double frameSeconds = 1.0 / 60.0;

// The main thread's own processor time: the work without the other
// processes of a shared machine.
// The main thread's processor time of `work`.
inline double timed(const std::function<void()> &work) {
    const double start = threadSeconds();
    work();
    return threadSeconds() - start;
}

// Delivers what is waiting: queued store work, the pages' coalesced
// refreshes, layout requests.
inline void settle() {
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The same, keeping the longest turn in `longest`. Between turns the pool's
// work ends (untimed: it is not the window's thread's), so what a page made
// on a worker arrives in a turn that counts.
inline void settleSteps(double &longest) {
    for (int turn = 0; turn < 4; ++turn) {
        longest = std::max(longest, timed([] { QCoreApplication::processEvents(QEventLoop::AllEvents); }));
        ZurevEdaveMac::backgroundPool()->waitForDone(2000);
    }
}

// `step`, then what it made pending; with `longest`, turn by turn, keeping
// the longest of the step and each turn.
inline void stepThenSettle(const std::function<void()> &step, double *longest) {
    if (longest == nullptr) {
        step();
        settle();
        return;
    }
    *longest = std::max(*longest, timed(step));
    settleSteps(*longest);
}

class World {
public:
    // `fillApart`: the folder is filled by a child process of its own, so
    // what the filling left in this process's heap does not count in what
    // the launch holds (a memory benchmark measures the launch alone).
    // `keptHome`: the home to use and keep, filled only the first time (a
    // later run launches on it at once); a new temporary one when empty.
    explicit World(const ZurevEdaveTools::FillPlan &plan, bool fillApart = false,
                   const std::filesystem::path &keptHome = {})
        : plan_(plan), keepsHome_(!keptHome.empty()) {
        if (keepsHome_) {
            home_ = keptHome;
            std::filesystem::create_directories(home_);
        } else {
            std::string pattern = (ZurevEdavePlatform::Paths::temporaryDirectory() / "page-bench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
            home_ = pattern;
        }
        const std::filesystem::path filledMark = home_ / ".filled";
        const bool filled = keepsHome_ && std::filesystem::exists(filledMark);
        // Everything the application stores goes under this home.
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("CFFIXED_USER_HOME");
        setenv("ZUREVEDAVE_KEYCHAIN", "file", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        BenchProcess::runInTheEvening();
        if (filled) {
            makeApplication();
        } else if (fillApart) {
            // Before this process has an application or a thread of its own.
            const pid_t child = fork();
            if (child < 0) throw std::runtime_error("no process to fill the folder");
            if (child == 0) {
                makeApplication();
                fillFolder();
                _exit(0);
            }
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                throw std::runtime_error("the folder was not filled");
            makeApplication();
        } else {
            makeApplication();
            fillFolder();
        }
        if (keepsHome_ && !filled) std::ofstream(filledMark) << "filled\n";
        workspace_.setFrontmost(editor);
        clock_ = Date::now();
        app_ = std::make_unique<ZurevEdaveMac::ZurevEdaveMacApp>(options());
        ZurevEdaveMac::AppServices &stores = services();
        stores.activity->finishProjectionCheck();
        journal_ = std::make_unique<ZurevEdaveMac::JournalEditorStore>();
        journal_->attach(stores.store);
        library_ = std::make_unique<ZurevEdaveMac::MemoryLibraryStore>(stores.v2Store);
        library_->refresh(stores.store->entries(), stores.store->quickCaptures(), stores.store->monthlyLetters());
        settle();
    }
    ~World() {
        // Pool work of the pages reads these stores until it ends.
        ZurevEdaveMac::backgroundPool()->waitForDone();
        host_.reset();
        library_.reset();
        journal_.reset();
        app_.reset();
        std::error_code ignored;
        if (!keepsHome_) std::filesystem::remove_all(home_, ignored);
    }
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    ZurevEdaveMac::AppServices &services() { return app_->services(); }
    // The window pages are shown in, 1280×820 with the application's
    // appearance, offscreen: made and shown once, as the running
    // application's window is.
    ZurevEdaveMac::TavikView &host() {
        if (!host_) {
            host_ = std::make_unique<ZurevEdaveMac::TavikView>();
            ZurevEdaveMac::TavikAppEnvironment::apply(host_.get(), ZurevEdaveMac::TavikDensity::standard, false,
                                                      ZurevEdaveMac::TavikPalette::seafoam,
                                                      ZurevEdaveMac::ColorScheme::light);
            host_->resize(windowWidth, windowHeight);
            host_->show();
            settle();
        }
        return *host_;
    }
    ZurevEdaveMac::MemoryLibraryStore &library() { return *library_; }
    ZurevEdaveMac::JournalEditorStore &journal() { return *journal_; }
    const ZurevEdaveTools::FillPlan &plan() const { return plan_; }

    // Noon of the day `daysBack` days before the plan's today.
    Date day(int daysBack) const {
        const auto calendar = ZurevEdavePlatform::Calendar::current();
        return calendar
            .dateByAdding(ZurevEdavePlatform::CalendarComponent::day, -daysBack,
                          calendar.startOfDay(plan_.today).addingSeconds(12 * 3600))
            .value_or(plan_.today);
    }

    // The shell's context for a page of `day`.
    ZurevEdaveMac::ShellPageContext context(Date day) {
        ZurevEdaveMac::ShellPageContext made(services(), day);
        made.journal = journal_.get();
        made.library = library_.get();
        return made;
    }

    // One application switch half a minute after the last: the running
    // session is closed and stored, the next one opened, and what that made
    // pending is delivered. `longest`, when given, keeps the longest single
    // step of the main thread: the switch itself, then each turn after it.
    void switchApplication(double *longest = nullptr) {
        clock_ = clock_.addingSeconds(30);
        front_ = front_ == &editor ? &browser : &editor;
        stepThenSettle([&] { workspace_.activate(*front_); }, longest);
    }

private:
    static void makeApplication() {
        static int argc = 1;
        static char name[] = "PageBench";
        static char *argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
        ZurevEdaveMac::ZazarStore::setBundledSnapshotPath(std::nullopt);
    }

    // One process fills the folder, as days of use would; the pages meet the
    // stores of a launch on it.
    void fillFolder() {
        workspace_.setFrontmost(editor);
        ZurevEdaveMac::ZurevEdaveMacApp filling(options());
        filling.services().defaults->set(ZurevEdaveMac::ActivityStore::enabledKey, true);
        ZurevEdaveTools::fill(filling.services(), plan_);
        filling.services().activity->finishProjectionCheck();
    }

    ZurevEdaveMac::ZurevEdaveMacApp::Options options() {
        ZurevEdaveMac::ZurevEdaveMacApp::Options made;
        made.trayIcon = false;
        made.workspace = &workspace_;
        // Sessions under a second are not kept: capture's clock moves on by
        // the switches, not by the benchmark's speed.
        made.activityClock = [this] { return clock_; };
        return made;
    }

    inline static const ZurevEdaveMac::RunningApplication editor{"Xcode", "com.apple.dt.Xcode", 1001};
    inline static const ZurevEdaveMac::RunningApplication browser{"Safari", "com.apple.Safari", 1002};
    ZurevEdaveTools::FillPlan plan_;
    bool keepsHome_ = false;
    std::filesystem::path home_;
    ZurevEdaveMac::ScriptedWorkspace workspace_;
    const ZurevEdaveMac::RunningApplication *front_ = &editor;
    Date clock_ = Date::now();
    std::unique_ptr<ZurevEdaveMac::ZurevEdaveMacApp> app_;
    std::unique_ptr<ZurevEdaveMac::JournalEditorStore> journal_;
    std::unique_ptr<ZurevEdaveMac::MemoryLibraryStore> library_;
    std::unique_ptr<ZurevEdaveMac::TavikView> host_;
};

// The stores a page reads, opened by hand in a folder of their own under the
// temporary folder: the legacy and fact databases at once (a benchmark may
// fill them before anything reads them), then open() adds the diary,
// activity, AI and, when asked, ingestion stores over them, sharing one set of
// in-memory user defaults and one scripted workspace.
struct Stores {
    struct Options {
        const char *program = "PageBench";
        // The in-memory defaults become the standard ones, beside an in-memory
        // keychain, for pages that read either directly.
        bool standardDefaults = false;
        // Without it the diary starts from its placeholder.
        bool builtInSnapshot = true;
        // The stores' clock is `now`, which the benchmark moves; else the
        // system clock.
        bool fixedClock = true;
        bool ingestion = false;
    };

    explicit Stores(Options given) : options(given) {
        BenchProcess::ensureOffscreenApplication(options.program);
        root =
            std::filesystem::temp_directory_path() / (std::string(options.program) + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "support");
        if (options.standardDefaults) {
            ZurevEdavePlatform::UserDefaults::setStandard(defaults);
            ZurevEdavePlatform::Keychain::setShared(std::make_shared<ZurevEdavePlatform::InMemoryKeychain>());
        }
        ZurevEdaveMac::ZazarStore::setBundledSnapshotPath(
            options.builtInSnapshot ? std::nullopt : std::optional(root / "no-built-in.json"));
        legacy = std::make_unique<ZurevEdaveMac::AppDatabase>(root / "Database" / "tavik-zazar.db");
        facts = std::make_unique<ZurevEdaveMac::V2Store>(root / "Database" / "V2" / "tavik-v2.db");
    }
    ~Stores() {
        ai.reset();
        ingestion.reset();
        activity.reset();
        diary.reset();
        facts.reset();
        legacy.reset();
        if (options.standardDefaults) {
            ZurevEdavePlatform::Keychain::setShared(nullptr);
            ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Stores(const Stores &) = delete;
    Stores &operator=(const Stores &) = delete;

    void open() {
        std::function<Date()> clock;
        if (options.fixedClock) clock = [this] { return now; };
        diary = std::make_unique<ZurevEdaveMac::ZazarStore>(root / "support");
        ZurevEdaveMac::ActivityStore::Environment environment;
        environment.activityDirectory = root / "activity";
        environment.preferences = defaults;
        environment.v2Store = facts.get();
        environment.workspace = &workspace;
        environment.clock = clock;
        activity = std::make_unique<ZurevEdaveMac::ActivityStore>(std::move(environment));
        if (options.ingestion) {
            ZurevEdaveMac::DataIngestionStore::Environment ingestionEnvironment;
            ingestionEnvironment.v2Store = facts.get();
            ingestionEnvironment.database = legacy.get();
            ingestionEnvironment.defaults = defaults;
            ingestionEnvironment.applicationSupport = root / "application-support";
            ingestionEnvironment.clock = clock;
            ingestion = std::make_unique<ZurevEdaveMac::DataIngestionStore>(std::move(ingestionEnvironment));
        }
        ZurevEdaveMac::AIAssistantStore::Environment aiEnvironment;
        aiEnvironment.v2Store = facts.get();
        aiEnvironment.userDefaults = defaults;
        aiEnvironment.legacyDatabase = legacy.get();
        ai = std::make_unique<ZurevEdaveMac::AIAssistantStore>(std::move(aiEnvironment));
    }

    // The stores as the shell hands them to a page.
    ZurevEdaveMac::AppServices services() {
        ZurevEdaveMac::AppServices made;
        made.defaults = defaults;
        made.v2Store = facts.get();
        made.store = diary.get();
        made.activity = activity.get();
        made.ingestion = ingestion.get();
        made.ai = ai.get();
        return made;
    }

    const Options options;
    std::filesystem::path root;
    Date now = Date::now();
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ZurevEdaveMac::ScriptedWorkspace workspace;
    std::unique_ptr<ZurevEdaveMac::AppDatabase> legacy;
    std::unique_ptr<ZurevEdaveMac::V2Store> facts;
    std::unique_ptr<ZurevEdaveMac::ZazarStore> diary;
    std::unique_ptr<ZurevEdaveMac::ActivityStore> activity;
    std::unique_ptr<ZurevEdaveMac::DataIngestionStore> ingestion;
    std::unique_ptr<ZurevEdaveMac::AIAssistantStore> ai;
};

// A page in the world's window: built by the destination's registered
// builder (its title-only page when asked or without one), shown, laid out
// and painted once. One page at a time.
class Shown {
public:
    Shown(World &world, ZurevEdaveMac::TavikDestination destination, Date day, bool titleOnly = false)
        : world_(world), window_(world.host()) {
        if (world.services().dateContext != nullptr) world.services().dateContext->setSelectedDate(day);
        ZurevEdaveMac::ShellPageContext context = world.context(day);
        page_ = !titleOnly && ZurevEdaveMac::PageRouting::hasBuilder(destination)
                    ? ZurevEdaveMac::PageRouting::build(destination, context)
                    : ZurevEdaveMac::PageRouting::placeholder(destination);
        if (page_ == nullptr) throw std::runtime_error("the page was not built");
        page_->setParent(&window_);
        page_->setGeometry(0, 0, windowWidth, windowHeight);
        page_->show();
        frame();
    }
    ~Shown() { delete page_; }
    Shown(const Shown &) = delete;
    Shown &operator=(const Shown &) = delete;

    QWidget &page() { return *page_; }
    QWidget &window() { return window_; }

    // One frame as the running application makes it: what is pending
    // delivered (the page's coalesced refresh, layout requests) and what that
    // left to paint painted by the window's own repaint, once.
    void frame() { settle(); }

    // Another day through the shell's date context, and its frame.
    // `longest`, when given, keeps the longest single step: the date set,
    // then each turn of the event loop after it.
    void showDay(Date day, double *longest = nullptr) {
        stepThenSettle(
            [&] {
                if (world_.services().dateContext != nullptr) world_.services().dateContext->setSelectedDate(day);
            },
            longest);
    }

    // The first visible text field of the page, focused; null without one.
    QWidget *textField() {
        for (QWidget *candidate : page_->findChildren<QWidget *>()) {
            const bool editable = qobject_cast<QLineEdit *>(candidate) || qobject_cast<QPlainTextEdit *>(candidate) ||
                                  qobject_cast<QTextEdit *>(candidate);
            if (!editable || !candidate->isVisibleTo(&window_) || !candidate->isEnabled()) continue;
            candidate->setFocus(Qt::OtherFocusReason);
            return candidate;
        }
        return nullptr;
    }

    // One typed letter and what it makes pending (the field's repaint, a
    // debounce timer's restart).
    static void keystroke(QWidget &field, QChar letter) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(&field, &press);
        QApplication::sendEvent(&field, &release);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

private:
    World &world_;
    ZurevEdaveMac::TavikView &window_;
    QWidget *page_ = nullptr;
};

// MARK: What each page benchmark program shares

// The program's one world, made on first use; BenchMain drops it at exit.
inline std::unique_ptr<World> &programWorld() {
    static std::unique_ptr<World> world;
    return world;
}

inline World &world(const ZurevEdaveTools::FillPlan &plan) {
    if (!programWorld()) programWorld() = std::make_unique<World>(plan);
    return *programWorld();
}

// A year of real use: about 280 sessions a day, with a 3,000-session day today.
inline ZurevEdaveTools::FillPlan heavyYear() {
    ZurevEdaveTools::FillPlan plan;
    plan.days = 365;
    plan.sessionsPerDay = 280;
    plan.heavyDayOffset = 0;
    plan.heavyDaySessions = 3000;
    plan.journalEntries = 230;
    plan.quickNotes = 776;
    plan.memories = 2000;
    return plan;
}

// The title-only page's time, measured first in each program.
inline double titleOnlySeconds = 0;

inline void report(benchmark::State &state, double total, std::int64_t count) {
    const double each = total / static_cast<double>(std::max<std::int64_t>(count, 1));
    state.counters["ms"] = each * 1000;
    state.counters["frame_ratio"] = each / frameSeconds;
    if (titleOnlySeconds > 0) state.counters["title_ratio"] = each / titleOnlySeconds;
}

inline void titleOnlyPage(benchmark::State &state, World &w, ZurevEdaveMac::TavikDestination destination) {
    double total = 0;
    for (auto _ : state) {
        const double seconds = timed([&] { Shown shown(w, destination, w.day(0), true); });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    titleOnlySeconds = total / static_cast<double>(state.iterations());
    report(state, total, state.iterations());
}

// Opening the page on the day `daysBack` before today, shown and painted.
inline void pageOpen(benchmark::State &state, World &w, ZurevEdaveMac::TavikDestination destination, int daysBack) {
    double total = 0;
    for (auto _ : state) {
        std::unique_ptr<Shown> shown;
        const double seconds = timed([&] { shown = std::make_unique<Shown>(w, destination, w.day(daysBack)); });
        state.SetIterationTime(seconds);
        total += seconds;
        shown.reset();
        settle();
    }
    report(state, total, state.iterations());
}

// Waits, untimed, until the open page shows its day (its build runs on a
// worker and its refresh is coalesced): what a repaint, a move or a switch is
// measured from, instead of the loading placeholder. The page's image, once it
// stayed the same five rounds in a row (at most three seconds).
inline QImage untilTheDayHasArrived(Shown &shown) {
    QImage last;
    double ignored = 0;
    for (int round = 0, unchanged = 0; round < 150 && unchanged < 5; ++round) {
        settleSteps(ignored);
        ::usleep(20'000);
        QImage now = shown.window().grab().toImage();
        unchanged = now == last ? unchanged + 1 : 0;
        last = std::move(now);
    }
    return last;
}

// The open page painted again whole, as a window's repaint paints it when
// what lies over it goes (a sheet, a menu) or it comes back on screen.
inline void pageRepaint(benchmark::State &state, World &w, ZurevEdaveMac::TavikDestination destination) {
    Shown shown(w, destination, w.day(0));
    const QImage shownImage = untilTheDayHasArrived(shown);
    if (const char *path = std::getenv("PAGE_BENCH_REPAINT_IMAGE")) shownImage.save(QString::fromLocal8Bit(path));
    double total = 0;
    for (auto _ : state) {
        const double seconds = timed([&] { benchmark::DoNotOptimize(shown.window().grab()); });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
}

// The open page switched between today and yesterday.
inline void pageAnotherDay(benchmark::State &state, World &w, ZurevEdaveMac::TavikDestination destination) {
    Shown shown(w, destination, w.day(0));
    untilTheDayHasArrived(shown);
    double total = 0, longest = 0;
    int turn = 0;
    for (auto _ : state) {
        const int daysBack = ++turn % 2 == 1 ? 1 : 0;
        const double seconds = timed([&] { shown.showDay(w.day(daysBack), &longest); });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
    state.counters["longest_ms"] = longest * 1000;
}

// One application switch (today's store work) and the next frame of the page
// open on the day `daysBack` before today.
inline void pageRefreshAfterSession(benchmark::State &state, World &w, ZurevEdaveMac::TavikDestination destination,
                                    int daysBack = 0) {
    Shown shown(w, destination, w.day(daysBack));
    untilTheDayHasArrived(shown);
    double total = 0, longest = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            w.switchApplication(&longest);
            settleSteps(longest);
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, state.iterations());
    state.counters["longest_ms"] = longest * 1000;
}

}  // namespace PageHarness
