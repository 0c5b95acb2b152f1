#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "core/ReplicationObjectSize.h"
#include "core/SyncCoordinator.h"
#include "core/support/InMemorySyncStore.h"
#include "platform/Crypto.h"
#include "platform/FileCoordination.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/TestHome.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::Json;
using ZurevEdaveTest::InMemorySyncStore;
using ZurevEdaveTest::sampleArtifactRevision;
namespace fs = std::filesystem;

namespace {

const TavikDeviceID macA("mac_a");
const TavikDeviceID macB("mac_b");
const TavikDeviceID macC("mac_c");

class SyncCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::path(ZurevEdaveTest::testHome()) / ("sync-" + ZurevEdavePlatform::Uuid::random().lowercaseString());
        fs::create_directories(folder);
        a = std::make_shared<InMemorySyncStore>(macA, "书房的 Mac");
        b = std::make_shared<InMemorySyncStore>(macB, "MacBook");
    }

    SyncRunReport run(const std::shared_ptr<InMemorySyncStore> &store, const fs::path &root = {}) {
        TavikSyncCoordinator coordinator(store, ReplicationDirectory(root.empty() ? folder : root), key);
        return coordinator.synchronize();
    }

    std::vector<std::string> files(const fs::path &root = {}) const {
        std::vector<std::string> names;
        const fs::path base = root.empty() ? folder : root;
        if (!fs::exists(base / "Devices")) return names;
        for (const auto &entry : fs::recursive_directory_iterator(base / "Devices")) {
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), base / "Devices").string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> manifestFiles() const {
        std::vector<std::string> names = files();
        std::erase_if(names, [](const std::string &name) { return name.find("/Manifest/") == std::string::npos; });
        return names;
    }

    // Seals `plaintext` and writes it straight into the folder.
    void plant(const TavikDeviceID &device, const std::string &stream, const std::string &id, const std::string &kind,
               const std::string &plaintext, std::int64_t protocolVersion = 1,
               const std::optional<SyncEncryptionKey> &sealingKey = std::nullopt) {
        EncryptedReplicationObject object =
            EncryptedReplicationObject::seal(bytesOf(plaintext), id, kind, sealingKey.value_or(key));
        object.protocolVersion = protocolVersion;
        ReplicationDirectory(folder).publish(object, stream, device);
    }

    TavikEventBatch foreignBatch(const TavikDeviceID &device, std::uint64_t first, std::uint64_t last,
                                 std::optional<std::string> id = std::nullopt) {
        std::vector<TavikEvent> events;
        for (std::uint64_t sequence = first; sequence <= last; ++sequence) {
            TavikEvent event;
            event.id = ZurevEdavePlatform::Uuid::random();
            event.originDeviceID = device;
            event.originSequence = sequence;
            event.observedAt = ZurevEdavePlatform::Date(7e8 + static_cast<double>(sequence));
            event.recordedAt = event.observedAt;
            event.source = "ios";
            event.kind = "note.quick";
            event.sourceHash = "h";
            event.payload = bytesOf("{}");
            events.push_back(event);
        }
        return TavikEventBatch(std::move(id), device, 1, 1, std::move(events));
    }

    fs::path folder;
    SyncEncryptionKey key;
    std::shared_ptr<InMemorySyncStore> a;
    std::shared_ptr<InMemorySyncStore> b;
};

}  // namespace

// MARK: Whole runs

TEST_F(SyncCoordinatorTest, FirstRunOnAnEmptyFolderPublishesEverythingAndIsVerified) {
    for (int i = 0; i < 3; ++i) a->appendEvent();
    a->appendOperation("journal:2024-05-01");
    a->addArtifactRevision(sampleArtifactRevision(macA, "rev-1"));

    const SyncRunReport report = run(a);
    EXPECT_EQ(report.exportedEventBatches(), 1);
    EXPECT_EQ(report.exportedOperationBatches(), 1);
    EXPECT_EQ(report.exportedArtifactRevisions(), 1);
    EXPECT_EQ(report.importedEventBatches() + report.importedOperationBatches() + report.importedArtifactRevisions(),
              0);
    EXPECT_TRUE(report.integrityFailures().empty());
    EXPECT_TRUE(report.sequenceGapDevices().empty());
    EXPECT_FALSE(report.needsProtocolUpgrade());
    EXPECT_TRUE(report.isVerified());
    EXPECT_EQ(report.canonicalStateDigest(), a->canonicalStateDigest());
    EXPECT_EQ(a->lastVerification(), true);

    EXPECT_EQ(files(), (std::vector<std::string>{
                           "mac_a/Artifacts/rev-1.tko",
                           "mac_a/Events/events_mac_a_1-3.tko",
                           "mac_a/Manifest/manifest_mac_a_1.tko",
                           "mac_a/Operations/operations_mac_a_1-1.tko",
                       }));
    const std::string stored = ZurevEdavePlatform::stringOf(
        ZurevEdavePlatform::Files::readFile(folder / "Devices/mac_a/Events/events_mac_a_1-3.tko"));
    EXPECT_TRUE(stored.starts_with(R"({"ciphertext":)")) << stored;
}

TEST_F(SyncCoordinatorTest, AnUnchangedRunPublishesNothingButTakesANewStamp) {
    a->appendEvent();
    ASSERT_TRUE(run(a).isVerified());
    const std::vector<std::string> before = files();
    a->clearCalls();

    const SyncRunReport second = run(a);
    EXPECT_TRUE(second.isVerified());
    EXPECT_EQ(second.exportedEventBatches(), 1);
    EXPECT_EQ(files(), before);
    const auto &calls = a->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "nextManifestStamp"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "savePublishedManifestKey"), 0);

    // A change of state publishes the next manifest; its revision skips the
    // one taken by the unchanged run.
    a->appendEvent();
    run(a);
    EXPECT_TRUE(fs::exists(folder / "Devices/mac_a/Manifest/manifest_mac_a_3.tko"));
    EXPECT_FALSE(fs::exists(folder / "Devices/mac_a/Manifest/manifest_mac_a_2.tko"));
}

