#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/Storage/StateEncryption.h"
#include "app/Diary/ZazarStore.h"
#include "app/Diary/ZazarStoreContents.h"
#include "platform/Files.h"
#include "support/TestFolder.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"

using ZurevEdaveTest::textOf;

namespace {

using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

bool isSaved(const JournalSaveState &state) { return std::holds_alternative<JournalSaveState::Saved>(state.value); }
bool isIdle(const JournalSaveState &state) { return std::holds_alternative<JournalSaveState::Idle>(state.value); }
std::optional<std::string> failedText(const JournalSaveState &state) {
    if (const auto *failed = std::get_if<JournalSaveState::Failed>(&state.value)) return failed->message;
    return std::nullopt;
}

// Makes every atomic write of "journal.state" fail while it lives.
class FailingStateWrites {
public:
    FailingStateWrites() {
        Files::FaultInjection::setFailurePoint([](std::string_view step, const std::filesystem::path &path) {
            return step == "rename" && path.filename() == "journal.state";
        });
    }
    ~FailingStateWrites() { Files::FaultInjection::setFailurePoint({}); }
};

SavedQuery savedQuery(std::string name, Date updatedAt = Date::now(), std::optional<Date> lastUsedAt = std::nullopt,
                      Uuid id = Uuid::random()) {
    SavedQuery query;
    query.id = id;
    query.name = std::move(name);
    query.query = "这周怎样";
    query.days = 7;
    query.createdAt = Date(10);
    query.updatedAt = updatedAt;
    query.lastUsedAt = lastUsedAt;
    return query;
}

TimelineAnnotation annotation(std::string title, bool favorite = false) {
    TimelineAnnotation result;
    result.title = std::move(title);
    result.isFavorite = favorite;
    return result;
}

class ZazarStoreEditsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = ZurevEdaveTest::madeTestFolder("edits");
        // Without a built-in snapshot the diary is built before the store
        // returns from its constructor.
        ZazarStore::setBundledSnapshotPath(folder / "no-built-in-snapshot.json");
    }
    void TearDown() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }
    std::filesystem::path sealedPath() const { return folder / "journal.state"; }
    void writeSealed(const UserState &state) const {
        Files::atomicWrite(sealedPath(), StateEncryption::encrypt(bytesOf(encode(state))));
    }
    UserState readSealed() const {
        return UserState::decode(textOf(StateEncryption::decrypt(Files::readFile(sealedPath()))));
    }
    static QuickCapture note(std::string text, Date createdAt) {
        QuickCapture capture;
        capture.text = std::move(text);
        capture.createdAt = createdAt;
        return capture;
    }
    static ZazarEntry entryOf(const std::string &day) {
        ZazarEntry entry;
        entry.pageID = "local-" + day;
        entry.date = day;
        return entry;
    }

    std::filesystem::path folder;
};

