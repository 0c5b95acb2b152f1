// Two fact stores, each in its own keyed database, synchronised by the core
// coordinator through one shared replication folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Storage/V2Store.h"
#include "core/SyncCoordinator.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "V2StoreTestSupport.h"
#include "support/TestHome.h"

using namespace V2StoreTest;

namespace {

const TavikDeviceID kMacA("mac_4a4a4a4a-0000-4000-8000-000000000001");
const TavikDeviceID kMacB("mac_4b4b4b4b-0000-4000-8000-000000000002");

RawEvent note(std::string text, double unixSeconds) {
    RawEvent event;
    event.id = Uuid::random();
    event.timestamp = Date::fromUnix(unixSeconds);
    event.recordedAt = event.timestamp;
    event.observedTimeZoneIdentifier = "Asia/Shanghai";
    event.source = RawEventSource::manual;
    event.kind = RawEventKind::quickCapture;
    event.payload.text = std::move(text);
    event.sourceHash = ZurevEdavePlatform::Crypto::sha256Hex(event.id.uuidString());
    return event;
}

TavikArtifactRevision review(const TavikDeviceID &origin, const std::string &day) {
    TavikArtifactRevision revision;
    revision.id = "daily-review-" + day + "-" + origin.rawValue;
    revision.logicalKey = "daily-review:" + day;
    revision.kind = TavikArtifactKind::dailyReview;
    revision.revisionNumber = 1;
    revision.originDeviceID = origin;
    revision.clock = HybridLogicalClock(1'714'521'600'000, 0, origin);
    revision.inputSnapshotHash = "snapshot";
    revision.pipelineVersion = "1.0";
    revision.promptVersion = "1";
    revision.modelProvider = "local";
    revision.modelIdentifier = "model";
    revision.content = ZurevEdavePlatform::bytesOf(R"({"summary":"今天)" + day + R"("})");
    revision.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(revision.content);
    return revision;
}

std::vector<Uuid> eventIDs(V2Store &store) {
    std::vector<Uuid> ids;
    for (const auto &event : store.allRawEvents()) ids.push_back(event.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<Uuid> operationIDs(V2Store &store) {
    std::vector<Uuid> ids;
    for (const auto &operation : store.allStateOperations()) ids.push_back(operation.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

class V2StoreTwoDeviceSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(ZurevEdaveTest::testHome()) / "two-device-sync";
        fs::remove_all(root_);
        fs::create_directories(root_ / "shared");
        a_ = std::make_shared<V2Store>(databaseOf("a"), kMacA);
        b_ = std::make_shared<V2Store>(databaseOf("b"), kMacB);
        ASSERT_NE(a_->db(), nullptr) << a_->lastError().value_or("");
        ASSERT_NE(b_->db(), nullptr) << b_->lastError().value_or("");
    }

    fs::path databaseOf(const std::string &name) const { return root_ / name / "tavik-v2.db"; }

    SyncRunReport run(const std::shared_ptr<V2Store> &store) {
        TavikSyncCoordinator coordinator(store, ReplicationDirectory(root_ / "shared"), key_);
        return coordinator.synchronize();
    }

    fs::path root_;
    SyncEncryptionKey key_;
    std::shared_ptr<V2Store> a_;
    std::shared_ptr<V2Store> b_;
};

}  // namespace

TEST_F(V2StoreTwoDeviceSyncTest, TwoStoresConvergeRestoreTheirOwnFactsAndObeyRetirement) {
    // A writes events, decisions and an AI result.
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(a_->insertRawEvent(note("A " + std::to_string(index), 1714521600.0 + index)));
    ASSERT_TRUE(a_->setMoodScore("2024-05-01", 80, Date::fromUnix(1714521700.0))) << a_->lastError().value_or("");
    ASSERT_TRUE(a_->setSharedHabitPreference("habit.review.cadence", "weekly"));
    const auto fromA = review(kMacA, "2024-05-01");
    ASSERT_TRUE(a_->persistArtifactRevision(fromA)) << a_->lastError().value_or("");

    SyncRunReport first = run(a_);
    EXPECT_TRUE(first.integrityFailures().empty());
    EXPECT_EQ(first.exportedEventBatches(), 1);
    EXPECT_EQ(first.exportedOperationBatches(), 1);
    EXPECT_EQ(first.exportedArtifactRevisions(), 1);

    SyncRunReport atB = run(b_);
    EXPECT_TRUE(atB.integrityFailures().empty());
    EXPECT_EQ(atB.importedEventBatches(), 1);
    EXPECT_EQ(atB.importedOperationBatches(), 1);
    EXPECT_EQ(atB.importedArtifactRevisions(), 1);
    EXPECT_EQ(eventIDs(*b_), eventIDs(*a_));
    EXPECT_EQ(operationIDs(*b_), operationIDs(*a_));
    ASSERT_TRUE(b_->artifactRevision(fromA.id));
    EXPECT_EQ(*b_->artifactRevision(fromA.id), fromA);

    // And the other way round.
    ASSERT_TRUE(b_->insertRawEvent(note("B 0", 1714525200.0)));
    ASSERT_TRUE(b_->setSharedHabitPreference("habit.review.timePreset", "evening"));
    const auto fromB = review(kMacB, "2024-05-02");
    ASSERT_TRUE(b_->persistArtifactRevision(fromB)) << b_->lastError().value_or("");

    // A few alternating runs: each learns the other's newest manifest.
    std::vector<std::string> failures;
    for (int round = 0; round < 3; ++round) {
        for (const auto &store : {b_, a_}) {
            auto report = run(store);
            failures.insert(failures.end(), report.integrityFailures().begin(), report.integrityFailures().end());
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.front();
    SyncRunReport lastA = run(a_);
    SyncRunReport lastB = run(b_);
    EXPECT_EQ(eventIDs(*a_), eventIDs(*b_));
    EXPECT_EQ(eventIDs(*a_).size(), 4u);
    EXPECT_EQ(operationIDs(*a_), operationIDs(*b_));
    ASSERT_TRUE(a_->artifactRevision(fromB.id));
    EXPECT_EQ(*a_->artifactRevision(fromB.id), fromB);
    EXPECT_TRUE(lastA.isVerified());
    EXPECT_TRUE(lastB.isVerified());
    EXPECT_TRUE(lastA.missingSequenceGaps().empty());
    const std::string digest = a_->canonicalStateDigest();
    EXPECT_EQ(lastA.canonicalStateDigest(), digest);
    EXPECT_EQ(lastB.canonicalStateDigest(), digest);
    EXPECT_EQ(b_->canonicalStateDigest(), digest);
    EXPECT_TRUE(a_->isCurrentStateVerified());

    // A loses its database; its own batches in the folder bring it back.
    a_.reset();
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(databaseOf("a").string() + suffix);
    a_ = std::make_shared<V2Store>(databaseOf("a"), kMacA);
    ASSERT_NE(a_->db(), nullptr);
    ASSERT_TRUE(a_->allRawEvents().empty());
    SyncRunReport restored = run(a_);
    EXPECT_TRUE(restored.integrityFailures().empty());
    EXPECT_EQ(a_->canonicalStateDigest(), digest);
    EXPECT_EQ(restored.canonicalStateDigest(), digest);
    EXPECT_EQ(a_->ownedFrontier(), b_->importedFrontiers({kMacA}).at(kMacA.rawValue));
    EXPECT_EQ(*a_->artifactRevision(fromA.id), fromA);
    // New own facts continue after the restored numbers.
    ASSERT_TRUE(a_->insertRawEvent(note("A again", 1714529000.0)));
    EXPECT_EQ(a_->ownedFrontier().events, 4u);

    // A retires B: B's next run stops once it has learnt that.
    ASSERT_TRUE(a_->retireDevice(kMacB)) << a_->lastError().value_or("");
    run(a_);
    try {
        run(b_);
        FAIL() << "a retired device synchronised";
    } catch (const TavikSyncStoreError &error) {
        EXPECT_EQ(error.message(), TavikSyncCoordinator::retiredDeviceMessage);
    }
}

TEST_F(V2StoreTwoDeviceSyncTest, RemovedEventInsideAGrowingBatchKeepsThePeerStreamFlowing) {
    // A removes an event that B already holds; A's next batch still carries it
    // (removals travel as operations), together with a new event.
    const RawEvent first = note("A 1", 1714521600.0);
    const RawEvent removed = note("A 2", 1714521660.0);
    ASSERT_TRUE(a_->insertRawEvent(first));
    ASSERT_TRUE(a_->insertRawEvent(removed));
    for (const auto &store : {a_, b_}) EXPECT_TRUE(run(store).integrityFailures().empty());
    ASSERT_EQ(b_->rawEvents(std::vector<Uuid>{removed.id}).size(), 1u);

    ASSERT_TRUE(a_->appendStateOperationsAtomically({OperationCatalogue::clearedEventTombstoneDraft(removed.id)}));
    for (const auto &store : {a_, b_}) EXPECT_TRUE(run(store).integrityFailures().empty());
    EXPECT_TRUE(b_->rawEvents(std::vector<Uuid>{removed.id}).empty());

    const RawEvent third = note("A 3", 1714521720.0);
    ASSERT_TRUE(a_->insertRawEvent(third));
    std::vector<std::string> failures;
    std::optional<SyncRunReport> lastA, lastB;
    for (int round = 0; round < 2; ++round) {
        lastA = run(a_);
        lastB = run(b_);
        for (const auto *report : {&*lastA, &*lastB})
            failures.insert(failures.end(), report->integrityFailures().begin(), report->integrityFailures().end());
    }
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(b_->rawEvents(std::vector<Uuid>{third.id}).size(), 1u);
    EXPECT_TRUE(b_->rawEvents(std::vector<Uuid>{removed.id}).empty());
    EXPECT_EQ(b_->importedEventFrontier(kMacA), 3u);
    EXPECT_EQ(eventIDs(*a_), eventIDs(*b_));
    EXPECT_TRUE(lastA->isVerified());
    EXPECT_TRUE(lastB->isVerified());
    EXPECT_EQ(lastA->canonicalStateDigest(), lastB->canonicalStateDigest());
    EXPECT_EQ(a_->canonicalStateDigest(), b_->canonicalStateDigest());
}

// A batch taken in before counts as a duplicate without being decoded again
// only while its bytes and its place are the ones taken in: other content
// under the id, or the same bytes in another device's folder, is read and
// checked in full.
TEST_F(V2StoreTwoDeviceSyncTest, ABatchTakenInBeforeIsADuplicateOnlyFromTheSameBytesInTheSamePlace) {
    ASSERT_TRUE(a_->insertRawEvent(note("A 1", 1714521600.0)));
    ASSERT_TRUE(a_->insertRawEvent(note("A 2", 1714521660.0)));
    ASSERT_TRUE(run(a_).integrityFailures().empty());
    ASSERT_EQ(run(b_).importedEventBatches(), 1);
    const SyncRunReport again = run(b_);
    EXPECT_TRUE(again.integrityFailures().empty());
    EXPECT_EQ(again.duplicateEventBatches(), 1);

    const ReplicationDirectory folder(root_ / "shared");
    const TavikEventBatch batch = a_->localEventBatches().front();
    const std::string kind(ReplicationObjectKind::eventBatch);
    const std::string stream(ReplicationStream::events);
    const fs::path atA = root_ / "shared" / folder.relativePath(batch.id(), stream, kMacA);
    const Bytes original = ZurevEdavePlatform::Files::readFile(atA);

    // The same bytes where a third device's batch belongs.
    const TavikDeviceID other("mac_4c4c4c4c-0000-4000-8000-000000000003");
    const fs::path atOther = root_ / "shared" / folder.relativePath(batch.id(), stream, other);
    fs::create_directories(atOther.parent_path());
    ZurevEdavePlatform::Files::atomicWrite(atOther, original);
    const SyncRunReport moved = run(b_);
    ASSERT_EQ(moved.integrityFailures().size(), 1u);
    EXPECT_EQ(moved.integrityFailures().front(), batch.id() + "：事件批次结构或所属设备不匹配");
    EXPECT_EQ(moved.duplicateEventBatches(), 1);
    fs::remove(atOther);

    // Other content under the id at A's own place: a batch of another device.
    ZurevEdavePlatform::Json foreign = toJson(batch);
    foreign["deviceID"] = other.rawValue;
    fs::remove(atA);
    EncryptedFileReplication(kMacA, folder, key_)
        .publishPlaintext(ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(foreign)), batch.id(), kind,
                          stream);
    const SyncRunReport changed = run(b_);
    ASSERT_EQ(changed.integrityFailures().size(), 1u);
    EXPECT_EQ(changed.integrityFailures().front(), batch.id() + "：事件批次结构或所属设备不匹配");
    EXPECT_EQ(changed.duplicateEventBatches(), 0);

    // The bytes taken in, back in place.
    ZurevEdavePlatform::Files::atomicWrite(atA, original);
    const SyncRunReport restored = run(b_);
    EXPECT_TRUE(restored.integrityFailures().empty());
    EXPECT_EQ(restored.duplicateEventBatches(), 1);
}
