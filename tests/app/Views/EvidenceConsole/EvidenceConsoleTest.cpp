// The evidence console over the real diary, activity and AI stores: which of
// the day's stretches it asks about, when a stored digest's questions count,
// the one-line explanation and the dismissal, and the understanding of the
// day again that follows an explanation, against a loopback model.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <thread>

#include "app/AI/AIKeychain.h"
#include "app/AI/AITaskFixture.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Timeline/DayTimelines.h"
#include "app/Views/EvidenceConsole/EvidenceConsoleView.h"
#include "app/Views/EvidenceConsole/EvidenceReanalysis.h"
#include "app/Views/Inspector/InspectorTestSupport.h"
#include "app/Domain/AnalysisRun.h"
#include "platform/Crypto.h"
#include "support/DigestReadsTrace.h"
#include "support/FakeChatServer.h"
#include "support/HeldThreadPool.h"
#include "support/TextFit.h"
#include "support/TypeText.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;
using namespace ZurevEdaveTest::Inspector;

namespace {

class EvidenceConsoleTest : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
    }

    EvidenceConsoleModel::Stores consoleStores() { return evidenceConsoleStores(feedback); }

    std::unique_ptr<EvidenceConsoleView> makeConsole(Date day = at(12)) {
        return std::make_unique<EvidenceConsoleView>(
            consoleStores(), day, [this](const ActivityTimelineItem &item, const std::string &focusID) {
                opened.push_back(focusID + "|" + item.id);
            });
    }

    // Untitled sessions of these lengths, one an hour from 08:00, each its own slice.
    void record(const std::vector<double> &lengths, std::optional<std::string> title = std::nullopt) {
        std::vector<ActivitySession> sessions;
        for (std::size_t i = 0; i < lengths.size(); ++i)
            sessions.push_back(session(i + 1, "App" + std::to_string(i), "类" + std::to_string(i),
                                       at(8 + static_cast<int>(i)), lengths[i], title));
        activity->restoreBackup(sessions);
    }

    // A digest stamped with a fingerprint, asking about these items.
    void storeDigest(const std::string &fingerprint, const std::vector<std::string> &candidates) {
        AITaskState state;
        state.task = AITask::timelineDigest;
        state.answer = *digestOf(fingerprint, candidates).encodedJSON();
        ai->setTaskState(AITask::timelineDigest, state);
    }

    std::string currentFingerprint(Date day = at(12)) {
        return TimelineDigestInputs::fingerprint(
            *ai, TimelineDigestInputs::gather(*store, activity.get(), legacy.get(), day));
    }

    // The console's rows once the day's fingerprint its render asked for arrived.
    static EvidenceConsoleRender settled(EvidenceConsoleView &console) {
        console.model().render();
        console.model().waitForDay();
        return console.model().render();
    }

    // The first item of the day's timeline as the console folds it.
    std::string firstItem(Date day) {
        const DailyAnalysisEvidence inputs = TimelineDigestInputs::gather(*store, activity.get(), legacy.get(), day);
        return ActivityTimelineEngine::build(day, inputs.sessions, inputs.captures, {}, true,
                                             ZurevEdavePlatform::Calendar::current(), inputs.annotations)
            .foldedItems.front()
            .id;
    }

    void place(double accuracy, int minute) {
        RawEvent event;
        event.id = ZurevEdavePlatform::Uuid::random();
        event.kind = RawEventKind::locationUpdate;
        event.source = RawEventSource::location;
        event.timestamp = at(10, minute);
        event.recordedAt = event.timestamp;
        event.payload.locationName = std::string("图书馆");
        event.payload.horizontalAccuracy = accuracy;
        event.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(event.id.uuidString());
        ASSERT_TRUE(facts->insertRawEvent(event));
    }

    FeedbackCenter feedback;
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(EvidenceConsoleTest, LongUnexplainedActivityIsListedLongestFirstAtMostFour) {
    record({1199, 1200});
    auto console = makeConsole();
    console->flushRendering();
    EvidenceConsoleRender shown = console->model().render();
    ASSERT_EQ(shown.rows.size(), 1u);
    EXPECT_EQ(shown.rows[0].reason, "20 分钟没有可说明的证据");
    EXPECT_EQ(shown.rows[0].lengthText, "20 分钟");
    EXPECT_EQ(shown.rows[0].focusID, "console-review:" + shown.rows[0].item.id);
    EXPECT_EQ(shown.headerDetail, "1 段活动需要补充理解");

    record({1300, 1500, 1400, 2000, 1250, 1800, 1210});
    console->flushRendering();
    shown = console->model().render();
    ASSERT_EQ(shown.rows.size(), 4u);
    EXPECT_EQ(shown.headerDetail, "4 段活动需要补充理解");
    std::vector<std::string> apps;
    for (const auto &row : shown.rows) apps.push_back(row.item.sessions.front().appName);
    EXPECT_EQ(apps, (std::vector<std::string>{"App3", "App5", "App1", "App2"}));

    record({600});
    auto empty = makeConsole();
    auto window = host(empty.get(), {300, 500});
    empty->flushRendering();
    EXPECT_TRUE(shows(empty.get(), "没有待确认项"));
    EXPECT_TRUE(shows(empty.get(), "今天没有需要确认的时间片。"));
    empty->setSelectedDate(at(12, 0, "2026-03-09"));
    empty->flushRendering();
    EXPECT_TRUE(shows(empty.get(), "这一天没有需要确认的时间片。"));
}