TEST_F(SyncCoordinatorTest, TwoDevicesSharingOneFolderConverge) {
    for (int i = 0; i < 3; ++i) a->appendEvent();
    a->appendOperation("journal:2024-05-01");
    a->addArtifactRevision(sampleArtifactRevision(macA, "rev-a"));
    for (int i = 0; i < 2; ++i) b->appendEvent("location.visit", R"({"latitude":31.2})");
    b->appendOperation("mood:2024-05-01", "score", "mood.score.set", R"({"score":4})");

    const SyncRunReport a1 = run(a);
    EXPECT_TRUE(a1.isVerified());

    const SyncRunReport b1 = run(b);
    EXPECT_EQ(b1.importedEventBatches(), 1);
    EXPECT_EQ(b1.importedOperationBatches(), 1);
    EXPECT_EQ(b1.importedArtifactRevisions(), 1);
    EXPECT_TRUE(b1.integrityFailures().empty());
    EXPECT_FALSE(b1.isVerified());  // A has not seen B yet

    const SyncRunReport a2 = run(a);
    EXPECT_EQ(a2.importedEventBatches(), 1);
    const SyncRunReport b2 = run(b);
    EXPECT_EQ(b2.duplicateEventBatches(), 1);
    EXPECT_TRUE(a2.isVerified());
    EXPECT_TRUE(b2.isVerified());
    EXPECT_EQ(a2.canonicalStateDigest(), b2.canonicalStateDigest());
    EXPECT_EQ(a->allEvents(), b->allEvents());
    EXPECT_EQ(a->allOperations(), b->allOperations());

    const std::vector<std::string> manifests = manifestFiles();
    const SyncRunReport a3 = run(a);
    const SyncRunReport b3 = run(b);
    EXPECT_TRUE(a3.isVerified());
    EXPECT_TRUE(b3.isVerified());
    // No new manifest; an older one of a device may have gone.
    for (const std::string &name : manifestFiles())
        EXPECT_NE(std::find(manifests.begin(), manifests.end(), name), manifests.end()) << name;

    // New facts on one side break verification until both have run again.
    a->appendEvent();
    EXPECT_FALSE(run(a).isVerified());
    // B catches up with A's newest manifest and agrees with it at once.
    EXPECT_TRUE(run(b).isVerified());
    EXPECT_TRUE(run(a).isVerified());
}

TEST_F(SyncCoordinatorTest, ManyEventsTravelInBatchesOf128) {
    for (int i = 0; i < 300; ++i) a->appendEvent();
    EXPECT_EQ(run(a).exportedEventBatches(), 3);
    const SyncRunReport report = run(b);
    EXPECT_EQ(report.importedEventBatches(), 3);
    EXPECT_EQ(b->allEvents().size(), 300u);
    // The last batch grows under a new id; the old object stays and is a
    // duplicate for B afterwards.
    a->appendEvent();
    run(a);
    const SyncRunReport next = run(b);
    EXPECT_EQ(next.importedEventBatches(), 1);
    EXPECT_EQ(next.duplicateEventBatches(), 3);
    EXPECT_TRUE(next.integrityFailures().empty());
}

// MARK: Envelope and structure checks

TEST_F(SyncCoordinatorTest, EnvelopeVersionsBelowAndAboveOne) {
    a->appendEvent();
    plant(macB, "Events", "too-old", "event_batch", "{}", 0);
    plant(macB, "Events", "too-new", "event_batch", "{}", 2);
    const SyncRunReport report = run(a);
    EXPECT_EQ(report.integrityFailures(), std::vector<std::string>{"mac_b/Events/too-old：复制对象协议版本无效"});
    EXPECT_TRUE(report.needsProtocolUpgrade());
    EXPECT_FALSE(report.isVerified());
}

TEST_F(SyncCoordinatorTest, UpgradeAloneMakesTheRunUnverifiedWithoutFailures) {
    a->appendEvent();
    Json batch = toJson(foreignBatch(macB, 1, 1, "newer"));
    batch["schemaVersion"] = 2;
    plant(macB, "Events", "newer", "event_batch", encodeJson(batch));
    const SyncRunReport report = run(a);
    EXPECT_TRUE(report.integrityFailures().empty());
    EXPECT_TRUE(report.needsProtocolUpgrade());
    EXPECT_FALSE(report.isVerified());
}

TEST_F(SyncCoordinatorTest, ObjectsThatDoNotOpenFailAndTheRunGoesOn) {
    const TavikEventBatch good = foreignBatch(macB, 1, 2);
    plant(macB, "Events", "a-other-key", "event_batch", encodeJson(toJson(good)), 1, SyncEncryptionKey());
    plant(macB, "Events", good.id(), "event_batch", encodeJson(toJson(good)));
    // A flipped byte with the stored digest left as it was.
    EncryptedReplicationObject damaged =
        EncryptedReplicationObject::seal(bytesOf("{}"), "z-damaged", "event_batch", key);
    damaged.ciphertext[20] ^= 0x40;
    ReplicationDirectory(folder).publish(damaged, "Events", macB);

    const SyncRunReport report = run(a);
    ASSERT_EQ(report.integrityFailures().size(), 2u);
    EXPECT_TRUE(report.integrityFailures()[0].starts_with("mac_b/Events/a-other-key："));
    EXPECT_GT(report.integrityFailures()[0].size(), std::string("mac_b/Events/a-other-key：").size());
    EXPECT_EQ(report.integrityFailures()[1], "mac_b/Events/z-damaged：digestMismatch");
    EXPECT_EQ(report.importedEventBatches(), 1);
}

TEST_F(SyncCoordinatorTest, StructureFailuresAreRecordedInScanOrder) {
    const TavikEventBatch batch = foreignBatch(macB, 1, 1);
    const std::string batchJson = encodeJson(toJson(batch));
    // The same valid batch in three wrong places.
    plant(macB, "Events", "other-id", "event_batch", batchJson);
    plant(macC, "Events", batch.id(), "event_batch", batchJson);
    plant(macB, "Operations", batch.id(), "event_batch", batchJson);
    plant(macB, "Events", "not-json", "event_batch", "{");

    Json oldSchema = toJson(foreignBatch(macB, 2, 2, "old-schema"));
    oldSchema["schemaVersion"] = 0;
    plant(macB, "Events", "old-schema", "event_batch", encodeJson(oldSchema));

    Json operations = toJson(StateOperationBatch("ops-b", macB, 0, {[] {
                                                     StateOperation operation;
                                                     operation.id = ZurevEdavePlatform::Uuid::random();
                                                     operation.actorDeviceID = macB;
                                                     operation.originSequence = 1;
                                                     operation.clock = HybridLogicalClock(1, 0, macB);
                                                     operation.targetID = "t";
                                                     operation.fieldKey = "f";
                                                     operation.operationType = "shared.record.upsert";
                                                     return operation;
                                                 }()}));
    plant(macB, "Operations", "ops-b", "state_operation_batch", encodeJson(operations));
    plant(macB, "Operations", "ops-bad", "state_operation_batch", "[]");

    ReplicationManifest manifest(macB, 1, 1, 7, HybridLogicalClock(5, 0, macB), {}, {}, {}, "digest",
                                 ZurevEdavePlatform::Date(0));
    plant(macB, "Manifest", "manifest_mac_b_6", "manifest", encodeJson(toJson(manifest)));
    manifest.protocolVersion = 0;
    plant(macB, "Manifest", "manifest_mac_b_7", "manifest", encodeJson(toJson(manifest)));

    plant(macB, "Events", "rev-b", "artifact_revision", encodeJson(toJson(sampleArtifactRevision(macB, "rev-b"))));

    const SyncRunReport report = run(a);
    // Ordered by device, stream and id: mac_b's Events, Manifest and
    // Operations, then mac_c.
    const std::vector<std::string> wanted = {
        "not-json：事件批次结构或所属设备不匹配",          "old-schema：事件批次协议或 Schema 版本无效",
        "other-id：事件批次结构或所属设备不匹配",          "rev-b：Artifact 修订结构或所属设备不匹配",
        "manifest_mac_b_6：Manifest 结构或所属设备不匹配", "manifest_mac_b_7：Manifest 协议或 Schema 版本无效",
        batch.id() + "：事件批次结构或所属设备不匹配",     "ops-b：Operation 批次协议版本无效",
        "ops-bad：用户状态批次结构或所属设备不匹配",       batch.id() + "：事件批次结构或所属设备不匹配",
    };
    EXPECT_EQ(report.integrityFailures(), wanted);
    EXPECT_FALSE(report.isVerified());
}