TEST_F(ZazarStoreEditsTest, UnreadableStateRefusesEveryEditAndKeepsTheFileByteIdentical) {
    const Bytes garbage = bytesOf("not a sealed state, only text");
    Files::atomicWrite(sealedPath(), garbage);
    ZazarStore store(folder);
    ASSERT_TRUE(store.localStateReadFailed());
    const JournalSaveState before = store.saveState();

    struct Refusal {
        const char *name;
        std::function<void()> call;
        int code;
        const char *text;
    };
    const Refusal refusals[] = {
        {"annotation", [&] { store.saveTimelineAnnotation(annotation("写作"), "1|a|b"); }, 41,
         "本地日记尚未成功读取，暂时不能整理片段。"},
        {"saved query", [&] { store.saveSavedQuery(savedQuery("睡眠")); }, 32,
         "本地状态尚未成功读取，暂时不能保存查询。"},
        {"daily goal", [&] { store.saveDailyGoal(DailyGoal{.title = "跑步"}, Date::now()); }, 43,
         "本地状态尚未成功读取，暂时不能保存目标。"},
        {"journal draft", [&] { store.saveJournalDraft(JournalDraftRecord{.text = "草稿", .mood = std::nullopt, .updatedAt = Date(1)}, "2024-03-07"); }, 44,
         "本地日记尚未成功读取，暂时不能保存草稿。"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        try {
            refusal.call();
            ADD_FAILURE() << "not refused";
        } catch (const ZazarStoreError &error) {
            EXPECT_EQ(error.code(), refusal.code);
            EXPECT_STREQ(error.what(), refusal.text);
        }
        EXPECT_EQ(store.saveState(), before);
    }
    // Removing a draft that does not exist is quiet even now.
    EXPECT_NO_THROW(store.removeJournalDraft("2024-03-07"));

    EXPECT_FALSE(store.addQuickCapture("一条快记", std::nullopt, Date::now()));
    EXPECT_EQ(failedText(store.saveState()), "本地日记尚未成功读取，请重新打开应用后再保存。");
    EXPECT_TRUE(store.quickCaptures().empty());

    store.setAutoDraftPaused(true);
    EXPECT_FALSE(store.autoDraftPaused());
    store.removeQuickCapture(note("x", Date(0)), entryOf("2024-03-07"));
    EXPECT_TRUE(store.quickCaptures().empty());

    store.clearLocalJournal();
    EXPECT_EQ(failedText(store.saveState()), "本地状态当前不可读，为避免误删可恢复的数据，已跳过清空。");

    EXPECT_TRUE(store.savedQueries().empty());
    EXPECT_TRUE(store.dailyGoals().empty());
    EXPECT_TRUE(store.timelineAnnotations().empty());
    EXPECT_FALSE(store.hasLocalChanges());
    EXPECT_EQ(Files::readFile(sealedPath()), garbage);
}

TEST_F(ZazarStoreEditsTest, SavedQueriesAreReplacedByIdAndKeptNewestFirst) {
    ZazarStore store(folder);
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    const Uuid third = Uuid::random();
    store.saveSavedQuery(savedQuery("一", Date(100), std::nullopt, first));
    store.saveSavedQuery(savedQuery("二", Date(300), std::nullopt, second));
    // Same sort time as the second: stays behind it.
    store.saveSavedQuery(savedQuery("三", Date(50), Date(300), third));
    auto names = [&] {
        std::vector<std::string> out;
        for (const SavedQuery &query : store.savedQueries()) out.push_back(query.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"二", "三", "一"}));

    // Replaced in place, then re-sorted by its last use.
    store.saveSavedQuery(savedQuery("一改", Date(100), Date(500), first));
    EXPECT_EQ(names(), (std::vector<std::string>{"一改", "二", "三"}));
    EXPECT_TRUE(isSaved(store.saveState()));
    EXPECT_TRUE(store.hasLocalChanges());
    store.flushState();
    EXPECT_EQ(*readSealed().savedQueries, store.savedQueries());

    // A write that fails behind the edit keeps the query, is reported and is
    // written by the next flush.
    {
        FailingStateWrites failing;
        EXPECT_NO_THROW(store.saveSavedQuery(savedQuery("四")));
        EXPECT_EQ(store.savedQueries().size(), 4u);
        EXPECT_THROW(store.flushState(), Files::FileError);
        EXPECT_TRUE(failedText(store.saveState()));
    }
    store.flushState();
    EXPECT_EQ(readSealed().savedQueries->size(), 4u);
}

TEST_F(ZazarStoreEditsTest, DailyGoalsAreTrimmedStampedAndRemoved) {
    ZazarStore store(folder);
    const Date day = Date::now();
    const std::string key = ZazarEntry::dateFormatter().string(day);

    // A blank title: nothing happens at all.
    store.saveDailyGoal(DailyGoal{.title = " \n\u3000 "}, day);
    EXPECT_FALSE(Files::fileExists(sealedPath()));
    EXPECT_TRUE(isIdle(store.saveState()));

    const Date before = Date::now();
    store.saveDailyGoal(DailyGoal{.title = "  跑五公里\n", .isCompleted = true, .updatedAt = Date(0)}, day);
    ASSERT_EQ(store.dailyGoals().count(key), 1u);
    const DailyGoal &goal = store.dailyGoals().at(key);
    EXPECT_EQ(goal.title, "跑五公里");
    EXPECT_TRUE(goal.isCompleted);
    EXPECT_GE(goal.updatedAt, before);
    store.flushState();
    EXPECT_EQ(readSealed().dailyGoals->at(key).title, "跑五公里");
    EXPECT_TRUE(isSaved(store.saveState()));

    // A write that fails behind the removal keeps the removal, shows the
    // failure and leaves the goal in the file until a write succeeds.
    {
        FailingStateWrites failing;
        EXPECT_NO_THROW(store.saveDailyGoal(std::nullopt, day));
        EXPECT_TRUE(store.dailyGoals().empty());
        EXPECT_THROW(store.flushState(), Files::FileError);
        EXPECT_TRUE(failedText(store.saveState()));
        EXPECT_EQ(readSealed().dailyGoals->count(key), 1u);
    }

    store.saveDailyGoal(std::nullopt, day);
    EXPECT_TRUE(store.dailyGoals().empty());
    EXPECT_FALSE(store.hasLocalChanges());
    store.flushState();
    EXPECT_TRUE(isSaved(store.saveState()));
    EXPECT_TRUE(readSealed().dailyGoals->empty());

    // Removing a goal that does not exist still writes and reports.
    std::filesystem::remove(sealedPath());
    store.saveDailyGoal(std::nullopt, day);
    store.flushState();
    EXPECT_TRUE(Files::fileExists(sealedPath()));
    EXPECT_TRUE(isSaved(store.saveState()));
}

