// The sync controller over real fact stores and a real replication folder:
// when a run may start, what each outcome publishes, the deferred follow-up,
// timestamps across launches, key handling and the local-change reaction.

#include "SyncTestSupport.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "app/Support/UserFacingError.h"
#include "support/SQLiteThreadTrace.h"
#include "app/Sync/SyncErrorText.h"
#include "core/ReplicationTransport.h"
#include "core/SecureStore.h"
#include "core/SyncCoordinator.h"
#include "platform/Keychain.h"
#include "app/Support/BackgroundWork.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveCore;
using namespace ZurevEdaveTest;
using ZurevEdavePlatform::Date;

namespace {

class SyncSettingsStoreTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        mac = device("mac", "4a4a4a4a-0000-4000-8000-000000000001");
    }
    void chooseShared(SyncSettingsStore &controller) { controller.saveFolderBookmark(shared()); }
    std::optional<double> storedTimestamp(const char *suffix) {
        return mac.preferences->doubleValue("tavik.diagnostics." + mac.id.rawValue + "." + suffix);
    }
    SyncDevice mac;
};

// Counts "tavik.canonicalSyncDidChange" posts with a report.
struct RunCounter {
    RunCounter() {
        connection = QObject::connect(&ZurevEdavePlatform::Notifier::instance(),
                                      &ZurevEdavePlatform::Notifier::canonicalSyncDidChange,
                                      [this](const QVariant &object, const QVariantMap &) {
                                          if (syncRunReport(object)) ++runs;
                                          if (onRun) onRun();
                                      });
    }
    ~RunCounter() { QObject::disconnect(connection); }
    int runs = 0;
    std::function<void()> onRun;
    QMetaObject::Connection connection;
};

TEST_F(SyncSettingsStoreTest, WithoutAFolderTheRunOnlyAsksForOne) {
    auto controller = mac.makeController();
    EXPECT_EQ(controller->status(), "未配置");
    EXPECT_EQ(controller->lanSyncStatus(), "局域网复制未启动");
    controller->importKey("not a key");  // leaves a last error behind
    const auto previousError = controller->lastError();
    ASSERT_TRUE(previousError.has_value());

    RunCounter counter;
    controller->runDiagnosticSyncAction("Flush Event Batch");
    EXPECT_EQ(controller->status(), "请先选择 iCloud Drive 文件夹");
    EXPECT_EQ(controller->lastError(), previousError);
    EXPECT_FALSE(controller->isVerified());
    EXPECT_EQ(controller->diagnosticActionMessage(),
              "Flush Event Batch会运行完整复制、扫描、导入、重建和完整性核对流程。");
    EXPECT_EQ(counter.runs, 0);
}

