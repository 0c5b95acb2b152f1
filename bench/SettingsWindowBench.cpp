// The settings window on the heavy data set: a year of recorded days of 40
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
#include "BenchProcess.h"

namespace {

using BenchProcess::threadSeconds;
using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

constexpr double frameSeconds = 1.0 / 60.0;
constexpr int width = 880;
constexpr int height = 620;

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
        BenchProcess::ensureOffscreenApplication("SettingsWindowBench");
        root = fs::temp_directory_path() / ("settings-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "support");
        ZurevEdavePlatform::UserDefaults::setStandard(defaults);
        ZurevEdavePlatform::Keychain::setShared(std::make_shared<ZurevEdavePlatform::InMemoryKeychain>());
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZurevEdaveTest::HeavyDay day = ZurevEdaveTest::makeHeavyDay({3000, 0, 0, 0, 0, 0});
        now = day.calendar.startOfDay(day.date).addingSeconds(23 * 3600.0);
        // A year of ordinary days before the heavy one.
        std::vector<ActivitySession> sessions = day.sessions;
        const char *apps[] = {"Xcode", "Safari", "微信", "Notion", "Figma", "终端", "Music", "Mail"};
        for (int back = 1; back <= 365; ++back) {
            const Date dayStart = day.calendar.startOfDay(day.date).addingSeconds(-86400.0 * back + 8 * 3600);
            for (int i = 0; i < 40; ++i) {
                ActivitySession session;
                session.id = ZurevEdavePlatform::Uuid::random();
                session.appName = apps[i % 8];
                session.bundleID = "com.example.app" + std::to_string(i % 16);
                session.category = "其他";
                session.start = dayStart.addingSeconds(i * 900.0);
                session.end = session.start.addingSeconds(600);
                sessions.push_back(session);
            }
        }
        facts = std::make_unique<V2Store>(root / "facts.sqlite");
        diary = std::make_unique<ZazarStore>(root / "support");
        legacy = std::make_unique<AppDatabase>(root / "legacy.db");
        ActivityStore::Environment environment;
        environment.activityDirectory = root / "activity";
        environment.preferences = defaults;
        environment.v2Store = facts.get();
        environment.workspace = &workspace;
        environment.clock = [this] { return now; };
        activity = std::make_unique<ActivityStore>(std::move(environment));
        activity->restoreBackup(sessions);
        DataIngestionStore::Environment ingestionEnvironment;
        ingestionEnvironment.v2Store = facts.get();
        ingestionEnvironment.database = legacy.get();
        ingestionEnvironment.defaults = defaults;
        ingestionEnvironment.applicationSupport = root / "application-support";
        ingestionEnvironment.clock = [this] { return now; };
        ingestion = std::make_unique<DataIngestionStore>(std::move(ingestionEnvironment));
        AIAssistantStore::Environment aiEnvironment;
        aiEnvironment.v2Store = facts.get();
        aiEnvironment.userDefaults = defaults;
        aiEnvironment.legacyDatabase = legacy.get();
        ai = std::make_unique<AIAssistantStore>(std::move(aiEnvironment));
        services.defaults = defaults;
        services.v2Store = facts.get();
        services.store = diary.get();
        services.activity = activity.get();
        services.ingestion = ingestion.get();
        services.ai = ai.get();
        workspace.setFrontmost(RunningApplication{"编辑器", "com.example.editor", 1000});
        activity->startTracking(false);
        SettingsRedesignView::registerWithSettingsWindow();
        settle();
    }
    ~HeavyStores() {
        activity->stopTracking();
        ai.reset();
        ingestion.reset();
        activity.reset();
        legacy.reset();
        diary.reset();
        facts.reset();
        ZurevEdavePlatform::Keychain::setShared(nullptr);
        ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
        fs::remove_all(root);
    }

    std::unique_ptr<SettingsRedesignView> openWindow() {
        auto content = std::make_unique<SettingsRedesignView>(services);
        content->resize(width, height);
        content->show();
        frame(*content);
        return content;
    }

    fs::path root;
    Date now;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ScriptedWorkspace workspace;
    std::unique_ptr<V2Store> facts;
    std::unique_ptr<ZazarStore> diary;
    std::unique_ptr<AppDatabase> legacy;
    std::unique_ptr<ActivityStore> activity;
    std::unique_ptr<DataIngestionStore> ingestion;
    std::unique_ptr<AIAssistantStore> ai;
    AppServices services;
};

HeavyStores &stores() {
    static HeavyStores made;
    return made;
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
        s.now = s.now.addingSeconds(30);
        Q_EMIT s.activity->changed();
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