TEST_F(ZazarStoreEditsTest, JournalDraftsAndAnnotationsAreWrittenThenPublished) {
    ZazarStore store(folder);
    const JournalDraftRecord draft{.text = "  没写完的  ", .mood = 60, .updatedAt = Date(1234)};
    store.saveJournalDraft(draft, "2024-03-07");
    EXPECT_EQ(store.journalDrafts().at("2024-03-07"), draft);
    store.flushState();
    EXPECT_EQ(readSealed().journalDrafts->at("2024-03-07"), draft);
    EXPECT_TRUE(store.hasLocalChanges());

    store.removeJournalDraft("2024-03-07");
    EXPECT_TRUE(store.journalDrafts().empty());
    store.flushState();
    EXPECT_TRUE(readSealed().journalDrafts->empty());
    EXPECT_FALSE(store.hasLocalChanges());

    const std::string key = "1709777700|com.apple.Safari|Safari";
    store.saveTimelineAnnotation(annotation("  查资料 ", true), key);
    EXPECT_EQ(store.timelineAnnotations().at(key).title, "查资料");
    store.flushState();
    EXPECT_EQ(readSealed().timelineAnnotations->at(key).title, "查资料");
    EXPECT_TRUE(isSaved(store.saveState()));

    // An empty annotation removes its key.
    store.saveTimelineAnnotation(annotation("  "), key);
    EXPECT_TRUE(store.timelineAnnotations().empty());
    store.flushState();
    EXPECT_TRUE(readSealed().timelineAnnotations->empty());

    // Writes failing behind the edits: both stay and both reach the file
    // with the next write that succeeds.
    {
        FailingStateWrites failing;
        EXPECT_NO_THROW(store.saveTimelineAnnotation(annotation("新"), key));
        EXPECT_NO_THROW(store.saveJournalDraft(draft, "2024-03-08"));
        EXPECT_THROW(store.flushState(), Files::FileError);
        EXPECT_TRUE(failedText(store.saveState()));
        EXPECT_EQ(store.timelineAnnotations().at(key).title, "新");
        EXPECT_EQ(store.journalDrafts().at("2024-03-08"), draft);
    }
    store.flushState();
    EXPECT_TRUE(isSaved(store.saveState()));
    EXPECT_EQ(readSealed().timelineAnnotations->at(key).title, "新");
    EXPECT_EQ(readSealed().journalDrafts->at("2024-03-08"), draft);
}