TEST_F(SyncSettingsStoreTest, FirstRunMakesAKeyPublishesTheReportAndWritesTimestampsSince1970) {
    auto controller = mac.makeController();
    chooseShared(*controller);
    EXPECT_EQ(controller->folderName(), "shared");
    EXPECT_EQ(controller->status(), "已连接文件夹，等待同步");
    ASSERT_TRUE(mac.store->insertRawEvent(quickNote("第一条", 1714521600.0)));

    RunCounter counter;
    SyncRunReportHandle seen;
    counter.onRun = [&] { seen = controller->lastReport(); };
    runSync(*controller);
    ASSERT_EQ(counter.runs, 1) << controller->lastError().value_or("");
    EXPECT_EQ(seen, controller->lastReport());
    ASSERT_TRUE(controller->transferCode().has_value());
    EXPECT_EQ(*controller->transferCode(), TavikSecureStore::loadSyncKey().exportCode());
    EXPECT_EQ(controller->lastReport()->exportedEventBatches(), 1);
    EXPECT_FALSE(controller->isSyncing());
    // One registered device agrees with itself.
    EXPECT_EQ(controller->status(), "已验证 · 所有登记设备状态一致");
    EXPECT_TRUE(controller->isVerified());
    EXPECT_FALSE(controller->lastError().has_value());
    EXPECT_EQ(controller->lastRunAt(), mac.now);
    EXPECT_EQ(controller->lastSuccessfulExportAt(), mac.now);
    EXPECT_FALSE(controller->lastImportAt().has_value());  // nothing imported
    EXPECT_EQ(storedTimestamp("lastExport"), mac.now.unixSeconds());
    EXPECT_EQ(storedTimestamp("lastReconciliation"), mac.now.unixSeconds());
    EXPECT_EQ(storedTimestamp("lastVerified"), mac.now.unixSeconds());
    EXPECT_FALSE(storedTimestamp("lastImport").has_value());
    ASSERT_EQ(controller->devices().size(), 1u);
    EXPECT_EQ(controller->devices()[0].id, mac.id);

    // A new launch shows the stored times, unverified and without a report.
    mac.preferences->set("tavik.diagnostics." + mac.id.rawValue + ".lastImport", 0.0);
    auto relaunched = mac.makeController();
    EXPECT_EQ(relaunched->lastRunAt(), mac.now);
    EXPECT_EQ(relaunched->lastSuccessfulExportAt(), mac.now);
    EXPECT_EQ(relaunched->lastVerifiedAt(), mac.now);
    EXPECT_FALSE(relaunched->lastImportAt().has_value());  // 0 restores as absent
    EXPECT_FALSE(relaunched->isVerified());
    EXPECT_EQ(relaunched->lastReport(), nullptr);
    EXPECT_EQ(relaunched->status(), "已连接文件夹，等待同步");
}

TEST_F(SyncSettingsStoreTest, RequestsDuringARunGiveExactlyOneFollowUpThatStartsNoOther) {
    auto controller = mac.makeController();
    chooseShared(*controller);
    RunCounter counter;
    // An observer that asks three times on every run it hears of.
    counter.onRun = [&] {
        for (int i = 0; i < 3; ++i) controller->synchronize();
    };
    // Requests while the run is on its thread join the same follow-up.
    controller->synchronize();
    ASSERT_TRUE(controller->isSyncing());
    controller->synchronize();
    EXPECT_EQ(counter.runs, 0);
    runSync(*controller);
    settle();
    spinUntil([&] { return counter.runs >= 3; }, 500);
    EXPECT_EQ(counter.runs, 2);
    EXPECT_FALSE(controller->isSyncing());

    // The steady state does not block later requests.
    counter.onRun = nullptr;
    runSync(*controller);
    EXPECT_EQ(counter.runs, 3);
}

// The run goes on its thread: the window's thread meanwhile serves its
// events and reads the store, a restore waits for the run's end, and a
// controller that goes while its run is under way stops it.
TEST_F(SyncSettingsStoreTest, ARunLeavesTheWindowsThreadFreeAndEndsBeforeWhatWaitsForIt) {
    auto controller = mac.makeController();
    chooseShared(*controller);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(mac.store->insertRawEvent(quickNote("记 " + std::to_string(i), 1.7e9 + i)));
    RunCounter counter;
    controller->synchronize();
    // Back at once, the run still under way, nothing published yet.
    ASSERT_TRUE(controller->isSyncing());
    EXPECT_EQ(counter.runs, 0);
    // The window's thread goes on writing the store the run reads.
    ASSERT_TRUE(mac.store->insertRawEvent(quickNote("同步时写下", 1.7e9 + 100)));
    // What waits for the run comes after its report and before the follow-up.
    controller->synchronize();
    std::vector<std::pair<bool, int>> seenWhenIdle;
    controller->whenIdle([&] { seenWhenIdle.emplace_back(controller->isSyncing(), counter.runs); });
    EXPECT_TRUE(seenWhenIdle.empty());
    runSync(*controller);
    ASSERT_EQ(seenWhenIdle.size(), 1u);
    EXPECT_EQ(seenWhenIdle[0], std::make_pair(false, 1));
    EXPECT_EQ(counter.runs, 2);
    // With no run, it runs at once.
    controller->whenIdle([&] { seenWhenIdle.emplace_back(controller->isSyncing(), counter.runs); });
    EXPECT_EQ(seenWhenIdle.size(), 2u);
    // The note written during the first run went out with the follow-up.
    EXPECT_EQ(controller->status(), "已验证 · 所有登记设备状态一致") << controller->lastError().value_or("");

    // A controller that goes during its run stops it and publishes nothing.
    ASSERT_TRUE(mac.store->insertRawEvent(quickNote("最后一条", 1.7e9 + 200)));
    controller->synchronize();
    ASSERT_TRUE(controller->isSyncing());
    controller.reset();
    settle();
    EXPECT_EQ(counter.runs, 2);
    auto next = mac.makeController();
    runSync(*next);
    EXPECT_EQ(counter.runs, 3);
    EXPECT_EQ(next->status(), "已验证 · 所有登记设备状态一致") << next->lastError().value_or("");
}