// At its column's 300 points the console's header and rows read whole in
// every look: "需要你确认", the count of stretches, each time and length.
TEST_F(EvidenceConsoleTest, TheHeaderAndRowsReadWholeAtThreeHundredPoints) {
    record({1300, 1500, 1400, 2000, 1250, 1800, 1210});
    for (const Look &look : looks()) {
        auto console = makeConsole();
        auto window = host(console.get(), {300, 700}, look);
        console->flushRendering();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shows(console.get(), "4 段活动需要补充理解"));
        EXPECT_EQ(ZurevEdaveTest::cutValueTexts(console.get()).toStdString(), "") << look.suffix;
        EXPECT_TRUE(window->grab().toImage().save(screenshotPath(QStringLiteral("evidence-console-fit-") + look.suffix)));
    }
}

// The console and the timeline page showing one day share one build of it,
// and the day is built again exactly when something it is made of changes.
TEST_F(EvidenceConsoleTest, TheConsoleSharesTheDaysBuildAndBuildsItAgainOnlyWhenItsInputsChange) {
    record({1300, 600});
    const Date day = at(12);
    // The day as the timeline page takes it, with these places.
    const auto page = [&](const std::vector<ActivityTimelinePlaceMarker> &places = {}) {
        return DayTimelines::timeline(*activity, day, store->captures(store->entry(day)), places,
                                      store->sharedTimelineAnnotations());
    };
    int builds = DayTimelines::builds();
    auto console = makeConsole(day);
    console->flushRendering();
    EXPECT_EQ(DayTimelines::builds(), builds + 1);
    // The page takes the console's build.
    std::shared_ptr<const ActivityTimeline> held = page();
    ASSERT_EQ(console->lastRender().rows.size(), 1u);
    EXPECT_EQ(DayTimelines::builds(), builds + 1);
    EXPECT_EQ(page(), held);
    builds = DayTimelines::builds();

    ActivityTimelinePlaceMarker library{ZurevEdavePlatform::Uuid::random(), at(11), "图书馆", "", std::nullopt};
    const std::string asked = *held->foldedItems.front().annotationKey;
    struct Change {
        const char *what;
        std::function<void()> apply;
        std::size_t rows;
    };
    const std::vector<Change> changes = {
        {"a note", [&] { ASSERT_TRUE(store->addQuickCapture("买菜", std::nullopt, at(9))); }, 1},
        {"an annotation",
         [&] {
             TimelineAnnotation annotation;
             annotation.title = "写周报";
             annotation.updatedAt = at(12);
             store->saveTimelineAnnotation(annotation, asked);
         },
         0},
        {"the stored sessions", [&] { record({1300, 600, 1250}); }, 1},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        console->flushRendering();
        EXPECT_EQ(console->lastRender().rows.size(), change.rows);
        EXPECT_EQ(DayTimelines::builds(), builds + 1);
        EXPECT_NE(page(), held);
        held = page();
        EXPECT_EQ(DayTimelines::builds(), builds + 1);
        builds = DayTimelines::builds();
    }

    // Sessions of another day leave this one as it is.
    std::vector<ActivitySession> sessions = activity->sessions(at(0), at(23, 59));
    sessions.push_back(session(9, "App9", "类9", at(12, 0, "2026-03-09"), 1300, std::nullopt));
    activity->restoreBackup(sessions);
    EXPECT_EQ(page(), held);
    EXPECT_EQ(DayTimelines::builds(), builds);

    // Places make a day of their own; the console's day without them stays.
    const auto withPlace = page({library});
    EXPECT_EQ(DayTimelines::builds(), builds + 1);
    EXPECT_EQ(page({library}), withPlace);
    EXPECT_EQ(page(), held);
    EXPECT_EQ(DayTimelines::builds(), builds + 1);
    builds = DayTimelines::builds();

    // A running session reaching into the day ends now: every new now is a
    // new day. One that does not reach into it changes nothing there.
    const Date yesterday = at(12, 0, "2026-03-09");
    const auto before = DayTimelines::timeline(*activity, yesterday, {}, {}, {});
    workspace.setFrontmost(RunningApplication{"编辑器", "com.example.editor", 7});
    activity->startTracking(false);
    builds = DayTimelines::builds();
    held = page();
    EXPECT_EQ(page(), held);
    EXPECT_EQ(DayTimelines::builds(), builds + 1);
    clock = clock.addingSeconds(60);
    EXPECT_NE(page(), held);
    EXPECT_EQ(DayTimelines::builds(), builds + 2);
    EXPECT_EQ(DayTimelines::timeline(*activity, yesterday, {}, {}, {}), before);
    EXPECT_EQ(DayTimelines::builds(), builds + 2);
}

