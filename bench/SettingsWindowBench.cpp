// The settings window on the heavy data set: a year of recorded days of 280
// sessions each and today a heavy day of 3,000 sessions (the category list
// and the day statistics read them all), real stores in a temporary folder,
// recording running, the window content at 880×620 offscreen, laid out and
// painted (grab()).
//   BM_TitleOnlyPage           the baseline: a page with only its title,
//                              built, shown and painted
//   BM_SettingsWindowOpen      the content made as the window's first opening
//                              makes it (on the recording page) and its frame
//   BM_SettingsCategorySwitch  one category chosen in the rail (the five in
//                              turn): the new page built and the frame
//   BM_RecordingRefresh        the open recording page following one store
//                              change and its frame
//   BM_AIKeystroke             one letter typed into the AI page's name field
//                              and what it makes pending
// Counters: ms (main-thread processor time), frame_ratio (ms / one 16.7 ms
// frame), title_ratio (ms / the title-only page measured in the same run).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/AI/AIAssistantStore.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Views/Settings/AISettingsView.h"
#include "app/Views/Settings/SettingsRedesignView.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "tests/support/HeavyDayFixture.h"
#include "BenchMain.h"
#include "BenchProcess.h"
#include "PageHarness.h"

namespace {

using BenchProcess::threadSeconds;
using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

constexpr double frameSeconds = 1.0 / 60.0;
constexpr int width = 880;
constexpr int height = 620;
// A day of real use.
constexpr int sessionsPerDay = 280;

void settle() {
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Pending work delivered, then the whole window painted.
void frame(QWidget &window) {
    settle();
    const QPixmap painted = window.grab();
    benchmark::DoNotOptimize(painted.cacheKey());
}

struct HeavyStores {
    HeavyStores() {
        ZurevEdaveTest::HeavyDay day = ZurevEdaveTest::makeHeavyDay({3000, 0, 0, 0, 0, 0});
        home.now = day.calendar.startOfDay(day.date).addingSeconds(23 * 3600.0);
        // A year of ordinary days before the heavy one.
        std::vector<ActivitySession> sessions = day.sessions;
        const char *apps[] = {"Xcode", "Safari", "微信", "Notion", "Figma", "终端", "Music", "Mail"};
        for (int back = 1; back <= 365; ++back) {
            const Date dayStart = day.calendar.startOfDay(day.date).addingSeconds(-86400.0 * back + 8 * 3600);
            for (int i = 0; i < sessionsPerDay; ++i) {
                ActivitySession session;
                session.id = ZurevEdavePlatform::Uuid::random();
                session.appName = apps[i % 8];
                session.bundleID = "com.example.app" + std::to_string(i % 16);
                session.category = "其他";
                session.start = dayStart.addingSeconds(i * 180.0);
                session.end = session.start.addingSeconds(150);
                sessions.push_back(session);
            }
        }
        home.open();
        home.activity->restoreBackup(sessions);
        services = home.services();
        home.workspace.setFrontmost(RunningApplication{"编辑器", "com.example.editor", 1000});
        home.activity->startTracking(false);
        SettingsRedesignView::registerWithSettingsWindow();
        settle();
    }
    ~HeavyStores() { home.activity->stopTracking(); }

    std::unique_ptr<SettingsRedesignView> openWindow() {
        auto content = std::make_unique<SettingsRedesignView>(services);
        content->resize(width, height);
        content->show();
        frame(*content);
        return content;
    }

    PageHarness::Stores home{{.program = "SettingsWindowBench", .standardDefaults = true, .ingestion = true}};
    AppServices services;
};

std::unique_ptr<HeavyStores> &storesInstance() {
    static std::unique_ptr<HeavyStores> made;
    return made;
}

HeavyStores &stores() {
    if (!storesInstance()) storesInstance() = std::make_unique<HeavyStores>();
    return *storesInstance();
}

double titleOnlySeconds = 0;

void report(benchmark::State &state, double total) {
    const double each = total / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["ms"] = each * 1000;
    state.counters["frame_ratio"] = each / frameSeconds;
    if (titleOnlySeconds > 0) state.counters["title_ratio"] = each / titleOnlySeconds;
}

void BM_TitleOnlyPage(benchmark::State &state) {
    stores();
    double total = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        {
            TavikView window;
            TavikAppEnvironment::apply(&window, TavikDensity::standard, false, TavikPalette::seafoam,
                                       ColorScheme::light);
            window.resize(width, height);
            auto *page = new TavikPage(652, 18, 24, 32, true, &window);
            page->addContent(new PageHeader(QStringLiteral("设置"), std::nullopt, std::nullopt, false));
            page->setGeometry(0, 0, width, height);
            window.show();
            frame(window);
        }
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    titleOnlySeconds = total / static_cast<double>(state.iterations());
    report(state, total);
}
BENCHMARK(BM_TitleOnlyPage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SettingsWindowOpen(benchmark::State &state) {
    HeavyStores &s = stores();
    double total = 0;
    for (auto _ : state) {
        std::unique_ptr<SettingsRedesignView> content;
        const double start = threadSeconds();
        content = s.openWindow();
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
        content.reset();
        settle();
    }
    report(state, total);
}
BENCHMARK(BM_SettingsWindowOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SettingsCategorySwitch(benchmark::State &state) {
    HeavyStores &s = stores();
    std::unique_ptr<SettingsRedesignView> content = s.openWindow();
    double total = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const SettingsCategory category = allSettingsCategories[++next % allSettingsCategories.size()];
        const double start = threadSeconds();
        content->select(category);
        frame(*content);
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total);
}
BENCHMARK(BM_SettingsCategorySwitch)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

void BM_RecordingRefresh(benchmark::State &state) {
    HeavyStores &s = stores();
    std::unique_ptr<SettingsRedesignView> content = s.openWindow();
    content->select(SettingsCategory::recording);
    frame(*content);
    double total = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        s.home.now = s.home.now.addingSeconds(30);
        Q_EMIT s.home.activity->changed();
        frame(*content);
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total);
}
BENCHMARK(BM_RecordingRefresh)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_AIKeystroke(benchmark::State &state) {
    HeavyStores &s = stores();
    std::unique_ptr<SettingsRedesignView> content = s.openWindow();
    content->select(SettingsCategory::ai);
    frame(*content);
    auto *page = qobject_cast<AISettingsView *>(content->page());
    if (page == nullptr) {
        state.SkipWithError("no AI page");
        return;
    }
    QLineEdit *field = page->card()->nameField();
    field->setFocus(Qt::OtherFocusReason);
    double total = 0;
    int letter = 0;
    for (auto _ : state) {
        const QString typed(QChar(u'a' + (letter++ % 26)));
        const double start = threadSeconds();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total);
}
BENCHMARK(BM_AIKeystroke)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // The stores stop recording before the program's thread-local objects go:
    // stopping closes the running session through them.
    return BenchMain::run(argc, argv, [] { storesInstance().reset(); });
}