TEST_F(SyncCoordinatorTest, UnknownKindsAreCountedAndBlockVerification) {
    a->appendEvent();
    plant(macB, "Events", "x", "photo", "{}");
    const SyncRunReport report = run(a);
    EXPECT_EQ(report.ignoredUnknownObjects(), 1);
    EXPECT_TRUE(report.integrityFailures().empty());
    EXPECT_FALSE(report.isVerified());
}

// What a hostile or half-synced folder holds fails entry by entry, named by
// its path in the folder, and the run goes on: nothing is read through a
// link, a FIFO does not block, an oversized file is not read.
TEST_F(SyncCoordinatorTest, UnreadableFolderEntriesFailOneByOneAndTheRunGoesOn) {
    a->appendEvent();
    const TavikEventBatch good = foreignBatch(macB, 1, 2);
    plant(macB, "Events", good.id(), "event_batch", encodeJson(toJson(good)));
    const fs::path events = folder / "Devices/mac_b/Events";
    const std::string envelope = EncryptedReplicationObject::seal(bytesOf("{}"), "cut", "event_batch", key).encoded();
    ZurevEdavePlatform::Files::atomicWrite(events / "empty.tko", {});
    ZurevEdavePlatform::Files::atomicWrite(events / "cut.tko", bytesOf(envelope.substr(0, envelope.size() / 2)));
    ASSERT_EQ(::mkfifo((events / "fifo.tko").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", events / "zero.tko");
    { std::ofstream huge(events / "huge.tko", std::ios::binary); }
    fs::resize_file(events / "huge.tko", ReplicationDirectory::maximumObjectLength + 1);
    // Another device's folder that leads out of the shared folder.
    const fs::path outside = folder.parent_path() / (folder.filename().string() + "-lure");
    const TavikEventBatch lured = foreignBatch(macC, 1, 1);
    ReplicationDirectory(outside).publish(
        EncryptedReplicationObject::seal(bytesOf(encodeJson(toJson(lured))), lured.id(), "event_batch", key), "Events",
        macC);
    fs::create_directory_symlink(outside / "Devices/mac_c", folder / "Devices/mac_c");

    const SyncRunReport report = run(a);
    EXPECT_EQ(report.integrityFailures(),
              (std::vector<std::string>{
                  "Devices/mac_b/Events/cut.tko：无法解析复制对象，文件可能不完整",
                  "Devices/mac_b/Events/empty.tko：无法解析复制对象，文件可能不完整",
                  "Devices/mac_b/Events/fifo.tko：不是普通文件，已拒绝访问",
                  "Devices/mac_b/Events/huge.tko：超过 16 MiB 的复制对象大小上限，已拒绝读取",
                  "Devices/mac_b/Events/zero.tko：是符号链接，已拒绝访问",
                  "Devices/mac_c：是符号链接，已拒绝访问",
              }));
    EXPECT_EQ(report.importedEventBatches(), 1);
    EXPECT_FALSE(report.isVerified());
    EXPECT_EQ(a->lastVerification(), false);
    const std::vector<TavikEvent> held = a->allEvents();
    const auto holds = [&](const TavikEvent &event) {
        return std::any_of(held.begin(), held.end(), [&](const TavikEvent &h) { return h.id == event.id; });
    };
    for (const TavikEvent &event : good.events()) EXPECT_TRUE(holds(event));
    for (const TavikEvent &event : lured.events()) EXPECT_FALSE(holds(event));
}

// Publishing never follows a link below the folder's root: a device folder
// that leads elsewhere stops the run with a clear error and nothing is
// written outside.
TEST_F(SyncCoordinatorTest, ALinkedOwnDeviceFolderStopsPublishingOutsideTheFolder) {
    a->appendEvent();
    const fs::path outside = folder.parent_path() / (folder.filename().string() + "-elsewhere");
    fs::create_directories(outside);
    fs::create_directories(folder / "Devices");
    fs::create_directory_symlink(outside, folder / "Devices/mac_a");
    try {
        run(a);
        FAIL() << "the run went on";
    } catch (const ReplicationFileRefusedError &error) {
        EXPECT_STREQ(error.what(), "Devices/mac_a：是符号链接，已拒绝访问");
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

// MARK: Own objects

TEST_F(SyncCoordinatorTest, OwnBatchHeldInFullIsPassedOverWithTwoStoreCalls) {
    for (int i = 0; i < 3; ++i) a->appendEvent();
    run(a);
    a->clearCalls();
    run(a);
    const std::vector<std::string> &calls = a->calls();
    const auto scan = std::find(calls.begin(), calls.end(), "localArtifactRevisions");
    const auto after = std::find(calls.begin(), calls.end(), "reconcileDeviceRegistryFromOperations");
    ASSERT_NE(scan, calls.end());
    ASSERT_NE(after, calls.end());
    // One own event batch and one own manifest in the folder.
    EXPECT_EQ(std::vector<std::string>(scan + 1, after),
              (std::vector<std::string>{"importedObjectExists", "ownedFrontier"}));
    // No device has a hole, so no range behind one is looked for.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sequenceGapDevices"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sequenceGaps"), 0);
}

TEST_F(SyncCoordinatorTest, LostOwnEventsAreRestoredFromTheFolder) {
    for (int i = 0; i < 3; ++i) a->appendEvent();
    a->appendOperation("t1");
    a->appendOperation("t2");
    a->addArtifactRevision(sampleArtifactRevision(macA, "rev-a"));
    run(a);
    const std::vector<TavikEvent> events = a->allEvents();

    a->loseEvents([](const TavikEvent &event) { return event.originSequence == 2; });
    a->loseOperations([](const StateOperation &operation) { return operation.originSequence == 1; });
    a->loseArtifactRevision("rev-a");
    const SyncRunReport report = run(a);
    EXPECT_TRUE(report.integrityFailures().empty()) << report.integrityFailures().front();
    EXPECT_EQ(report.importedEventBatches(), 1);
    EXPECT_EQ(report.importedOperationBatches(), 1);
    EXPECT_EQ(report.importedArtifactRevisions(), 1);
    EXPECT_EQ(a->allEvents(), events);
    EXPECT_EQ(a->allArtifactRevisions().size(), 1u);
}

TEST_F(SyncCoordinatorTest, OwnBatchWithDifferentContentFailsAndRestoresNothing) {
    for (int i = 0; i < 3; ++i) a->appendEvent();
    std::vector<TavikEvent> events = a->allEvents();
    std::sort(events.begin(), events.end(),
              [](const TavikEvent &x, const TavikEvent &y) { return x.originSequence < y.originSequence; });
    // An own object naming events 1-3 where event 2 carries another payload
    // and event 3 is unknown locally.
    events[1].payload = bytesOf(R"({"appName":"Other"})");
    a->loseEvents([&](const TavikEvent &event) { return event.id == events[2].id; });
    const TavikEventBatch forged("events_forged", macA, 1, 1, events);
    plant(macA, "Events", "events_forged", "event_batch", encodeJson(toJson(forged)));

    const SyncRunReport report = run(a);
    EXPECT_EQ(report.integrityFailures(),
              std::vector<std::string>{"events_forged：本机 Event ID 对应了不同内容 " + events[1].id.uuidString()});
    EXPECT_EQ(a->allEvents().size(), 2u);
    const auto &calls = a->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "restoreOwnedEventBatch"), 0);
}

TEST_F(SyncCoordinatorTest, OwnRevisionWithDifferentContentFails) {
    a->addArtifactRevision(sampleArtifactRevision(macA, "rev-a"));
    TavikArtifactRevision changed = sampleArtifactRevision(macA, "rev-a");
    changed.modelIdentifier = "other";
    plant(macA, "Artifacts", "rev-a", "artifact_revision", encodeJson(toJson(changed)));
    EXPECT_THROW(run(a), ReplicationIOError) << "publishing the local revision meets the other content first";

    // A second file carrying the same envelope id gets past publishing and
    // meets the local copy in the scan.
    auto c = std::make_shared<InMemorySyncStore>(macC);
    c->addArtifactRevision(sampleArtifactRevision(macC, "rev-c"));
    TavikArtifactRevision forged = sampleArtifactRevision(macC, "rev-c");
    forged.contentHash = "forged";
    const auto envelope =
        EncryptedReplicationObject::seal(bytesOf(encodeJson(toJson(forged))), "rev-c", "artifact_revision", key);
    fs::create_directories(folder / "Devices/mac_c/Artifacts");
    ZurevEdavePlatform::Files::atomicWrite(folder / "Devices/mac_c/Artifacts/copy.tko", bytesOf(envelope.encoded()));
    const SyncRunReport report = run(c);
    EXPECT_EQ(report.integrityFailures(), std::vector<std::string>{"rev-c：本机 Artifact ID 对应了不同修订内容"});
}

TEST_F(SyncCoordinatorTest, OwnBatchWithoutEventsIsSkipped) {
    a->appendEvent();
    plant(macA, "Events", "events_empty", "event_batch",
          R"({"deviceID":"mac_a","events":[],"id":"events_empty","protocolVersion":1,"schemaVersion":1})");
    plant(macA, "Operations", "operations_empty", "state_operation_batch",
          R"({"deviceID":"mac_a","id":"operations_empty","operations":[],"protocolVersion":1})");
    const SyncRunReport report = run(a);
    EXPECT_TRUE(report.integrityFailures().empty());
    EXPECT_EQ(report.importedEventBatches() + report.importedOperationBatches(), 0);
    EXPECT_TRUE(report.isVerified());
}

TEST_F(SyncCoordinatorTest, AlreadyImportedBatchesAreDuplicatesBeforeTheOwnTest) {
    a->appendEvent();
    run(a);
    run(b);
    const SyncRunReport again = run(b);
    EXPECT_EQ(again.duplicateEventBatches(), 1);
    EXPECT_EQ(again.importedEventBatches(), 0);
}

TEST_F(SyncCoordinatorTest, ImportsThatAreNotTakenIn) {
    a->appendEvent();
    a->appendOperation("t");
    a->addArtifactRevision(sampleArtifactRevision(macA, "rev-a"));
    run(a);
    b->failImports = true;
    const SyncRunReport report = run(b);
    EXPECT_EQ(report.integrityFailures(), (std::vector<std::string>{
                                              "events_mac_a_1-1：事件批次事务导入失败",
                                              "operations_mac_a_1-1：用户状态批次事务导入失败",
                                          }));
    EXPECT_EQ(report.importedArtifactRevisions(), 0);
    EXPECT_FALSE(report.isVerified());
}

// MARK: Registry

TEST_F(SyncCoordinatorTest, DeviceKnownOnlyFromItsManifestEntersTheRegistry) {
    a->appendEvent();
    const ReplicationManifest manifest(macC, 1, 1, 4, HybridLogicalClock(1234, 2, macC), {}, {}, {}, "digest-c",
                                       ZurevEdavePlatform::Date(0));
    plant(macC, "Manifest", "manifest_mac_c_4", "manifest", encodeJson(toJson(manifest)));
    const SyncRunReport report = run(a);
    const std::vector<DeviceRegistration> registry = a->allDeviceRegistrations();
    const auto c = std::find_if(registry.begin(), registry.end(),
                                [](const DeviceRegistration &registration) { return registration.id == macC; });
    ASSERT_NE(c, registry.end());
    EXPECT_EQ(c->displayName, "mac_c");
    EXPECT_EQ(c->platform, "unknown");
    EXPECT_EQ(c->lifecycle, DeviceLifecycle::active);
    EXPECT_EQ(c->clock, HybridLogicalClock(1234, 2, macC));
    EXPECT_FALSE(report.isVerified()) << "C's digest differs";
}

TEST_F(SyncCoordinatorTest, RetiredDeviceImportsThenStops) {
    a->appendEvent();
    b->appendEvent();
    run(a);
    run(b);
    run(a);
    a->retireDevice(macB);
    a->appendEvent();
    run(a);

    const std::size_t before = b->allEvents().size();
    const std::vector<std::string> manifests = manifestFiles();
    try {
        run(b);
        FAIL() << "the retired device synchronised";
    } catch (const TavikSyncStoreError &error) {
        EXPECT_STREQ(error.what(), "这台设备已被另一 Tavik Node 退役；请重新登记后再同步。");
    }
    EXPECT_EQ(b->allEvents().size(), before + 1) << "objects are still imported";
    EXPECT_EQ(manifestFiles(), manifests);

    // A keeps verifying on its own: B's last manifest no longer counts.
    const SyncRunReport report = run(a);
    EXPECT_TRUE(report.isVerified());
    EXPECT_TRUE(run(a).isVerified());
}

TEST_F(SyncCoordinatorTest, StoreWithoutItsOwnRegistrationStops) {
    a->setRegistrations({});
    EXPECT_THROW(run(a), TavikSyncStoreError);
}

TEST_F(SyncCoordinatorTest, SeparateFoldersKeepSeparateManifestKeys) {
    a->appendEvent();
    run(a);
    const fs::path second = folder / "second";
    fs::create_directories(second);
    run(a, second);
    EXPECT_TRUE(fs::exists(second / "Devices/mac_a/Manifest/manifest_mac_a_2.tko"));
    // Same folder spelt differently: the same identity.
    EXPECT_EQ(TavikSyncCoordinator::directoryIdentity(folder / "x/../second/"),
              TavikSyncCoordinator::directoryIdentity(second));
    EXPECT_NE(TavikSyncCoordinator::directoryIdentity(folder), TavikSyncCoordinator::directoryIdentity(second));
    EXPECT_EQ(TavikSyncCoordinator::directoryIdentity("/tmp/a"),
              ZurevEdavePlatform::Crypto::sha256Hex(std::string("/tmp/a")));
}

TEST_F(SyncCoordinatorTest, ManifestKeyCoversStateButNotStamps) {
    a->appendEvent();
    run(a);
    const std::string digest = a->canonicalStateDigest();
    const std::string directory = TavikSyncCoordinator::directoryIdentity(folder);
    // Own events count in the owned frontier, not in the imported one.
    const std::string text = "mac_a|1|0|mac_a=0,0|mac_a=active=1:0|" + digest;
    EXPECT_EQ(a->lastPublishedManifestKey(directory), ZurevEdavePlatform::Crypto::sha256Hex(text));
}

// MARK: Gaps

TEST_F(SyncCoordinatorTest, ObjectsMissingFromTheFolderShowAsGaps) {
    for (int i = 0; i < 130; ++i) a->appendEvent();
    a->appendOperation("t");
    run(a);
    fs::remove(folder / "Devices/mac_a/Events/events_mac_a_129-130.tko");
    fs::remove(folder / "Devices/mac_a/Operations/operations_mac_a_1-1.tko");
    const SyncRunReport report = run(b);
    EXPECT_EQ(report.sequenceGapDevices(), std::vector<TavikDeviceID>{macA});
    EXPECT_EQ(report.missingSequenceGaps(), (std::vector<SyncSequenceGap>{
                                                {macA, "Events", 129, 130},
                                                {macA, "Operations", 1, 1},
                                            }));
    EXPECT_FALSE(report.isVerified());
}

// A batch of a retired device that never reached this store is named in the
// report; verification still looks at the active devices only.
TEST_F(SyncCoordinatorTest, GapsOfARetiredDeviceAreReportedButDoNotHoldVerificationBack) {
    run(a);
    for (int i = 0; i < 130; ++i) b->appendEvent();
    run(b);
    fs::remove(folder / "Devices/mac_b/Events/events_mac_b_129-130.tko");

    run(a);
    a->retireDevice(macB);
    const SyncRunReport report = run(a);
    EXPECT_EQ(report.sequenceGapDevices(), std::vector<TavikDeviceID>{macB});
    EXPECT_EQ(report.missingSequenceGaps(), (std::vector<SyncSequenceGap>{{macB, "Events", 129, 130}}));
    EXPECT_TRUE(report.isVerified());
}

// MARK: Errors

TEST_F(SyncCoordinatorTest, StoreWithoutIdentityCannotBeSynchronised) {
    auto anonymous = std::make_shared<InMemorySyncStore>(std::nullopt);
    try {
        TavikSyncCoordinator coordinator(anonymous, ReplicationDirectory(folder), key);
        FAIL();
    } catch (const TavikSyncCoordinatorError &error) {
        EXPECT_EQ(error.kind(), TavikSyncCoordinatorError::Kind::deviceIdentityUnavailable);
    }
    EXPECT_EQ(anonymous->calls(), std::vector<std::string>{"syncDeviceID"});
}

TEST_F(SyncCoordinatorTest, StoreErrorsEndTheRunAndKeepEarlierWork) {
    a->appendEvent();
    a->beforeCall = [](const std::string &name) {
        if (name == "canonicalStateDigest") throw TavikSyncStoreError::persistence("读取失败");
    };
    EXPECT_THROW(run(a), TavikSyncStoreError);
    EXPECT_TRUE(fs::exists(folder / "Devices/mac_a/Events/events_mac_a_1-1.tko"));
    EXPECT_TRUE(manifestFiles().empty());
    EXPECT_EQ(a->lastVerification(), std::nullopt);
}

// A run called off (its owner quitting) ends at the step it was asked at,
// wherever that falls; the next whole run completes the work with nothing
// lost or taken in twice.
TEST_F(SyncCoordinatorTest, ARunCalledOffEndsAtItsNextStepAndTheNextRunFinishesTheWork) {
    for (int i = 0; i < 3; ++i) a->appendEvent();
    a->appendOperation("journal:2024-05-01");
    run(a);
    b->appendEvent("location.visit", R"({"latitude":31.2})");
    int asked = 0;
    {
        // Counts the questions of a whole run.
        TavikSyncCoordinator coordinator(b, ReplicationDirectory(folder), key);
        coordinator.stopRequested = [&] { return ++asked < 0; };
        coordinator.synchronize();
    }
    ASSERT_GT(asked, 4);
    for (int stopAt : {1, 2, asked / 2, asked}) {
        SCOPED_TRACE("stopped at question " + std::to_string(stopAt));
        auto c = std::make_shared<InMemorySyncStore>(macC, "第三台");
        c->appendEvent();
        int questions = 0;
        TavikSyncCoordinator coordinator(c, ReplicationDirectory(folder), key);
        coordinator.stopRequested = [&] { return ++questions >= stopAt; };
        try {
            coordinator.synchronize();
            FAIL() << "the run was not called off";
        } catch (const TavikSyncCoordinatorError &error) {
            EXPECT_EQ(error.kind(), TavikSyncCoordinatorError::Kind::stopped);
        }
        EXPECT_EQ(questions, stopAt);
        EXPECT_EQ(c->lastVerification(), std::nullopt);
        const SyncRunReport whole = run(c);
        EXPECT_TRUE(whole.integrityFailures().empty());
        const std::vector<TavikEvent> taken = c->allEvents();
        for (const TavikEvent &event : a->allEvents())
            EXPECT_NE(std::find(taken.begin(), taken.end(), event), taken.end());
        EXPECT_EQ(taken.size(), a->allEvents().size() + 2);
        EXPECT_EQ(c->allOperations(), a->allOperations());
        fs::remove_all(folder / "Devices" / "mac_c");
    }
}

// The scan takes an own object from the local batch only while its envelope
// is the one the export just found in place; one changed after the export
// is opened and checked as any other.
TEST_F(SyncCoordinatorTest, AnOwnObjectChangedAfterTheExportIsCheckedAsTheFolderHoldsIt) {
    for (int i = 0; i < 3; ++i) a->appendEvent();
    run(a);
    std::vector<std::string> events = files();
    std::erase_if(events, [](const std::string &name) { return name.find("mac_a/Events/") != 0; });
    ASSERT_EQ(events.size(), 1u);
    const fs::path path = folder / "Devices" / events.front();
    const EncryptedReplicationObject found =
        EncryptedReplicationObject::decode(ZurevEdavePlatform::stringOf(ZurevEdavePlatform::Files::readFile(path)));
    std::vector<TavikEvent> held = a->allEvents();
    std::sort(held.begin(), held.end(),
              [](const TavikEvent &x, const TavikEvent &y) { return x.originSequence < y.originSequence; });

    struct Case {
        std::string name;
        std::function<EncryptedReplicationObject()> replacement;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"sealed anew with another payload",
         [&] {
             std::vector<TavikEvent> changed = held;
             changed[1].payload = bytesOf(R"({"appName":"Other"})");
             const TavikEventBatch forged(found.id, macA, 1, 1, changed);
             return EncryptedReplicationObject::seal(bytesOf(encodeJson(toJson(forged))), found.id, found.kind, key);
         },
         found.id + "：本机 Event ID 对应了不同内容 " + held[1].id.uuidString()},
        {"another ciphertext under the same digest",
         [&] {
             EncryptedReplicationObject bent = found;
             bent.ciphertext.back() ^= 0x01;
             return bent;
         },
         "mac_a/Events/" + found.id + "："},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        TavikSyncCoordinator coordinator(a, ReplicationDirectory(folder), key);
        // The first question after the export's one write.
        coordinator.stopRequested = [&] {
            if (++asked == 2) ZurevEdavePlatform::Files::atomicWrite(path, bytesOf(c.replacement().encoded()));
            return false;
        };
        const SyncRunReport report = coordinator.synchronize();
        ASSERT_EQ(report.integrityFailures().size(), 1u);
        EXPECT_EQ(report.integrityFailures().front().substr(0, c.failure.size()), c.failure);
        EXPECT_FALSE(report.isVerified());
        EXPECT_EQ(a->allEvents().size(), 3u);
        ZurevEdavePlatform::Files::atomicWrite(path, bytesOf(found.encoded()));
    }
}

TEST_F(SyncCoordinatorTest, PublishedBatchIdWithOtherContentCollides) {
    a->appendEvent();
    plant(macA, "Events", "events_mac_a_1-1", "event_batch", R"({"other":true})");
    try {
        run(a);
        FAIL();
    } catch (const ReplicationIOError &error) {
        EXPECT_EQ(error, ReplicationIOError::immutableObjectCollision("events_mac_a_1-1"));
    }
}

// Whatever lies at a path where this device's next object belongs and is no
// object of this device (the names are predictable) is moved aside under the
// next free number and named in the report; the device's own object is
// written there and the other devices' objects are still imported.
TEST_F(SyncCoordinatorTest, ADamagedOrForeignFileAtAnOwnObjectPathIsMovedAsideAndTheRunGoesOn) {
    const SyncEncryptionKey otherKey;
    struct Case {
        const char *name;
        std::string file;  // below Devices/mac_a
        std::function<void(const fs::path &)> plantAt;
        std::string reason;
        fs::file_type movedType = fs::file_type::regular;
        int number = 1;
    };
    const auto writeBytes = [](std::string bytes) {
        return [bytes](const fs::path &path) { ZurevEdavePlatform::Files::atomicWrite(path, bytesOf(bytes)); };
    };
    const std::string events = "Events/events_mac_a_1-1.tko";
    const std::vector<Case> cases = {
        {"garbage", events, writeBytes("planted"), "不是有效的复制对象"},
        {"an empty file", events, writeBytes(""), "不是有效的复制对象"},
        {"sealed under another key", events,
         writeBytes(
             EncryptedReplicationObject::seal(bytesOf("{}"), "events_mac_a_1-1", "event_batch", otherKey).encoded()),
         "无法用同步密钥打开，可能已损坏或来自其他同步密钥"},
        {"a FIFO", events, [](const fs::path &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "不是普通文件，已拒绝访问", fs::file_type::fifo},
        {"a link to /dev/zero", events, [](const fs::path &path) { fs::create_symlink("/dev/zero", path); },
         "是符号链接，已拒绝访问", fs::file_type::symlink},
        {"a folder", events, [](const fs::path &path) { fs::create_directories(path / "inside"); },
         "不是普通文件，已拒绝访问", fs::file_type::directory},
        {"above 16 MiB", events,
         [](const fs::path &path) {
             { std::ofstream huge(path, std::ios::binary); }
             fs::resize_file(path, ReplicationDirectory::maximumObjectLength + 1);
         },
         "超过 16 MiB 的复制对象大小上限，已拒绝读取"},
        {"garbage with an earlier one already moved aside", events,
         [](const fs::path &path) {
             ZurevEdavePlatform::Files::atomicWrite(path, bytesOf("planted"));
             ZurevEdavePlatform::Files::atomicWrite(path.string() + ".damaged-1", bytesOf("earlier"));
         },
         "不是有效的复制对象", fs::file_type::regular, 2},
        {"garbage at the next manifest", "Manifest/manifest_mac_a_1.tko", writeBytes("planted"),
         "无法解析复制对象，文件可能不完整"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        a = std::make_shared<InMemorySyncStore>(macA, "书房的 Mac");
        a->appendEvent();
        const TavikEventBatch other = foreignBatch(macB, 1, 2);
        plant(macB, "Events", other.id(), "event_batch", encodeJson(toJson(other)));
        const fs::path planted = folder / "Devices/mac_a" / c.file;
        fs::create_directories(planted.parent_path());
        c.plantAt(planted);

        const SyncRunReport report = run(a);
        const std::string movedName = planted.filename().string() + ".damaged-" + std::to_string(c.number);
        // The manifest is written after the scan, which has met the garbage
        // first and moved it aside; the objects are written before it.
        std::vector<std::string> expected;
        expected.push_back("Devices/mac_a/" + c.file + "：" + c.reason + "，已移到 " + movedName +
                           "，本机对象已重新写入");
        EXPECT_EQ(report.integrityFailures(), expected);
        EXPECT_EQ(fs::symlink_status(planted.parent_path() / movedName).type(), c.movedType);
        EXPECT_EQ(report.importedEventBatches(), 1);
        const auto written = ReplicationDirectory(folder).readObject(planted.stem().string(),
                                                                     planted.parent_path().filename().string(), macA);
        ASSERT_TRUE(written);
        EXPECT_NO_THROW(written->open(key));
        // The next run finds nothing left to report.
        EXPECT_TRUE(run(a).integrityFailures().empty());
    }
}

// A record stored before records were bounded (a 20 MB answer) would seal
// into an object no reader takes: it is never written, each run names it,
// and everything else is still exported and imported.
TEST_F(SyncCoordinatorTest, AnObjectAboveTheReadLimitIsNeverWrittenAndTheRestGoesOn) {
    a->appendEvent();
    TavikArtifactRevision answer = sampleArtifactRevision(macA, "huge-answer");
    answer.content = bytesOf(std::string(20'000'000, 'x'));
    answer.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(answer.content);
    a->addArtifactRevision(answer);
    a->addArtifactRevision(sampleArtifactRevision(macA, "small-answer", "daily-review:2024-05-02"));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const SyncRunReport report = run(a);
        ASSERT_EQ(report.integrityFailures().size(), 1u);
        EXPECT_TRUE(
            report.integrityFailures().front().starts_with("Devices/mac_a/Artifacts/huge-answer.tko：复制对象约 "))
            << report.integrityFailures().front();
        EXPECT_NE(report.integrityFailures().front().find("没有写入"), std::string::npos);
    }
    for (const std::string &name : files()) EXPECT_EQ(name.find("huge-answer"), std::string::npos) << name;
    const SyncRunReport imported = run(b);
    EXPECT_TRUE(imported.integrityFailures().empty());
    EXPECT_EQ(imported.importedEventBatches(), 1);
    EXPECT_EQ(b->allArtifactRevisions().size(), 1u);
}

// A run killed while it wrote leaves its dot-named temporary file beside the
// object; the next run removes such files of this device, and nothing else.
TEST_F(SyncCoordinatorTest, TemporaryFilesOfAKilledRunAreRemovedAtTheNextRun) {
    a->appendEvent();
    run(a);
    const fs::path own = folder / "Devices/mac_a";
    const std::vector<fs::path> abandoned = {own / "Events/.events_mac_a_2-2.tko.Ab12Cd",
                                             own / "Manifest/.manifest_mac_a_7.tko.ZZ99zz"};
    const std::vector<fs::path> kept = {own / "Events/.notes.txt", own / "Events/.events_mac_a_2-2.tko.tmp",
                                        folder / "Devices/mac_b/Events/.events_mac_b_1-1.tko.Ab12Cd"};
    for (const fs::path &path : abandoned) ZurevEdavePlatform::Files::atomicWrite(path, bytesOf("half"));
    for (const fs::path &path : kept) {
        fs::create_directories(path.parent_path());
        ZurevEdavePlatform::Files::atomicWrite(path, bytesOf("other"));
    }
    fs::create_symlink(kept.front(), own / "Events/.linked.tko.Ab12Cd");

    EXPECT_TRUE(run(a).integrityFailures().empty());
    for (const fs::path &path : abandoned) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    for (const fs::path &path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_symlink(own / "Events/.linked.tko.Ab12Cd"));
}

// A writer at work holds its object's coordinated write: its temporary file
// is its own to remove, and the clean-up waits for it instead.
TEST_F(SyncCoordinatorTest, AWriterAtWorkKeepsItsTemporaryFile) {
    const fs::path events = folder / "Devices/mac_a/Events";
    fs::create_directories(events);
    const fs::path target = events / "events_mac_a_1-1.tko";
    const fs::path temporary = events / ".events_mac_a_1-1.tko.Wr1t3r";
    ZurevEdavePlatform::Files::atomicWrite(temporary, bytesOf("being written"));
    std::atomic<bool> holding = false;
    std::thread writer([&] {
        ZurevEdavePlatform::FileCoordination::coordinateWriting(target, [&](const fs::path &) {
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            fs::rename(temporary, target);
        });
    });
    while (!holding) std::this_thread::yield();
    EXPECT_EQ(ReplicationDirectory(folder).removeAbandonedTemporaries(macA), 0u);
    writer.join();
    EXPECT_EQ(ZurevEdavePlatform::Files::readFile(target), bytesOf("being written"));
}

TEST_F(SyncCoordinatorTest, DefaultsOfTheInterfaceReportDevicesWithoutRanges) {
    // A store that keeps the two defaults: no ranges, a rebuild per call.
    class DefaultsStore : public InMemorySyncStore {
    public:
        using InMemorySyncStore::InMemorySyncStore;
        std::vector<SyncSequenceGap> sequenceGaps(const StreamFrontierMap &expected) override {
            return TavikSyncLocalStore::sequenceGaps(expected);
        }
        void reconcileDerivedStateIfNeeded() override { TavikSyncLocalStore::reconcileDerivedStateIfNeeded(); }
    };
    for (int i = 0; i < 3; ++i) a->appendEvent();
    run(a);
    fs::remove(folder / "Devices/mac_a/Events/events_mac_a_1-3.tko");
    auto store = std::make_shared<DefaultsStore>(macB);
    const SyncRunReport report = run(store);
    EXPECT_EQ(report.sequenceGapDevices(), std::vector<TavikDeviceID>{macA});
    EXPECT_TRUE(report.missingSequenceGaps().empty());
    EXPECT_EQ(store->derivedRebuilds(), 2);
}

// MARK: The folder over many runs

namespace {

// Sum of the sizes of the files below `folder`/Devices whose path holds
// `part` (all of them for an empty part), and their number.
struct FolderFigures {
    std::uintmax_t bytes = 0;
    std::size_t objects = 0;
};
FolderFigures folderFigures(const fs::path &folder, const std::string &part = {}) {
    FolderFigures figures;
    for (const auto &entry : fs::recursive_directory_iterator(folder / "Devices")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".tko") continue;
        if (!part.empty() && entry.path().string().find(part) == std::string::npos) continue;
        figures.bytes += entry.file_size();
        ++figures.objects;
    }
    return figures;
}

// The size of every record of the store's own device sealed once: its
// batches as the store cuts them, each as one object.
std::uintmax_t sealedOnce(InMemorySyncStore &store) {
    std::uintmax_t bytes = 0;
    for (const TavikEventBatch &batch : store.localEventBatches())
        bytes += ReplicationObjectSize::envelopeLength(encodeJson(toJson(batch)).size());
    for (const StateOperationBatch &batch : store.localStateOperationBatches())
        bytes += ReplicationObjectSize::envelopeLength(encodeJson(toJson(batch)).size());
    return bytes;
}

void cutInHalf(const fs::path &file) {
    fs::resize_file(file, fs::file_size(file) / 2);
}

}  // namespace

// Runs every few minutes with a record or two each: the folder holds each
// record about once, its objects grow with the records and not with the
// runs, and a device joining late takes in everything and converges.
TEST_F(SyncCoordinatorTest, EachRecordLiesInTheFolderAboutOnceHoweverManyRunsCarryIt) {
    constexpr int runs = 48;
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 6; ++k) a->appendEvent();
        for (int k = 0; k < 2; ++k) b->appendEvent();
        if (i % 3 == 0) a->appendEvent("note.quick", R"({"text":"一条随手记"})");
        if (i % 10 == 0) a->appendOperation("journal-" + std::to_string(i / 10));
        b->appendEvent();
        if (i % 25 == 0) b->appendOperation("note-" + std::to_string(i));
        run(a);
        run(b);
    }
    const std::uintmax_t distinct = sealedOnce(*a) + sealedOnce(*b);
    const FolderFigures records = folderFigures(folder, "/Events/");
    const FolderFigures operations = folderFigures(folder, "/Operations/");
    EXPECT_LT(records.bytes + operations.bytes, 2 * distinct);
    // Closed batches once each, and the growing last one in at most one
    // object per record it holds.
    for (InMemorySyncStore *store : {a.get(), b.get()}) {
        const std::string device = store->syncDeviceID()->rawValue;
        const std::vector<TavikEventBatch> batches = store->localEventBatches();
        EXPECT_LE(folderFigures(folder, device + "/Events/").objects,
                  batches.size() - 1 + batches.back().events().size());
        EXPECT_LE(folderFigures(folder, device + "/Manifest/").objects, 2u);
    }
    EXPECT_LT(records.objects, static_cast<std::size_t>(runs) / 2);

    auto c = std::make_shared<InMemorySyncStore>(macC, "新 Mac");
    run(c);
    run(a);
    run(b);
    const SyncRunReport atC = run(c);
    const SyncRunReport atA = run(a);
    const SyncRunReport atB = run(b);
    EXPECT_TRUE(atC.integrityFailures().empty()) << atC.integrityFailures().front();
    EXPECT_EQ(c->allEvents().size(), a->allEvents().size());
    EXPECT_EQ(c->allOperations().size(), a->allOperations().size());
    EXPECT_EQ(atC.canonicalStateDigest(), atA.canonicalStateDigest());
    EXPECT_EQ(atC.canonicalStateDigest(), atB.canonicalStateDigest());
    EXPECT_TRUE(atA.isVerified() && atB.isVerified());
    EXPECT_TRUE(run(c).isVerified());
}

