#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ReplicationTransport.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/TestHome.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Crypto::CryptoError;
namespace fs = std::filesystem;

namespace {

const TavikDeviceID device("mac_a");

class ReplicationTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(ZurevEdaveTest::testHome()) / ("transport-" + ZurevEdavePlatform::Uuid::random().lowercaseString());
        fs::create_directories(root);
    }

    EncryptedFileReplication transport(const SyncEncryptionKey &with) const {
        return EncryptedFileReplication(device, ReplicationDirectory(root), with);
    }

    std::size_t fileCount() const {
        std::size_t count = 0;
        if (!fs::exists(root)) return 0;
        for (const auto &entry : fs::recursive_directory_iterator(root)) count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

    fs::path root;
    SyncEncryptionKey key;
};

const Json batch = Json{{"id", "events_mac_a_1-1"}, {"deviceID", "mac_a"}, {"values", {3, 1, 2}}};

}  // namespace

TEST_F(ReplicationTransportTest, PublishingTwiceReturnsTheStoredEnvelope) {
    const auto first = transport(key).publish(batch, "events_mac_a_1-1", "event_batch", "Events");
    const auto second = transport(key).publish(batch, "events_mac_a_1-1", "event_batch", "Events");
    EXPECT_EQ(first, second);
    EXPECT_EQ(fileCount(), 1u);
    EXPECT_EQ(first.open(key), bytesOf(R"({"deviceID":"mac_a","id":"events_mac_a_1-1","values":[3,1,2]})"));
}

TEST_F(ReplicationTransportTest, OtherContentOrKindUnderAnIdCollides) {
    transport(key).publish(batch, "b1", "event_batch", "Events");
    Json changed = batch;
    changed["values"] = {3, 1};
    for (const auto &[value, kind] : {std::pair{changed, std::string("event_batch")},
                                      std::pair{batch, std::string("state_operation_batch")}}) {
        try {
            transport(key).publish(value, "b1", kind, "Events");
            ADD_FAILURE() << kind;
        } catch (const ReplicationIOError &error) {
            EXPECT_EQ(error, ReplicationIOError::immutableObjectCollision("b1"));
        }
    }
    EXPECT_EQ(fileCount(), 1u);
}

TEST_F(ReplicationTransportTest, ReplacedKeyCannotRepublishOldObjects) {
    transport(key).publish(batch, "b1", "event_batch", "Events");
    const SyncEncryptionKey replaced;
    try {
        transport(replaced).publish(batch, "b1", "event_batch", "Events");
        FAIL();
    } catch (const CryptoError &error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::authenticationFailure);
    }
    // A stored object that is not an envelope fails the publish of its id.
    fs::create_directories(root / "Devices/mac_a/Events");
    ZurevEdavePlatform::Files::atomicWrite(root / "Devices/mac_a/Events/b2.tko", bytesOf("garbage"));
    EXPECT_THROW(transport(key).publish(batch, "b2", "event_batch", "Events"), ZurevEdavePlatform::JsonError);
}

TEST_F(ReplicationTransportTest, EmptyObjectIDIsRefusedBeforeSealing) {
    try {
        transport(key).publish(batch, "", "event_batch", "Events");
        FAIL();
    } catch (const ReplicationIOError &error) {
        EXPECT_EQ(error.kind(), ReplicationIOError::Kind::invalidObjectPath);
    }
    EXPECT_EQ(fileCount(), 0u);
}

TEST_F(ReplicationTransportTest, ScanAndDecrypt) {
    transport(key).publish(batch, "b1", "event_batch", "Events");
    transport(key).publish(Json{{"k", "v"}}, "m1", "manifest", "Manifest");
    const auto objects = transport(key).scanAndDecrypt();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].stream, "Events");
    EXPECT_EQ(objects[1].stream, "Manifest");
    EXPECT_EQ(objects[1].deviceID, device);
    EXPECT_EQ(objects[1].plaintext, bytesOf(R"({"k":"v"})"));
    EXPECT_EQ(objects[1].envelope.kind, "manifest");

    EncryptedFileReplication(TavikDeviceID("mac_b"), ReplicationDirectory(root), SyncEncryptionKey())
        .publish(batch, "b9", "event_batch", "Events");
    try {
        transport(key).scanAndDecrypt();
        FAIL();
    } catch (const CryptoError &error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::authenticationFailure);
    }
}
