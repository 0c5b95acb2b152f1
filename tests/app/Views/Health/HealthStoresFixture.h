#pragma once

// The health page's stores: the Today stores over an empty built-in diary,
// on which captured health is laid, with the clock at noon of 2026-03-10.

#include <QTest>

#include <fstream>
#include <optional>

#include "../Today/TodayStoresFixture.h"

namespace ZurevEdaveTest::Today {

class HealthStoresFixture : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        clock = at(12);
        std::ofstream(root / "data.json") << R"({"generated":"","today":"","poem":"p","entries":[]})";
        ZazarStore::setBundledSnapshotPath(root / "data.json");
    }
    void TearDown() override {
        ZazarStore::setBundledSnapshotPath(std::nullopt);
        TodayStoresFixture::TearDown();
    }

    // The score stored on the clock's day.
    std::optional<double> storedMood() {
        const ZazarEntry entry = store->entry(clock);
        return entry.metrics ? entry.metrics->mood : std::nullopt;
    }
    // The day's sleep, steps, energy and a score of 68, as a daily capture brings them.
    void captureHealth() {
        DailyCaptureRecord record;
        record.date = "2026-03-10";
        record.capturedAt = clock;
        record.sleepHours = 7.5;
        record.exerciseSteps = 8240;
        record.exerciseEnergyKcal = 312.8;
        record.moodScore = 68;
        store->applyDailyCapture(record);
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->entry(clock).health.has_value(); }, 5000));
    }
};

}  // namespace ZurevEdaveTest::Today