// A day build on a worker reads the annotations it took while the window's
// thread goes on editing: every change makes a new map and leaves the one
// taken before as it was.
TEST_F(ZazarStoreEditsTest, EveryAnnotationChangeLeavesTheMapABuildTookAsItWas) {
    ZazarStore store(folder);
    const std::string key = "1709777700|com.apple.Safari|Safari";
    const std::string other = "1709781300|com.apple.Notes|Notes";
    std::map<std::string, TimelineAnnotation> shared{{other, annotation("别处写的")}};
    store.loadSharedTimelineAnnotations = [&] { return shared; };
    const ZazarStoreContents empty = store.contents();

    struct Step {
        const char *name;
        std::function<void()> change;
        std::map<std::string, std::string> titles;  // by key, afterwards
    };
    const Step steps[] = {
        {"saved", [&] { store.saveTimelineAnnotation(annotation("查资料"), key); }, {{key, "查资料"}}},
        {"saved again", [&] { store.saveTimelineAnnotation(annotation("写作"), key); }, {{key, "写作"}}},
        {"shared ones taken", [&] { store.reloadSharedTimelineAnnotations(); }, {{key, "写作"}, {other, "别处写的"}}},
        {"removed", [&] { store.saveTimelineAnnotation(annotation(""), key); }, {{other, "别处写的"}}},
        {"put back from outside", [&] { store.replaceContents(empty); }, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const SharedTimelineAnnotations taken = store.sharedTimelineAnnotations();
        const TimelineAnnotations before = *taken;
        step.change();
        EXPECT_EQ(*taken, before) << "the map taken before is not changed";
        EXPECT_NE(store.sharedTimelineAnnotations(), taken);
        EXPECT_EQ(&store.timelineAnnotations(), store.sharedTimelineAnnotations().get());
        std::map<std::string, std::string> titles;
        for (const auto &[at, annotation] : store.timelineAnnotations()) titles[at] = annotation.title;
        EXPECT_EQ(titles, step.titles);
    }
    // Held by no build, the map is changed where it is: an edit costs the
    // same with a month's annotations and with years of them.
    const TimelineAnnotations *held = &store.timelineAnnotations();
    store.saveTimelineAnnotation(annotation("独自"), key);
    store.reloadSharedTimelineAnnotations();
    EXPECT_EQ(&store.timelineAnnotations(), held);
    EXPECT_EQ(store.timelineAnnotations().size(), 2u);
}

TEST_F(ZazarStoreEditsTest, QuickNotesAreTrimmedStampedInWholeSecondsAndSurviveARelaunch) {
    ZazarStore store(folder);
    const Date day = Date::now();
    const std::string key = ZazarEntry::dateFormatter().string(day);

    EXPECT_FALSE(store.addQuickCapture(" \n\t ", std::string("工作"), day));
    EXPECT_TRUE(store.quickCaptures().empty());
    EXPECT_TRUE(isIdle(store.saveState()));

    struct Case {
        const char *text;
        std::optional<std::string> tag;
        std::optional<std::string> storedTag;
    };
    const Case cases[] = {
        {"  买牛奶\n", std::nullopt, std::nullopt},
        {"读书", std::string(""), std::nullopt},
        {"开会", std::string(" 工作 "), std::string(" 工作 ")},
    };
    for (const Case &c : cases) ASSERT_TRUE(store.addQuickCapture(c.text, c.tag, day));
    EXPECT_TRUE(isSaved(store.saveState()));
    EXPECT_TRUE(store.hasLocalChanges());

    const std::vector<QuickCapture> &notes = store.quickCaptures().at(key);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].text, "买牛奶");
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].tag, cases[i].storedTag) << i;
        EXPECT_EQ(notes[i].source, "菜单栏快记");
        EXPECT_FALSE(notes[i].isPinned);
        EXPECT_EQ(notes[i].createdAt.secondsSince2001(), std::floor(notes[i].createdAt.secondsSince2001()));
    }

    // Read back after a relaunch the notes are equal to the ones in memory.
    store.flushState();
    ZazarStore again(folder);
    EXPECT_EQ(again.quickCaptures(), store.quickCaptures());
}

TEST_F(ZazarStoreEditsTest, QuickNoteEditsKeepTheirChangesWhenTheWriteFailsUntilAWriteSucceeds) {
    UserState state;
    state.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{
        {"2024-03-07", {note("早", Date(100)), note("晚", Date(200))}}};
    state.draftPausedUntil = Date(5000);
    writeSealed(state);
    ZazarStore store(folder);
    const Bytes file = Files::readFile(sealedPath());
    const auto original = store.quickCaptures();
    const std::string today = ZazarEntry::dateFormatter().string(Date::now());
    {
        FailingStateWrites failing;
        EXPECT_TRUE(store.addQuickCapture("新的一条", std::nullopt, Date::now()));
        EXPECT_EQ(store.quickCaptures().at(today).back().text, "新的一条");

        store.removeQuickCapture(original.at("2024-03-07")[0], entryOf("2024-03-07"));
        EXPECT_EQ(store.quickCaptures().at("2024-03-07").size(), 1u);

        store.setAutoDraftPaused(true);
        EXPECT_TRUE(store.autoDraftPaused());
        EXPECT_FALSE(store.draftPausedUntil());
        EXPECT_THROW(store.flushState(), Files::FileError);
        EXPECT_TRUE(failedText(store.saveState()));
        EXPECT_EQ(Files::readFile(sealedPath()), file);
    }
    EXPECT_TRUE(store.hasLocalChanges());
    store.flushState();
    const UserState written = readSealed();
    EXPECT_EQ(*written.quickCaptures, store.quickCaptures());
    EXPECT_EQ(written.autoDraftPaused, true);
}

