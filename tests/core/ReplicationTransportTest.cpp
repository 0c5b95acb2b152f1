#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ReplicationTransport.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/TestHome.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Bytes;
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

// What no key of this group opens under this device's id (an object sealed
// before the sync key was replaced, garbage) is moved aside, reported, and
// the object written anew.
TEST_F(ReplicationTransportTest, WhatTheKeyCannotOpenIsMovedAsideAndTheObjectWritten) {
    const Bytes old = bytesOf(transport(key).publish(batch, "b1", "event_batch", "Events").encoded());
    fs::create_directories(root / "Devices/mac_a/Events");
    ZurevEdavePlatform::Files::atomicWrite(root / "Devices/mac_a/Events/b2.tko", bytesOf("garbage"));

    const SyncEncryptionKey replaced;
    EncryptedFileReplication replacing = transport(replaced);
    std::vector<MovedAsideReplicationEntry> moved;
    replacing.onMovedAside = [&](const MovedAsideReplicationEntry &entry) { moved.push_back(entry); };
    for (const char *id : {"b1", "b2"}) {
        const EncryptedReplicationObject written = replacing.publish(batch, id, "event_batch", "Events");
        EXPECT_EQ(written.open(replaced), bytesOf(ZurevEdavePlatform::encodeJson(batch)));
        EXPECT_EQ(ReplicationDirectory(root).readObject(id, "Events", device), written);
    }
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].relativePath, "Devices/mac_a/Events/b1.tko");
    EXPECT_EQ(moved[0].reason, "无法用同步密钥打开，可能已损坏或来自其他同步密钥");
    EXPECT_EQ(moved[0].newName, "b1.tko.damaged-1");
    EXPECT_EQ(moved[1].relativePath, "Devices/mac_a/Events/b2.tko");
    EXPECT_EQ(moved[1].reason, "不是有效的复制对象");
    EXPECT_EQ(ZurevEdavePlatform::Files::readFile(root / "Devices/mac_a/Events/b1.tko.damaged-1"), old);
    EXPECT_EQ(ZurevEdavePlatform::Files::readFile(root / "Devices/mac_a/Events/b2.tko.damaged-1"), bytesOf("garbage"));
    // Publishing again finds its own object.
    replacing.publish(batch, "b1", "event_batch", "Events");
    EXPECT_EQ(moved.size(), 2u);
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
