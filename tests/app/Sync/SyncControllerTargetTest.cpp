// The activity store makes the sync controller on first use through the
// factory; the run its own construction starts (LAN on at launch) lets
// observers ask for the controller again without a second one being made.

#include "SyncTestSupport.h"

#include <QHostAddress>
#include <QUdpSocket>

#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Network/NearbyTransport.h"
#include "app/Sync/SyncControllerTarget.h"
#include "support/LoopbackNearby.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest;

namespace {

class SyncControllerTargetTest : public SyncFixture {};

TEST_F(SyncControllerTargetTest, TheRunItsConstructionStartsFindsNoSecondController) {
    SyncDevice mac = device("mac", "4a4a4a4a-0000-4000-8000-000000000001");
    {
        // A launch before this one chose the folder, made the key and switched LAN on.
        auto earlier = mac.makeController();
        earlier->saveFolderBookmark(shared());
        earlier->revealOrCreateKey();
    }
    mac.preferences->set(SyncSettingsStore::lanEnabledKey, true);

    std::vector<SyncSettingsStore *> made;
    ScriptedWorkspace workspace;
    ActivityStore::Environment environment;
    environment.activityDirectory = root / "Activity";
    environment.preferences = mac.preferences;
    environment.v2Store = mac.store.get();
    environment.workspace = &workspace;
    const quint16 port = ZurevEdaveTest::freeLoopbackPort();
    ASSERT_NE(port, 0);
    const NearbyTransportOptions options = ZurevEdaveTest::loopbackNearbyOptions(port);
    environment.makeSyncController = syncControllerFactory(
        mac.preferences, [&](SyncSettingsStore &controller) { made.push_back(&controller); },
        NearbyTransport::factory(options));
    ActivityStore activity(std::move(environment));

    // The application's after-sync reaction reaches for the controller.
    int runs = 0;
    std::vector<std::shared_ptr<AutomaticSyncTarget>> seenDuringRuns;
    auto connection = QObject::connect(&ZurevEdavePlatform::Notifier::instance(),
                                       &ZurevEdavePlatform::Notifier::canonicalSyncDidChange,
                                       [&](const QVariant &object, const QVariantMap &) {
                                           if (!syncRunReport(object)) return;
                                           ++runs;
                                           seenDuringRuns.push_back(activity.syncSettingsStore());
                                       });
    const auto target = activity.syncSettingsStore();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(spinUntil([&] { return runs >= 1; }, 60'000));  // the LAN start's run
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(seenDuringRuns.size(), 1u);
    EXPECT_EQ(seenDuringRuns[0], target);
    EXPECT_EQ(made.size(), 1u);
    auto &controller = static_cast<SyncControllerTarget &>(*target).controller();
    EXPECT_EQ(&controller, made[0]);
    EXPECT_TRUE(controller.isLANReplicating());
    EXPECT_EQ(target->folderName(), "shared");

    // Later runs, such as the automatic sync's, reach the one controller.
    activity.runAutomaticSyncStep();
    EXPECT_TRUE(spinUntil([&] { return runs >= 2; }, 60'000));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seenDuringRuns.back(), target);
    EXPECT_EQ(made.size(), 1u);
    QObject::disconnect(connection);
    controller.stopLANReplication();
}

}  // namespace
