// Two idle devices of one user with today's report stored on each, a loopback
// model counting what it is asked, and an hour on the capture clock: every
// five minutes each device captures the unchanged day and both sync, the
// after-sync path looking at today's report each time; a figure the report
// does not send arrives, and one device quits and starts again. Nothing the
// report is made from changed, so the figure marks nothing stale, no conflict
// is shown and the model is never asked again.

#include <gtest/gtest.h>

#include "../AI/AITaskFixture.h"
#include "SyncTestSupport.h"
#include "support/TwoDeviceHarness.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdaveTest::HarnessDevice;

namespace {

// A model that cites what it was offered: the digest as AITaskTest answers
// it, and a daily report citing the diary day when no session is offered.
std::string answer(const ZurevEdaveTest::CapturedChat &chat) {
    const std::string user = chat.content("user");
    if (user.find("今日评分与指标") != std::string::npos) {
        const std::vector<std::string> days = AITaskTest::matches(user, R"((zazar:\d{4}-\d{2}-\d{2}))");
        if (!days.empty())
            return "**概览**\n今天写了日记。" + days.front() +
                   "\n\n<!-- digest: {\"headline\":\"写日记的一天\",\"points\":[]} -->";
    }
    return AITaskTest::modelAnswer(chat);
}

// Today's records as the after-sync path reads them for the report.
AIAssistantStore::DayRecords todaysRecords(HarnessDevice &device) {
    const std::string today = ZazarEntry::dateFormatter().string(Date::now());
    AIAssistantStore::DayRecords records;
    for (const ZazarEntry &entry : device.diary().entries())
        if (entry.date == today) records.entries.push_back(entry);
    if (auto notes = device.diary().quickCaptures().find(today); notes != device.diary().quickCaptures().end())
        records.captures = notes->second;
    records.annotations = device.diary().timelineAnnotations();
    records.sessions = device.activity().liveSessions(Date::now());
    return records;
}

void connect(HarnessDevice &device, const ZurevEdaveTest::FakeChatServer &model) {
    AIAssistantStore &ai = *device.services().ai;
    ai.setProfiles({AIProfile{"P1", "测试", AIProvider::openAICompatible, model.endpoint(), "test-model"}});
    ai.setSelectedProfileID("P1");
    ai.recordRequest(true, "连接成功");
}

// The stale marks on the device whose cause is the event.
std::size_t staleMarksCausedBy(HarnessDevice &device, const RawEvent &event) {
    const std::string cause = "event:" + event.id.lowercaseString();
    std::size_t count = 0;
    for (const auto &operation : device.facts().allStateOperations())
        if (operation.operationType == "artifact.stale" &&
            std::string(operation.payload.begin(), operation.payload.end()) == cause)
            ++count;
    return count;
}

// Today's report as the Today page asks for it; true when one was stored.
bool reportToday(HarnessDevice &device) {
    const std::string today = ZazarEntry::dateFormatter().string(Date::now());
    bool finished = false;
    bool stored = false;
    device.services().ai->runAnalysisDaily(todaysRecords(device), today, today, std::nullopt, [&](bool ok) {
        finished = true;
        stored = ok;
    });
    const bool ended = QTest::qWaitFor([&] { return finished; }, 30'000);
    device.settle();
    return ended && stored;
}

}  // namespace

TEST(IdleDevicesModelRequests, AnIdleHourShowsNoConflictAndAsksTheModelNothingMore) {
    ZurevEdaveTest::ensureSyncApp();
    ZurevEdaveTest::FakeChatServer model;
    model.setAnswerer(answer);
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    ZurevEdaveTest::TwoDeviceHarness devices(std::string(info->test_suite_name()) + "." + info->name());
    // Into the harness's keychain, which both devices share.
    ZurevEdaveMac::AIKeychain::saveKey("sk-test", "P1");
    devices.open();
    HarnessDevice &a = *devices.a;
    HarnessDevice &b = *devices.b;
    for (HarnessDevice *device : {&a, &b}) connect(*device, model);

    const Date today = *ZazarEntry::dateFormatter().date(ZazarEntry::dateFormatter().string(Date::now()));
    a.diary().saveWriting(a.diary().entry(today), "今天写了一点东西。", 70);
    ASSERT_TRUE(devices.converge()) << a.sync().status() << " / " << b.sync().status();
    for (HarnessDevice *device : {&a, &b}) {
        SCOPED_TRACE(device->name());
        ASSERT_TRUE(reportToday(*device)) << device->services().ai->errorMessage().value_or("");
    }
    ASSERT_TRUE(devices.converge()) << a.sync().status() << " / " << b.sync().status();
    const std::size_t asked = model.chatRequests().size();
    ASSERT_GT(asked, 0u);

    std::optional<RawEvent> figure;
    for (int minute = 5; minute <= 60; minute += 5) {
        SCOPED_TRACE("minute " + std::to_string(minute));
        for (HarnessDevice *device : {&a, &b}) {
            device->now = device->now.addingSeconds(300);
            device->ingestion().captureNow(false);
            device->settle();
        }
        if (minute == 20) {
            // A figure of the day that the report does not send: neither
            // device marks the stored report stale for it.
            figure = ZurevEdaveTest::quickNote("", a.now.unixSeconds());
            figure->kind = RawEventKind::ingestionSnapshot;
            figure->payload.text.reset();
            RawEventMetrics metrics;
            metrics.steps = 4321;
            figure->payload.metrics = metrics;
            ASSERT_TRUE(a.facts().insertRawEvent(*figure));
        }
        if (minute == 30) {
            b.restart();
            connect(b, model);
        }
        devices.syncBoth();
        for (HarnessDevice *device : {&a, &b}) {
            EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return !device->sync().isCountingDecisionConflicts(); }));
            EXPECT_EQ(device->sync().unresolvedDecisionConflicts(), 0) << device->name();
            if (figure) {
                EXPECT_EQ(staleMarksCausedBy(*device, *figure), 0u) << device->name();
            }
            // What the Today page shows asks again only for a changed day.
            ASSERT_TRUE(reportToday(*device)) << device->name();
        }
        EXPECT_EQ(model.chatRequests().size(), asked);
    }
}
