#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "app/Models/DailyCaptureRecord.h"
#include "app/Storage/StateEncryption.h"
#include "app/Diary/ZazarStore.h"
#include "core/StableIdentifier.h"
#include "platform/Files.h"
#include "support/TestFolder.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"
#include "support/EventLoop.h"

using ZurevEdaveTest::textOf;

namespace {

using namespace ZurevEdaveMac;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

std::optional<std::string> failedText(const JournalSaveState &state) {
    if (const auto *failed = std::get_if<JournalSaveState::Failed>(&state.value)) return failed->message;
    return std::nullopt;
}

IngestedQuickNote ingested(std::string id, std::string text, std::optional<Date> createdAt) {
    return IngestedQuickNote{.id = std::move(id),
                             .date = "2024-03-07",
                             .text = std::move(text),
                             .createdAt = createdAt,
                             .source = "iPhone"};
}

using ZurevEdaveTest::ensureApplication;

class ZazarStoreCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = ZurevEdaveTest::madeTestFolder("capture");
        // No built-in snapshot unless a test writes one: the reload is then
        // done before applyDailyCapture returns.
        ZazarStore::setBundledSnapshotPath(builtInPath());
    }
    void TearDown() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }
    std::filesystem::path builtInPath() const { return folder / "data.json"; }
    std::filesystem::path sealedPath() const { return folder / "journal.state"; }
    UserState readSealed() const {
        return UserState::decode(textOf(StateEncryption::decrypt(Files::readFile(sealedPath()))));
    }
    static DailyCaptureRecord record(const std::string &day) {
        DailyCaptureRecord capture;
        capture.date = day;
        capture.capturedAt = Date(731500000);
        return capture;
    }
    std::vector<std::string> textsOf(const ZazarStore &store, const std::string &day) const {
        std::vector<std::string> texts;
        if (const auto it = store.quickCaptures().find(day); it != store.quickCaptures().end())
            for (const QuickCapture &capture : it->second) texts.push_back(capture.text);
        return texts;
    }

    std::filesystem::path folder;
};

TEST_F(ZazarStoreCaptureTest, HealthFiguresMergeFieldByFieldAndTheMoodIsKept) {
    ZazarStore store(folder);
    DailyCaptureRecord first = record("2024-03-07");
    first.sleepHours = 7.5;
    first.exerciseSteps = 8000;
    first.exerciseDistanceKM = 5.2;
    first.moodScore = 72;
    store.applyDailyCapture(first);

    DailyCaptureRecord second = record("2024-03-07");
    second.capturedAt = Date(731503600);
    second.exerciseSteps = 9500;
    second.exerciseEnergyKcal = 320.0;
    store.applyDailyCapture(second);

    const IOSHealthSummary &health = store.ingestedHealth().at("2024-03-07");
    EXPECT_EQ(health.sleepHours, 7.5);
    EXPECT_EQ(health.steps, 9500);
    EXPECT_EQ(health.distanceKM, 5.2);
    EXPECT_EQ(health.activeEnergyKcal, 320.0);
    EXPECT_EQ(health.updatedAt, ZurevEdavePlatform::iso8601(Date(731503600)));
    EXPECT_FALSE(health.sleepMinutes);
    EXPECT_EQ(store.ingestedScores().at("2024-03-07"), 72);

    // Nothing to save: no local edits, no file, save state untouched.
    EXPECT_FALSE(store.hasLocalChanges());
    store.flushState();
    EXPECT_FALSE(Files::fileExists(sealedPath()));
    EXPECT_TRUE(std::holds_alternative<JournalSaveState::Idle>(store.saveState().value));
}