// A keychain whose first read of the sync key answers late: the answer is
// taken at once, and handed back only after a pause, with a signal that the
// read has begun.
class LateFirstKeyRead final : public ZurevEdavePlatform::KeychainBackend {
public:
    explicit LateFirstKeyRead(std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> inner) : inner_(std::move(inner)) {}
    ZurevEdavePlatform::OSStatus add(std::string_view service, std::string_view account,
                                     const ZurevEdavePlatform::Bytes &data) override {
        return inner_->add(service, account, data);
    }
    ZurevEdavePlatform::KeychainCopyResult copy(std::string_view service, std::string_view account) override {
        ZurevEdavePlatform::KeychainCopyResult result = inner_->copy(service, account);
        if (account == TavikSecureStore::syncKeyAccount && !late_.exchange(true)) {
            begun_.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return result;
    }
    ZurevEdavePlatform::OSStatus update(std::string_view service, std::string_view account,
                                        const ZurevEdavePlatform::Bytes &data) override {
        return inner_->update(service, account, data);
    }
    ZurevEdavePlatform::OSStatus remove(std::string_view service, std::string_view account) override {
        return inner_->remove(service, account);
    }
    std::string kind() const override { return "memory"; }
    std::future<void> begun() { return begun_.get_future(); }

private:
    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> inner_;
    std::atomic<bool> late_ = false;
    std::promise<void> begun_;
};

// The run's thread and the window's both find no key: one key is made, and
// the one shown is the one stored and used.
TEST_F(SyncSettingsStoreTest, AKeyShownWhileTheFirstRunMakesOneIsThatKey) {
    auto late = std::make_shared<LateFirstKeyRead>(keychain);
    ZurevEdavePlatform::Keychain::setShared(late);
    std::future<void> begun = late->begun();
    auto controller = mac.makeController();
    chooseShared(*controller);
    controller->synchronize();
    ASSERT_EQ(begun.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    controller->revealOrCreateKey();
    // What the person sees now may already be typed into the phone.
    const std::optional<std::string> shown = controller->transferCode();
    waitForRuns(*controller);
    ASSERT_TRUE(shown.has_value()) << controller->lastError().value_or("");
    EXPECT_EQ(*shown, TavikSecureStore::loadSyncKey().exportCode());
    EXPECT_EQ(controller->transferCode(), shown);
    ASSERT_NE(controller->lastReport(), nullptr) << controller->lastError().value_or("");
    runSync(*controller);
    EXPECT_TRUE(controller->lastReport()->integrityFailures().empty()) << controller->lastError().value_or("");
    EXPECT_TRUE(controller->isVerified());
}

TEST_F(SyncSettingsStoreTest, AFailedRunKeepsThePreviousReportAndShowsAChineseReason) {
    auto controller = mac.makeController();
    chooseShared(*controller);
    runSync(*controller);
    const auto report = controller->lastReport();
    ASSERT_NE(report, nullptr);
    const Date firstRun = mac.now;

    // A stored key of the wrong length.
    keychain->update(TavikSecureStore::service(), TavikSecureStore::syncKeyAccount, ZurevEdavePlatform::Bytes(5, 1));
    mac.now = mac.now.addingSeconds(60);
    RunCounter counter;
    runSync(*controller);
    EXPECT_EQ(counter.runs, 0);
    EXPECT_EQ(controller->status(), "同步失败");
    EXPECT_EQ(controller->lastError(), "同步密钥长度不正确（应为 32 字节）。");
    EXPECT_FALSE(controller->isSyncing());
    EXPECT_FALSE(controller->isVerified());
    EXPECT_EQ(controller->lastReport(), report);
    EXPECT_EQ(controller->lastRunAt(), firstRun);

    // Another keychain failure is shown with its status, and no key is made.
    keychain->setPersistentStatus(ZurevEdavePlatform::KeychainOperation::copy,
                                  ZurevEdavePlatform::errSecInteractionNotAllowed);
    const auto adds = keychain->callCount(ZurevEdavePlatform::KeychainOperation::add);
    runSync(*controller);
    EXPECT_EQ(controller->status(), "同步失败");
    EXPECT_EQ(controller->lastError(), "钥匙串暂不可访问，请解锁设备后重试");
    EXPECT_EQ(keychain->callCount(ZurevEdavePlatform::KeychainOperation::add), adds);
}

TEST_F(SyncSettingsStoreTest, AnUnreadableDeviceIdentityIsShownAndNeverReplaced) {
    // A store without a fixed identity reads it from the keychain, which is
    // locked from the store's first read on (an identity read once is kept).
    keychain->setPersistentStatus(ZurevEdavePlatform::KeychainOperation::copy,
                                  ZurevEdavePlatform::errSecInteractionNotAllowed);
    const auto adds = keychain->callCount(ZurevEdavePlatform::KeychainOperation::add);
    std::filesystem::create_directories(root / "keychain-mac");
    auto store = std::make_shared<V2Store>(root / "keychain-mac" / "tavik-v2.db");
    SyncDevice locked;
    locked.store = store;
    auto controller = locked.makeController();
    controller->saveFolderBookmark(shared());
    runSync(*controller);
    EXPECT_EQ(controller->status(), "本机设备身份不可用");
    EXPECT_EQ(controller->lastError(),
              "无法安全载入此 Mac 的设备标识：钥匙串暂不可访问，请解锁设备后重试");
    EXPECT_EQ(keychain->callCount(ZurevEdavePlatform::KeychainOperation::add), adds);
    EXPECT_FALSE(controller->localDeviceID().has_value());
}

TEST_F(SyncSettingsStoreTest, AFolderThatIsGoneStopsLANAndAsksToReconnect) {
    auto controller = mac.makeController();
    chooseShared(*controller);
    mac.preferences->set(SyncSettingsStore::lanEnabledKey, true);
    std::filesystem::remove_all(shared());
    runSync(*controller);
    EXPECT_EQ(controller->status(), "需要重新连接 iCloud Drive 文件夹");
    EXPECT_EQ(controller->lastError(),
              "无法访问已授权的 Tavik Zazar 文件夹。请重新选择 iCloud Drive 中的该文件夹后再同步。");
    EXPECT_EQ(controller->lanSyncStatus(), "等待局域网复制重新连接");
    EXPECT_FALSE(controller->isLANReplicating());
    EXPECT_TRUE(controller->bookmark().has_value());  // kept for a later retry
}

TEST_F(SyncSettingsStoreTest, ThreeIntegrityFailuresAreCountedAndListedOnePerLine) {
    auto controller = mac.makeController();
    chooseShared(*controller);
    // Three objects of another device sealed with a key this Mac does not have.
    EncryptedFileReplication stranger(TavikDeviceID("mac_4b4b4b4b-0000-4000-8000-000000000002"),
                                      ReplicationDirectory(shared()), SyncEncryptionKey());
    for (int i = 0; i < 3; ++i)
        stranger.publish(ZurevEdavePlatform::Json{{"n", i}}, "sealed-" + std::to_string(i),
                         std::string(ReplicationObjectKind::eventBatch), std::string(ReplicationStream::events));
    runSync(*controller);
    EXPECT_EQ(controller->status(), "同步对象校验失败：3 项") << controller->lastError().value_or("");
    ASSERT_TRUE(controller->lastError().has_value());
    EXPECT_EQ(std::count(controller->lastError()->begin(), controller->lastError()->end(), '\n'), 2);
    // Each line names the object and says in Chinese why it failed.
    std::istringstream lines(*controller->lastError());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.find("/Events/sealed-"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("。")) << line;
    }
    EXPECT_FALSE(controller->isVerified());
}

TEST_F(SyncSettingsStoreTest, ALocalChangeUnverifiesOnlyWhenTheDigestMoved) {
    auto controller = mac.makeController();
    chooseShared(*controller);
    runSync(*controller);
    ASSERT_TRUE(controller->isVerified());

    // A notice that changes nothing.
    // Its digest is read on a worker: the answer is in once the pool is idle.
    ZurevEdavePlatform::Notifier::instance().postLocalCanonicalStateDidChange();
    settle();
    ASSERT_TRUE(ZurevEdaveMac::backgroundPool()->waitForDone(30'000));
    settle();
    EXPECT_TRUE(controller->isVerified());
    EXPECT_EQ(controller->status(), "已验证 · 所有登记设备状态一致");

    // The digest over the whole history is read off the window's thread. The
    // trace is there before the insert, whose notice may start the read at
    // once; the insert's own reads of the events are keyed, the digest's scan
    // is not.
    {
        SQLiteThreadTrace trace;
        trace.watch(mac.store->db());
        ASSERT_TRUE(mac.store->insertRawEvent(quickNote("之后", 1714525200.0)));
        spinUntil([&] { return !controller->isVerified(); }, 30'000);
        EXPECT_FALSE(controller->isVerified());
        EXPECT_EQ(controller->status(), "本机数据或用户决定已更新，等待同步核对");
        for (const std::string &statement : trace.takenOnWindowThread())
            EXPECT_FALSE(statement.find("raw_events") != std::string::npos &&
                         statement.find("WHERE") == std::string::npos && !statement.starts_with("INSERT"))
                << statement;
        EXPECT_GE(trace.connections(), 1);
        // A read still under way would open its connection under the next trace.
        ASSERT_TRUE(ZurevEdaveMac::backgroundPool()->waitForDone(30'000));
    }
    // Told once: later changes read nothing more.
    SQLiteThreadTrace later;
    ASSERT_TRUE(mac.store->insertRawEvent(quickNote("再之后", 1714528800.0)));
    settle();
    EXPECT_EQ(later.connections(), 0);
    EXPECT_EQ(controller->status(), "本机数据或用户决定已更新，等待同步核对");
}

TEST_F(SyncSettingsStoreTest, KeyImportNormalisesTheCodeAndRejectsOthersWithTheKeyUnchanged) {
    auto controller = mac.makeController();
    controller->revealOrCreateKey();
    const auto original = controller->transferCode();
    ASSERT_TRUE(original.has_value());
    EXPECT_EQ(controller->status(), "密钥已保存在本机钥匙串；请把同一密钥导入 iPhone。");

    const SyncEncryptionKey other;
    controller->importKey("  " + other.exportCode() + "\n");
    EXPECT_EQ(controller->transferCode(), other.exportCode());
    EXPECT_EQ(controller->status(), "同步密钥已导入");
    EXPECT_EQ(TavikSecureStore::loadSyncKey().exportCode(), other.exportCode());

    for (const std::string &bad : {std::string("tavik-sync-v2:") + other.exportCode().substr(14),
                                   std::string("tavik-sync-v1:AAAA"), std::string("tavik-sync-v1:%%%")}) {
        controller->importKey(bad);
        ASSERT_TRUE(controller->lastError().has_value());
        EXPECT_EQ(controller->lastError()->rfind("同步密钥无效：", 0), 0u) << *controller->lastError();
        EXPECT_EQ(controller->status(), "同步密钥已导入");
        EXPECT_EQ(TavikSecureStore::loadSyncKey().exportCode(), other.exportCode());
    }
}

TEST_F(SyncSettingsStoreTest, LANStartNeedsAFolderAndAStoredKey) {
    auto controller = mac.makeController();
    controller->startLANReplication();
    EXPECT_EQ(controller->lanSyncStatus(), "先连接共享复制文件夹并登记本机设备");
    chooseShared(*controller);
    controller->startLANReplication();  // no key yet: a sync run would make one, LAN does not
    EXPECT_EQ(controller->lanSyncStatus(), "局域网复制未启动：钥匙串操作失败");
    EXPECT_FALSE(controller->isLANReplicating());
    controller->stopLANReplication();
    EXPECT_EQ(controller->lanSyncStatus(), "局域网复制未启动");
}

TEST_F(SyncSettingsStoreTest, ARunAtConstructionKeepsItsOwnTimesOverTheStoredOnes) {
    // LAN on at launch: the constructor's LAN start ends with a run.
    {
        auto first = mac.makeController();
        chooseShared(*first);
        first->revealOrCreateKey();
    }
    const double old = Date(700'000'000).unixSeconds();
    for (const char *suffix : {"lastExport", "lastReconciliation", "lastImport", "lastVerified"})
        mac.preferences->set("tavik.diagnostics." + mac.id.rawValue + "." + suffix, old);
    mac.preferences->set(SyncSettingsStore::lanEnabledKey, true);
    RunCounter counter;
    auto controller = mac.makeController();
    waitForRuns(*controller);
    EXPECT_EQ(counter.runs, 1);
    EXPECT_TRUE(controller->isLANReplicating());
    EXPECT_EQ(controller->lastRunAt(), mac.now);
    EXPECT_EQ(controller->lastSuccessfulExportAt(), mac.now);
    EXPECT_EQ(controller->lastImportAt(), Date::fromUnix(old));  // nothing imported in that run
    controller->stopLANReplication();
}

TEST_F(SyncSettingsStoreTest, DevicesAndPlaceDecisions) {
    auto controller = mac.makeController();
    controller->retireDevice(mac.id);
    ASSERT_TRUE(controller->lastError().has_value());
    EXPECT_EQ(controller->lastError(), mac.store->lastError().value_or("无法退役设备"));

    TavikPlace place;
    place.id = "place:0f0f0f0f-0000-4000-8000-000000000003";
    controller->savePlaceDecision(place, "  ", " 家\n");
    const auto operations = mac.store->allStateOperations();
    ASSERT_FALSE(operations.empty()) << controller->lastError().value_or("");
    const auto &decision = operations.back();
    EXPECT_EQ(decision.targetID, place.id);
    EXPECT_EQ(decision.fieldKey, "identity");
    EXPECT_EQ(decision.operationType, "place.identity.set");
    EXPECT_EQ(std::string(decision.payload.begin(), decision.payload.end()),
              R"({"name":"","semanticType":"家","isConfirmed":true})");
    EXPECT_EQ(controller->status(), "地点决定已保存；会随下次同步传播。");
}

}  // namespace

namespace {

TEST_F(SyncSettingsStoreTest, DiagnosticsReportBeforeAndAfterARun) {
    auto controller = mac.makeController();
    auto report = ZurevEdavePlatform::parseJson(
        controller->makeDiagnosticsReport(FactStoreDiagnostics::read(*mac.store)).value());
    for (const char *count : {"exportedEventBatches", "exportedOperationBatches", "exportedArtifactRevisions",
                              "importedEventBatches", "importedOperationBatches", "importedArtifactRevisions"})
        EXPECT_EQ(report[count], 0) << count;
    for (const char *list : {"missingSequenceDevices", "missingSequenceRanges", "integrityFailures"})
        EXPECT_EQ(report[list], ZurevEdavePlatform::Json::array()) << list;
    for (const char *date : {"lastSuccessfulExportAt", "lastImportAt", "lastReconciliationAt", "lastVerifiedAt",
                             "lastLocationEventAt", "lastGeocodeAt", "lastAppActivityIntentAt"})
        EXPECT_FALSE(report.contains(date)) << date;
    EXPECT_EQ(report["deviceID"], mac.id.rawValue);
    EXPECT_EQ(report["analysisJobStatus"], "暂无已记录任务");
    EXPECT_EQ(report["selectedDirectory"], "未选择");
    EXPECT_EQ(report["bookmarkStatus"], "未配置");
    EXPECT_EQ(report["lanReplicationStatus"], "未启用");
    EXPECT_EQ(report["locationAuthorization"], "Mac 位置采集器尚未实现");
    EXPECT_EQ(report["pendingConfirmationStatus"], "习惯卡 0 张、记忆 0 条、地点/时间线 0 条待确认");
    EXPECT_EQ(report["generatedAt"], ZurevEdavePlatform::iso8601(mac.now));
    EXPECT_EQ(report.size(), 37u - 7u);  // every field but the seven dates never set

    chooseShared(*controller);
    ASSERT_TRUE(mac.store->insertRawEvent(quickNote("一", 1714521600.0)));
    controller->runDiagnosticSyncAction("Recompute Canonical State");
    EXPECT_EQ(controller->diagnosticActionMessage(),
              "Recompute Canonical State会运行完整复制、扫描、导入、重建和完整性核对流程。");
    waitForRuns(*controller);
    EXPECT_EQ(controller->diagnosticActionMessage(),
              "Recompute Canonical State已执行完整同步流程：导出 Event 1 批、Operation 0 批、Artifact 0 个；"
              "导入 Event 0 批、Operation 0 批、Artifact 0 个；已验证.");
    report = ZurevEdavePlatform::parseJson(
        controller->makeDiagnosticsReport(FactStoreDiagnostics::read(*mac.store)).value());
    EXPECT_EQ(report["exportedEventBatches"], 1);
    EXPECT_EQ(report["eventCount"], 1);
    EXPECT_EQ(report["eventFrontier"], 1);
    EXPECT_EQ(report["selectedDirectory"], "shared");
    EXPECT_EQ(report["bookmarkStatus"], "已保存；同步时重新验证");
    EXPECT_EQ(report["lastReconciliationAt"], ZurevEdavePlatform::iso8601(mac.now));
    EXPECT_EQ(report["canonicalDigest"], mac.store->canonicalStateDigest());

    // After a failure the bookmark reads as broken.
    keychain->update(TavikSecureStore::service(), TavikSecureStore::syncKeyAccount, ZurevEdavePlatform::Bytes(5, 1));
    runSync(*controller);
    report = ZurevEdavePlatform::parseJson(
        controller->makeDiagnosticsReport(FactStoreDiagnostics::read(*mac.store)).value());
    EXPECT_EQ(report["bookmarkStatus"], "授权失效或同步错误");
}

TEST_F(SyncSettingsStoreTest, DeveloperInvalidationAndRebuildReportOneLine) {
    auto controller = mac.makeController();
    chooseShared(*controller);
    runSync(*controller);
    ASSERT_TRUE(controller->isVerified());
    controller->invalidateArtifactsForDiagnostics();
    EXPECT_EQ(controller->diagnosticActionMessage(), "没有需要失效的 AI Artifact。");
    EXPECT_FALSE(controller->isVerified());

    controller->rebuildDiagnosticProjections([] { return 4; });
    EXPECT_EQ(controller->diagnosticActionMessage(),
              "已重建地点和 Artifact 状态，并重新计算 4 个会话；Timeline 已通知刷新。");
    controller->rebuildDiagnosticProjections([]() -> int { throw TavikSyncStoreError::persistence("会话表无法写入"); });
    EXPECT_EQ(controller->diagnosticActionMessage(), "重建失败：会话表无法写入");
}

}  // namespace

TEST(SyncErrorText, ASecretStoreInputOutputFailureSaysWhatToCheckNotAStatusCode) {
    EXPECT_EQ(
        syncErrorDescription(std::make_exception_ptr(SecureStoreError::keychainStatus(ZurevEdavePlatform::errSecIO))),
        UserFacingError::secretStorageFailureText());
    // The other statuses keep their own descriptions.
    EXPECT_EQ(syncErrorDescription(std::make_exception_ptr(
                  SecureStoreError::keychainStatus(ZurevEdavePlatform::errSecInteractionNotAllowed))),
              "钥匙串暂不可访问，请解锁设备后重试");
}