// A folder as earlier versions left it, every grown tail of the last batch
// still there: read in full by a peer, and the tails the newest one contains
// removed by their own device, nothing lost.
TEST_F(SyncCoordinatorTest, AnOlderExportWithEveryGrownTailIsReadAndCleanedUpWithoutLoss) {
    for (int i = 0; i < 7; ++i) {
        a->appendEvent();
        a->appendOperation("t" + std::to_string(i));
        plant(macA, "Events", a->localEventBatches().back().id(), "event_batch",
              encodeJson(toJson(a->localEventBatches().back())));
        plant(macA, "Operations", a->localStateOperationBatches().back().id(), "state_operation_batch",
              encodeJson(toJson(a->localStateOperationBatches().back())));
    }
    ASSERT_EQ(folderFigures(folder, "mac_a/Events/").objects, 7u);
    EXPECT_TRUE(run(b).integrityFailures().empty());
    EXPECT_EQ(b->allEvents().size(), 7u);

    // This device's run finds every record written, writes only the new
    // one, and removes the tails the last one holds.
    a->appendEvent();
    EXPECT_TRUE(run(a).integrityFailures().empty());
    std::vector<std::string> left = files();
    std::erase_if(left, [](const std::string &name) { return name.find("/Manifest/") != std::string::npos; });
    EXPECT_EQ(left, (std::vector<std::string>{"mac_a/Events/events_mac_a_1-7.tko", "mac_a/Events/events_mac_a_8-8.tko",
                                              "mac_a/Operations/operations_mac_a_1-7.tko"}));

    // A device that never saw the tails reads everything from what is left.
    auto c = std::make_shared<InMemorySyncStore>(macC, "新 Mac");
    EXPECT_TRUE(run(c).integrityFailures().empty());
    EXPECT_EQ(c->allEvents().size(), 8u);
    EXPECT_EQ(c->allOperations().size(), a->allOperations().size());
    // And a device that lost its store takes all of it back.
    a->loseEvents([](const TavikEvent &) { return true; });
    EXPECT_TRUE(run(a).integrityFailures().empty());
    EXPECT_EQ(a->allEvents().size(), 8u);
}