TEST_F(ZazarStoreCaptureTest, EqualNotesWithinAMinuteAreOneNote) {
    const Date t(731500000);
    struct Case {
        const char *name;
        std::vector<IngestedQuickNote> notes;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"30 s apart", {ingested("a", "喝水", t), ingested("b", "喝水", t.addingSeconds(30))}, {"喝水"}},
        {"90 s apart", {ingested("a", "喝水", t), ingested("b", "喝水", t.addingSeconds(90))}, {"喝水", "喝水"}},
        {"59 s before", {ingested("a", "喝水", t), ingested("b", "喝水", t.addingSeconds(-59))}, {"喝水"}},
        {"60 s apart", {ingested("a", "喝水", t), ingested("b", "喝水", t.addingSeconds(60))}, {"喝水", "喝水"}},
        {"other text", {ingested("a", "喝水", t), ingested("b", "喝茶", t)}, {"喝水", "喝茶"}},
        // Without a time of its own a note equals any stored note of that text.
        {"no time", {ingested("a", "喝水", t), ingested("b", "喝水", std::nullopt)}, {"喝水"}},
        // Text compared as the user sees it: composed and decomposed é alike.
        {"canonical", {ingested("a", "caf\u00e9", t), ingested("b", "cafe\u0301", t)}, {"caf\u00e9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ZazarStore store(folder);
        DailyCaptureRecord capture = record("2024-03-07");
        capture.quickNotes = c.notes;
        store.applyDailyCapture(capture);
        EXPECT_EQ(textsOf(store, "2024-03-07"), c.texts);
    }
}

TEST_F(ZazarStoreCaptureTest, ApplyingTheSameCaptureTwiceAddsEachNoteOnceAndSavesThem) {
    ZazarStore store(folder);
    DailyCaptureRecord capture = record("2024-03-07");
    // The note's own date does not matter: all go under the record's day.
    IngestedQuickNote otherDay = ingested("C7D3A1A6-3E0B-4F8B-9A59-2B0F8E1D4C11", "散步", Date(731510000));
    otherDay.date = "2024-03-09";
    capture.quickNotes = {ingested("note-1", "喝水", Date(731500000)), otherDay,
                          ingested("note-3", "没有时间", std::nullopt)};

    store.applyDailyCapture(capture);
    store.applyDailyCapture(capture);

    ASSERT_EQ(store.quickCaptures().size(), 1u);
    const std::vector<QuickCapture> &notes = store.quickCaptures().at("2024-03-07");
    ASSERT_EQ(notes.size(), 3u);
    // A UUID id is kept; any other id gives the id every device derives.
    EXPECT_EQ(notes[0].id, ZurevEdaveCore::TavikStableIdentifier::uuid("ingested.quick-capture", "note-1"));
    EXPECT_EQ(notes[1].id, *Uuid::parse("C7D3A1A6-3E0B-4F8B-9A59-2B0F8E1D4C11"));
    EXPECT_EQ(notes[1].createdAt, Date(731510000));
    EXPECT_EQ(notes[1].source, "iPhone");
    EXPECT_FALSE(notes[1].tag);
    EXPECT_FALSE(notes[1].isPinned);
    // Without a time a note is placed at noon of the record's day.
    EXPECT_EQ(notes[2].createdAt, ZazarEntry::dateFormatter().date("2024-03-07")->addingSeconds(43200));

    EXPECT_TRUE(store.hasLocalChanges());
    store.flushState();
    EXPECT_EQ(*readSealed().quickCaptures, store.quickCaptures());
    EXPECT_TRUE(std::holds_alternative<JournalSaveState::Idle>(store.saveState().value));

    // The day shows in the diary even without a snapshot entry.
    ASSERT_TRUE(store.data());
    bool shown = false;
    for (const ZazarEntry &entry : store.data()->entries) shown = shown || entry.pageID == "ingested-2024-03-07";
    EXPECT_TRUE(shown);
}

// A quick note is one note wherever it comes from: filed under another day
// than the one it was written on, it comes back with the day's capture and
// stays where it was filed; notes the other devices filed under other days
// go under those days.
TEST_F(ZazarStoreCaptureTest, ANoteIsFiledOnceByItsIdUnderTheDayItWasFiledUnder) {
    ZazarStore store(folder);
    const Date written(731500000);  // 2024-03-07
    ASSERT_TRUE(store.addQuickCapture("给三月一日的话", std::nullopt, *ZazarEntry::dateFormatter().date("2024-03-01")));
    const QuickCapture filed = store.quickCaptures().at("2024-03-01").at(0);

    DailyCaptureRecord capture = record("2024-03-07");
    capture.quickNotes = {ingested(filed.id.uuidString(), filed.text, filed.createdAt),
                          ingested("note-1", "今天的", written)};
    IngestedQuickNote otherDevice = ingested("D4B0C1E2-8F3A-4B5C-9D6E-7F8091A2B3C4", "乙写给五日", written);
    otherDevice.date = "2024-03-05";
    IngestedQuickNote undated = ingested("E5C1D2F3-9A4B-4C6D-8E7F-8091A2B3C4D5", "日期不对", written);
    undated.date = "2024-3-5";
    IngestedQuickNote againElsewhere = ingested(filed.id.uuidString(), filed.text, filed.createdAt);
    againElsewhere.date = "2024-03-02";

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        store.applyDailyCapture(capture, {otherDevice, undated, againElsewhere});
        EXPECT_EQ(textsOf(store, "2024-03-01"), std::vector<std::string>{"给三月一日的话"});
        EXPECT_EQ(textsOf(store, "2024-03-07"), std::vector<std::string>{"今天的"});
        EXPECT_EQ(textsOf(store, "2024-03-05"), std::vector<std::string>{"乙写给五日"});
        EXPECT_EQ(store.quickCaptures().size(), 3u);
    }
    EXPECT_EQ(store.quickCaptures().at("2024-03-05").at(0).id, *Uuid::parse(otherDevice.id));
    store.flushState();
    EXPECT_EQ(*readSealed().quickCaptures, store.quickCaptures());
}

