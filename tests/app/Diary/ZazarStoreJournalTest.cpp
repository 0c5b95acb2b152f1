#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app/Storage/StateEncryption.h"
#include "app/Support/UserFacingError.h"
#include "app/Diary/JournalWriting.h"
#include "app/Diary/SnapshotMerge.h"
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
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;

const std::string journalLagText = "日记已保存在本机，但共享状态尚未进入复制队列；下次打开应用时会重试。";
const std::string letterLagText = "沃岚信已保存在本机，但沃岚信或草稿状态尚未完整进入复制队列；下次打开应用时会重试。";
const std::string letterTombstoneText =
    "沃岚信已保存，草稿删除已进入复制队列，但本机待处理状态无法清理；下次打开时会重试。";
const std::string draftLagText = "草稿已加密保存在本机，但尚未进入跨设备复制队列；下次变更时会重试。";
const std::string draftDeleteLagText = "草稿已在本机删除，删除状态暂存在本机并会在下次启动时重试复制。";

// Fails the rename of the chosen writes of "journal.state" (1 = the next one).
class FailingWrites {
public:
    explicit FailingWrites(std::vector<int> failing) {
        auto count = std::make_shared<std::atomic<int>>(0);
        Files::FaultInjection::setFailurePoint(
            [count, failing](std::string_view step, const std::filesystem::path &path) {
                if (step != "rename" || path.filename() != "journal.state") return false;
                const int index = ++*count;
                return std::find(failing.begin(), failing.end(), index) != failing.end();
            });
    }
    ~FailingWrites() { Files::FaultInjection::setFailurePoint({}); }
    FailingWrites(const FailingWrites &) = delete;
    FailingWrites &operator=(const FailingWrites &) = delete;
};

std::string failedText(const JournalSaveState &state) {
    const auto *failed = std::get_if<JournalSaveState::Failed>(&state.value);
    return failed ? failed->message : std::string("<not failed>");
}

bool isSaved(const JournalSaveState &state) {
    return std::holds_alternative<JournalSaveState::Saved>(state.value);
}

ZazarEntry dayEntry(const std::string &pageID, const std::string &date) {
    ZazarEntry entry;
    entry.pageID = pageID;
    entry.date = date;
    return entry;
}

MonthlyLetter letterFor(const std::string &month) {
    MonthlyLetter letter;
    letter.month = month;
    letter.title = "三月";
    letter.body = "写给自己";
    letter.evidence = "12 条记录";
    letter.createdAt = Date(700000000);
    // Whole seconds: the sealed state keeps no fraction.
    letter.updatedAt = Date(700000100);
    letter.isFavorite = true;
    return letter;
}

class ZazarStoreJournalTest : public ::testing::Test {
protected:
    void SetUp() override { folder = ZurevEdaveTest::madeTestFolder("journal"); }
    std::filesystem::path sealedPath() const { return folder / "journal.state"; }
    UserState readSealed() const {
        return UserState::decode(textOf(StateEncryption::decrypt(Files::readFile(sealedPath()))));
    }
    void writeGarbageState() const {
        Files::atomicWrite(sealedPath(), ZurevEdavePlatform::bytesOf("not sealed at all"));
    }
    // Writes a sealed state holding the given overrides and drafts.
    void writeState(const UserState &state) const {
        Files::atomicWrite(sealedPath(), StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(encode(state))));
    }

    std::filesystem::path folder;
};

