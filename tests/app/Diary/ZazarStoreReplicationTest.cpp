#include "Shell/ReplicationHooks.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/Storage/StateEncryption.h"
#include "app/Storage/V2Store.h"
#include "app/Diary/ZazarStore.h"
#include "core/OperationCatalogue.h"
#include "core/SyncRunReport.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "support/TestFolder.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"

using ZurevEdaveTest::textOf;

namespace {

using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdaveCore::TavikJournalEntryContent;
using ZurevEdaveCore::TavikMonthlyLetterContent;
using ZurevEdaveCore::TavikMonthlyLetterDraftContent;
using ZurevEdaveCore::TavikQuickCaptureMetadata;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

std::string failedText(const JournalSaveState &state) {
    const auto *failed = std::get_if<JournalSaveState::Failed>(&state.value);
    return failed ? failed->message : std::string("<not failed>");
}

bool isSaved(const JournalSaveState &state) {
    return std::holds_alternative<JournalSaveState::Saved>(state.value);
}

TavikSharedStateRecord journalRecord(const std::string &day, const std::string &body, const std::string &status,
                                     std::optional<std::int64_t> mood = std::nullopt, Date at = Date(800000000)) {
    return *TavikSharedStateRecord::journalEntry(
        TavikJournalEntryContent(day, body, mood, std::nullopt, 65, std::nullopt, "生活", std::vector<std::string>{"t"},
                                 std::string("elsewhere"), at),
        status);
}

TavikSharedStateRecord draftRecord(const std::string &month, const std::string &body, const std::string &status,
                                   Date at) {
    return *TavikSharedStateRecord::monthlyLetterDraft(TavikMonthlyLetterDraftContent(month, body, at), status);
}

TavikSharedStateRecord letterRecord(const std::string &month, const std::string &body, const std::string &status) {
    TavikSharedStateRecord record = *TavikSharedStateRecord::monthlyLetter(
        TavikMonthlyLetterContent(month, "标题", body, "证据", Date(100), Date(200), false));
    record.status = status;
    return record;
}

TavikSharedStateRecord metadataRecord(const Uuid &id, std::optional<std::string> tag, bool pinned,
                                      const std::string &status = "current") {
    return *TavikSharedStateRecord::quickCaptureMetadata(TavikQuickCaptureMetadata(id, std::move(tag), pinned, Date(5)),
                                                         status);
}

EntryOverride overrideWith(const std::string &text, Date at) {
    EntryOverride entryOverride;
    entryOverride.overview = text;
    entryOverride.mood = 30;
    entryOverride.energy = 31;
    entryOverride.focus = 32;
    entryOverride.output = 33;
    entryOverride.updatedAt = at;
    entryOverride.preservesMetrics = true;
    return entryOverride;
}

ZazarEntry dayEntry(const std::string &pageID, const std::string &date) {
    ZazarEntry entry;
    entry.pageID = pageID;
    entry.date = date;
    return entry;
}

QuickCapture noteWith(const std::string &text, std::optional<bool> pinned, std::optional<std::string> tag) {
    QuickCapture note;
    note.text = text;
    note.createdAt = Date(750000000);
    note.isPinned = pinned;
    note.tag = std::move(tag);
    return note;
}

class ZazarStoreReplicationTest : public ::testing::Test {
protected:
    void SetUp() override { folder = ZurevEdaveTest::madeTestFolder("replication"); }
    std::filesystem::path sealedPath() const { return folder / "journal.state"; }
    UserState readSealed() const {
        return UserState::decode(textOf(StateEncryption::decrypt(Files::readFile(sealedPath()))));
    }
    void writeState(const UserState &state) const {
        Files::atomicWrite(sealedPath(), StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(encode(state))));
    }

    std::filesystem::path folder;
};

TEST_F(ZazarStoreReplicationTest, CurrentJournalRecordsWinAndKeepOneOverridePerDay) {
    UserState state;
    // An earlier local edit gives way to the resolved shared record.
    state.entries["local-2024-03-07"] = overrideWith("本机较旧", Date(700000000));
    // Two keys of one day are reduced to one.
    state.entries["ingested-2024-03-08"] = overrideWith("一", Date(1));
    state.entries["local-2024-03-08"] = overrideWith("二", Date(2));
    writeState(state);
    ZazarStore store(folder);

    store.applySharedZazarRecords({journalRecord("2024-03-07", "来自手机", "current", 77),
                                   journalRecord("2024-03-08", "合并", "current"),
                                   journalRecord("2024-03-09", "新的一天", "current")});

    const auto &overrides = store.overrides();
    ASSERT_EQ(overrides.size(), 3u);
    const EntryOverride &replaced = overrides.at("local-2024-03-07");
    EXPECT_EQ(replaced.overview, "来自手机");
    EXPECT_EQ(replaced.mood, 77);
    EXPECT_EQ(replaced.writtenMood, 77);
    // Absent scores fall back to the existing override's.
    EXPECT_EQ(replaced.energy, 31);
    EXPECT_EQ(replaced.focus, 65);
    EXPECT_EQ(replaced.output, 33);
    EXPECT_EQ(replaced.category, "生活");
    EXPECT_EQ(replaced.tags, std::vector<std::string>{"t"});
    EXPECT_EQ(replaced.updatedAt, Date(800000000));
    EXPECT_EQ(replaced.preservesMetrics, true);
    // The first key of the day in key order is the target.
    EXPECT_EQ(overrides.at("ingested-2024-03-08").overview, "合并");
    EXPECT_FALSE(overrides.contains("local-2024-03-08"));
    // A day nobody knew lands under "ingested-"; without an earlier override
    // the missing scores are 0 and there is no written mood.
    const EntryOverride &fresh = overrides.at("ingested-2024-03-09");
    EXPECT_EQ(fresh.mood, 0);
    EXPECT_EQ(fresh.focus, 65);
    EXPECT_FALSE(fresh.writtenMood);

    EXPECT_TRUE(isSaved(store.saveState()));
    store.flushState();
    EXPECT_EQ(readSealed().entries, overrides);
    // The published days show the shared text.
    ASSERT_TRUE(store.data());
    bool shown = false;
    for (const ZazarEntry &entry : store.data()->entries)
        if (entry.pageID == "ingested-2024-03-09") shown = entry.overview == "新的一天";
    EXPECT_TRUE(shown);
}