TEST_F(ZazarStoreCaptureTest, UnreadableStateKeepsTheFileByteIdenticalAndTheNotesInMemory) {
    const Bytes garbage = bytesOf("garbage in the state file");
    Files::atomicWrite(sealedPath(), garbage);
    ZazarStore store(folder);
    ASSERT_TRUE(store.localStateReadFailed());

    DailyCaptureRecord capture = record("2024-03-07");
    capture.quickNotes = {ingested("a", "喝水", Date(731500000))};
    capture.moodScore = 60;
    store.applyDailyCapture(capture);

    store.flushState();
    EXPECT_EQ(Files::readFile(sealedPath()), garbage);
    EXPECT_EQ(failedText(store.saveState()), "本地状态文件格式不正确，无法读取。为避免覆盖，已停止写入。");
    EXPECT_EQ(textsOf(store, "2024-03-07"), std::vector<std::string>{"喝水"});
    EXPECT_EQ(store.ingestedScores().at("2024-03-07"), 60);
    // Still refused afterwards.
    try {
        SavedQuery query;
        query.name = "睡眠";
        store.saveSavedQuery(query);
        ADD_FAILURE() << "not refused";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 32);
    }
    store.flushState();
    EXPECT_EQ(Files::readFile(sealedPath()), garbage);
}

TEST_F(ZazarStoreCaptureTest, AFailedSaveReportsAndKeepsTheMergedNotes) {
    ZazarStore store(folder);
    DailyCaptureRecord capture = record("2024-03-07");
    capture.quickNotes = {ingested("a", "喝水", Date(731500000))};
    Files::FaultInjection::setFailurePoint(
        [](std::string_view step, const std::filesystem::path &) { return step == "rename"; });
    store.applyDailyCapture(capture);
    EXPECT_THROW(store.flushState(), Files::FileError);
    Files::FaultInjection::setFailurePoint({});

    EXPECT_TRUE(failedText(store.saveState()));
    EXPECT_EQ(textsOf(store, "2024-03-07"), std::vector<std::string>{"喝水"});
    EXPECT_TRUE(store.hasLocalChanges());
    EXPECT_FALSE(Files::fileExists(sealedPath()));

    // The next capture brings nothing new; what the failed write could not
    // save is written all the same.
    store.applyDailyCapture(record("2024-03-08"));
    store.flushState();
    ASSERT_TRUE(Files::fileExists(sealedPath()));
    EXPECT_EQ(*readSealed().quickCaptures, store.quickCaptures());
}