TEST_F(ZazarStoreJournalTest, SaveWritingBuildsTheOverrideFromTheDayAndTheEarlierEdit) {
    DayMetrics metrics;
    metrics.mood = 61.9;
    metrics.energy = 70;
    metrics.output = -30.7;
    ZazarEntry measured = dayEntry("p-1", "2024-03-07");
    measured.metrics = metrics;
    measured.score = 50.8;
    measured.category = "学习";
    measured.tags = std::vector<std::string>{"读书"};

    EntryOverride scoreEdit;
    scoreEdit.overview = "旧";
    scoreEdit.mood = 4;
    scoreEdit.energy = 1;
    scoreEdit.focus = 2;
    scoreEdit.output = 3;
    scoreEdit.updatedAt = Date(1000);

    EntryOverride journalEdit = scoreEdit;
    journalEdit.preservesMetrics = true;
    journalEdit.writtenMood = 70;

    struct Case {
        const char *name;
        ZazarEntry entry;
        std::optional<std::pair<std::string, EntryOverride>> previous;
        std::optional<std::int64_t> mood;
        std::int64_t expectedMood, expectedEnergy, expectedFocus, expectedOutput;
        bool expectedPreserves;
        std::optional<std::int64_t> expectedWritten;
    };
    const Case cases[] = {
        // Metrics truncated toward zero; a missing metric falls back to the score.
        {"metrics", measured, std::nullopt, std::nullopt, 61, 70, 50, -30, true, std::nullopt},
        {"nothing measured", dayEntry("p-2", "2024-03-08"), std::nullopt, 80, 0, 0, 0, 0, true, 80},
        // A full score edit keeps its scores; only the mood moves.
        {"score edit kept", measured, std::make_pair(std::string("p-1"), scoreEdit), std::nullopt, 4, 1, 2, 3, false,
         std::nullopt},
        {"score edit new mood", measured, std::make_pair(std::string("p-1"), scoreEdit), 90, 90, 1, 2, 3, false, 90},
        // An earlier journal mood stays when none is given, also from the local key.
        {"written mood kept", measured, std::make_pair(std::string("local-2024-03-07"), journalEdit), std::nullopt, 61,
         70, 50, -30, true, 70},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (c.previous) {
            UserState state;
            state.entries[c.previous->first] = c.previous->second;
            writeState(state);
        }
        ZazarStore store(folder);
        const Date before = Date::now();

        store.saveWriting(c.entry, "  你好，今天 \n", c.mood);

        const EntryOverride &written = store.overrides().at(c.entry.pageID);
        EXPECT_EQ(written.overview, "你好，今天");
        EXPECT_EQ(written.mood, c.expectedMood);
        EXPECT_EQ(written.energy, c.expectedEnergy);
        EXPECT_EQ(written.focus, c.expectedFocus);
        EXPECT_EQ(written.output, c.expectedOutput);
        EXPECT_EQ(written.preservesMetrics, c.expectedPreserves);
        EXPECT_EQ(written.writtenMood, c.expectedWritten);
        EXPECT_EQ(written.category, c.entry.category);
        EXPECT_EQ(written.tags, c.entry.tags);
        EXPECT_LE(written.updatedAt.secondsSince2001(), Date::now().secondsSince2001());
        EXPECT_GE(written.updatedAt.secondsSince2001(), before.secondsSince2001() - 1);
        // The older override of the day under another key stays.
        if (c.previous) {
            EXPECT_TRUE(store.overrides().contains(c.previous->first));
        }
        EXPECT_TRUE(isSaved(store.saveState()));
        EXPECT_TRUE(store.hasLocalChanges());
        // What was published is what a relaunch reads.
        store.flushState();
        EXPECT_EQ(readSealed().entries, store.overrides());
    }
}

TEST_F(ZazarStoreJournalTest, SaveWritingDropsTheDayDraftAndShowsTheText) {
    UserState state;
    state.journalDrafts =
        std::map<std::string, JournalDraftRecord>{{"2024-03-07", JournalDraftRecord{"草稿", 40, Date(5)}},
                                                  {"2024-03-08", JournalDraftRecord{"别的", {}, Date(6)}}};
    writeState(state);
    ZazarStore store(folder);

    store.saveWriting(dayEntry("local-2024-03-07", "2024-03-07"), "", std::nullopt);

    EXPECT_FALSE(store.journalDrafts().contains("2024-03-07"));
    EXPECT_TRUE(store.journalDrafts().contains("2024-03-08"));
    store.flushState();
    EXPECT_FALSE(readSealed().journalDrafts->contains("2024-03-07"));
    // Blank text is stored, not refused.
    EXPECT_EQ(store.overrides().at("local-2024-03-07").overview, "");
    ASSERT_TRUE(store.data());
    const auto &entries = store.data()->entries;
    const auto shown = std::find_if(entries.begin(), entries.end(),
                                    [](const ZazarEntry &e) { return e.pageID == "local-2024-03-07"; });
    ASSERT_NE(shown, entries.end());
    EXPECT_EQ(shown->overview, "");
}

