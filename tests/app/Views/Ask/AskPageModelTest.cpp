// The Ask page without widgets: the candidates and evidence rows of an
// answer, the name of a saved question, the history, the search off the main
// thread with its late results dropped, saving a question and the evidence
// rows made once per answer.

#include <gtest/gtest.h>

#include <QThread>

#include "AskStoresFixture.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Views/Ask/AskFigures.h"
#include "platform/Files.h"
#include "support/LockedFactStore.h"
#include "support/SQLiteThreadTrace.h"
#include "app/Support/BackgroundWork.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Ask;
using ZurevEdavePlatform::Date;

namespace {

QuickCapture capture(int serial, Date createdAt, const std::string &text = "一条快记") {
    QuickCapture made;
    char digits[13];
    std::snprintf(digits, sizeof digits, "%012d", serial);
    made.id = ZurevEdavePlatform::Uuid::parse("00000000-0000-4000-8000-" + std::string(digits)).value();
    made.createdAt = createdAt;
    made.text = text;
    return made;
}

MonthlyLetter letter(const std::string &month, Date updatedAt) {
    MonthlyLetter made;
    made.month = month;
    made.title = month + " 的信";
    made.body = "正文";
    made.evidence = "";
    made.updatedAt = updatedAt;
    return made;
}

class AskPageModelTest : public AskStoresFixture {
protected:
    // The searches released so far have returned, and what they handed to
    // the window's thread has been delivered.
    static bool lateResultsDelivered() {
        ZurevEdaveMac::backgroundPool()->waitForDone();
        return ZurevEdaveTest::serveHandedOver();
    }