TEST_F(EvidenceConsoleTest, QuestionsCountOnlyForTheDigestOfTheDaysCurrentInputsAsTheTodayPageSeesThem) {
    ai->setIncludePlaceNames(true);
    // Titled sessions: only a question of the digest lists them.
    record({1500, 1500}, std::string("周报.md"));
    auto console = makeConsole();
    console->flushRendering();
    ASSERT_TRUE(console->model().render().rows.empty());
    const DailyAnalysisEvidence inputs = TimelineDigestInputs::gather(*store, activity.get(), legacy.get(), at(12));
    const ActivityTimeline timeline =
        ActivityTimelineEngine::build(at(12), inputs.sessions, inputs.captures, {}, true,
                                      ZurevEdavePlatform::Calendar::current(), inputs.annotations);
    const std::string asked = timeline.foldedItems.front().id;

    // A digest stamped with the diary's placeholder day never matches.
    DailyAnalysisEvidence placeholder = inputs;
    placeholder.entries = {store->entry(at(12))};
    storeDigest(TimelineDigestInputs::fingerprint(*ai, placeholder), {asked});
    EXPECT_TRUE(settled(*console).rows.empty());

    // The digest of the day as the task stamps it: the question shows here
    // and in the Today page's inbox alike.
    storeDigest(currentFingerprint(), {asked});
    EvidenceConsoleRender shown = settled(*console);
    ASSERT_EQ(shown.rows.size(), 1u);
    EXPECT_EQ(shown.rows[0].reason, "这段在做什么？");
    auto today = makeModel(at(12));
    ASSERT_EQ(today->render().inbox.size(), 1u);

    // A place sample less exact than 500 m is not an input; one at 500 m is,
    // and the digest then describes older evidence (the minute's tick reads
    // the day again).
    place(500.1, 10);
    console->model().dayMayHaveChanged();
    EXPECT_EQ(settled(*console).rows.size(), 1u);
    place(500.0, 20);
    console->model().dayMayHaveChanged();
    EXPECT_TRUE(settled(*console).rows.empty());
    EXPECT_TRUE(today->render().inbox.empty());
}