TEST_F(ZazarStoreEditsTest, RemovingTheLastNoteOfADayDropsTheDay) {
    UserState state;
    const QuickCapture only = note("唯一", Date(100));
    const QuickCapture other = note("别的", Date(100));
    state.quickCaptures =
        std::map<std::string, std::vector<QuickCapture>>{{"2024-03-07", {only}}, {"2024-03-08", {other}}};
    writeSealed(state);
    ZazarStore store(folder);
    const JournalSaveState before = store.saveState();

    store.removeQuickCapture(only, entryOf("2024-03-07"));

    EXPECT_EQ(store.quickCaptures(), (std::map<std::string, std::vector<QuickCapture>>{{"2024-03-08", {other}}}));
    store.flushState();
    EXPECT_EQ(*readSealed().quickCaptures, store.quickCaptures());
    EXPECT_EQ(store.saveState(), before);
    EXPECT_TRUE(store.hasLocalChanges());
}

TEST_F(ZazarStoreEditsTest, PausingDropsATimedEndAndResumingKeepsIt) {
    UserState state;
    state.draftPausedUntil = Date(5000);
    writeSealed(state);
    {
        ZazarStore store(folder);
        store.setAutoDraftPaused(false);
        EXPECT_FALSE(store.autoDraftPaused());
        EXPECT_EQ(store.draftPausedUntil(), Date(5000));
        EXPECT_TRUE(store.hasLocalChanges());
        store.flushState();
        EXPECT_EQ(readSealed().draftPausedUntil, Date(5000));
        EXPECT_TRUE(isIdle(store.saveState()));

        store.setAutoDraftPaused(true);
        EXPECT_TRUE(store.autoDraftPaused());
        EXPECT_FALSE(store.draftPausedUntil());
    }
    const UserState written = readSealed();
    EXPECT_EQ(written.autoDraftPaused, true);
    EXPECT_FALSE(written.draftPausedUntil);
}

TEST_F(ZazarStoreEditsTest, ClearingWithNothingLeftDeletesTheStateFile) {
    UserState state;
    state.entries["page-1"] = EntryOverride{.overview = "今天", .updatedAt = Date(10)};
    state.dailyGoals = std::map<std::string, DailyGoal>{{"2024-03-07", DailyGoal{.title = "跑步"}}};
    state.savedQueries = std::vector<SavedQuery>{savedQuery("睡眠", Date(100))};
    state.dismissedDrafts = std::map<std::string, Date>{{"d", Date(1)}};
    state.autoDraftPaused = true;
    state.draftPausedUntil = Date(9000);
    writeSealed(state);
    Files::atomicWrite(folder / "user-state.json", bytesOf("{}"));
    ZazarStore store(folder);
    ASSERT_TRUE(store.isEncrypted());

    store.clearLocalJournal();

    EXPECT_FALSE(Files::fileExists(sealedPath()));
    EXPECT_FALSE(Files::fileExists(folder / "user-state.json"));
    EXPECT_FALSE(store.isEncrypted());
    EXPECT_TRUE(isIdle(store.saveState()));
    EXPECT_FALSE(store.hasLocalChanges());
    EXPECT_TRUE(store.overrides().empty());
    EXPECT_TRUE(store.dailyGoals().empty());
    EXPECT_TRUE(store.savedQueries().empty());
    EXPECT_TRUE(store.dismissedDrafts().empty());
    EXPECT_FALSE(store.autoDraftPaused());
    EXPECT_FALSE(store.draftPausedUntil());
}