TEST_F(ZazarStoreCaptureTest, ACaptureThatChangesNothingSavedDoesNotWriteTheStateAgain) {
    ZazarStore store(folder);
    int writes = 0;
    Files::FaultInjection::setFailurePoint([&](std::string_view step, const std::filesystem::path &path) {
        if (step == "rename" && path.filename() == "journal.state") ++writes;
        return false;
    });
    DailyCaptureRecord capture = record("2024-03-07");
    capture.quickNotes = {ingested("a", "喝水", Date(731500000))};
    capture.sleepHours = 7.5;
    store.applyDailyCapture(capture);
    store.flushState();
    EXPECT_EQ(writes, 1);
    // The same notes again, health figures and an empty record: the store
    // holds local edits, but none of them changed.
    capture.sleepHours = 6.0;
    store.applyDailyCapture(capture);
    store.flushState();
    store.applyDailyCapture(record("2024-03-08"));
    store.flushState();
    EXPECT_EQ(writes, 1);
    // A new note is written.
    capture.quickNotes.push_back(ingested("b", "散步", Date(731503600)));
    store.applyDailyCapture(capture);
    store.flushState();
    Files::FaultInjection::setFailurePoint({});
    EXPECT_EQ(writes, 2);
    store.flushState();
    EXPECT_EQ(*readSealed().quickCaptures, store.quickCaptures());
}

TEST_F(ZazarStoreCaptureTest, SharedTagAndPinReachTheNotesAndAreSaved) {
    ZazarStore store(folder);
    const Uuid id = *Uuid::parse("0B9E5F2C-6A51-4D3E-8C1F-7A2B3C4D5E6F");
    store.loadSharedQuickCaptureMetadata = [&] {
        return std::make_shared<const std::map<Uuid, ZurevEdaveCore::TavikQuickCaptureMetadata>>(
            std::map<Uuid, ZurevEdaveCore::TavikQuickCaptureMetadata>{
                {id, ZurevEdaveCore::TavikQuickCaptureMetadata(id, std::string("健康"), true, Date(731600000))}});
    };
    DailyCaptureRecord capture = record("2024-03-07");
    capture.quickNotes = {ingested(id.uuidString(), "喝水", Date(731500000))};

    store.applyDailyCapture(capture);

    const QuickCapture &note = store.quickCaptures().at("2024-03-07").at(0);
    EXPECT_EQ(note.id, id);
    EXPECT_EQ(note.tag, std::optional<std::string>("健康"));
    EXPECT_EQ(note.isPinned, std::optional<bool>(true));
    store.flushState();
    EXPECT_EQ(readSealed().quickCaptures->at("2024-03-07").at(0), note);
}