TEST_F(ZazarStoreReplicationTest, DeletedJournalRecordRemovesEveryOverrideOfTheDay) {
    UserState state;
    state.entries["ingested-2024-03-08"] = overrideWith("一", Date(1));
    state.entries["local-2024-03-08"] = overrideWith("二", Date(2));
    state.entries["local-2024-03-09"] = overrideWith("留下", Date(3));
    writeState(state);
    ZazarStore store(folder);

    store.applySharedZazarRecords(
        {journalRecord("2024-03-08", "", "deleted"), journalRecord("2024-03-09", "未知状态", "archived")});

    ASSERT_EQ(store.overrides().size(), 1u);
    EXPECT_EQ(store.overrides().at("local-2024-03-09").overview, "留下");
    store.flushState();
    EXPECT_EQ(readSealed().entries.size(), 1u);
}

TEST_F(ZazarStoreReplicationTest, RecordsOfOneMergeSeeTheOverridesTheEarlierOnesLeft) {
    UserState state;
    state.entries["local-2024-03-09"] = overrideWith("本机", Date(3));
    writeState(state);
    ZazarStore store(folder);

    // A day the first record brings is the day the second one deletes; the
    // third moves a day's text while the fourth, of the same day, finds it.
    store.applySharedZazarRecords({journalRecord("2024-03-10", "新来", "current"),
                                   journalRecord("2024-03-10", "", "deleted"),
                                   journalRecord("2024-03-09", "先到", "current"),
                                   journalRecord("2024-03-09", "后到", "current", 12)});

    ASSERT_EQ(store.overrides().size(), 1u);
    EXPECT_EQ(store.overrides().at("local-2024-03-09").overview, "后到");
    EXPECT_EQ(store.overrides().at("local-2024-03-09").mood, 12);
    store.flushState();
    EXPECT_EQ(readSealed().entries, store.overrides());
}

TEST_F(ZazarStoreReplicationTest, LettersArriveButAreNeverRemoved) {
    UserState state;
    MonthlyLetter kept;
    kept.month = "2024-01";
    kept.title = "一月";
    kept.createdAt = Date(1);
    kept.updatedAt = Date(2);
    state.monthlyLetters = std::map<std::string, MonthlyLetter>{{"2024-01", kept}};
    writeState(state);
    ZazarStore store(folder);

    store.applySharedZazarRecords(
        {letterRecord("2024-01", "删除了", "deleted"), letterRecord("2024-02", "二月", "current")});

    EXPECT_EQ(store.monthlyLetters().at("2024-01"), kept);
    const MonthlyLetter &arrived = store.monthlyLetters().at("2024-02");
    EXPECT_EQ(arrived.body, "二月");
    EXPECT_EQ(arrived.title, "标题");
    EXPECT_EQ(arrived.evidence, "证据");
    EXPECT_EQ(arrived.createdAt, Date(100));
    EXPECT_EQ(arrived.updatedAt, Date(200));
    store.flushState();
    EXPECT_EQ(readSealed().monthlyLetters->size(), 2u);
}