TEST_F(ZazarStoreJournalTest, SaveWritingHandsTheDayAndTheMoodToTheHooks) {
    struct Case {
        bool journalAccepts;
        bool moodAccepts;
        std::optional<std::int64_t> mood;
        bool expectSaved;
    };
    const Case cases[] = {
        {true, true, 66, true},
        {false, true, 66, false},
        {true, false, 66, false},
        {false, false, std::nullopt, false},
        {true, false, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.journalAccepts << c.moodAccepts << c.mood.has_value());
        std::filesystem::remove_all(folder);
        ZazarStore store(folder);
        std::vector<TavikSharedStateRecord> records;
        std::vector<std::tuple<std::string, std::int64_t, Date>> moods;
        store.onSharedJournalEntryChanged = [&](const TavikSharedStateRecord &record) {
            records.push_back(record);
            return c.journalAccepts;
        };
        store.onMoodScoreChanged = [&](const std::string &day, std::int64_t score, Date at) {
            moods.emplace_back(day, score, at);
            return c.moodAccepts;
        };
        ZazarEntry entry = dayEntry("p-9", "2024-04-01");
        entry.category = "工作";

        store.saveWriting(entry, "写完了", c.mood);

        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, TavikSharedStateRecordKind::journalEntry);
        EXPECT_EQ(records[0].status, "current");
        EXPECT_EQ(records[0].logicalKey, "2024-04-01");
        const auto content = records[0].journalEntryContent();
        ASSERT_TRUE(content);
        const EntryOverride &written = store.overrides().at("p-9");
        EXPECT_EQ(content->body, "写完了");
        // A journal edit without a written mood shares no mood.
        EXPECT_EQ(content->moodScore, c.mood);
        EXPECT_EQ(content->energyScore, 0);
        EXPECT_EQ(content->category, "工作");
        EXPECT_TRUE(content->tags.empty());
        EXPECT_EQ(content->updatedAt, written.updatedAt);
        if (c.mood) {
            ASSERT_EQ(moods.size(), 1u);
            EXPECT_EQ(moods[0], std::make_tuple(std::string("2024-04-01"), *c.mood, written.updatedAt));
        } else {
            EXPECT_TRUE(moods.empty());
        }
        if (c.expectSaved)
            EXPECT_TRUE(isSaved(store.saveState()));
        else
            EXPECT_EQ(failedText(store.saveState()), journalLagText);
        // The local save stands either way.
        store.flushState();
        EXPECT_EQ(readSealed().entries.at("p-9"), written);
    }
}

TEST_F(ZazarStoreJournalTest, UnreadableStateRefusesWritingAndLeavesTheFileAlone) {
    writeGarbageState();
    const Bytes before = Files::readFile(sealedPath());
    ZazarStore store(folder);
    ASSERT_TRUE(store.localStateReadFailed());
    int hookCalls = 0;
    store.onSharedJournalEntryChanged = [&](const TavikSharedStateRecord &) { return ++hookCalls > 0; };
    store.onSharedMonthlyLetterDraftChanged = [&](const TavikSharedStateRecord &) { return ++hookCalls > 0; };

    try {
        store.saveWriting(dayEntry("p", "2024-03-07"), "文字", 50);
        FAIL() << "not refused";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 42);
        EXPECT_STREQ(error.what(), "本地日记尚未成功读取，暂时不能保存。");
    }
    try {
        store.saveMonthlyLetter(letterFor("2024-03"));
        FAIL() << "not refused";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 31);
        EXPECT_STREQ(error.what(), "本地日记尚未成功读取，请重新打开应用并完成解锁后再保存。");
    }
    EXPECT_EQ(store.saveState(), JournalSaveState{});

    store.saveLetterDraft("草稿", "2024-03");
    EXPECT_TRUE(store.letterDrafts().empty());
    EXPECT_TRUE(store.letterDraftUpdatedAt().empty());
    EXPECT_NE(failedText(store.saveState()).find("沃岚信草稿无法加密保存："), std::string::npos);

    EXPECT_TRUE(store.overrides().empty());
    EXPECT_TRUE(store.monthlyLetters().empty());
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(Files::readFile(sealedPath()), before);
}