// The day's digest and its fingerprint are read on a worker: until they
// arrive the rows carry no question, or the day's last known ones after a change, and a
// fingerprint of another day never opens this day's questions.
TEST_F(EvidenceConsoleTest, TheDaysFingerprintIsReadOffTheWindowThreadAndNeverServesAnotherDay) {
    const std::string other = "2026-03-09";
    // Titled sessions: only a question of the digest lists them.
    std::vector<ActivitySession> sessions;
    for (int hour : {8, 9})
        sessions.push_back(session(hour, "App" + std::to_string(hour), "类", at(hour), 1500, std::string("周报.md")));
    sessions.push_back(session(20, "App20", "类", at(8, 0, other), 1500, std::string("周报.md")));
    activity->restoreBackup(sessions);
    const std::string asked = firstItem(at(12));
    storeDigest(currentFingerprint(), {asked});
    // The other day's stored digest is stamped with this day's fingerprint:
    // only this day's fingerprint would open its question.
    TimelineDigest stale = digestOf(currentFingerprint(), {firstItem(at(12, 0, other))});
    stale.dayKey = other;
    AnalysisRun run;
    run.id = ZurevEdavePlatform::Uuid::random();
    run.task = TavikTaskKind::timelineDigest;
    run.outputText = *stale.encodedJSON();
    run.createdAt = at(7);
    ASSERT_TRUE(facts->storeAnalysisRun(run, "timelineDigest|d-" + other, "d-" + other, {}, std::nullopt));

    // The other day's timeline as a page built and holds it: the console takes it as it is.
    const Date otherDay = at(12, 0, other);
    const auto otherBuild = DayTimelines::timeline(*activity, otherDay, store->captures(store->entry(otherDay)), {},
                                                   store->sharedTimelineAnnotations());

    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts->db());
    ZurevEdaveTest::watchLegacy(trace, *legacy);
    auto console = makeConsole();
    console->flushRendering();
    ASSERT_EQ(console->lastRender().rows.size(), 1u);
    EXPECT_TRUE(console->lastRender().rows[0].clarification);
    {
        ZurevEdaveTest::HeldThreadPool held;
        // Another console takes the day's build as it is kept; its
        // fingerprint waits for a worker.
        auto fresh = makeConsole();
        const EvidenceConsoleRender first = fresh->model().render();
        ASSERT_FALSE(first.isReading);
        EXPECT_TRUE(first.rows.empty()) << "no question before the day's fingerprint arrives";
    }
    {
        ZurevEdaveTest::HeldThreadPool held;
        console->model().dayMayHaveChanged();
        const EvidenceConsoleRender kept = console->model().render();
        ASSERT_EQ(kept.rows.size(), 1u) << "the day's last known question stays while it is read again";
        EXPECT_TRUE(kept.rows[0].clarification);
        console->setSelectedDate(at(12, 0, other));
        const EvidenceConsoleRender moved = console->model().render();
        ASSERT_FALSE(moved.isReading) << "the other day's build is kept";
        EXPECT_TRUE(moved.rows.empty()) << "this day's fingerprint never opens another day's question";
    }
    console->flushRendering();
    EXPECT_EQ(console->lastRender().dayKey, other);
    EXPECT_TRUE(console->lastRender().rows.empty()) << "another day's fingerprint opened this day's question";
    EXPECT_EQ(ZurevEdaveTest::digestReadsOnWindowThread(trace), std::vector<std::string>{});
    // The other day's digest, which only the fact store keeps, is read on a worker too.
    EXPECT_EQ(ZurevEdaveTest::storedResultReads(trace.takenOnWindowThread()), std::vector<std::string>{});
    EXPECT_FALSE(ZurevEdaveTest::storedResultReads(trace.taken()).empty()) << "read on a worker";
}

