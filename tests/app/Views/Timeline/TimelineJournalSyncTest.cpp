// The journal card of two devices that share one replication folder: each
// device's own stores and after-sync path, each with the timeline page on
// screen. A card follows the day's entry when the other device's edit
// arrives; unsaved text on the card is kept and the card says what changed.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "TimelinePageTestSupport.h"
#include "app/Design/SharedUI.h"
#include "app/Views/Timeline/TimelinePage.h"
#include "support/TwoDeviceHarness.h"
#include "support/TypeText.h"

using namespace ZurevEdaveMac;
using ZurevEdaveTest::HarnessDevice;
using ZurevEdaveTest::TwoDeviceHarness;

namespace {

void type(QWidget *widget, const QString &text) {
    ZurevEdaveTest::typeText(widget, text);
}

// A device's timeline page on the day of its clock, with the journal editor
// store the shell would own.
struct Card {
    explicit Card(HarnessDevice &device) : device(device) {
        editor.attach(device.services().store);
        TimelinePageModel::Environment environment;
        environment.store = device.services().store;
        environment.activity = device.services().activity;
        environment.ingestion = device.services().ingestion;
        environment.ai = device.services().ai;
        environment.editor = &editor;
        environment.feedback = &feedback;
        environment.clock = [&device] { return device.now; };
        // No model is asked to organise the day.
        environment.organize = [](const DailyAnalysisEvidence &, std::function<void(bool)> done) { done(false); };
        page = std::make_unique<TimelinePage>(std::move(environment), device.now);
        page->resize(920, 1500);
        page->show();
        page->flush();
    }

    QPlainTextEdit *textEdit() const { return page->journalEditor(); }
    std::string shown() const { return textEdit()->toPlainText().toStdString(); }
    bool shows(const char *text) const { return page->visibleTexts().contains(QString::fromUtf8(text)); }
    void open() {
        page->model().setJournalExpanded(true);
        QCoreApplication::processEvents();
    }
    // Types at the end of the editor's text, as a person who clicked there.
    void typeAtEnd(const QString &text) {
        textEdit()->setFocus();
        textEdit()->moveCursor(QTextCursor::End);
        type(textEdit(), text);
    }
    // Once the card is drawn, as a person sees the button after typing.
    void clickSave() {
        QCoreApplication::processEvents();
        for (TavikButton *button : page->findChildren<TavikButton *>())
            if (button->isVisibleTo(page.get()) && button->text() == QStringLiteral("保存")) return button->click();
        ADD_FAILURE() << "no 保存 button";
    }
    std::string stored() const {
        const ZazarEntry entry = device.diary().entry(device.now);
        return device.diary().overview(entry);
    }

    HarnessDevice &device;
    JournalEditorStore editor;
    FeedbackCenter feedback;
    std::unique_ptr<TimelinePage> page;
};

class TimelineJournalSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimelinePageTest::application();
        // No built-in diary: the day holds what the devices wrote.
        ZazarStore::setBundledSnapshotPath(std::filesystem::path(ZurevEdaveTest::testHome()) / "no-built-in.json");
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        devices = std::make_unique<TwoDeviceHarness>(std::string("TimelineJournalSyncTest.") + info->name());
        devices->open();
        a().startIngestion();
        b().startIngestion();
        ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();
        cardA = std::make_unique<Card>(a());
        cardB = std::make_unique<Card>(b());

        // The day begins with a text written on A that both devices hold.
        cardA->open();
        cardA->typeAtEnd(QStringLiteral("最初的日记"));
        cardA->clickSave();
        ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();
        ASSERT_EQ(cardB->stored(), "最初的日记");
    }
    void TearDown() override {
        cardA.reset();
        cardB.reset();
        devices.reset();
        ZazarStore::setBundledSnapshotPath(std::nullopt);
    }

    HarnessDevice &a() { return *devices->a; }
    HarnessDevice &b() { return *devices->b; }

    // B rewrites the day on its own card and syncs; then A syncs.
    void rewriteOnBAndSync(const QString &text) {
        cardB->open();
        cardB->textEdit()->selectAll();
        type(cardB->textEdit(), text);
        cardB->clickSave();
        b().synchronize();
        a().synchronize();
    }

    std::unique_ptr<TwoDeviceHarness> devices;
    std::unique_ptr<Card> cardA;
    std::unique_ptr<Card> cardB;
};

}  // namespace

