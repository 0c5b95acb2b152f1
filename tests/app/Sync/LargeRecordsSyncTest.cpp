// Large records on their way to a second device: device A saves journal
// texts and notes through the diary store wired as the application wires it
// (its replication hooks, the activity store for quick notes) and many large
// notes as their events in the fact store, and a second fact store imports
// what A's sync run published into one shared folder. No object A writes may
// be one a reader refuses; a record too large for any object is refused when
// saved, in Chinese, and nothing saved before it is lost.

#include "SyncTestSupport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <variant>

#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Shell/ReplicationHooks.h"
#include "core/ReplicationObjectSize.h"
#include "core/SyncCoordinator.h"
#include "platform/Crypto.h"
#include "platform/Text.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;
using ZurevEdaveCore::SyncRunReport;
using ZurevEdaveCore::TavikSharedStateRecordKind;
using ZurevEdaveCore::TavikSyncCoordinator;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Distinct text of about `bytes` UTF-8 bytes: Chinese, ASCII, line breaks
// and quotes, which JSON escapes.
std::string textOf(std::size_t bytes, const std::string &head) {
    std::string text = head + "\n";
    const std::string line = "今天写了很多字，\"引号\" and some ASCII too.\n";
    while (text.size() + line.size() <= bytes) text += line;
    return text;
}

std::string failedText(const JournalSaveState &state) {
    const auto *failed = std::get_if<JournalSaveState::Failed>(&state.value);
    return failed ? failed->message : std::string("<not failed>");
}

ZazarEntry dayEntry(const std::string &date) {
    ZazarEntry entry;
    entry.pageID = "local-" + date;
    entry.date = date;
    return entry;
}

std::vector<std::string> noteTexts(V2Store &store) {
    std::vector<std::string> texts;
    for (const RawEvent &event : store.allRawEvents())
        if (event.kind == RawEventKind::quickCapture && event.payload.text) texts.push_back(*event.payload.text);
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::map<std::string, std::string> journalTexts(V2Store &store) {
    std::map<std::string, std::string> texts;
    for (const auto &record : store.sharedUserRecords())
        if (record.kind == TavikSharedStateRecordKind::journalEntry)
            if (const auto content = record.journalEntryContent()) texts[content->dayKey] = content->body;
    return texts;
}

// Device A with its diary wired as the application wires it, device B with
// its fact store alone, one shared folder.
class LargeRecordsFixture : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        a = device("a", "4c4c4c4c-0000-4000-8000-000000000001");
        b = device("b", "4d4d4d4d-0000-4000-8000-000000000002");
        ActivityStore::Environment environment;
        environment.activityDirectory = root / "a" / "activity";
        environment.preferences = a.preferences;
        environment.v2Store = a.store.get();
        environment.workspace = &workspace;
        activity = std::make_unique<ActivityStore>(std::move(environment));
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        diary = std::make_unique<ZazarStore>(root / "a" / "support");
        QuickCaptureReplication quickCaptures;
        quickCaptures.replicate = [this](const QuickCapture &note, const std::string &day) {
            return activity->replicateQuickCapture(note, day);
        };
        installReplicationHooks(*diary, *a.store, quickCaptures);
    }
    void TearDown() override {
        diary.reset();
        activity.reset();
        SyncFixture::TearDown();
    }

    SyncRunReport runSync(SyncDevice &device) {
        TavikSyncCoordinator coordinator(device.store, ZurevEdaveCore::ReplicationDirectory(shared()), key);
        return coordinator.synchronize();
    }

    // A publishes; every object in the folder is one a reader takes, well
    // under its limit; B imports everything without a failure.
    void publishAndImport() {
        const SyncRunReport published = runSync(a);
        EXPECT_TRUE(published.integrityFailures().empty()) << published.integrityFailures().front();
        for (const auto &entry : fs::recursive_directory_iterator(shared())) {
            if (entry.is_regular_file()) {
                EXPECT_LT(entry.file_size(), ZurevEdaveCore::ReplicationObjectSize::readLimit / 2) << entry.path();
            }
        }
        const SyncRunReport imported = runSync(b);
        EXPECT_TRUE(imported.integrityFailures().empty()) << imported.integrityFailures().front();
        EXPECT_EQ(b.store->allStateOperations().size(), a.store->allStateOperations().size());
    }

    void saveJournal(const std::string &dayKey, const std::string &text) {
        diary->saveWriting(dayEntry(dayKey), text, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<JournalSaveState::Saved>(diary->saveState().value))
            << failedText(diary->saveState());
        lastJournal[dayKey] = ZurevEdavePlatform::Text::trimmed(text);
    }

    ZurevEdaveCore::SyncEncryptionKey key;
    SyncDevice a;
    SyncDevice b;
    ScriptedWorkspace workspace;
    std::unique_ptr<ActivityStore> activity;
    std::unique_ptr<ZazarStore> diary;
    std::map<std::string, std::string> lastJournal;
};