// A capture brings every note the phone and the other devices hold: only the
// days that gain one change, so a reader that follows the days (the memory
// library) takes those again, not the whole history.
TEST_F(ZazarStoreCaptureTest, ACaptureChangesOnlyTheDaysThatGainANote) {
    ZazarStore store(folder);
    const Date written(731500000);
    std::vector<IngestedQuickNote> others;
    for (const char *day : {"2024-03-01", "2024-03-02", "2024-03-03"}) {
        IngestedQuickNote note = ingested(Uuid::random().uuidString(), std::string("写于 ") + day, written);
        note.date = day;
        others.push_back(note);
    }
    DailyCaptureRecord capture = record("2024-03-07");
    capture.quickNotes = {ingested("note-1", "今天的", written)};
    store.applyDailyCapture(capture, others);
    ASSERT_EQ(store.quickCaptures().size(), 4u);

    const std::uint64_t before = store.quickCaptureChanges().revision();
    store.applyDailyCapture(capture, others);
    EXPECT_EQ(store.quickCaptureChanges().changedSince(before), std::set<std::string>{});

    IngestedQuickNote later = ingested(Uuid::random().uuidString(), "写于四日", written);
    later.date = "2024-03-04";
    others.push_back(later);
    // The same note under two days is filed once, under the first.
    IngestedQuickNote twice = later;
    twice.date = "2024-03-05";
    others.push_back(twice);
    store.applyDailyCapture(capture, others);
    EXPECT_EQ(store.quickCaptureChanges().changedSince(before), std::set<std::string>{"2024-03-04"});
    EXPECT_EQ(textsOf(store, "2024-03-04"), std::vector<std::string>{"写于四日"});
    EXPECT_EQ(store.quickCaptures().size(), 5u);
    store.flushState();
    EXPECT_EQ(*readSealed().quickCaptures, store.quickCaptures());
}

// The shared attributes are decoded once per list of shared records and laid
// over the notes only when the list or the notes changed; a note that
// arrives later still takes them.
TEST_F(ZazarStoreCaptureTest, SharedAttributesReachANoteThatArrivesWhileTheyAreUnchanged) {
    ZazarStore store(folder);
    const Uuid first = Uuid::random(), second = Uuid::random();
    const auto shared = std::make_shared<const std::map<Uuid, ZurevEdaveCore::TavikQuickCaptureMetadata>>(
        std::map<Uuid, ZurevEdaveCore::TavikQuickCaptureMetadata>{
            {first, ZurevEdaveCore::TavikQuickCaptureMetadata(first, std::string("工作"), false, Date(731600000))},
            {second, ZurevEdaveCore::TavikQuickCaptureMetadata(second, std::string("健康"), true, Date(731600000))}});
    store.loadSharedQuickCaptureMetadata = [&] { return shared; };

    DailyCaptureRecord capture = record("2024-03-07");
    capture.quickNotes = {ingested(first.uuidString(), "开会", Date(731500000))};
    store.applyDailyCapture(capture);
    capture.quickNotes.push_back(ingested(second.uuidString(), "跑步", Date(731503600)));
    store.applyDailyCapture(capture);

    const std::vector<QuickCapture> &notes = store.quickCaptures().at("2024-03-07");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].tag, std::optional<std::string>("工作"));
    EXPECT_EQ(notes[1].tag, std::optional<std::string>("健康"));
    EXPECT_EQ(notes[1].isPinned, std::optional<bool>(true));
}

TEST_F(ZazarStoreCaptureTest, TheReloadedSnapshotShowsTheCapturedDay) {
    ensureApplication();
    Files::atomicWrite(builtInPath(), bytesOf(R"({"generated":"g","today":"2024-03-06","poem":"内置","entries":[)"
                                              R"({"page_id":"p-06","date":"2024-03-06","score":55}]})"));
    ZazarStore store(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.data() && store.data()->poem == "内置"; }, 5000));

    DailyCaptureRecord capture = record("2024-03-07");
    capture.moodScore = 80;
    capture.sleepHours = 6.5;
    store.applyDailyCapture(capture);

    const auto captured = [&]() -> const ZazarEntry * {
        if (!store.data()) return nullptr;
        for (const ZazarEntry &entry : store.data()->entries)
            if (entry.pageID == "ingested-2024-03-07") return &entry;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured() != nullptr; }, 5000));
    const ZazarEntry &entry = *captured();
    EXPECT_EQ(entry.date, "2024-03-07");
    EXPECT_EQ(entry.score, 80.0);
    ASSERT_TRUE(entry.metrics);
    EXPECT_EQ(entry.metrics->mood, 80.0);
    ASSERT_TRUE(entry.health);
    EXPECT_EQ(entry.health->sleepHours, 6.5);
}

}  // namespace
