// The journal editor over a real diary store: delayed draft saves, the
// synchronisation with the stored drafts, saves, discards and failures.

#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "app/Diary/ZazarStore.h"
#include "app/Library/JournalEditorStore.h"
#include "app/Models/JournalDraftRecord.h"
#include "platform/Files.h"

using namespace ZurevEdaveMac;
using namespace LibraryTest;
using ZurevEdavePlatform::Date;

namespace {

class JournalEditorStoreTest : public ZoneTest {
protected:
    JournalEditorStoreTest() {
        folder = freshFolder("journal");
        ZazarStore::setBundledSnapshotPath(folder / "no-bundled-data.json");
    }
    ~JournalEditorStoreTest() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }

    std::filesystem::path folder;
};

TEST_F(JournalEditorStoreTest, EditsWithinHalfASecondSaveOneDraftWithTheLastText) {
    ZazarStore diary(folder);
    JournalEditorStore editor;
    editor.attach(&diary);
    std::vector<std::string> statuses;
    QObject::connect(&editor, &JournalEditorStore::persistenceStatusChanged, [&] {
        const auto status = editor.status("2024-03-07");
        if (status && (statuses.empty() || statuses.back() != *status)) statuses.push_back(*status);
    });
    int draftWrites = 0;
    QObject::connect(&diary, &ZazarStore::localStateChanged, [&] { ++draftWrites; });

    const ZazarEntry entry = day("2024-03-07", std::nullopt, "旧的");
    for (const char *text : {"今", "今天", "今天好"}) editor.recordEdit(entry, text);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    EXPECT_EQ(editor.status("2024-03-07"), "正在加密保存草稿…");
    ASSERT_TRUE(spinUntil([&] { return !editor.hasPendingPersistence("2024-03-07"); }));

    EXPECT_EQ(draftWrites, 1);
    ASSERT_TRUE(diary.journalDrafts().contains("2024-03-07"));
    EXPECT_EQ(diary.journalDrafts().at("2024-03-07").text, "今天好");
    EXPECT_EQ(statuses, (std::vector<std::string>{"正在加密保存草稿…", "草稿已加密保存在本机"}));
    EXPECT_EQ(editor.buffers().at("2024-03-07"), (JournalEditingBuffer{"今天好", std::nullopt, true}));
}

TEST_F(JournalEditorStoreTest, AttachingShowsStoredDraftsOnceAndFollowsTheirChanges) {
    {
        ZazarStore diary(folder);
        diary.saveJournalDraft({"第一天", 70, Date(1)}, "2024-03-01");
        diary.saveJournalDraft({"第二天", std::nullopt, Date(2)}, "2024-03-02");
    }
    ZazarStore diary(folder);
    JournalEditorStore editor;
    int changes = 0;
    QObject::connect(&editor, &JournalEditorStore::buffersChanged, [&] { ++changes; });
    editor.attach(&diary);
    editor.attach(&diary);  // the same store: nothing more
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(editor.buffers().at("2024-03-01"), (JournalEditingBuffer{"第一天", 70, true}));
    EXPECT_EQ(editor.buffers().at("2024-03-02"), (JournalEditingBuffer{"第二天", std::nullopt, true}));
    EXPECT_EQ(editor.status("2024-03-01"), "草稿已加密保存在本机");
    EXPECT_TRUE(editor.hasUnsavedChanges());

    // A draft removed elsewhere takes its buffer with it.
    diary.removeJournalDraft("2024-03-02");
    EXPECT_FALSE(editor.buffers().contains("2024-03-02"));
    EXPECT_FALSE(editor.status("2024-03-02"));
    EXPECT_TRUE(editor.buffers().contains("2024-03-01"));
}

TEST_F(JournalEditorStoreTest, BuffersOfCleanDaysComeFromTheWrittenText) {
    JournalEditorStore editor;
    struct Case {
        std::optional<std::string> overview;
        std::optional<std::string> daily;
        std::string text;
    };
    const Case cases[] = {{"概要", "日记", "概要"}, {"", "日记", "日记"}, {std::nullopt, "", ""}, {{}, {}, ""}};
    for (const Case &c : cases) {
        ZazarEntry entry = day("2024-03-07");
        entry.overview = c.overview;
        entry.daily = c.daily;
        EXPECT_EQ(editor.buffer(entry), (JournalEditingBuffer{c.text, std::nullopt, false}));
    }
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

TEST_F(JournalEditorStoreTest, WithoutADiaryStoreTheSaveWaits) {
    JournalEditorStore editor;
    editor.recordEdit(day("2024-03-07"), "草稿");
    for (int round = 0; round < 60 && editor.hasPendingPersistence("2024-03-07"); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    EXPECT_TRUE(editor.hasPendingPersistence("2024-03-07"));
    EXPECT_EQ(editor.status("2024-03-07"), "正在加密保存草稿…");
}

TEST_F(JournalEditorStoreTest, SavingTheEntryCancelsThePendingDraft) {
    ZazarStore diary(folder);
    JournalEditorStore editor;
    editor.attach(&diary);
    editor.recordEdit(day("2024-03-07"), "写完了");
    editor.saved("2024-03-07");
    EXPECT_FALSE(editor.buffers().contains("2024-03-07"));
    EXPECT_FALSE(editor.status("2024-03-07"));
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    EXPECT_TRUE(diary.journalDrafts().empty());

    // Discarding a day without a stored draft clears it too.
    editor.recordEdit(day("2024-03-08"), "不要了");
    editor.discarded("2024-03-08");
    EXPECT_FALSE(editor.buffers().contains("2024-03-08"));
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

TEST_F(JournalEditorStoreTest, AFailedSaveKeepsItsBufferWhenTheDraftsChange) {
    // An unreadable local state: every draft write is refused.
    ZurevEdavePlatform::Files::atomicWrite(folder / "journal.state", ZurevEdavePlatform::bytesOf("unreadable"));
    ZazarStore diary(folder);
    ASSERT_TRUE(diary.localStateReadFailed());
    JournalEditorStore editor;
    editor.attach(&diary);
    editor.recordEdit(day("2024-03-07"), "只在这里的字");
    ASSERT_TRUE(spinUntil([&] { return !editor.hasPendingPersistence("2024-03-07"); }));
    EXPECT_EQ(editor.status("2024-03-07"), "草稿保存失败：本地日记尚未成功读取，暂时不能保存草稿。");

    // The diary store publishes its (unchanged, empty) drafts again.
    Q_EMIT diary.localStateChanged();
    EXPECT_EQ(editor.buffers().at("2024-03-07").text, "只在这里的字");
    EXPECT_EQ(editor.status("2024-03-07"), "草稿保存失败：本地日记尚未成功读取，暂时不能保存草稿。");
    EXPECT_TRUE(editor.hasUnsavedChanges());
}

}  // namespace