class LargeJournalSync : public LargeRecordsFixture {};
class LargeNotesSync : public LargeRecordsFixture {};

}  // namespace

// 128 saves of a 140 KiB journal text (eight for each of sixteen days) make
// operations that no single object of 128 could hold.
TEST_F(LargeJournalSync, AJournalSavedManyTimesReachesTheSecondDevice) {
    for (int i = 0; i < 128; ++i) {
        const std::string dayKey = "2025-03-" + std::to_string(10 + i % 16);
        saveJournal(dayKey, textOf(140 * KiB, dayKey + " 第 " + std::to_string(i / 16) + " 次保存"));
        if (HasFatalFailure()) return;
    }
    publishAndImport();
    EXPECT_EQ(journalTexts(*b.store), lastJournal);
}

// 128 notes of 100 KiB reach the second device; a note or journal text of
// 20 MiB and a model answer of 21 MB are refused when saved, saying what to
// shorten, and nothing saved before them is lost.
TEST_F(LargeNotesSync, LargeNotesReachTheSecondDeviceAndRecordsTooLargeForAnObjectAreRefusedWhenSaved) {
    saveJournal("2025-03-10", textOf(140 * KiB, "一篇长日记"));
    std::vector<std::string> notes;
    const Date noon = Date::fromUnix(1'741'320'000);
    for (int i = 0; i < 3; ++i) {
        notes.push_back("路上想到的第 " + std::to_string(i) + " 件事");
        ASSERT_TRUE(diary->addQuickCapture(notes.back(), std::nullopt, noon)) << failedText(diary->saveState());
    }
    // The many large notes as the events the activity store keeps for them.
    for (int i = 0; i < 128; ++i) {
        notes.push_back(textOf(100 * KiB, "快记 " + std::to_string(i)));
        ASSERT_TRUE(a.store->insertRawEvent(quickNote(notes.back(), 1'741'320'000 + i)))
            << a.store->lastError().value_or("");
    }
    std::sort(notes.begin(), notes.end());

    EXPECT_FALSE(diary->addQuickCapture(textOf(20 * MiB, "太长的快记"), std::nullopt, noon));
    const std::string noteRefusal = failedText(diary->saveState());
    EXPECT_TRUE(noteRefusal.starts_with("快记过长（约 ")) << noteRefusal;
    EXPECT_NE(noteRefusal.find("请把快记缩短到约 "), std::string::npos) << noteRefusal;
    try {
        diary->saveWriting(dayEntry("2025-03-10"), textOf(20 * MiB, "太长的日记"), std::nullopt);
        ADD_FAILURE() << "a journal text too large for any object was saved";
    } catch (const ZazarStoreError &error) {
        EXPECT_EQ(error.code(), 46);
        EXPECT_TRUE(std::string(error.what()).starts_with("日记正文过长（约 ")) << error.what();
        EXPECT_NE(std::string(error.what()).find("之前保存的内容不受影响"), std::string::npos);
    }
    ZurevEdaveCore::TavikArtifactRevision answer;
    answer.id = "2f0c0000-0000-4000-8000-0000000000aa";
    answer.logicalKey = "daily-review:2025-03-07";
    answer.kind = ZurevEdaveCore::TavikArtifactKind::dailyReview;
    answer.revisionNumber = 1;
    answer.originDeviceID = a.id;
    answer.clock = ZurevEdaveCore::HybridLogicalClock(1'741'320'000'000, 0, a.id);
    answer.content = ZurevEdavePlatform::bytesOf(textOf(21'000'000, "回答"));
    answer.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(answer.content);
    EXPECT_FALSE(a.store->persistArtifactRevision(answer));
    EXPECT_TRUE(a.store->lastError().value_or("").starts_with("AI 结果约 20.0 MB"))
        << a.store->lastError().value_or("");
    EXPECT_TRUE(a.store->localArtifactRevisions().empty());

    // Nothing saved before the refusals is lost, here or after a restart.
    const auto holdsEverything = [&](const ZazarStore &store) {
        std::size_t kept = 0;
        for (const auto &[dayKey, captures] : store.quickCaptures()) kept += captures.size();
        EXPECT_EQ(kept, 3u);
        EXPECT_EQ(store.overrides().at("local-2025-03-10").overview, lastJournal.at("2025-03-10"));
    };
    holdsEverything(*diary);
    holdsEverything(ZazarStore(root / "a" / "support"));

    publishAndImport();
    EXPECT_EQ(noteTexts(*b.store), notes);
    EXPECT_EQ(journalTexts(*b.store), lastJournal);
}
