// Three data folders of one user in this process, each with the application's
// own stores and after-sync pipeline, replicating over loopback LAN with the
// real nearby transport and no automatic sync timer. A run that imports
// starts today's capture; what that capture writes must leave before the
// device settles, or it stays unverified until the next automatic run.
//
// The number of rounds comes from ZE_AFTER_SYNC_ROUNDS (3 when unset; 20 for
// the long form).

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUdpSocket>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>

#include "SyncTestSupport.h"
#include "app/Network/NearbyTransport.h"
#include "core/SecureStore.h"
#include "platform/Calendar.h"
#include "support/TwoDeviceHarness.h"
#include "support/LoopbackNearby.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdaveTest::HarnessDevice;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int rounds() {
    const char *text = std::getenv("ZE_AFTER_SYNC_ROUNDS");
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : 3;
}

// The phone's step count of today, as another device hands it on: the
// capture of a device that imports it has a new figure to store.
RawEvent todaysSteps(std::int64_t steps, Date recordedAt) {
    RawEvent event;
    event.id = ZurevEdavePlatform::Uuid::random();
    event.timestamp = ZurevEdaveTest::noonOfToday().addingSeconds(-3 * 3600.0);
    event.recordedAt = recordedAt;
    event.observedTimeZoneIdentifier = ZurevEdavePlatform::Calendar::current().timeZoneIdentifier();
    event.source = RawEventSource::manual;
    event.sourceRawValue = "healthkit";
    event.kindRawValue = "health.exercise.snapshot";
    RawEventMetrics metrics;
    metrics.steps = steps;
    event.payload.metrics = metrics;
    event.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(event.id.uuidString());
    return event;
}

TEST(AfterSyncCapture, EveryDeviceThatImportedIsVerifiedWithinFiveSecondsWithoutTheTimer) {
    ZurevEdaveTest::ensureSyncApp();
    const fs::path root = fs::path(ZurevEdaveTest::testHome()) / "after-sync-capture";
    fs::remove_all(root);
    auto keychain = std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    ZurevEdavePlatform::Keychain::setShared(keychain);
    // LAN replication starts only with the key all three share.
    ZurevEdaveCore::TavikSecureStore::saveSyncKey(ZurevEdaveCore::SyncEncryptionKey());

    const quint16 port = ZurevEdaveTest::freeLoopbackPort();
    ASSERT_NE(port, 0);
    const NearbyTransportOptions lan = ZurevEdaveTest::loopbackNearbyOptions(port, 100, 1500);

    std::vector<std::unique_ptr<HarnessDevice>> devices;
    for (const char *name : {"A", "B", "C"}) {
        const std::string tail = std::string(8, static_cast<char>(std::tolower(name[0])));
        auto device = std::make_unique<HarnessDevice>(
            name, root / name, ZurevEdaveCore::TavikDeviceID("mac_" + tail + "-0000-4000-8000-00000000000" + tail[0]));
        device->lanLinkFactory = NearbyTransport::factory(lan);
        device->preferences().set(SyncSettingsStore::lanEnabledKey, true);
        fs::create_directories(root / name / "Replication");
        devices.push_back(std::move(device));
    }
    devices[0]->open(root / "A" / "Replication");
    devices[0]->startIngestion();
    for (std::size_t i = 1; i < devices.size(); ++i) {
        devices[i]->open(root / devices[i]->name() / "Replication");
        devices[i]->startIngestion();
    }

    // When each device last imported anything, and last became verified.
    std::map<std::string, Clock::time_point> imported;
    std::map<std::string, Clock::time_point> verifiedSince;
    std::map<std::string, bool> wasVerified;
    const QMetaObject::Connection imports = QObject::connect(
        &ZurevEdavePlatform::Notifier::instance(), &ZurevEdavePlatform::Notifier::canonicalSyncDidChange,
        [&](const QVariant &object, const QVariantMap &userInfo) {
            const SyncRunReportHandle report = syncRunReport(object);
            if (!report || report->importedEventBatches() + report->importedOperationBatches() == 0) return;
            const QVariant poster = userInfo.value(QString::fromLatin1(SyncSettingsStore::postingDeviceKey));
            imported[poster.toString().toStdString()] = Clock::now();
        });
    std::vector<QMetaObject::Connection> watches;
    for (const auto &device : devices) {
        HarnessDevice *watched = device.get();
        watches.push_back(QObject::connect(&watched->sync(), &SyncSettingsStore::changed, [&, watched] {
            const bool verified = watched->sync().isVerified();
            if (verified && !wasVerified[watched->id().rawValue]) verifiedSince[watched->id().rawValue] = Clock::now();
            wasVerified[watched->id().rawValue] = verified;
        }));
    }

    const auto converged = [&] {
        const std::string digest = devices[0]->facts().canonicalStateDigest();
        for (const auto &device : devices)
            if (!device->sync().isVerified() || device->facts().canonicalStateDigest() != digest ||
                device->ingestion().isRunning() || device->sync().isSyncing())
                return false;
        return true;
    };
    const auto describe = [&] {
        std::string text;
        for (const auto &device : devices)
            text += device->name() + ": " + device->sync().status() + " · " + device->sync().lanSyncStatus() + "\n";
        return text;
    };
    ASSERT_TRUE(ZurevEdaveTest::spinUntil(converged, 60'000)) << describe();

    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HarnessDevice &writer = *devices[static_cast<std::size_t>(round) % devices.size()];
        imported.clear();
        ASSERT_TRUE(writer.facts().insertRawEvent(todaysSteps(1000 + round, Date::now())));
        writer.sync().synchronize();
        // Converged, and still so once late objects would have shown.
        ASSERT_TRUE(ZurevEdaveTest::spinUntil(converged, 30'000)) << describe();
        ZurevEdaveTest::spinUntil([] { return false; }, 1'500);
        ASSERT_TRUE(converged()) << describe();
        ASSERT_FALSE(imported.empty()) << "the round's event reached nobody";
        Clock::time_point lastImport = Clock::time_point::min();
        for (const auto &[device, at] : imported) lastImport = std::max(lastImport, at);
        for (const auto &device : devices) {
            const auto since = verifiedSince.find(device->id().rawValue);
            ASSERT_NE(since, verifiedSince.end()) << device->name();
            EXPECT_LE(since->second - lastImport, std::chrono::seconds(5)) << device->name() << "\n" << describe();
        }
        // The imported steps reached every capture.
        for (const auto &device : devices) {
            ASSERT_TRUE(device->ingestion().dailyRecord()) << device->name();
            EXPECT_EQ(device->ingestion().dailyRecord()->exerciseSteps, 1000 + round) << device->name();
        }
    }

    QObject::disconnect(imports);
    for (const auto &watch : watches) QObject::disconnect(watch);
    for (const auto &device : devices) device->sync().stopLANReplication();
    devices.clear();
    ZurevEdavePlatform::Keychain::setShared(nullptr);
}

}  // namespace