    // "早起" answers with one memory, without episodes yet; the memory.
    Memory habitAnswersEarlyRising() {
        Memory habit = memory(1, "早起", clock.addingSeconds(-86'400));
        MemoryAnswer made;
        made.summary = "找到 1 条长期记忆。";
        made.memories = {habit};
        search.answer("早起", made);
        return habit;
    }

    // The memory arrives in the library with an episode of its own.
    void storeWithSourceEpisode(Memory &made) {
        Episode episode;
        episode.id = ZurevEdavePlatform::Uuid::random();
        episode.startTime = clock.addingSeconds(-7200);
        episode.endTime = clock.addingSeconds(-3600);
        ASSERT_TRUE(facts->insertEpisode(episode));
        made.sourceEpisodeIDs = {episode.id};
        ASSERT_TRUE(facts->insertMemory(made));
        library->refresh(store->entries(), store->quickCaptures(), store->monthlyLetters());
    }
};

}  // namespace

TEST(AskFigures, CandidateLimitsKeepTheOldestDaysAndNotesAndTheNewestOfTheRest) {
    const Date base = Date::fromUnix(1'770'000'000);
    MemoryAnswer answer;
    for (int i = 30; i >= 1; --i) answer.entries.push_back(day("2026-01-" + std::string(i < 10 ? "0" : "") +
                                                                   std::to_string(i), "x"));
    // Two pages of one day: ordered by page id.
    answer.entries.push_back(day("2026-01-01", "y", "page-0"));
    for (int i = 15; i >= 1; --i) answer.matchedCaptures.push_back(capture(i, base.addingSeconds(i * 60.0)));
    answer.matchedCaptures.push_back(capture(99, base.addingSeconds(60.0)));  // same instant as serial 1
    for (int i = 1; i <= 15; ++i) answer.memories.push_back(memory(i, "m" + std::to_string(i), base.addingSeconds(i)));
    for (int i = 1; i <= 13; ++i)
        answer.reflections.push_back(letter("2025-" + std::string(i < 10 ? "0" : "") + std::to_string(i % 13 + 1),
                                            base.addingSeconds(i)));
    for (int i = 1; i <= 30; ++i)
        answer.manualNotes.push_back(note("goal-" + std::to_string(100 - i), "2026-02-" + std::string(i < 10 ? "0" : "") +
                                                                              std::to_string(i < 29 ? i : 28),
                                          "n"));

    const AskFigures::CandidateSet set = AskFigures::modelCandidates(answer);
    ASSERT_EQ(set.entries.size(), 24u);
    EXPECT_EQ(set.entries[0].pageID, "page-0");
    EXPECT_EQ(set.entries[1].pageID, "page-2026-01-01");
    EXPECT_EQ(set.entries[23].date, "2026-01-23") << "the 24 oldest, oldest first";
    ASSERT_EQ(set.captures.size(), 12u);
    EXPECT_EQ(set.captures[0].id.uuidString(), "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(set.captures[1].id.uuidString(), "00000000-0000-4000-8000-000000000099") << "ties by UUID text";
    EXPECT_EQ(set.captures[11].createdAt, base.addingSeconds(11 * 60.0));
    ASSERT_EQ(set.memories.size(), 12u);
    EXPECT_EQ(set.memories.front().title, "m15");
    EXPECT_EQ(set.memories.back().title, "m4") << "the 12 newest";
    ASSERT_EQ(set.reflections.size(), 12u);
    EXPECT_EQ(set.reflections.front().updatedAt, base.addingSeconds(13));
    ASSERT_EQ(set.manualNotes.size(), 24u);
    EXPECT_EQ(set.manualNotes[0].date, "2026-02-28");
    EXPECT_EQ(set.manualNotes[0].id, "goal-70") << "one day's notes by id";
    EXPECT_EQ(set.manualNotes[1].id, "goal-71");
    EXPECT_EQ(set.manualNotes[23].date, "2026-02-07") << "the newest days";

    const AskFigures::CandidateSet all = AskFigures::answerCandidates(answer);
    EXPECT_EQ(all.entries.size(), 31u);
    EXPECT_EQ(all.entries.front().date, "2026-01-30") << "the answer's own order";
}

TEST(AskFigures, EvidenceRowsFollowTheirSources) {
    ZurevEdaveTest::Today::pinTimeZone();
    MemoryAnswer answer;
    answer.entries = {day("2026-03-01", ""), day("not-a-day", "写了")};
    answer.entries[0].daily = std::string("日常");
    answer.matchedCaptures = {capture(1, Date::fromUnix(1'772'000'000), "买咖啡")};
    Memory kept = memory(7, "早起", Date::fromUnix(1'771'000'000));
    answer.memories = {kept, memory(8, "跑步", Date::fromUnix(1'771'000'000))};
    answer.reflections = {letter("2026-02", Date::fromUnix(1'772'000'000))};
    MemoryNote goal = note("goal-2026-03-02", "2026-03-02", "读完一章");
    goal.tags = {"每日目标"};
    answer.manualNotes = {goal, note("timeline-annotation-1", "2026-03-03", "图书馆")};
    Episode episode;
    episode.id = ZurevEdavePlatform::Uuid::random();
    const AskFigures::SourceEpisodes episodes{{kept.id.uuidString(), {episode}}};

    const std::vector<AskEvidence> rows = AskFigures::evidenceItems(AskFigures::answerCandidates(answer), episodes);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].id, "zazar-page-2026-03-01");
    EXPECT_EQ(rows[0].title, "3月1日");
    EXPECT_EQ(rows[0].detail, "日常") << "an empty overview gives way to the daily text";
    EXPECT_TRUE(rows[0].date);
    EXPECT_FALSE(rows[1].date) << "a day key that does not read";
    EXPECT_EQ(rows[2].id, "capture-00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(rows[2].kind, AskEvidence::Kind::capture);
    EXPECT_EQ(rows[3].id, "memory-" + kept.id.uuidString());
    EXPECT_EQ(rows[3].episodes.size(), 1u) << "episodes by the memory's upper-case UUID text";
    EXPECT_TRUE(rows[4].episodes.empty());
    EXPECT_EQ(rows[5].id, "reflection-2026-02");
    EXPECT_EQ(rows[5].detail, "正文\n\n依据：") << "also with an empty evidence text";
    EXPECT_EQ(rows[6].id, "goal-2026-03-02");
    EXPECT_EQ(rows[6].kind, AskEvidence::Kind::goal);
    EXPECT_EQ(rows[6].title, "2026-03-02");
    EXPECT_EQ(rows[7].kind, AskEvidence::Kind::timeline);
}

TEST(AskFigures, ASavedQuestionsNameCutsWholeCharacters) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one cluster
    const std::string fifteen = "一二三四五六七八九十一二三四五";
    const struct {
        std::string question, name;
    } cases[] = {
        {"一二三四五六七八九十一二三四五六", "一二三四五六七八九十一二三四五六"},       // 16: its own name
        {"一二三四五六七八九十一二三四五六七", "一二三四五六七八九十一二三四五六…"},     // 17
        {fifteen + family + "尾", fifteen + family + "…"},                                // a cluster at the cut stays whole
        {fifteen + "e\xCC\x81" + "x", fifteen + "e\xCC\x81" + "…"},                       // a combining mark stays with its letter
        {fifteen + "\xF0\x9F\x98\x80" + "\xF0\x9F\x98\x80", fifteen + "\xF0\x9F\x98\x80" + "…"},  // no split surrogate pair
    };
    for (const auto &c : cases) EXPECT_EQ(AskFigures::savedQueryName(c.question), c.name) << c.question;
}

TEST_F(AskPageModelTest, HistoryKeepsOneElementPerQuestionAndTheTwelveNewest) {
    search.open();
    auto model = makeAsk();
    model->setQuery(QStringLiteral("   "));
    EXPECT_FALSE(model->canRun());
    model->run();
    EXPECT_FALSE(model->isSearching()) << "a blank question does nothing";
    EXPECT_EQ(search.started(), 0);

    askAndWait(*model, QStringLiteral("  问题A  "));
    askAndWait(*model, QStringLiteral("问题B"));
    askAndWait(*model, QStringLiteral("问题A"));
    ASSERT_EQ(model->history().size(), 2u);
    EXPECT_EQ(model->history().back().query, "问题A") << "the repeated question moves to the newest place";
    EXPECT_EQ(model->answer()->query, "问题A");

    for (int i = 1; i <= 12; ++i) askAndWait(*model, QStringLiteral("第%1问").arg(i));
    ASSERT_EQ(model->history().size(), 12u) << "the 13th distinct question drops the oldest";
    EXPECT_EQ(model->history().front().query, "第1问");
    EXPECT_EQ(model->recentQuestions(), (std::vector<std::string>{"第12问", "第11问", "第10问", "第9问", "第8问"}));
}

TEST_F(AskPageModelTest, OnlyTheNewestQuestionAnswersAndTheSearchRunsOffTheMainThread) {
    std::atomic<bool> onMain{true};
    auto stores = askStores();
    stores.search = [&, held = search.function()](const AskPageModel::SearchInput &input) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        return held(input);
    };
    AskPageModel model(stores, clock, QString());
    model.ask(QStringLiteral("第一个"));
    EXPECT_TRUE(model.isSearching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.started() == 1; }, 20'000));
    model.ask(QStringLiteral("第二个"));
    search.release("第二个");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSearching(); }, 20'000));
    EXPECT_FALSE(onMain);
    ASSERT_TRUE(model.answer());
    EXPECT_EQ(model.answer()->query, "第二个");

    search.release("第一个");
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.finished() == 2; }, 20'000));
    ASSERT_TRUE(lateResultsDelivered());
    EXPECT_EQ(model.answer()->query, "第二个") << "the late first result is dropped";
    EXPECT_EQ(model.history().size(), 1u);
    EXPECT_FALSE(model.isSearching());
}

TEST_F(AskPageModelTest, ADayChangeDropsTheRunningSearchAndAModelGoneDropsItsResult) {
    auto model = makeAsk();
    search.release("先问");
    askAndWait(*model, QStringLiteral("先问"));
    askUntilSearched(*model, QStringLiteral("再问"));
    model->setSelectedDate(clock.addingSeconds(-86'400));
    EXPECT_FALSE(model->answer()) << "the suggestions come back";
    EXPECT_FALSE(model->isSearching());
    search.release("再问");
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.finished() == 2; }, 20'000));
    ASSERT_TRUE(lateResultsDelivered());
    EXPECT_FALSE(model->answer()) << "the late result never shows";
    EXPECT_EQ(model->query(), "再问");
    EXPECT_EQ(model->history().size(), 1u);

    askUntilSearched(*model, QStringLiteral("离开前"));
    model.reset();
    search.release("离开前");
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.finished() == 3; }, 20'000));
    EXPECT_TRUE(lateResultsDelivered());  // the result reaches a model that is gone
}

TEST_F(AskPageModelTest, AFailedSearchEndsSearchingWithoutAnAnswer) {
    search.open();
    search.setThrows(true);
    auto model = makeAsk();
    askAndWait(*model, QStringLiteral("会失败"));
    EXPECT_FALSE(model->isSearching());
    EXPECT_FALSE(model->answer());
    EXPECT_TRUE(model->history().empty());
}

TEST_F(AskPageModelTest, SavingAQuestionStoresItOnceWithItsName) {
    auto model = makeAsk();
    model->saveQuery("   ");
    EXPECT_TRUE(store->savedQueries().empty());
    model->saveQuery("  本月提到工作了吗？本月提到工作了吗？  ");
    ASSERT_EQ(store->savedQueries().size(), 1u);
    const SavedQuery &saved = store->savedQueries()[0];
    EXPECT_EQ(saved.query, "本月提到工作了吗？本月提到工作了吗？");
    EXPECT_EQ(saved.name, "本月提到工作了吗？本月提到工作了…");
    EXPECT_EQ(saved.days, 30);
    EXPECT_FALSE(saved.lastUsedAt);
    EXPECT_TRUE(model->isSaved(saved.query));
    model->saveQuery("本月提到工作了吗？本月提到工作了吗？");
    EXPECT_EQ(store->savedQueries().size(), 1u) << "the same text is not saved twice";
    EXPECT_EQ(toast(), "");
}

namespace {
class AskUnreadableStateTest : public AskStoresFixture {
protected:
    void SetUp() override {
        ReviewStoresFixture::SetUp();
        ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state",
                                               ZurevEdavePlatform::bytesOf("not sealed"));
        openStores();
        library = std::make_unique<MemoryLibraryStore>(facts.get());
    }
};
}  // namespace

TEST_F(AskUnreadableStateTest, ARefusedSaveSaysWhy) {
    ASSERT_TRUE(store->localStateReadFailed());
    AskPageModel model(askStores(), clock, QString());
    model.saveQuery("哪天去了图书馆？");
    EXPECT_EQ(toast(), "保存查询失败：本地状态尚未成功读取，暂时不能保存查询。");
    EXPECT_TRUE(store->savedQueries().empty());
}

TEST_F(AskPageModelTest, EvidenceRowsAreMadeOncePerAnswerAndAgainForNewSourceEpisodes) {
    search.open();
    Memory habit = habitAnswersEarlyRising();
    auto model = makeAsk();
    askAndWait(*model, QStringLiteral("早起"));
    ASSERT_EQ(model->evidence().size(), 1u);
    const int builds = model->evidenceBuildCount();
    EXPECT_TRUE(model->evidence()[0].episodes.empty());
    // Store changes that leave the sources alone make nothing again.
    ASSERT_TRUE(store->addQuickCapture("随手记", std::nullopt, clock));
    model->setQuery(QStringLiteral("早起 "));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->evidenceBuildCount(), builds);

    // The memory and its episode arrive in the library: the rows take them.
    storeWithSourceEpisode(habit);
    EXPECT_EQ(model->evidenceBuildCount(), builds + 1);
    EXPECT_EQ(model->evidence()[0].episodes.size(), 1u);
}

// The worker makes an answer's rows from the library copy it searched; when
// the library's source episodes change while it searches, the rows shown are
// made again from the library as it is, not from the copy.
TEST_F(AskPageModelTest, EpisodesThatArriveDuringTheSearchReachTheAnswersRows) {
    Memory habit = habitAnswersEarlyRising();
    auto model = makeAsk();
    model->ask(QStringLiteral("早起"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.started() == 1; }, 20'000));
    storeWithSourceEpisode(habit);
    search.release("早起");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSearching(); }, 20'000));
    ASSERT_EQ(model->evidence().size(), 1u);
    EXPECT_EQ(model->evidence()[0].episodes.size(), 1u);
    EXPECT_EQ(model->evidenceBuildCount(), 1) << "made once for the answer";
}

// A question copies only the sessions the search reads, those with an
// annotation, however many sessions are loaded.
TEST_F(AskPageModelTest, AQuestionCopiesOnlyTheAnnotatedSessions) {
    search.open();
    std::vector<ActivitySession> day;
    const Date start = clock.addingSeconds(-20 * 3600.0);
    for (int index = 0; index < 300; ++index) {
        ActivitySession session;
        session.appName = "Xcode";
        session.bundleID = "com.apple.dt.Xcode";
        session.category = "工作";
        session.start = start.addingSeconds(index * 120.0);
        session.end = session.start.addingSeconds(100);
        day.push_back(session);
    }
    const std::filesystem::path folder = root / "activity";
    std::filesystem::create_directories(folder);
    ActivityDayFiles::writeDayFile(day, ActivityDayFiles::dayFileURL(folder, ActivityDayFiles::dayKey(start)));
    ActivityStore::Environment environment;
    environment.activityDirectory = folder;
    environment.preferences = defaults;
    environment.v2Store = facts.get();
    environment.workspace = &workspace;
    environment.clock = [this] { return clock; };
    activity = std::make_unique<ActivityStore>(std::move(environment));
    activity->finishLoading();
    ASSERT_GE(activity->sessions().size(), day.size());

    TimelineAnnotation annotation;
    annotation.title = "读论文";
    store->saveTimelineAnnotation(annotation, *TimelineAnnotation::key(day[7]));
    auto model = makeAsk();
    askAndWait(*model, QStringLiteral("论文"));
    EXPECT_EQ(model->copiedSessionCount(), 1u);
    // A note leaves the copy as it is; a new annotation takes its session too.
    ASSERT_TRUE(store->addQuickCapture("一条", std::nullopt, clock));
    askAndWait(*model, QStringLiteral("论文"));
    EXPECT_EQ(model->sessionCopyCount(), 1);
    store->saveTimelineAnnotation(annotation, *TimelineAnnotation::key(day[9]));
    askAndWait(*model, QStringLiteral("论文"));
    EXPECT_EQ(model->copiedSessionCount(), 2u);
}

// Questions share one copy of each store until that store changes; the copy
// taken after a change holds what changed. The copies can be taken ahead.
TEST_F(AskPageModelTest, QuestionsShareTheStoresCopiesUntilAStoreChanges) {
    search.open();
    auto model = makeAsk();
    askAndWait(*model, QStringLiteral("咖啡"));
    askAndWait(*model, QStringLiteral("散步"));
    EXPECT_EQ(model->diaryCopyCount(), 1);
    EXPECT_EQ(model->libraryCopyCount(), 1);
    EXPECT_EQ(model->sessionCopyCount(), 1);
    ASSERT_TRUE(model->answer());
    const std::size_t notes = model->answer()->captures->size();

    ASSERT_TRUE(store->addQuickCapture("下午喝了咖啡", std::nullopt, clock));
    askAndWait(*model, QStringLiteral("咖啡"));
    EXPECT_EQ(model->diaryCopyCount(), 2);
    ASSERT_EQ(model->answer()->captures->size(), notes + 1) << "the new note reached the search";
    EXPECT_EQ(model->sessionCopyCount(), 1);

    // A memory written to the fact store makes the next question copy the
    // library again.
    const int libraryCopies = model->libraryCopyCount();
    askAndWait(*model, QStringLiteral("习惯"));
    EXPECT_EQ(model->libraryCopyCount(), libraryCopies);
    ASSERT_TRUE(facts->insertMemory(memory(7, "喝咖啡的习惯", clock)));
    askAndWait(*model, QStringLiteral("习惯"));
    EXPECT_EQ(model->libraryCopyCount(), libraryCopies + 1);
    EXPECT_EQ(library->durableMemories().size(), 1u);

    // Ahead of a question: one piece per call, then nothing left.
    ASSERT_TRUE(store->addQuickCapture("又一条", std::nullopt, clock));
    int pieces = 0;
    while (model->prepareNext()) ++pieces;
    EXPECT_GE(pieces, 2);  // the library compared with the diary, the diary copied
    const int copies = model->diaryCopyCount();
    askAndWait(*model, QStringLiteral("又一条"));
    EXPECT_EQ(model->diaryCopyCount(), copies) << "the question took the copy made ahead";
    EXPECT_EQ(model->answer()->captures->size(), notes + 2);
}

// A question reads the library again on a worker, never on the window's
// thread: the search waits, shown as searching, for the read asked with the
// question, and reads the letter saved and the memory stored just before it.
// A fact store held locked elsewhere is read again until it answers; no search
// reads the library without what the store held when the question was asked.
TEST_F(AskPageModelTest, AQuestionSearchesTheLibraryAsItWasWhenAskedReadOffTheWindowsThread) {
    // The memories and the letters of the library each search read.
    using Seen = std::pair<std::size_t, std::size_t>;
    std::mutex seenLock;
    std::vector<Seen> seen;
    auto stores = askStores(false);
    stores.search = [&](const AskPageModel::SearchInput &input) {
        std::lock_guard lock(seenLock);
        seen.push_back({input.library->memories.size(), input.library->reflections.size()});
        return MemoryAnswer{};
    };
    const auto searches = [&] {
        std::lock_guard lock(seenLock);
        return seen;
    };
    AskPageModel model(stores, clock, QString());
    askAndWait(model, QStringLiteral("信"));
    ASSERT_EQ(searches(), (std::vector<Seen>{{0, 0}}));

    store->saveMonthlyLetter(letter("2026-04", clock));
    ASSERT_TRUE(facts->insertMemory(memory(7, "写信的习惯", clock)));
    QCoreApplication::processEvents();
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(facts->db());
    model.ask(QStringLiteral("信"));
    EXPECT_TRUE(model.isSearching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSearching(); }, 20'000));
    EXPECT_EQ(searches().back(), (Seen{1, 1})) << "the diary's letter and the stored memory";
    for (const std::string &statement : trace.takenOnWindowThread())
        EXPECT_EQ(statement.find("FROM memories"), std::string::npos) << statement;

    ASSERT_TRUE(facts->insertMemory(memory(8, "散步", clock)));
    std::optional<ZurevEdaveTest::HeldLogReadLocks> locks;
    ASSERT_TRUE(ZurevEdaveTest::holdLockedOnceIdle(locks, *facts->databaseURL()));
    model.ask(QStringLiteral("散步"));
    // Past the first read and its second one a second later: still searching.
    QTest::qWait(1500);
    EXPECT_TRUE(model.isSearching());
    EXPECT_EQ(searches().size(), 2u) << "no search of a library without the new memory";
    locks->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSearching(); }, 20'000));
    EXPECT_EQ(searches().back(), (Seen{2, 1}));
}
