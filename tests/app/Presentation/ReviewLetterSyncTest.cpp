// A monthly letter saved from the review page reaches a second device through
// the shared folder: both applications' own stores and after-sync paths, run
// until both rest, and the second device's review page shows it. A page left
// open follows a letter that arrives while it holds no text of its own, keeps
// and flags its own text otherwise, and saves with the time of the save.

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "app/Views/Today/TodayTestSupport.h"
#include "app/Design/SharedUI.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Presentation/ReviewContentView.h"
#include "app/Presentation/ReviewPageModel.h"
#include "app/Presentation/ReviewViews.h"
#include "support/TwoDeviceHarness.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdaveTest::HarnessDevice;
using ZurevEdaveTest::TwoDeviceHarness;

namespace {

class ReviewLetterSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZurevEdaveTest::Today::app();
        // No built-in diary: the letters are what the devices wrote.
        ZazarStore::setBundledSnapshotPath(std::filesystem::path(ZurevEdaveTest::testHome()) / "no-built-in.json");
    }
    void TearDown() override {
        libraryA.reset();
        libraryB.reset();
        devices.reset();
        ZazarStore::setBundledSnapshotPath(std::nullopt);
    }

    static ReviewPageModel::Stores storesOf(HarnessDevice &device, MemoryLibraryStore &library,
                                            FeedbackCenter &feedback, const Date *clock = nullptr) {
        ReviewPageModel::Stores stores;
        stores.store = device.services().store;
        stores.activity = device.services().activity;
        stores.ai = device.services().ai;
        stores.library = &library;
        stores.feedback = &feedback;
        if (clock != nullptr) stores.clock = [clock] { return *clock; };
        return stores;
    }

    // Two converged devices; each page's clock moves only when the test moves it.
    void openDevices() {
        devices = std::make_unique<TwoDeviceHarness>(std::string("ReviewLetterSyncTest.") +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        devices->open();
        devices->a->startIngestion();
        devices->b->startIngestion();
        ASSERT_TRUE(devices->converge()) << devices->a->sync().status() << " / " << devices->b->sync().status();
        libraryA = std::make_unique<MemoryLibraryStore>(&devices->a->facts());
        libraryB = std::make_unique<MemoryLibraryStore>(&devices->b->facts());
        clockA = devices->a->now;
        clockB = devices->a->now;
    }

    // B writes the month's letter on its own page at `at`, and syncs; A syncs.
    void saveOnBAndSync(const std::string &body, Date at) {
        clockB = at;
        ReviewPageModel pageB(storesOf(*devices->b, *libraryB, feedback, &clockB), clockB);
        pageB.appear();
        pageB.editLetterBody(body);
        pageB.saveLetter();
        devices->b->synchronize();
        devices->a->synchronize();
    }

    std::string storedLetter(HarnessDevice &device, const std::string &month) {
        const auto &letters = device.diary().monthlyLetters();
        const auto found = letters.find(month);
        return found != letters.end() ? found->second.body : std::string();
    }

    FeedbackCenter feedback;
    std::unique_ptr<TwoDeviceHarness> devices;
    std::unique_ptr<MemoryLibraryStore> libraryA;
    std::unique_ptr<MemoryLibraryStore> libraryB;
    Date clockA;
    Date clockB;
};

}  // namespace

TEST_F(ReviewLetterSyncTest, ALetterSavedOnOneDeviceIsShownOnTheOtherAfterASync) {
    TwoDeviceHarness devices("ReviewLetterSyncTest");
    devices.open();
    HarnessDevice &a = *devices.a;
    HarnessDevice &b = *devices.b;
    a.startIngestion();
    b.startIngestion();
    ASSERT_TRUE(devices.converge()) << a.sync().status() << " / " << b.sync().status();

    FeedbackCenter feedback;
    MemoryLibraryStore libraryA(&a.facts());
    ReviewPageModel pageA(storesOf(a, libraryA, feedback), a.now);
    pageA.appear();
    const std::string month = pageA.baseLetter().month;
    pageA.editLetterBody("这个月慢慢来，写给自己。");
    pageA.saveLetter();
    ASSERT_EQ(pageA.letterMessage(), std::optional<std::string>(std::string(ReviewPageModel::savedLetterText)));

    ASSERT_TRUE(devices.converge()) << a.sync().status() << " / " << b.sync().status();
    const auto &letters = b.diary().monthlyLetters();
    ASSERT_TRUE(letters.contains(month)) << month;
    EXPECT_EQ(letters.at(month).body, "这个月慢慢来，写给自己。");

    MemoryLibraryStore libraryB(&b.facts());
    ReviewPageModel pageB(storesOf(b, libraryB, feedback), b.now);
    pageB.appear();
    EXPECT_EQ(pageB.activeLetter().body, "这个月慢慢来，写给自己。");
    // The letter is no draft on the second device: nothing waits to be saved.
    EXPECT_FALSE(b.diary().letterDraft(month));
}

