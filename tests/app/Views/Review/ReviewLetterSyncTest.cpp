// A monthly letter saved from the review page reaches a second device through
// the shared folder: both applications' own stores and after-sync paths, run
// until both rest, and the second device's review page shows it.

#include <gtest/gtest.h>

#include "app/Library/MemoryLibraryStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Views/Review/ReviewPageModel.h"
#include "support/TwoDeviceHarness.h"

using namespace ZurevEdaveMac;
using ZurevEdaveTest::HarnessDevice;
using ZurevEdaveTest::TwoDeviceHarness;

namespace {

class ReviewLetterSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No built-in diary: the letters are what the devices wrote.
        ZazarStore::setBundledSnapshotPath(std::filesystem::path(ZurevEdaveTest::testHome()) / "no-built-in.json");
    }
    void TearDown() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }

    static ReviewPageModel::Stores storesOf(HarnessDevice &device, MemoryLibraryStore &library,
                                            FeedbackCenter &feedback) {
        ReviewPageModel::Stores stores;
        stores.store = device.services().store;
        stores.activity = device.services().activity;
        stores.ai = device.services().ai;
        stores.library = &library;
        stores.feedback = &feedback;
        return stores;
    }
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