TEST_F(ZazarStoreEditsTest, ClearingRewritesWhatStaysAndRestoresEverythingWhenThatFails) {
    UserState state;
    state.entries["local-2024-03-07"] = EntryOverride{.overview = "今天", .updatedAt = Date(10)};
    state.dailyGoals = std::map<std::string, DailyGoal>{{"2024-03-07", DailyGoal{.title = "跑步"}}};
    state.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{{"2024-03-07", {note("留下", Date(1))}}};
    state.letterDrafts = std::map<std::string, std::string>{{"2024-03", "信"}};
    writeSealed(state);
    ZazarStore store(folder);
    const Bytes file = Files::readFile(sealedPath());

    {
        // The remainder cannot be written: the old file stays whole until a
        // write succeeds; the store is cleared and says the write failed.
        FailingStateWrites failing;
        store.clearLocalJournal();
        EXPECT_THROW(store.flushState(), Files::FileError);
        EXPECT_EQ(Files::readFile(sealedPath()), file);
        EXPECT_TRUE(store.overrides().empty());
        EXPECT_TRUE(store.dailyGoals().empty());
        EXPECT_TRUE(failedText(store.saveState()));
        EXPECT_TRUE(store.isEncrypted());
    }

    store.clearLocalJournal();
    EXPECT_TRUE(isIdle(store.saveState()));
    EXPECT_TRUE(store.isEncrypted());
    store.flushState();
    const UserState written = readSealed();
    EXPECT_TRUE(written.entries.empty());
    EXPECT_TRUE(written.dailyGoals->empty());
    EXPECT_EQ(written.quickCaptures, state.quickCaptures);
    EXPECT_EQ(written.letterDrafts, state.letterDrafts);
    EXPECT_EQ(store.quickCaptures(), *state.quickCaptures);
    // The shown days fall back to the snapshot as parsed.
    ASSERT_TRUE(store.data());
    ASSERT_TRUE(store.baseData());
    EXPECT_EQ(store.data()->entries.size(), store.baseData()->entries.size());
}

TEST_F(ZazarStoreEditsTest, AnnotationHookRunsBeforeTheWriteAndAThrowingHookStopsIt) {
    ZazarStore store(folder);
    const std::string key = "1709777700|com.apple.Safari|Safari";
    std::vector<std::pair<TimelineAnnotation, std::string>> calls;
    store.onTimelineAnnotationChanged = [&](const TimelineAnnotation &given, const std::string &givenKey) {
        EXPECT_FALSE(Files::fileExists(sealedPath()));
        calls.emplace_back(given, givenKey);
    };
    // The hook gets the annotation as given, blank texts and all.
    const TimelineAnnotation blank = annotation("  ");
    store.saveTimelineAnnotation(blank, key);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, blank);
    EXPECT_EQ(calls[0].second, key);
    store.flushState();
    EXPECT_TRUE(Files::fileExists(sealedPath()));
    EXPECT_TRUE(store.timelineAnnotations().empty());

    const Bytes file = Files::readFile(sealedPath());
    store.onTimelineAnnotationChanged = [](const TimelineAnnotation &, const std::string &) {
        throw std::runtime_error("同步用户修改失败");
    };
    EXPECT_THROW(store.saveTimelineAnnotation(annotation("写作"), key), std::runtime_error);
    EXPECT_EQ(failedText(store.saveState()), "同步用户修改失败");
    EXPECT_TRUE(store.timelineAnnotations().empty());
    EXPECT_EQ(Files::readFile(sealedPath()), file);
}

TEST_F(ZazarStoreEditsTest, QuickNotesReachTheHooksOnlyAfterTheStoreTookThem) {
    ZazarStore store(folder);
    const Date day = Date::now();
    const std::string key = ZazarEntry::dateFormatter().string(day);
    std::vector<QuickCapture> saved;
    std::vector<ZurevEdaveCore::TavikSharedStateRecord> records;
    store.onQuickCaptureSaved = [&](const QuickCapture &note, const std::string &filedDay) {
        EXPECT_EQ(filedDay, key);
        EXPECT_EQ(store.quickCaptures().at(key).back(), note);
        saved.push_back(note);
        return true;
    };
    store.onQuickCaptureMetadataChanged = [&](const ZurevEdaveCore::TavikSharedStateRecord &record) {
        records.push_back(record);
        return true;
    };

    ASSERT_TRUE(store.addQuickCapture("开会", std::string("工作"), day));
    EXPECT_TRUE(isSaved(store.saveState()));
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, "current");
    const std::optional<ZurevEdaveCore::TavikQuickCaptureMetadata> metadata = records[0].quickCaptureMetadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->eventID, saved[0].id);
    EXPECT_EQ(metadata->tag, std::optional<std::string>("工作"));
    EXPECT_FALSE(metadata->isPinned);
    EXPECT_EQ(metadata->updatedAt, saved[0].createdAt);

    std::vector<QuickCapture> removed;
    store.onQuickCaptureRemoved = [&](const QuickCapture &note) {
        EXPECT_FALSE(store.quickCaptures().contains(key));
        removed.push_back(note);
        return true;
    };
    const JournalSaveState before = store.saveState();
    store.removeQuickCapture(saved[0], entryOf(key));
    EXPECT_EQ(removed, saved);
    EXPECT_TRUE(store.quickCaptures().empty());
    EXPECT_EQ(store.saveState(), before);
}

}  // namespace