TEST_F(EvidenceConsoleTest, ASentenceBecomesTheTitleAndTheDayIsUnderstoodAgainByTheModel) {
    ZurevEdaveTest::FakeChatServer model;
    model.setAnswerer(AITaskTest::modelAnswer);
    AIKeychain::saveKey("sk-test", "P1");
    ai->setProfiles({AIProfile{"P1", "测试", AIProvider::openAICompatible, model.endpoint(), "test-model"}});
    ai->setSelectedProfileID("P1");
    ai->recordRequest(true, "连接成功");
    ASSERT_TRUE(ai->isConfigured());
    record({1800});
    auto console = makeConsole();
    auto window = host(console.get(), {300, 600});
    console->flushRendering();
    const ActivityTimelineItem item = console->lastRender().rows.at(0).item;
    TimelineAnnotation earlier;
    earlier.note = "原来的备注";
    earlier.updatedAt = at(7);
    store->saveTimelineAnnotation(earlier, *item.annotationKey);
    // Described by its note now, it is listed for the digest's question.
    storeDigest(currentFingerprint(), {item.id});
    console->flushRendering();
    ASSERT_EQ(console->lastRender().rows.size(), 1u);

    named(console.get(), "consoleWrite")->click();
    QCoreApplication::processEvents();
    ASSERT_NE(console->editor(), nullptr);
    EXPECT_TRUE(console->editor()->hasFocus());
    // Blank text does nothing and keeps the editor open.
    console->editor()->setText("   ");
    QTest::keyClick(console->editor(), Qt::Key_Return);
    EXPECT_FALSE(feedback.message());
    ASSERT_NE(console->editor(), nullptr);
    console->editor()->setText("  在图书馆复习  ");
    QTest::keyClick(console->editor(), Qt::Key_Return);
    EXPECT_EQ(feedback.message()->text, "已补充：在图书馆复习");
    const TimelineAnnotation saved = store->timelineAnnotations().at(*item.annotationKey);
    EXPECT_EQ(saved.title, "在图书馆复习");
    EXPECT_EQ(saved.note, "原来的备注");
    EXPECT_TRUE(saved.isReviewed);
    EXPECT_EQ(saved.updatedAt, at(7));

    // The day is organised, then its report rebuilt, both under the console's labels.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto daily = ai->state(AITask::analysisDaily);
            return daily && !daily->isLoading && daily->sourceSummary == "用户补充后重新理解当天 · 2026-03-10";
        },
        60'000));
    bool organised = false;
    for (const auto &chat : model.chatRequests())
        organised = organised || chat.content("user").find("{candidateID=") != std::string::npos;
    EXPECT_TRUE(organised);
    const auto digest = ai->state(AITask::timelineDigest);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->sourceSummary, "用户补充时间线 · 2026-03-10");
}

TEST_F(EvidenceConsoleTest, WithoutAModelAnExplanationSendsNothing) {
    ZurevEdaveTest::FakeChatServer model;
    record({1800});
    auto console = makeConsole();
    console->flushRendering();
    const ActivityTimelineItem item = console->lastRender().rows.at(0).item;
    console->model().startAnnotating(item);
    console->model().setDraft("开会");
    EXPECT_TRUE(console->model().saveQuickAnnotation(item));
    EXPECT_FALSE(EvidenceReanalysis::of(*ai).isRunning("2026-03-10"));
    // Served, what the save handed to the loop started no run either.
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_FALSE(EvidenceReanalysis::of(*ai).isRunning("2026-03-10"));
    EXPECT_EQ(model.requestCount(), 0u);
}

TEST_F(EvidenceConsoleTest, AnUnderstandingAgainOutlivesTheConsoleAndRunsOncePerDayWithOneRerun) {
    ai->setProfiles({AIProfile{"P1", "本机", AIProvider::ollama, "http://localhost:11434", "qwen"}});
    ai->setSelectedProfileID("P1");
    ASSERT_TRUE(ai->isConfigured());
    std::vector<std::pair<std::string, EvidenceReanalysis::Job>> calls;
    std::vector<std::function<void(bool)>> completions;
    EvidenceReanalysis::of(*ai).setSteps(
        {[&](const EvidenceReanalysis::Job &job, std::function<void(bool)> done) {
             calls.emplace_back("organize", job);
             completions.push_back(std::move(done));
         },
         [&](const EvidenceReanalysis::Job &job, std::function<void(bool)> done) {
             calls.emplace_back("daily", job);
             completions.push_back(std::move(done));
         }});
    record({1800, 1800});
    auto console = makeConsole();
    console->flushRendering();
    std::vector<ActivityTimelineItem> items;
    for (const auto &row : console->model().render().rows) items.push_back(row.item);
    ASSERT_EQ(items.size(), 2u);
    const auto explain = [&](EvidenceConsoleView &view, const ActivityTimelineItem &item, const std::string &text) {
        view.model().startAnnotating(item);
        view.model().setDraft(text);
        ASSERT_TRUE(view.model().saveQuickAnnotation(item));
    };
    // The day's browser visits join the lists on a worker before the run is asked for.
    const auto read = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !EvidenceReanalysis::of(*ai).isReading("2026-03-10"); }, 10'000));
    };
    explain(*console, items[0], "写周报");
    // The inspector takes the column while they are read: the run goes on without the console.
    console.reset();
    read();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "organize");
    completions.back()(true);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, "daily");
    EXPECT_EQ(calls[1].second.dayKey, "2026-03-10");

    // Two more explanations while it runs: one rerun, with the latest lists.
    auto again = makeConsole();
    explain(*again, items[1], "开会");
    read();
    explain(*again, items[1], "评审会");
    read();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(EvidenceReanalysis::of(*ai).hasQueuedRerun("2026-03-10"));
    completions.back()(true);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].first, "organize");
    EXPECT_EQ(calls[2].second.records.annotations.at(*items[1].annotationKey).title, "评审会");
    completions.back()(false);
    completions.back()(true);
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_FALSE(EvidenceReanalysis::of(*ai).isRunning("2026-03-10"));
}

