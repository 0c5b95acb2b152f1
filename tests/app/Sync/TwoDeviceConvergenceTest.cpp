// Two data folders of one user in this process, each with the application's
// own stores and after-sync pipeline, replicating through one shared folder:
// edits made in turn end as the last one on both devices, and a converged,
// idle pair stays verified without writing anything.

#include <gtest/gtest.h>

#include <functional>

#include "SyncTestSupport.h"
#include "support/TwoDeviceHarness.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdaveTest::HarnessDevice;
using ZurevEdaveTest::TwoDeviceHarness;

namespace {

const char *const day = "2025-11-20";
const char *const month = "2025-11";

std::string testName() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// The day as its device shows it: the journal text and the written mood of
// its entry, the day's mood score from the replicated decisions, and the
// letter of its month.
struct ShownDay {
    std::string text;
    std::optional<std::int64_t> writtenMood;
    std::optional<std::int64_t> moodScore;
    std::string letter;
    friend bool operator==(const ShownDay &, const ShownDay &) = default;
};

ShownDay shown(HarnessDevice &device) {
    ShownDay result;
    const ZazarEntry entry = device.diary().entry(*ZazarEntry::dateFormatter().date(day));
    result.text = device.diary().overview(entry);
    for (const auto &[key, entryOverride] : device.diary().overrides())
        if (key.ends_with(day)) result.writtenMood = entryOverride.writtenMood;
    const IngestedUserData phone = device.ingestion().replicatedIOSUserData(IngestedUserData{});
    if (const auto score = phone.moodScores.find(day); score != phone.moodScores.end())
        result.moodScore = score->second;
    if (const auto letter = device.diary().monthlyLetters().find(month);
        letter != device.diary().monthlyLetters().end())
        result.letter = letter->second.body;
    return result;
}

std::ostream &operator<<(std::ostream &out, const ShownDay &value) {
    return out << value.text << " / " << value.writtenMood.value_or(-1) << " / " << value.moodScore.value_or(-1)
               << " / " << value.letter;
}

void write(HarnessDevice &device, const std::string &text, std::int64_t mood, double letterTime) {
    device.diary().saveWriting(device.diary().entry(*ZazarEntry::dateFormatter().date(day)), text, mood);
    MonthlyLetter letter;
    letter.month = month;
    letter.title = "十一月";
    letter.body = text + "的信";
    letter.createdAt = Date(letterTime);
    letter.updatedAt = Date(letterTime);
    device.diary().saveMonthlyLetter(letter);
}

struct Written {
    std::size_t operations;
    std::size_t events;
    friend bool operator==(const Written &, const Written &) = default;
};

Written written(HarnessDevice &device) {
    return {device.operationCount(), device.eventCount()};
}

class TwoDeviceConvergenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZurevEdaveTest::ensureSyncApp();
        // No built-in diary: the days are what the devices wrote.
        ZazarStore::setBundledSnapshotPath(std::filesystem::path(ZurevEdaveTest::testHome()) / "no-built-in.json");
        devices = std::make_unique<TwoDeviceHarness>(testName());
        devices->open();
        devices->a->startIngestion();
        devices->b->startIngestion();
    }
    void TearDown() override {
        devices.reset();
        ZazarStore::setBundledSnapshotPath(std::nullopt);
    }

    HarnessDevice &a() { return *devices->a; }
    HarnessDevice &b() { return *devices->b; }

    // `runs` more sync runs of each device, `between` after each: both stay
    // verified and neither writes an operation or an event.
    void expectRestingOver(int runs, const std::function<void()> &between = {}) {
        const Written atA = written(a());
        const Written atB = written(b());
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(run);
            devices->syncBoth();
            for (HarnessDevice *device : {&a(), &b()})
                EXPECT_EQ(device->sync().status(), "已验证 · 所有登记设备状态一致")
                    << device->name() << ": " << device->sync().lastError().value_or("")
                    << " / store: " << device->facts().lastError().value_or("");
            if (between) between();
        }
        EXPECT_EQ(written(a()), atA);
        EXPECT_EQ(written(b()), atB);
    }

    std::unique_ptr<TwoDeviceHarness> devices;
};

TEST_F(TwoDeviceConvergenceTest, EditsMadeInTurnEndAsTheLastOneOnBothAndThenNothingMoreIsWritten) {
    ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();

    write(a(), "甲的初稿", 60, 780000000);
    a().synchronize();
    b().synchronize();
    ASSERT_EQ(shown(b()), (ShownDay{"甲的初稿", 60, 60, "甲的初稿的信"}));

    write(b(), "乙的修改", 70, 780000100);
    b().synchronize();
    a().synchronize();
    ASSERT_EQ(shown(a()), (ShownDay{"乙的修改", 70, 70, "乙的修改的信"}));

    write(a(), "甲的定稿", 80, 780000200);
    ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();

    for (HarnessDevice *device : {&a(), &b()}) {
        SCOPED_TRACE(device->name());
        EXPECT_EQ(shown(*device), (ShownDay{"甲的定稿", 80, 80, "甲的定稿的信"}));
    }

    expectRestingOver(5);
    // And the same after both start again.
    const Written atA = written(a());
    const Written atB = written(b());
    a().restart();
    b().restart();
    expectRestingOver(1);
    EXPECT_EQ(written(a()), atA);
    EXPECT_EQ(written(b()), atB);
    EXPECT_EQ(shown(a()), (ShownDay{"甲的定稿", 80, 80, "甲的定稿的信"}));
    EXPECT_EQ(shown(b()), (ShownDay{"甲的定稿", 80, 80, "甲的定稿的信"}));
}

TEST_F(TwoDeviceConvergenceTest, IdleDevicesWithCaptureAndIngestionRunningStayVerifiedWithoutNewEvents) {
    for (HarnessDevice *device : {&a(), &b()}) {
        device->workspace().activate(RunningApplication{"编辑器", "org.example.editor", 4242});
        device->ingestion().captureNow(false);
        device->settle();
    }
    ASSERT_TRUE(devices->converge(10)) << a().sync().status() << " / " << b().sync().status();

    // Each run followed by another capture of the unchanged day.
    expectRestingOver(10, [&] {
        a().ingestion().captureNow(false);
        a().settle();
    });
}

}  // namespace

// The health page's mood save writes the score alone: on the other device the
// day shows the new score beside the text written before, and nothing more is
// written once both rest.
TEST_F(TwoDeviceConvergenceTest, AMoodSavedAloneReachesTheOtherDeviceBesideTheWrittenText) {
    ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();
    write(a(), "甲写的一天", 60, 780000000);
    ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();

    a().diary().saveMood(a().diary().entry(*ZazarEntry::dateFormatter().date(day)), 85);
    ASSERT_TRUE(devices->converge()) << a().sync().status() << " / " << b().sync().status();
    for (HarnessDevice *device : {&a(), &b()}) {
        SCOPED_TRACE(device->name());
        const ShownDay shownDay = shown(*device);
        EXPECT_EQ(shownDay.text, "甲写的一天");
        EXPECT_EQ(shownDay.moodScore, std::optional<std::int64_t>(85));
        const ZazarEntry entry = device->diary().entry(*ZazarEntry::dateFormatter().date(day));
        ASSERT_TRUE(entry.metrics);
        EXPECT_EQ(entry.metrics->mood, std::optional<double>(85));
    }
    expectRestingOver(3);
}