// An own object of an earlier run, cut in half where it lies: the next run
// moves it aside and writes it again, or leaves it aside when a complete own
// object holds its records, and both devices are verified again after it.
TEST_F(SyncCoordinatorTest, AnOwnObjectOfAnEarlierRunCutInHalfIsMovedAsideAndBothDevicesVerifyAgain) {
    struct Case {
        const char *name;
        std::string file;  // below Devices/mac_a
        std::string outcome;
        bool writtenAgain;
    };
    const std::vector<Case> cases = {
        {"the records an earlier run added", "Events/events_mac_a_4-5.tko", "，本机对象已重新写入", true},
        {"an older tail a later object holds", "Events/events_mac_a_1-2.tko", "，其中的记录已在本机的其他复制对象中",
         false},
        {"operations an earlier run added", "Operations/operations_mac_a_2-3.tko", "，本机对象已重新写入", true},
        {"an earlier manifest", "Manifest/", "，本机对象已重新写入", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        a = std::make_shared<InMemorySyncStore>(macA, "书房的 Mac");
        b = std::make_shared<InMemorySyncStore>(macB, "MacBook");
        for (int i = 0; i < 3; ++i) a->appendEvent();
        a->appendOperation("t0");
        run(a);
        a->appendEvent();
        a->appendEvent();
        a->appendOperation("t1");
        a->appendOperation("t2");
        run(a);
        run(b);
        ASSERT_TRUE(run(a).isVerified());
        // A tail an older version wrote, still in the folder.
        const std::vector<TavikEvent> first = a->localEventBatches().front().events();
        plant(macA, "Events", "events_mac_a_1-2", "event_batch",
              encodeJson(toJson(TavikEventBatch(std::nullopt, macA, 1, 1, {first.begin(), first.begin() + 2}))));

        std::string file = c.file;
        if (file == "Manifest/") file = manifestFiles().front().substr(std::string("mac_a/").size());
        const fs::path damaged = folder / "Devices/mac_a" / file;
        ASSERT_TRUE(fs::exists(damaged)) << file;
        cutInHalf(damaged);
        EXPECT_FALSE(run(b).isVerified());

        const SyncRunReport healing = run(a);
        const std::string movedName = damaged.filename().string() + ".damaged-1";
        EXPECT_EQ(healing.integrityFailures(),
                  (std::vector<std::string>{"Devices/mac_a/" + file + "：无法解析复制对象，文件可能不完整，已移到 " +
                                            movedName + c.outcome}));
        EXPECT_TRUE(fs::exists(damaged.parent_path() / movedName));
        EXPECT_EQ(fs::exists(damaged), c.writtenAgain);
        const SyncRunReport atB = run(b);
        EXPECT_TRUE(atB.integrityFailures().empty()) << atB.integrityFailures().front();
        EXPECT_TRUE(atB.isVerified());
        EXPECT_TRUE(run(a).isVerified());
        EXPECT_EQ(b->allEvents().size(), a->allEvents().size());
        EXPECT_EQ(b->allOperations().size(), a->allOperations().size());
    }
}