TEST_F(ZazarStoreReplicationTest, DraftRecordsYieldToNewerLocalWritesAndDeletions) {
    struct Case {
        const char *name;
        std::optional<std::string> localDraft;
        std::optional<double> localUpdated;
        std::optional<double> localDeleted;
        TavikSharedStateRecord record;
        std::optional<std::string> expectedDraft;
        std::optional<double> expectedUpdated;
        std::optional<double> expectedDeleted;
    };
    const std::string m = "2024-03";
    const Case cases[] = {
        {"deletion older than the local draft", "本机", 200, std::nullopt, draftRecord(m, "", "deleted", Date(100)),
         "本机", 200, std::nullopt},
        {"deletion at the draft's time", "本机", 200, std::nullopt, draftRecord(m, "", "deleted", Date(200)),
         std::nullopt, std::nullopt, std::nullopt},
        {"deletion after the draft and tombstone", "本机", 200, 150, draftRecord(m, "", "deleted", Date(300)),
         std::nullopt, std::nullopt, std::nullopt},
        {"deletion older than a pending local deletion", std::nullopt, std::nullopt, 300,
         draftRecord(m, "", "deleted", Date(250)), std::nullopt, std::nullopt, 300},
        {"same time, other text", "本机", 200, std::nullopt, draftRecord(m, "手机", "current", Date(200)), "手机", 200,
         std::nullopt},
        {"current older than the local draft", "本机", 200, std::nullopt, draftRecord(m, "手机", "current", Date(150)),
         "本机", 200, std::nullopt},
        {"current clears an older tombstone", std::nullopt, std::nullopt, 150,
         draftRecord(m, "手机", "current", Date(160)), "手机", 160, std::nullopt},
        {"current older than a pending deletion", std::nullopt, std::nullopt, 170,
         draftRecord(m, "手机", "current", Date(160)), std::nullopt, std::nullopt, 170},
        {"unknown status", "本机", 200, std::nullopt, draftRecord(m, "手机", "archived", Date(900)), "本机", 200,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        UserState state;
        state.letterDrafts = std::map<std::string, std::string>{};
        state.letterDraftUpdatedAt = std::map<std::string, Date>{};
        state.letterDraftDeletedAt = std::map<std::string, Date>{};
        if (c.localDraft) (*state.letterDrafts)[m] = *c.localDraft;
        if (c.localUpdated) (*state.letterDraftUpdatedAt)[m] = Date(*c.localUpdated);
        if (c.localDeleted) (*state.letterDraftDeletedAt)[m] = Date(*c.localDeleted);
        writeState(state);
        ZazarStore store(folder);

        store.applySharedZazarRecords({c.record});

        const auto draft = store.letterDrafts().find(m);
        EXPECT_EQ(draft == store.letterDrafts().end() ? std::nullopt : std::optional<std::string>(draft->second),
                  c.expectedDraft);
        const auto updated = store.letterDraftUpdatedAt().find(m);
        EXPECT_EQ(
            updated == store.letterDraftUpdatedAt().end() ? std::nullopt : std::optional<double>(updated->second.t2001),
            c.expectedUpdated);
        const auto deleted = store.letterDraftDeletedAt().find(m);
        EXPECT_EQ(
            deleted == store.letterDraftDeletedAt().end() ? std::nullopt : std::optional<double>(deleted->second.t2001),
            c.expectedDeleted);
        store.flushState();
        EXPECT_EQ(readSealed().letterDrafts->contains(m), c.expectedDraft.has_value());
    }
}

TEST_F(ZazarStoreReplicationTest, QuickNoteAttributesFollowTheSharedRecord) {
    UserState state;
    const QuickCapture plain = noteWith("无标记", std::nullopt, std::nullopt);
    const QuickCapture tagged = noteWith("有标记", false, "旧");
    const QuickCapture elsewhere = noteWith("别处", std::nullopt, std::nullopt);
    state.quickCaptures =
        std::map<std::string, std::vector<QuickCapture>>{{"2024-03-07", {plain, tagged}}, {"2024-03-08", {elsewhere}}};
    writeState(state);
    const Bytes before = Files::readFile(sealedPath());
    ZazarStore store(folder);

    // Pin false and no tag equal an absent pin and tag: nothing to save, and
    // so are deleted records, other kinds and records that do not decode.
    TavikSharedStateRecord broken = metadataRecord(plain.id, "坏", true);
    broken.payloadJSON = "{";
    TavikSharedStateRecord unknownKind = journalRecord("2024-03-07", "x", "current");
    unknownKind.kind = TavikSharedStateRecordKind::unknownKind("futureKind");
    TavikSharedStateRecord habit = journalRecord("2024-03-07", "x", "current");
    habit.kind = TavikSharedStateRecordKind::habitRule;
    store.applySharedZazarRecords({metadataRecord(plain.id, std::nullopt, false),
                                   metadataRecord(tagged.id, "新", true, "deleted"), broken, unknownKind, habit});
    EXPECT_EQ(store.saveState(), JournalSaveState{});
    store.flushState();
    EXPECT_EQ(Files::readFile(sealedPath()), before);
    EXPECT_TRUE(store.overrides().empty());

    // The days shown are those of the notes; a record that changes only a
    // note's attributes leaves them as they are.
    ZazarStore::setBundledSnapshotPath(folder / "no-built-in-snapshot.json");
    store.loadExternalOrBundledSnapshot();
    ZazarStore::setBundledSnapshotPath(std::nullopt);
    ASSERT_TRUE(store.data().has_value());
    int daysPublished = 0;
    QObject::connect(&store, &ZazarStore::dataChanged, [&] { ++daysPublished; });
    const std::uint64_t daysRevision = store.entryChanges().revision();
    store.applySharedZazarRecords(
        {metadataRecord(tagged.id, "新", true), metadataRecord(elsewhere.id, std::nullopt, false)});
    EXPECT_EQ(daysPublished, 0);
    EXPECT_EQ(store.entryChanges().revision(), daysRevision);
    const auto &day = store.quickCaptures().at("2024-03-07");
    EXPECT_EQ(day[0], plain);
    EXPECT_EQ(day[1].tag, "新");
    EXPECT_EQ(day[1].isPinned, true);
    EXPECT_EQ(day[1].text, "有标记");
    // Unchanged notes keep their absent pin.
    EXPECT_EQ(store.quickCaptures().at("2024-03-08")[0].isPinned, std::nullopt);
    store.flushState();
    EXPECT_EQ(readSealed().quickCaptures->at("2024-03-07")[1].tag, "新");
    EXPECT_TRUE(isSaved(store.saveState()));
}

TEST_F(ZazarStoreReplicationTest, GarbageStateIsNeverReplacedByTheMerge) {
    Files::atomicWrite(sealedPath(), ZurevEdavePlatform::bytesOf("garbage, not a sealed file"));
    const Bytes before = Files::readFile(sealedPath());
    ZazarStore store(folder);
    ASSERT_TRUE(store.localStateReadFailed());
    int handed = 0;
    store.onSharedJournalEntryChanged = [&](const TavikSharedStateRecord &) { return ++handed > 0; };
    store.onSharedMonthlyLetterDraftChanged = [&](const TavikSharedStateRecord &) { return ++handed > 0; };

    store.applySharedZazarRecords({journalRecord("2024-03-07", "来自手机", "current"),
                                   letterRecord("2024-02", "二月", "current"),
                                   draftRecord("2024-03", "草稿", "current", Date(5))});
    EXPECT_EQ(store.migrateLocalJournalStateToSharedOperations(), 0);

    store.flushState();
    EXPECT_EQ(Files::readFile(sealedPath()), before);
    EXPECT_TRUE(store.overrides().empty());
    EXPECT_TRUE(store.monthlyLetters().empty());
    EXPECT_EQ(handed, 0);
}

TEST_F(ZazarStoreReplicationTest, AMergeThatCannotBeSavedStaysAndIsWrittenByTheNextWrite) {
    ZazarStore store(folder);
    Files::FaultInjection::setFailurePoint(
        [](std::string_view step, const std::filesystem::path &) { return step == "rename"; });
    store.applySharedZazarRecords({journalRecord("2024-03-07", "来自手机", "current")});
    EXPECT_THROW(store.flushState(), Files::FileError);
    Files::FaultInjection::setFailurePoint({});

    EXPECT_EQ(store.overrides().size(), 1u);
    EXPECT_EQ(failedText(store.saveState()).rfind("收到的共享日记没有写入本机状态：", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(sealedPath()));

    store.flushState();
    EXPECT_EQ(readSealed().entries, store.overrides());
}

TEST_F(ZazarStoreReplicationTest, JournalMigrationOffersOverridesLettersDeletionsAndNewerDrafts) {
    UserState state;
    EntryOverride journal = overrideWith("日记", Date(10));
    journal.writtenMood = 66;
    EntryOverride silent = overrideWith("只有文字", Date(11));
    EntryOverride scores = overrideWith("打分", Date(12));
    scores.preservesMetrics.reset();
    state.entries = {{"local-2024-03-01", journal},
                     {"local-2024-03-02", silent},
                     {"ingested-2024-03-03", scores},
                     {"page-without-day", silent}};
    MonthlyLetter letter;
    letter.month = "2024-02";
    letter.createdAt = Date(1);
    letter.updatedAt = Date(2);
    state.monthlyLetters = std::map<std::string, MonthlyLetter>{{"2024-02", letter}};
    state.letterDraftDeletedAt = std::map<std::string, Date>{{"2024-01", Date(40)}};
    state.letterDrafts = std::map<std::string, std::string>{{"2024-03", "本机较新"},
                                                            {"2024-04", "一样"},
                                                            {"2024-05", "本机较旧"},
                                                            {"2024-06", "没有时间"},
                                                            {"2024-07", "没有共享"}};
    state.letterDraftUpdatedAt =
        std::map<std::string, Date>{{"2024-03", Date(300)}, {"2024-04", Date(300)}, {"2024-05", Date(100)}};
    writeState(state);
    ZazarStore store(folder);

    std::vector<std::string> journalDays;
    std::vector<std::pair<std::string, std::int64_t>> moods;
    std::vector<TavikSharedStateRecord> drafts;
    int letters = 0;
    store.onSharedJournalEntryChanged = [&](const TavikSharedStateRecord &record) {
        journalDays.push_back(record.logicalKey);
        return record.logicalKey != "2024-03-02";
    };
    store.onMoodScoreChanged = [&](const std::string &day, std::int64_t score, Date) {
        moods.emplace_back(day, score);
        return false;
    };
    store.onSharedMonthlyLetterChanged = [&](const TavikSharedStateRecord &) { return ++letters > 0; };
    store.onSharedMonthlyLetterDraftChanged = [&](const TavikSharedStateRecord &record) {
        drafts.push_back(record);
        return true;
    };
    store.loadSharedMonthlyLetterDrafts = [] {
        return std::map<std::string, TavikMonthlyLetterDraftContent>{
            {"2024-03", TavikMonthlyLetterDraftContent("2024-03", "共享", Date(200))},
            {"2024-04", TavikMonthlyLetterDraftContent("2024-04", "一样", Date(200))},
            {"2024-05", TavikMonthlyLetterDraftContent("2024-05", "共享", Date(200))},
            {"2024-06", TavikMonthlyLetterDraftContent("2024-06", "共享", Date(200))}};
    };

    // 2 journal days taken (one refused), 1 letter, 1 deletion, 2 drafts.
    EXPECT_EQ(store.migrateLocalJournalStateToSharedOperations(), 6);

    EXPECT_EQ(journalDays, (std::vector<std::string>{"2024-03-03", "2024-03-01", "2024-03-02"}));
    // The written mood, or the score edit's mood; none for a plain journal text.
    EXPECT_EQ(moods, (std::vector<std::pair<std::string, std::int64_t>>{{"2024-03-03", 30}, {"2024-03-01", 66}}));
    EXPECT_EQ(letters, 1);
    ASSERT_EQ(drafts.size(), 3u);
    EXPECT_EQ(drafts[0].status, "deleted");
    EXPECT_EQ(drafts[0].logicalKey, "2024-01");
    EXPECT_EQ(drafts[0].monthlyLetterDraftContent()->updatedAt, Date(40));
    EXPECT_EQ(drafts[1].logicalKey, "2024-03");
    EXPECT_EQ(drafts[1].monthlyLetterDraftContent()->updatedAt, Date(300));
    EXPECT_EQ(drafts[2].logicalKey, "2024-07");
    // The handed-over deletion is cleared, and the new draft's time kept.
    EXPECT_TRUE(store.letterDraftDeletedAt().empty());
    store.flushState();
    EXPECT_TRUE(readSealed().letterDraftDeletedAt->empty());
    const Date stamped = store.letterDraftUpdatedAt().at("2024-07");
    EXPECT_EQ(readSealed().letterDraftUpdatedAt->at("2024-07"), stamped);
    EXPECT_FALSE(store.letterDraftUpdatedAt().contains("2024-06"));
}

// What another device wrote later is merged, what was written here later is
// kept; only local state the shared records lack or that is newer than them
// is offered again, so two devices that agree offer nothing.
TEST_F(ZazarStoreReplicationTest, OnlyJournalDaysAndLettersMissingOrNewerThanTheSharedOnesAreOffered) {
    const Date shared(800000000);
    struct Day {
        const char *day;
        Date local;
        std::optional<std::string> sharedStatus;
        const char *shown;
        bool offered;
    };
    const Day days[] = {
        {"2024-03-01", Date(700000000), "current", "共享", false},
        {"2024-03-02", Date(900000000), "current", "本机", true},
        // The same second, its fraction lost by the sealed state: not newer.
        {"2024-03-03", Date(800000000.75), "current", "共享", false},
        {"2024-03-04", Date(900000000), "deleted", "本机", true},
        {"2024-03-05", Date(900000000), std::nullopt, "本机", true},
    };
    struct Month {
        const char *month;
        Date local;
        bool hasShared;
        const char *shown;
        bool offered;
    };
    const Month months[] = {
        {"2024-01", Date(100), true, "共享信", false},
        {"2024-02", Date(300), true, "本机信", true},
        {"2024-03", Date(300), false, "本机信", true},
    };

    UserState state;
    std::vector<TavikSharedStateRecord> records;
    for (const Day &d : days) {
        EntryOverride local = overrideWith("本机", d.local);
        local.writtenMood = 61;
        state.entries[std::string("local-") + d.day] = local;
        if (d.sharedStatus) records.push_back(journalRecord(d.day, "共享", *d.sharedStatus, 70, shared));
    }
    std::map<std::string, MonthlyLetter> letters;
    for (const Month &m : months) {
        MonthlyLetter letter;
        letter.month = m.month;
        letter.body = "本机信";
        letter.createdAt = Date(1);
        letter.updatedAt = m.local;
        letters[m.month] = letter;
        if (m.hasShared) records.push_back(letterRecord(m.month, "共享信", "current"));
    }
    state.monthlyLetters = letters;
    writeState(state);
    ZazarStore store(folder);
    std::vector<std::string> offeredDays;
    std::vector<std::string> offeredMoods;
    std::vector<std::string> offeredMonths;
    store.loadSharedUserRecords = [&] { return std::make_shared<const std::vector<TavikSharedStateRecord>>(records); };
    store.onSharedJournalEntryChanged = [&](const TavikSharedStateRecord &record) {
        offeredDays.push_back(record.journalEntryContent()->dayKey);
        return true;
    };
    store.onMoodScoreChanged = [&](const std::string &day, std::int64_t, Date) {
        offeredMoods.push_back(day);
        return true;
    };
    store.onSharedMonthlyLetterChanged = [&](const TavikSharedStateRecord &record) {
        offeredMonths.push_back(record.monthlyLetterContent()->monthKey);
        return true;
    };

    store.applySharedZazarRecords(records);
    const int offered = store.migrateLocalJournalStateToSharedOperations();

    std::vector<std::string> expectedDays;
    for (const Day &d : days) {
        SCOPED_TRACE(d.day);
        const auto found = store.overrides().find(std::string("local-") + d.day);
        ASSERT_NE(found, store.overrides().end());
        EXPECT_EQ(found->second.overview, d.shown);
        if (d.offered) expectedDays.push_back(d.day);
    }
    std::vector<std::string> expectedMonths;
    for (const Month &m : months) {
        SCOPED_TRACE(m.month);
        EXPECT_EQ(store.monthlyLetters().at(m.month).body, m.shown);
        if (m.offered) expectedMonths.push_back(m.month);
    }
    EXPECT_EQ(offeredDays, expectedDays);
    EXPECT_EQ(offeredMoods, expectedDays);
    EXPECT_EQ(offeredMonths, expectedMonths);
    EXPECT_EQ(offered, static_cast<int>(expectedDays.size() + expectedMonths.size()));
    store.flushState();
    EXPECT_EQ(readSealed().entries, store.overrides());
}

TEST_F(ZazarStoreReplicationTest, JournalMigrationWithoutHooksOrSharedDrafts) {
    UserState state;
    state.entries = {{"local-2024-03-01", overrideWith("日记", Date(10))}};
    state.letterDrafts = std::map<std::string, std::string>{{"2024-03", "a"}, {"2024-04", "b"}};
    state.letterDraftUpdatedAt = std::map<std::string, Date>{{"2024-03", Date(1)}, {"2024-04", Date(2)}};
    writeState(state);
    ZazarStore store(folder);

    EXPECT_EQ(store.migrateLocalJournalStateToSharedOperations(), 0);

    // No loader: every local draft goes out.
    int drafts = 0;
    store.onSharedMonthlyLetterDraftChanged = [&](const TavikSharedStateRecord &) { return ++drafts > 0; };
    EXPECT_EQ(store.migrateLocalJournalStateToSharedOperations(), 2);
    EXPECT_EQ(drafts, 2);
}

TEST_F(ZazarStoreReplicationTest, QuickNoteMigrationCountsNotesWhoseEventAndAttributesWereTaken) {
    UserState state;
    const QuickCapture first = noteWith("一", true, "标");
    const QuickCapture second = noteWith("二", std::nullopt, std::nullopt);
    const QuickCapture third = noteWith("三", false, std::nullopt);
    state.quickCaptures =
        std::map<std::string, std::vector<QuickCapture>>{{"2024-03-07", {first, second}}, {"2024-03-08", {third}}};
    writeState(state);
    ZazarStore store(folder);
    EXPECT_EQ(store.migrateLocalQuickCapturesToCanonicalEvents(), 0);

    std::vector<Uuid> events;
    store.onQuickCaptureSaved = [&](const QuickCapture &note, const std::string &) {
        events.push_back(note.id);
        return note.id != third.id;
    };
    EXPECT_EQ(store.migrateLocalQuickCapturesToCanonicalEvents(), 2);
    EXPECT_EQ(events.size(), 3u);

    std::vector<TavikQuickCaptureMetadata> metadata;
    store.onQuickCaptureMetadataChanged = [&](const TavikSharedStateRecord &record) {
        EXPECT_EQ(record.status, "current");
        metadata.push_back(*record.quickCaptureMetadata());
        return metadata.size() == 1;
    };
    EXPECT_EQ(store.migrateLocalQuickCapturesToCanonicalEvents(), 1);
    ASSERT_EQ(metadata.size(), 2u);
    EXPECT_EQ(metadata[0], TavikQuickCaptureMetadata(first.id, "标", true, first.createdAt));
    EXPECT_EQ(metadata[1], TavikQuickCaptureMetadata(second.id, std::nullopt, false, second.createdAt));
}

TEST_F(ZazarStoreReplicationTest, QuickNoteMigrationPassesOverWhatIsStoredAlready) {
    UserState state;
    const QuickCapture stored = noteWith("存了", true, "标");
    const QuickCapture missing = noteWith("没存", std::nullopt, std::nullopt);
    const QuickCapture retagged = noteWith("改了", false, "新");
    state.quickCaptures =
        std::map<std::string, std::vector<QuickCapture>>{{"2024-03-07", {stored, missing}}, {"2024-03-08", {retagged}}};
    writeState(state);
    ZazarStore store(folder);

    std::vector<Uuid> replicated;
    std::vector<Uuid> offeredMetadata;
    store.onQuickCaptureSaved = [&](const QuickCapture &note, const std::string &) {
        replicated.push_back(note.id);
        return true;
    };
    store.onQuickCaptureMetadataChanged = [&](const TavikSharedStateRecord &record) {
        offeredMetadata.push_back(record.quickCaptureMetadata()->eventID);
        return true;
    };
    // Asked once for all notes; the events of two are there.
    int asked = 0;
    store.storedQuickCaptures = [&](const std::vector<QuickCapture> &notes) {
        ++asked;
        EXPECT_EQ(notes.size(), 3u);
        return std::set<Uuid>{stored.id, retagged.id};
    };
    // The shared attributes of two notes, one of them since changed here.
    std::vector<TavikSharedStateRecord> shared;
    for (const auto &[note, tag] : {std::pair(stored, std::optional<std::string>("标")),
                                    std::pair(retagged, std::optional<std::string>("旧"))})
        shared.push_back(*TavikSharedStateRecord::quickCaptureMetadata(
            TavikQuickCaptureMetadata(note.id, tag, note.isPinned.value_or(false), note.createdAt), "current"));
    store.loadSharedUserRecords = [&] { return std::make_shared<const std::vector<TavikSharedStateRecord>>(shared); };

    EXPECT_EQ(store.migrateLocalQuickCapturesToCanonicalEvents(), 3);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(replicated, std::vector<Uuid>{missing.id});
    std::sort(offeredMetadata.begin(), offeredMetadata.end());
    std::vector<Uuid> expected{missing.id, retagged.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offeredMetadata, expected);
}

TEST_F(ZazarStoreReplicationTest, SharedAnnotationsReplaceLocalOnesAndLegacyOnesAreHandedOver) {
    TimelineAnnotation local;
    local.title = "本机";
    local.updatedAt = Date(1);
    TimelineAnnotation shared;
    shared.title = "共享";
    shared.updatedAt = Date(2);
    UserState state;
    state.timelineAnnotations = std::map<std::string, TimelineAnnotation>{{"a", local}, {"b", local}, {"c", local}};
    writeState(state);
    ZazarStore store(folder);
    EXPECT_FALSE(store.migrateLegacyTimelineAnnotationsToOperations());

    std::map<std::string, TimelineAnnotation> sharedSet{{"a", shared}, {"z", shared}};
    store.loadSharedTimelineAnnotations = [&] { return sharedSet; };
    std::vector<std::string> handed;
    store.onTimelineAnnotationChanged = [&](const TimelineAnnotation &annotation, const std::string &key) {
        if (key == "c") throw std::runtime_error("写入失败");
        handed.push_back(key);
        sharedSet[key] = annotation;
    };

    // Stops at the first failure; what went before stays handed over.
    EXPECT_FALSE(store.migrateLegacyTimelineAnnotationsToOperations());
    EXPECT_EQ(handed, std::vector<std::string>{"b"});
    EXPECT_EQ(failedText(store.saveState()), "写入失败");
    EXPECT_EQ(store.timelineAnnotations().at("a"), local);

    store.onTimelineAnnotationChanged = [&](const TimelineAnnotation &annotation, const std::string &key) {
        handed.push_back(key);
        sharedSet[key] = annotation;
    };
    EXPECT_TRUE(store.migrateLegacyTimelineAnnotationsToOperations());
    EXPECT_EQ(handed, (std::vector<std::string>{"b", "c"}));
    // The reload afterwards takes the shared set; local-only keys stay.
    EXPECT_EQ(store.timelineAnnotations().size(), 4u);
    EXPECT_EQ(store.timelineAnnotations().at("a"), shared);
    EXPECT_EQ(store.timelineAnnotations().at("z"), shared);
    // Nothing of this is saved.
    store.flushState();
    EXPECT_EQ(readSealed().timelineAnnotations->at("a"), local);
}

TEST_F(ZazarStoreReplicationTest, QuickNoteHooksDecideWhatAnAddedNoteReports) {
    const std::string lagText = "快记已保存在本机，但完整元数据尚未进入加密复制队列；下次打开应用时会重试。";
    struct Case {
        const char *name;
        bool eventAccepted;
        bool metadataAccepted;
        int expectedMetadataCalls;
        bool expectSaved;
    };
    const Case cases[] = {
        {"event refused", false, true, 0, false},
        {"metadata refused", true, false, 1, false},
        {"both taken", true, true, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        ZazarStore store(folder);
        std::vector<QuickCapture> events;
        std::vector<TavikSharedStateRecord> metadata;
        store.onQuickCaptureSaved = [&](const QuickCapture &note, const std::string &) {
            events.push_back(note);
            return c.eventAccepted;
        };
        store.onQuickCaptureMetadataChanged = [&](const TavikSharedStateRecord &record) {
            metadata.push_back(record);
            return c.metadataAccepted;
        };

        EXPECT_TRUE(store.addQuickCapture(" 买牛奶 ", std::string("生活"), Date::now()));

        ASSERT_EQ(events.size(), 1u);
        const QuickCapture &note = events[0];
        EXPECT_EQ(note.text, "买牛奶");
        // The note stays, locally saved, whatever replication said.
        store.flushState();
        ASSERT_EQ(readSealed().quickCaptures->size(), 1u);
        EXPECT_EQ(readSealed().quickCaptures->begin()->second, std::vector<QuickCapture>{note});
        ASSERT_EQ(static_cast<int>(metadata.size()), c.expectedMetadataCalls);
        if (!metadata.empty()) {
            EXPECT_EQ(metadata[0].status, "current");
            EXPECT_EQ(metadata[0].quickCaptureMetadata(),
                      TavikQuickCaptureMetadata(note.id, std::string("生活"), false, note.createdAt));
        }
        if (c.expectSaved)
            EXPECT_TRUE(isSaved(store.saveState()));
        else
            EXPECT_EQ(failedText(store.saveState()), lagText);
    }
}

TEST_F(ZazarStoreReplicationTest, ARefusedRemovalPutsTheNoteBack) {
    const QuickCapture note = noteWith("删不掉", std::nullopt, std::nullopt);
    UserState state;
    state.quickCaptures = std::map<std::string, std::vector<QuickCapture>>{{"2024-03-07", {note}}};
    writeState(state);
    ZazarStore store(folder);
    ZazarEntry day;
    day.pageID = "ingested-2024-03-07";
    day.date = "2024-03-07";
    std::vector<QuickCapture> removed;
    bool accepts = false;
    store.onQuickCaptureRemoved = [&](const QuickCapture &capture) {
        removed.push_back(capture);
        // The local removal is handed to the write before replication is asked.
        store.flushState();
        EXPECT_FALSE(readSealed().quickCaptures->contains("2024-03-07"));
        return accepts;
    };

    store.removeQuickCapture(note, day);

    EXPECT_EQ(removed, std::vector<QuickCapture>{note});
    EXPECT_EQ(store.quickCaptures().at("2024-03-07"), std::vector<QuickCapture>{note});
    store.flushState();
    EXPECT_EQ(readSealed().quickCaptures->at("2024-03-07"), std::vector<QuickCapture>{note});
    EXPECT_EQ(failedText(store.saveState()), "快记尚未从共享复制状态移除；原记录已保留。");

    accepts = true;
    store.removeQuickCapture(note, day);
    EXPECT_FALSE(store.quickCaptures().contains("2024-03-07"));
    store.flushState();
    EXPECT_FALSE(readSealed().quickCaptures->contains("2024-03-07"));
}

const ZurevEdaveCore::TavikDeviceID kMacA("mac_5a5a5a5a-0000-4000-8000-000000000001");
const ZurevEdaveCore::TavikDeviceID kMacB("mac_5b5b5b5b-0000-4000-8000-000000000002");

TEST_F(ZazarStoreReplicationTest, LegacyAnnotationsReachTheFactStoreAndComeBack) {
    V2Store facts(folder / "facts.sqlite", kMacA);
    TimelineAnnotation local;
    local.title = " 写代码 ";
    local.isFavorite = true;
    local.updatedAt = Date(700000000);
    UserState state;
    state.timelineAnnotations = std::map<std::string, TimelineAnnotation>{{"700000000|app|App", local}};
    writeState(state);
    ZazarStore diary(folder);
    installReplicationHooks(diary, facts);

    EXPECT_TRUE(diary.migrateLegacyTimelineAnnotationsToOperations());
    EXPECT_EQ(facts.timelineAnnotationsFromOperations().at("700000000|app|App"), local);
    // Handed over once: the shared set has the key now.
    EXPECT_FALSE(diary.migrateLegacyTimelineAnnotationsToOperations());
    EXPECT_EQ(diary.timelineAnnotations().at("700000000|app|App"), local);
}

TEST_F(ZazarStoreReplicationTest, JournalLetterAndQuickNoteTravelThroughTheFactStore) {
    V2Store factsA(folder / "a.sqlite", kMacA);
    V2Store factsB(folder / "b.sqlite", kMacB);
    ZazarStore diaryA(folder / "a");
    installReplicationHooks(diaryA, factsA);
    diaryA.onQuickCaptureSaved = [](const QuickCapture &, const std::string &) { return true; };

    diaryA.saveWriting(dayEntry("local-2024-03-07", "2024-03-07"), "同步的日记", 72);
    ASSERT_TRUE(isSaved(diaryA.saveState()));
    diaryA.saveLetterDraft("先写一半", "2024-03");
    MonthlyLetter letter;
    letter.month = "2024-03";
    letter.title = "三月的信";
    letter.body = "完整的信";
    letter.evidence = "3 条记录";
    letter.createdAt = Date(700000000.25);
    letter.updatedAt = Date(700000100.5);
    diaryA.saveMonthlyLetter(letter);
    ASSERT_TRUE(isSaved(diaryA.saveState()));
    EXPECT_TRUE(diaryA.letterDraftDeletedAt().empty());
    ASSERT_TRUE(diaryA.addQuickCapture("路上想到的", std::string("灵感"), Date::now()));
    ASSERT_TRUE(isSaved(diaryA.saveState()));
    const QuickCapture marked = diaryA.quickCaptures().begin()->second.front();

    const std::vector<TavikSharedStateRecord> recordsA = factsA.sharedUserRecords();
    std::map<std::string, std::string> kinds;
    for (const TavikSharedStateRecord &record : recordsA) kinds[record.kind.rawValue()] = record.status;
    EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"journalEntry", "current"},
                                                         {"monthlyLetter", "current"},
                                                         {"monthlyLetterDraft", "deleted"},
                                                         {"quickCaptureMetadata", "current"}}));

    for (const ZurevEdaveCore::StateOperationBatch &batch : factsA.localStateOperationBatches())
        ASSERT_TRUE(factsB.importStateOperationBatch(batch, batch.id(), "hash-" + batch.id()));
    const std::vector<TavikSharedStateRecord> recordsB = factsB.sharedUserRecords();
    EXPECT_EQ(recordsB.size(), recordsA.size());

    // The second device knows the note itself (its event travels on its own
    // road), but not its tag.
    QuickCapture bare = marked;
    bare.tag.reset();
    UserState stateB;
    stateB.quickCaptures =
        std::map<std::string, std::vector<QuickCapture>>{{diaryA.quickCaptures().begin()->first, {bare}}};
    std::filesystem::create_directories(folder / "b");
    Files::atomicWrite(folder / "b" / "journal.state",
                       StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(encode(stateB))));
    ZazarStore diaryB(folder / "b");
    installReplicationHooks(diaryB, factsB);
    diaryB.applySharedZazarRecords(recordsB);

    ASSERT_TRUE(isSaved(diaryB.saveState()));
    const EntryOverride &arrived = diaryB.overrides().at("ingested-2024-03-07");
    EXPECT_EQ(arrived.overview, "同步的日记");
    EXPECT_EQ(arrived.writtenMood, 72);
    EXPECT_EQ(arrived.updatedAt, diaryA.overrides().at("local-2024-03-07").updatedAt);
    EXPECT_EQ(diaryB.monthlyLetters().at("2024-03"), letter);
    EXPECT_FALSE(diaryB.letterDrafts().contains("2024-03"));
    const QuickCapture &arrivedNote = diaryB.quickCaptures().begin()->second.front();
    EXPECT_EQ(arrivedNote.id, marked.id);
    EXPECT_EQ(arrivedNote.tag, "灵感");
    EXPECT_EQ(arrivedNote.isPinned, false);
    // What arrived is saved, and applying it again changes nothing.
    diaryB.flushState();
    const UserState stored =
        UserState::decode(textOf(StateEncryption::decrypt(Files::readFile(folder / "b" / "journal.state"))));
    EXPECT_EQ(stored.entries, diaryB.overrides());
    const Bytes before = Files::readFile(folder / "b" / "journal.state");
    diaryB.applySharedZazarRecords(factsB.sharedUserRecords());
    diaryB.flushState();
    EXPECT_EQ(Files::readFile(folder / "b" / "journal.state"), before);

    // Pushing B's local state again stores nothing new in its fact store.
    const std::size_t operations = factsB.allStateOperations().size();
    diaryB.migrateLocalJournalStateToSharedOperations();
    EXPECT_EQ(factsB.allStateOperations().size(), operations);
}

}  // namespace
