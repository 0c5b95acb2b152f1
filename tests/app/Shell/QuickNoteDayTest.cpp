// A note left from the quick-note sheet for a day other than today is one
// note under that day: after a capture, a restart and a sync to a second
// device, on both devices.

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "ShellTestSupport.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Shell/QuickNoteSheet.h"
#include "support/TwoDeviceHarness.h"

using namespace ZurevEdaveMac;
using ZurevEdaveTest::HarnessDevice;
using ZurevEdaveTest::TwoDeviceHarness;

namespace {

// Every day a note of that text stands under, once per appearance.
std::vector<std::string> daysOf(HarnessDevice &device, const std::string &text) {
    std::vector<std::string> days;
    for (const auto &[day, notes] : device.diary().quickCaptures())
        for (const QuickCapture &note : notes)
            if (note.text == text) days.push_back(day);
    return days;
}

class QuickNoteDayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZurevEdaveTest::shellApp();
        // No built-in diary: the days are what the devices wrote.
        ZazarStore::setBundledSnapshotPath(std::filesystem::path(ZurevEdaveTest::testHome()) / "no-built-in.json");
    }
    void TearDown() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }
};

TEST_F(QuickNoteDayTest, ANoteLeftForAnotherDayStandsOnceUnderThatDayAfterCaptureRestartAndSync) {
    TwoDeviceHarness devices("QuickNoteDayTest");
    devices.open();
    HarnessDevice &a = *devices.a;
    HarnessDevice &b = *devices.b;
    a.startIngestion();
    b.startIngestion();
    ASSERT_TRUE(devices.converge()) << a.sync().status() << " / " << b.sync().status();

    // The date navigator stands on 12月11日 of a past year.
    const std::string december11 = "2024-12-11";
    const std::string text = "留给十二月十一日";
    FeedbackCenter feedback;
    bool dismissed = false;
    QuickNoteSheet sheet(a.diary(), *ZazarEntry::dateFormatter().date(december11), feedback, [&] { dismissed = true; });
    sheet.editor()->setPlainText(QString::fromStdString(text));
    sheet.save();
    ASSERT_TRUE(dismissed);
    EXPECT_EQ(daysOf(a, text), std::vector<std::string>{december11});

    a.ingestion().captureNow(false);
    a.settle();
    EXPECT_EQ(daysOf(a, text), std::vector<std::string>{december11}) << "after a capture";

    a.restart();
    a.startIngestion();
    EXPECT_EQ(daysOf(a, text), std::vector<std::string>{december11}) << "after a restart";

    ASSERT_TRUE(devices.converge()) << a.sync().status() << " / " << b.sync().status();
    EXPECT_EQ(daysOf(a, text), std::vector<std::string>{december11}) << "on the first device";
    ASSERT_EQ(daysOf(b, text), std::vector<std::string>{december11}) << "on the second device";
    // One note: the same id on both.
    EXPECT_EQ(a.diary().quickCaptures().at(december11).front().id, b.diary().quickCaptures().at(december11).front().id);
}

}  // namespace