TEST_F(EvidenceConsoleTest, TheQueueIsReadOncePerTurnOfChangesAndTheLiveTickIsAMinute) {
    record({1800, 1800, 1800});
    auto console = makeConsole();
    auto window = host(console.get(), {300, 700});
    console->flushRendering();
    QCoreApplication::processEvents();
    const int before = console->model().renderCount();
    // Quiet inputs: nothing is read again. A reading is queued for the next
    // turn, and the live tick is the only timer that asks for one.
    ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
    EXPECT_EQ(console->model().renderCount(), before);
    EXPECT_EQ(console->liveTick()->interval(), 60'000);
    EXPECT_TRUE(console->liveTick()->isActive());

    // Several changes in one turn: one reading.
    const std::vector<EvidenceConsoleRow> rows = console->lastRender().rows;
    TimelineAnnotation mark;
    mark.isFavorite = true;
    store->saveTimelineAnnotation(mark, *rows[0].item.annotationKey);
    store->saveTimelineAnnotation(mark, *rows[1].item.annotationKey);
    ai->setIncludePlaceNames(true);
    // The day's build runs on a worker; the reading follows its arrival.
    console->flushRendering();
    EXPECT_EQ(console->model().renderCount(), before + 1);

    // The row's button is not rebuilt inside its own click.
    QPointer<QAbstractButton> dismiss = named(console.get(), "consoleDismiss");
    ASSERT_TRUE(dismiss);
    dismiss->click();
    EXPECT_EQ(feedback.message()->text, "已标记不用管");
    EXPECT_EQ(console->model().renderCount(), before + 1);
    EXPECT_TRUE(dismiss && dismiss->isVisibleTo(console.get()));
    QCoreApplication::processEvents();
    console->flushRendering();
    EXPECT_EQ(console->model().renderCount(), before + 2);
    EXPECT_EQ(console->lastRender().rows.size(), 2u);

    // Another day than today has nothing moving with the clock.
    console->setSelectedDate(at(12, 0, "2026-03-09"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(console->liveTick()->isActive());
}

// The day's timeline is built on a worker: another day reads until its
// build arrives, never under the rows of the day before, and a change of the
// stores builds the day again there and shows what they hold now.
TEST_F(EvidenceConsoleTest, TheDayIsBuiltOffTheWindowThreadAndAnotherDayReadsUntilItArrives) {
    const std::string other = "2026-03-07";
    activity->restoreBackup({session(1, "App0", "类0", at(8), 1300), session(2, "App1", "类1", at(9, 0, other), 1234),
                             session(3, "App2", "类2", at(11, 0, other), 1500)});
    auto console = makeConsole();
    auto window = host(console.get(), {300, 500});
    console->flushRendering();
    EXPECT_FALSE(console->lastRender().isReading);
    const auto onlyOf = [](const EvidenceConsoleRender &shown, const std::string &day) {
        for (const EvidenceConsoleRow &row : shown.rows)
            if (ZazarEntry::dateFormatter().string(row.item.start) != day) return false;
        return true;
    };

    int builds = DayTimelines::builds();
    console->setSelectedDate(at(12, 0, other));
    const EvidenceConsoleRender reading = console->model().render();
    EXPECT_TRUE(reading.isReading);
    EXPECT_TRUE(reading.rows.empty());
    EXPECT_EQ(reading.headerDetail, "正在读取…");
    console->flushRendering();
    EvidenceConsoleRender shown = console->lastRender();
    EXPECT_FALSE(shown.isReading);
    EXPECT_EQ(shown.dayKey, other);
    EXPECT_TRUE(onlyOf(shown, other));
    EXPECT_EQ(DayTimelines::builds(), builds + 1);
    EXPECT_NE(DayTimelines::lastBuildThread(), std::this_thread::get_id());
    const std::size_t rowsBefore = shown.rows.size();

    builds = DayTimelines::builds();
    activity->restoreBackup({session(1, "App0", "类0", at(8), 1300), session(2, "App1", "类1", at(9, 0, other), 1234),
                             session(3, "App2", "类2", at(11, 0, other), 1500),
                             session(4, "App3", "类3", at(14, 0, other), 2000)});
    console->flushRendering();
    shown = console->lastRender();
    EXPECT_EQ(DayTimelines::builds(), builds + 1);
    EXPECT_NE(DayTimelines::lastBuildThread(), std::this_thread::get_id());
    EXPECT_EQ(shown.rows.size(), rowsBefore + 1);
    EXPECT_TRUE(onlyOf(shown, other));
}

// The day a move replaces holds thousands of rows on a busy day: it is freed
// on a worker, whether the new day's build arrives from one or was already
// built for another page. While the pool is held it stays alive.
TEST_F(EvidenceConsoleTest, TheDayAMoveReplacesIsFreedOnAWorker) {
    const std::string other = "2026-03-07";
    std::vector<ActivitySession> sessions;
    for (int i = 0; i < 40; ++i)
        sessions.push_back(session(i + 1, "App" + std::to_string(i % 3), "类", at(8, i), 50));
    sessions.push_back(session(100, "App9", "类9", at(9, 0, other), 1800));
    activity->restoreBackup(sessions);
    const auto dayInputs = [&](Date day) {
        return DayTimelines::inputs(*activity, day, store->captures(store->entry(day)),
                                    store->sharedTimelineAnnotations());
    };
    for (const bool keptElsewhere : {false, true}) {
        SCOPED_TRACE(keptElsewhere ? "the new day already built" : "the new day built for the console");
        DayTimelines::releaseLatest();
        EvidenceConsoleModel model(consoleStores(), at(12));
        model.render();
        model.waitForDay();
        ASSERT_FALSE(model.render().isReading);
        const std::weak_ptr<const ActivityTimeline> before = DayTimelines::kept(dayInputs(at(12)), {});
        ASSERT_NE(before.lock(), nullptr);

        std::shared_ptr<const ActivityTimeline> otherDay;
        if (keptElsewhere) otherDay = DayTimelines::timeline(dayInputs(at(12, 0, other)), {});
        const int built = DayTimelines::builds();
        // A day already built is shown at once; a build is queued before
        // every held thread, taken before the event loop turns.
        std::optional<ZurevEdaveTest::HeldThreadPool> held;
        if (keptElsewhere) held.emplace();
        model.setSelectedDate(at(12, 0, other));
        model.render();
        if (!keptElsewhere) held.emplace();
        ASSERT_TRUE(ZurevEdaveTest::waitUntil([&] { return !model.render().isReading; }));
        EXPECT_EQ(DayTimelines::builds(), built + (keptElsewhere ? 0 : 1));
        ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
        EXPECT_FALSE(before.expired()) << "freed on the window's thread";
        held.reset();
        EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return before.expired(); }));
    }
}