TEST_F(ZazarStoreJournalTest, ASavedDayShowsAsMergingTheOverrideWouldShowItAndTheDayIndexFollows) {
    // Days out of order, one day twice, a page on two days, a page named like
    // another day's key: the save must leave the same days as merging the
    // override into them, and the cached sorted days and index must match
    // the days again.
    ZazarStore store(folder);
    ZazarStoreContents contents = store.contents();
    contents.data = ZazarData{};
    for (const auto &[page, date] : std::vector<std::pair<std::string, std::string>>{
             {"p-9", "2024-03-09"},
             {"p-7", "2024-03-07"},
             {"p-8a", "2024-03-08"},
             {"p-8b", "2024-03-08"},
             {"p-2", "2024-03-04"},
             {"p-2", "2024-03-02"},
             {"local-2024-03-05", "2024-03-06"}})
        contents.data->entries.push_back(dayEntry(page, date));
    store.replaceContents(contents);

    struct Case {
        const char *name;
        ZazarEntry day;
    };
    const Case cases[] = {
        {"page of a day present twice", dayEntry("p-8a", "2024-03-08")},
        {"local key of an unsorted day", dayEntry("local-2024-03-09", "2024-03-09")},
        {"a day not shown yet", dayEntry("local-2024-03-01", "2024-03-01")},
        {"the day the save before made", dayEntry("local-2024-03-01", "2024-03-01")},
        {"a page on two days", dayEntry("p-2", "2024-03-04")},
        {"a key whose page stands on another day", dayEntry("local-2024-03-05", "2024-03-05")},
        {"a day past the last", dayEntry("ingested-2024-03-31", "2024-03-31")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ZazarEntry> before = store.data()->entries;
        (void)store.entryIndex();
        store.saveWriting(c.day, std::string("写在 ") + c.name, 55);
        const EntryOverride &written = store.overrides().at(c.day.pageID);
        EXPECT_EQ(store.data()->entries, JournalWriting::merging(before, {{c.day.pageID, written}}));
        EXPECT_EQ(store.entries(), SnapshotMerge::sortedByDay(store.data()->entries));
        EXPECT_EQ(store.entryIndex(), SnapshotMerge::indexByDay(store.entries()));
    }
}

TEST_F(ZazarStoreJournalTest, AFailedFirstWriteIsReportedAndTheEditsStayForTheNextWrite) {
    ZazarStore store(folder);
    int hookCalls = 0;
    store.onSharedJournalEntryChanged = [&](const TavikSharedStateRecord &) { return ++hookCalls > 0; };
    store.onSharedMonthlyLetterChanged = [&](const TavikSharedStateRecord &) { return ++hookCalls > 0; };
    {
        FailingWrites failing({1, 2, 3, 4, 5, 6, 7, 8});
        // The journal save comes last: its write, with the error's own text,
        // is the one whose failure shows.
        EXPECT_NO_THROW(store.saveMonthlyLetter(letterFor("2024-03")));
        EXPECT_NO_THROW(store.saveWriting(dayEntry("p", "2024-03-07"), "文字", 50));
        EXPECT_THROW(store.flushState(), Files::FileError);
        EXPECT_EQ(failedText(store.saveState()), "无法保存文件“journal.state”：读写设备出错。");
        EXPECT_FALSE(std::filesystem::exists(sealedPath()));
    }
    EXPECT_EQ(store.overrides().size(), 1u);
    EXPECT_EQ(store.monthlyLetters().size(), 1u);
    EXPECT_TRUE(store.hasLocalChanges());
    EXPECT_EQ(hookCalls, 2);

    store.flushState();
    EXPECT_TRUE(isSaved(store.saveState()));
    const UserState stored = readSealed();
    EXPECT_EQ(stored.entries, store.overrides());
    EXPECT_EQ(*stored.monthlyLetters, store.monthlyLetters());
}

TEST_F(ZazarStoreJournalTest, SavingALetterDeletesTheDraftAndClearsTheTombstoneOnceHandedOver) {
    struct Case {
        const char *name;
        bool installHooks;
        bool letterAccepts;
        bool draftAccepts;
        std::vector<int> failingWrites;
        bool expectTombstone;
        std::string expectedFailure;
    };
    const Case cases[] = {
        {"no hooks", false, true, true, {}, false, ""},
        {"all accepted", true, true, true, {}, false, ""},
        {"letter refused", true, false, true, {}, false, letterLagText},
        {"draft deletion refused", true, true, false, {}, true, letterLagText},
        // Handed over, but no write lands: the last one, the tombstone
        // cleanup, words the failure; the next write takes everything.
        {"nothing written", true, true, true, {1, 2, 3, 4}, false, letterTombstoneText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        ZazarStore store(folder);
        store.saveLetterDraft("  还没写完 ", "2024-03");
        ASSERT_EQ(store.letterDrafts().at("2024-03"), "  还没写完 ");
        std::vector<TavikSharedStateRecord> letters, drafts;
        if (c.installHooks) {
            store.onSharedMonthlyLetterChanged = [&](const TavikSharedStateRecord &record) {
                letters.push_back(record);
                return c.letterAccepts;
            };
            store.onSharedMonthlyLetterDraftChanged = [&](const TavikSharedStateRecord &record) {
                drafts.push_back(record);
                return c.draftAccepts;
            };
        }
        std::optional<FailingWrites> failing(std::in_place, c.failingWrites);
        const MonthlyLetter letter = letterFor("2024-03");

        EXPECT_NO_THROW(store.saveMonthlyLetter(letter));
        if (!c.failingWrites.empty()) {
            EXPECT_THROW(store.flushState(), Files::FileError);
            EXPECT_EQ(failedText(store.saveState()), c.expectedFailure);
        }
        failing.reset();

        EXPECT_EQ(store.monthlyLetters().at("2024-03"), letter);
        EXPECT_FALSE(store.letterDrafts().contains("2024-03"));
        EXPECT_FALSE(store.letterDraftUpdatedAt().contains("2024-03"));
        EXPECT_EQ(store.letterDraftDeletedAt().contains("2024-03"), c.expectTombstone);
        EXPECT_TRUE(store.hasLocalChanges());
        store.flushState();
        const UserState stored = readSealed();
        EXPECT_EQ(stored.monthlyLetters->at("2024-03"), letter);
        EXPECT_FALSE(stored.letterDrafts->contains("2024-03"));
        EXPECT_EQ(stored.letterDraftDeletedAt->contains("2024-03"), c.expectTombstone);
        if (c.expectedFailure.empty() || !c.failingWrites.empty())
            EXPECT_TRUE(isSaved(store.saveState()));
        else
            EXPECT_EQ(failedText(store.saveState()), c.expectedFailure);
        if (c.installHooks) {
            ASSERT_EQ(letters.size(), 1u);
            EXPECT_EQ(letters[0].kind, TavikSharedStateRecordKind::monthlyLetter);
            const auto content = letters[0].monthlyLetterContent();
            ASSERT_TRUE(content);
            EXPECT_EQ(content->monthKey, "2024-03");
            EXPECT_EQ(content->updatedAt, letter.updatedAt);
            EXPECT_TRUE(content->isFavorite);
            ASSERT_EQ(drafts.size(), 1u);
            EXPECT_EQ(drafts[0].status, "deleted");
            const auto draft = drafts[0].monthlyLetterDraftContent();
            ASSERT_TRUE(draft);
            EXPECT_EQ(draft->body, "");
            if (c.expectTombstone) {
                EXPECT_EQ(draft->updatedAt, store.letterDraftDeletedAt().at("2024-03"));
            }
        }
    }
}

TEST_F(ZazarStoreJournalTest, LetterDraftsAreKeptAsTypedAndHandedOver) {
    ZazarStore store(folder);
    std::vector<TavikSharedStateRecord> records;
    bool accepts = true;
    store.onSharedMonthlyLetterDraftChanged = [&](const TavikSharedStateRecord &record) {
        records.push_back(record);
        return accepts;
    };

    store.saveLetterDraft(" 亲爱的自己 ", "2024-05");
    EXPECT_EQ(store.letterDrafts().at("2024-05"), " 亲爱的自己 ");
    const Date written = store.letterDraftUpdatedAt().at("2024-05");
    EXPECT_EQ(store.saveState(), (JournalSaveState{JournalSaveState::Saved{written}}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, "current");
    EXPECT_EQ(records[0].monthlyLetterDraftContent()->body, " 亲爱的自己 ");
    EXPECT_EQ(records[0].monthlyLetterDraftContent()->updatedAt, written);
    store.flushState();
    EXPECT_EQ(readSealed().letterDrafts->at("2024-05"), " 亲爱的自己 ");
    // Drafts are not counted as a change of the journal.
    EXPECT_FALSE(store.hasLocalChanges());

    accepts = false;
    store.saveLetterDraft("第二版", "2024-05");
    EXPECT_EQ(failedText(store.saveState()), draftLagText);
    store.flushState();
    EXPECT_EQ(readSealed().letterDrafts->at("2024-05"), "第二版");

    // A draft whose write fails stays and says so in the draft's own words.
    {
        FailingWrites failing({1, 2});
        store.saveLetterDraft("第三版", "2024-05");
        EXPECT_THROW(store.flushState(), Files::FileError);
    }
    EXPECT_EQ(store.letterDrafts().at("2024-05"), "第三版");
    EXPECT_EQ(failedText(store.saveState()).rfind("沃岚信草稿无法加密保存：", 0), 0u);

    // Only blanks: a discard, which leaves a tombstone while refused.
    records.clear();
    store.saveLetterDraft(" \n\t", "2024-05");
    EXPECT_FALSE(store.letterDrafts().contains("2024-05"));
    EXPECT_FALSE(store.letterDraftUpdatedAt().contains("2024-05"));
    EXPECT_TRUE(store.letterDraftDeletedAt().contains("2024-05"));
    EXPECT_EQ(failedText(store.saveState()), draftDeleteLagText);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, "deleted");

    // Writing the month again removes the tombstone.
    accepts = true;
    store.saveLetterDraft("重新开始", "2024-05");
    EXPECT_FALSE(store.letterDraftDeletedAt().contains("2024-05"));
    store.flushState();
    EXPECT_FALSE(readSealed().letterDraftDeletedAt->contains("2024-05"));
}

TEST_F(ZazarStoreJournalTest, DiscardingADraftClearsItsTombstoneOnceHandedOver) {
    ZazarStore store(folder);

    // Nothing to discard: nothing changes, not even the status.
    store.discardLetterDraft("2024-06");
    EXPECT_EQ(store.saveState(), JournalSaveState{});
    EXPECT_FALSE(std::filesystem::exists(sealedPath()));

    // Without a hook the tombstone goes at once.
    store.saveLetterDraft("草稿", "2024-06");
    store.discardLetterDraft("2024-06");
    EXPECT_TRUE(store.letterDrafts().empty());
    EXPECT_TRUE(store.letterDraftDeletedAt().empty());
    store.flushState();
    EXPECT_TRUE(readSealed().letterDraftDeletedAt->empty());
    EXPECT_TRUE(isSaved(store.saveState()));

    // The deletion refused by replication and not written either: the
    // tombstone stays and the failure is worded as the deletion's.
    store.saveLetterDraft("草稿", "2024-06");
    store.flushState();
    store.onSharedMonthlyLetterDraftChanged = [](const TavikSharedStateRecord &) { return false; };
    {
        FailingWrites failing({1, 2});
        store.discardLetterDraft("2024-06");
        EXPECT_THROW(store.flushState(), Files::FileError);
    }
    EXPECT_FALSE(store.letterDrafts().contains("2024-06"));
    EXPECT_TRUE(store.letterDraftDeletedAt().contains("2024-06"));
    EXPECT_EQ(failedText(store.saveState()).rfind("草稿无法从本机加密状态中删除：", 0), 0u);

    // Handed over, but the cleanup is not written: its own words.
    store.saveLetterDraft("草稿", "2024-06");
    store.flushState();
    store.onSharedMonthlyLetterDraftChanged = [](const TavikSharedStateRecord &) { return true; };
    {
        FailingWrites failing({1, 2, 3});
        store.discardLetterDraft("2024-06");
        EXPECT_THROW(store.flushState(), Files::FileError);
    }
    EXPECT_FALSE(store.letterDrafts().contains("2024-06"));
    EXPECT_TRUE(store.letterDraftDeletedAt().empty());
    EXPECT_EQ(failedText(store.saveState()).rfind("草稿删除已进入复制队列，但本机待处理状态无法清理：", 0), 0u);
    store.flushState();
    EXPECT_TRUE(readSealed().letterDraftDeletedAt->empty());
}

}  // namespace
