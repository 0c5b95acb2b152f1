// The tray window's quick capture: blank input does nothing, a kept note
// empties the field and shows the save time, failures and the draft state
// come from the diary store.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include <fstream>

#include "TodayStoresFixture.h"
#include "app/Shell/ReplicationHooks.h"
#include "app/Views/Today/QuickCaptureView.h"
#include "platform/Files.h"
#include "platform/Json.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;

namespace {

class QuickCaptureViewTest : public TodayStoresFixture {
protected:
    std::vector<QuickCapture> todaysNotes() { return store->captures(store->entry(clock)); }
};

}  // namespace

TEST_F(QuickCaptureViewTest, KeepsTodaysNoteAndShowsTheSaveTime) {
    openStores();
    QuickCaptureView view(*store, [this] { return clock; });
    view.show();
    EXPECT_EQ(view.width(), 280);
    EXPECT_EQ(view.draftState()->text(), "记录中");
    EXPECT_FALSE(view.statusLine()->isVisibleTo(&view));

    // Blank: nothing is stored and the status line stays as it was.
    view.field()->setPlainText("  \n ");
    view.saveButton()->click();
    QTest::keyClick(view.field(), Qt::Key_Return);
    EXPECT_TRUE(todaysNotes().empty());
    EXPECT_FALSE(view.statusLine()->isVisibleTo(&view));

    view.field()->setPlainText("  https://example.com 值得再读  ");
    QTest::keyClick(view.field(), Qt::Key_Return);
    ASSERT_EQ(todaysNotes().size(), 1u);
    EXPECT_EQ(todaysNotes()[0].text, "https://example.com 值得再读");
    EXPECT_TRUE(view.field()->toPlainText().isEmpty());
    const auto *saved = std::get_if<JournalSaveState::Saved>(&store->saveState().value);
    ASSERT_TRUE(saved);
    EXPECT_EQ(view.statusLine()->text(),
              QStringLiteral("已保存 ") + QString::fromStdString(TodayFigures::shortTime(saved->at)));
    EXPECT_TRUE(view.statusLine()->text().contains(QRegularExpression("^已保存 \\d\\d:\\d\\d$")));

    store->setAutoDraftPaused(true);
    EXPECT_EQ(view.draftState()->text(), "已暂停");
    view.field()->setPlainText("一\n二\n三\n四\n五\n六\n七");
    const int tallest = view.field()->height();
    view.field()->setPlainText("一");
    EXPECT_LT(view.field()->height(), tallest);
    QTest::qWait(5);
    EXPECT_TRUE(view.grab().toImage().save(screenshotPath("today-quick-capture")));
}

TEST_F(QuickCaptureViewTest, UnreadableDiaryKeepsTheTextAndShowsWhy) {
    ZurevEdavePlatform::Files::atomicWrite(root / "support" / "journal.state", ZurevEdavePlatform::bytesOf("x"));
    openStores();
    QuickCaptureView view(*store, [this] { return clock; });
    view.field()->setPlainText("记一句");
    view.save();
    EXPECT_EQ(view.field()->toPlainText(), "记一句");
    EXPECT_TRUE(view.findChildren<TavikText *>().size() > 0);
    bool shown = false;
    for (TavikText *text : view.findChildren<TavikText *>())
        shown = shown || text->text() == "本地日记尚未成功读取，请重新打开应用后再保存。";
    EXPECT_TRUE(shown);
}

// The note reaches the diary but the fact database cannot take its event:
// the window says so in the store's own words, never that it was saved.
TEST_F(QuickCaptureViewTest, ANoteTheFactDatabaseCannotTakeIsNeverShownAsSaved) {
    const fs::path factsFile = root / "facts.sqlite";
    { V2Store made(factsFile); }
    {
        std::fstream file(factsFile, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(100);
        const std::string noise(2000, '\x5a');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    openStores();
    QuickCaptureReplication replication;
    replication.replicate = [this](const QuickCapture &note, const std::string &day) { return activity->replicateQuickCapture(note, day); };
    installReplicationHooks(*store, *facts, replication);

    QuickCaptureView view(*store, [this] { return clock; });
    view.show();
    view.field()->setPlainText("买牛奶");
    view.saveButton()->click();

    const QString lagText = QStringLiteral("快记已保存在本机，但完整元数据尚未进入加密复制队列；下次打开应用时会重试。");
    ASSERT_EQ(todaysNotes().size(), 1u);
    EXPECT_FALSE(view.statusLine()->isVisibleTo(&view));
    EXPECT_FALSE(view.statusLine()->text().startsWith(QStringLiteral("已保存")));
    QStringList shown;
    for (TavikText *text : view.findChildren<TavikText *>())
        if (text->isVisibleTo(&view)) shown << text->text();
    EXPECT_TRUE(shown.contains(lagText)) << shown.join(" | ").toStdString();
    QTest::qWait(5);
    EXPECT_TRUE(view.grab().toImage().save(screenshotPath("today-quick-capture-kept-locally")));
}