TEST_F(EvidenceConsoleTest, AnEmptyQueueKeepsItsCardUntilSomethingToConfirmOrANewLookComes) {
    record({60});
    auto console = makeConsole();
    auto window = host(console.get(), {300, 500});
    // A card made again leaves the old one to the deferred deletion.
    const auto settle = [&] {
        QCoreApplication::processEvents();
        console->flushRendering();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    console->flushRendering();
    settle();
    QPointer<QWidget> card = console->findChild<QWidget *>(QStringLiteral("reviewQueue"));
    ASSERT_TRUE(card);
    const int before = console->model().renderCount();

    // Another short session: the queue is read again and is still empty.
    record({60, 90});
    settle();
    EXPECT_EQ(console->model().renderCount(), before + 1);
    EXPECT_TRUE(card) << "an empty queue made its card again";
    const auto *empty = console->findChild<TavikText *>(QStringLiteral("consoleEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("今天没有需要确认的时间片。"));

    // Another look makes the card again.
    TavikAppEnvironment::apply(window.get(), TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::dark);
    settle();
    EXPECT_FALSE(card);
    card = console->findChild<QWidget *>(QStringLiteral("reviewQueue"));
    ASSERT_TRUE(card);

    // Something to confirm makes it again too.
    record({60, 1800, 1800});
    settle();
    EXPECT_FALSE(console->lastRender().rows.empty());
    EXPECT_FALSE(card);
}

TEST_F(EvidenceConsoleTest, AnItemWithoutAnAnnotationKeyCannotBeExplainedOrDismissed) {
    // Half an hour of work at 08:00 and at 09:00: the unrecorded half hour
    // between them is a row without an annotation key.
    record({1800, 1800});
    const DailyAnalysisEvidence inputs = TimelineDigestInputs::gather(*store, activity.get(), legacy.get(), at(12));
    const ActivityTimeline timeline =
        ActivityTimelineEngine::build(at(12), inputs.sessions, inputs.captures, {}, true,
                                      ZurevEdavePlatform::Calendar::current(), inputs.annotations);
    const ActivityTimelineItem *gap = nullptr;
    for (const ActivityTimelineItem &row : timeline.foldedItems)
        if (row.kind == ActivityTimelineItem::Kind::gap && gap == nullptr) gap = &row;
    ASSERT_NE(gap, nullptr);
    const ActivityTimelineItem note = *gap;
    ASSERT_FALSE(note.annotationKey);
    storeDigest(currentFingerprint(), {note.id});
    auto console = makeConsole();
    auto window = host(console.get(), {300, 500});
    console->flushRendering();
    // Equal lengths keep the timeline's order: work, the gap, work.
    ASSERT_EQ(console->lastRender().rows.size(), 3u);
    EXPECT_EQ(console->lastRender().rows[1].item.id, note.id);
    const auto shown = [&](const char *name) {
        std::vector<QAbstractButton *> buttons;
        for (QAbstractButton *button : console->findChildren<QAbstractButton *>(QString::fromLatin1(name)))
            if (button->isVisibleTo(console.get())) buttons.push_back(button);
        return buttons;
    };
    ASSERT_EQ(shown("consoleWrite").size(), 3u);
    EXPECT_TRUE(shown("consoleWrite")[0]->isEnabled());
    EXPECT_FALSE(shown("consoleWrite")[1]->isEnabled());
    EXPECT_FALSE(shown("consoleDismiss")[1]->isEnabled());
    EXPECT_FALSE(console->model().dismiss(note));
    EXPECT_FALSE(feedback.message());

    // Opening the row goes to the inspector with the console's identifier.
    shown("consoleRowOpen")[1]->click();
    EXPECT_TRUE(opened.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, std::vector<std::string>{"console-review:" + note.id + "|" + note.id});
}

// A change the stores publish while a sentence is being typed rebuilds the
// console: the editor that replaces the old one takes the focus and the
// caret where they were, so the next keystrokes land in place.
TEST_F(EvidenceConsoleTest, ASentenceBeingTypedKeepsFocusAndCaretWhenAStoreChangeRebuildsTheConsole) {
    record({1800});
    auto console = makeConsole();
    auto window = host(console.get(), {300, 600});
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    console->flushRendering();
    named(console.get(), "consoleWrite")->click();
    QCoreApplication::processEvents();
    ASSERT_NE(console->editor(), nullptr);
    ASSERT_EQ(QApplication::focusWidget(), console->editor());
    ZurevEdaveTest::typeText(QApplication::focusWidget(), QStringLiteral("写作"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);

    const int renders = console->renderCount();
    Q_EMIT ai->changed();
    console->flushRendering();
    QCoreApplication::processEvents();
    ASSERT_GT(console->renderCount(), renders);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), console->editor());
    ZurevEdaveTest::typeText(QApplication::focusWidget(), QStringLiteral("复"));
    EXPECT_EQ(console->editor()->text(), QStringLiteral("写复作"));
}