// A page opened before the other device's letter arrived shows that letter
// while it holds no text of its own; what is typed next is added to it and
// both devices end with it.
TEST_F(ReviewLetterSyncTest, AnOpenPageFollowsALetterThatArrivesAndTypingAddsToIt) {
    openDevices();
    ReviewPageModel pageA(storesOf(*devices->a, *libraryA, feedback, &clockA), clockA);
    pageA.appear();
    const std::string month = pageA.baseLetter().month;

    saveOnBAndSync("乙写给这个月的信", clockA.addingSeconds(100));
    ASSERT_EQ(storedLetter(*devices->a, month), "乙写给这个月的信");
    EXPECT_EQ(pageA.activeLetter().body, "乙写给这个月的信");
    EXPECT_EQ(pageA.activeLetter(), devices->a->diary().monthlyLetters().at(month));
    EXPECT_FALSE(pageA.letterChangedNotice());

    clockA = clockA.addingSeconds(200);
    pageA.editLetterBody("乙写给这个月的信！");
    pageA.saveLetter();
    ASSERT_TRUE(devices->converge());
    EXPECT_EQ(storedLetter(*devices->a, month), "乙写给这个月的信！");
    EXPECT_EQ(storedLetter(*devices->b, month), "乙写给这个月的信！");
}

// The letter is stored with the time of its save, not of the page's opening:
// a page opened before the other device saved, saved after it, wins on both.
TEST_F(ReviewLetterSyncTest, ALaterSaveFromAPageOpenedEarlierWinsOnBothDevices) {
    openDevices();
    ReviewPageModel pageA(storesOf(*devices->a, *libraryA, feedback, &clockA), clockA);
    pageA.appear();
    const std::string month = pageA.baseLetter().month;
    const Date opened = clockA;

    // B saves before A does; A's page does not hear of it before A's save.
    clockB = opened.addingSeconds(100);
    ReviewPageModel pageB(storesOf(*devices->b, *libraryB, feedback, &clockB), clockB);
    pageB.appear();
    pageB.editLetterBody("乙先保存的信");
    pageB.saveLetter();
    devices->b->synchronize();

    clockA = opened.addingSeconds(200);
    pageA.editLetterBody("甲后保存的信");
    pageA.saveLetter();
    EXPECT_EQ(devices->a->diary().monthlyLetters().at(month).updatedAt, clockA);
    ASSERT_TRUE(devices->converge());
    EXPECT_EQ(storedLetter(*devices->a, month), "甲后保存的信");
    EXPECT_EQ(storedLetter(*devices->b, month), "甲后保存的信");
}

// Text of the page's own, typed or kept as the month's draft, stays when
// another letter arrives; the section says so and takes the saved letter
// only when asked.
TEST_F(ReviewLetterSyncTest, OwnTextStaysWhenALetterArrivesAndTheSectionSaysSo) {
    openDevices();
    ReviewContentView view(storesOf(*devices->a, *libraryA, feedback, &clockA), clockA, true);
    view.resize(920, 2400);
    view.show();
    view.flushRendering();
    ReviewPageModel &pageA = view.model();
    const std::string month = pageA.baseLetter().month;
    EXPECT_FALSE(view.letterChangedNotice()->isVisibleTo(&view));
    pageA.editLetterBody("甲还没保存的信");

    saveOnBAndSync("乙写给这个月的信", clockA.addingSeconds(100));
    ASSERT_EQ(storedLetter(*devices->a, month), "乙写给这个月的信");
    view.flushRendering();
    EXPECT_EQ(pageA.activeLetter().body, "甲还没保存的信");
    EXPECT_EQ(view.letterEditor()->field()->toPlainText(), QStringLiteral("甲还没保存的信"));
    EXPECT_EQ(pageA.letterChangedNotice(), std::optional<std::string>("另一台设备已修改这个月的沃岚信"));
    EXPECT_TRUE(view.letterChangedNotice()->isVisibleTo(&view));

    view.letterChangedNotice()->actionButton()->click();
    view.flushRendering();
    EXPECT_EQ(view.letterEditor()->field()->toPlainText(), QStringLiteral("乙写给这个月的信"));
    EXPECT_FALSE(view.letterChangedNotice()->isVisibleTo(&view));
    EXPECT_FALSE(devices->a->diary().letterDraft(month));
    // Nothing the page holds waits to be written.
    pageA.flushLetterDraftIfNeeded();
    EXPECT_FALSE(devices->a->diary().letterDraft(month));
}