// An open card without unsaved text takes the other device's text; what the
// user types next is added to that text, and both devices end with it.
TEST_F(TimelineJournalSyncTest, AnOpenCleanCardTakesTheOtherDevicesTextAndTypingAddsToIt) {
    cardA->open();
    ASSERT_EQ(cardA->shown(), "最初的日记");

    rewriteOnBAndSync(QStringLiteral("乙改写的日记"));
    ASSERT_EQ(cardA->stored(), "乙改写的日记");
    EXPECT_EQ(cardA->shown(), "乙改写的日记");
    EXPECT_TRUE(cardA->shows("已保存 6 字"));
    EXPECT_FALSE(cardA->page->journalChangedNotice()->isVisibleTo(cardA->page.get()));

    cardA->typeAtEnd(QStringLiteral("！"));
    cardA->clickSave();
    ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();
    EXPECT_EQ(cardA->stored(), "乙改写的日记！");
    EXPECT_EQ(cardB->stored(), "乙改写的日记！");
    QCoreApplication::processEvents();
    EXPECT_EQ(cardB->shown(), "乙改写的日记！");
}

// Unsaved text on the card stays as typed when the other device's text
// arrives; the card says so and offers the saved text, which replaces the
// unsaved text only when asked.
TEST_F(TimelineJournalSyncTest, UnsavedTextStaysAndTheCardSaysTheSavedEntryChanged) {
    cardA->open();
    cardA->typeAtEnd(QStringLiteral("，甲还没保存"));
    ASSERT_EQ(cardA->shown(), "最初的日记，甲还没保存");
    EXPECT_FALSE(cardA->page->journalChangedNotice()->isVisibleTo(cardA->page.get()));

    rewriteOnBAndSync(QStringLiteral("乙改写的日记"));
    ASSERT_EQ(cardA->stored(), "乙改写的日记");
    EXPECT_EQ(cardA->shown(), "最初的日记，甲还没保存");
    EXPECT_TRUE(cardA->shows("草稿未保存"));
    EXPECT_TRUE(cardA->page->journalChangedNotice()->isVisibleTo(cardA->page.get()));
    EXPECT_TRUE(cardA->shows("另一台设备已修改这一天的日记"));
    EXPECT_TRUE(TimelinePageTest::saveScreenshot(*cardA->page, QStringLiteral("timeline-page-journal-changed")));

    // Typing on keeps the notice; taking the saved text ends the draft.
    cardA->typeAtEnd(QStringLiteral("。"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(cardA->shows("另一台设备已修改这一天的日记"));
    cardA->page->journalChangedNotice()->actionButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(cardA->shown(), "乙改写的日记");
    EXPECT_TRUE(cardA->shows("已保存 6 字"));
    EXPECT_FALSE(cardA->page->journalChangedNotice()->isVisibleTo(cardA->page.get()));
    EXPECT_FALSE(cardA->editor.hasUnsavedChanges());
    EXPECT_FALSE(a().diary().journalDrafts().contains(cardA->page->model().dayKey()));
}

// Saving over the notice is the user's choice: the typed text wins on both.
TEST_F(TimelineJournalSyncTest, SavingOverTheNoticeKeepsWhatWasTypedOnBothDevices) {
    cardA->open();
    cardA->typeAtEnd(QStringLiteral("，甲的版本"));
    rewriteOnBAndSync(QStringLiteral("乙改写的日记"));
    ASSERT_TRUE(cardA->shows("另一台设备已修改这一天的日记"));

    cardA->clickSave();
    QCoreApplication::processEvents();
    EXPECT_FALSE(cardA->page->journalChangedNotice()->isVisibleTo(cardA->page.get()));
    ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();
    EXPECT_EQ(cardA->stored(), "最初的日记，甲的版本");
    EXPECT_EQ(cardB->stored(), "最初的日记，甲的版本");
}
