#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LocalBackup.h"
#include "core/support/InMemorySyncStore.h"
#include "platform/Json.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;

namespace {

const TavikDeviceID macA("mac_a");

TavikNodeBackup sampleBackup() {
    ZurevEdaveTest::InMemorySyncStore store(macA);
    store.appendEvent();
    store.appendEvent("note.quick", R"({"text":"你好"})");
    store.appendOperation("journal:2024-05-01");
    store.addArtifactRevision(ZurevEdaveTest::sampleArtifactRevision(macA, "rev-1"));
    return TavikNodeBackup(TavikNodeBackup::currentProtocolVersion, TavikNodeBackup::currentSchemaVersion,
                           Date(7.3e8 + 0.125), macA, store.allEvents(), store.allOperations(),
                           store.allArtifactRevisions(), store.allDeviceRegistrations());
}

}  // namespace

TEST(TavikNodeBackupTest, ConstructorSetsTheFormatAndSupportFollowsItAndTheVersions) {
    const TavikNodeBackup backup = sampleBackup();
    EXPECT_EQ(backup.format, "tavik-node-backup");
    EXPECT_TRUE(backup.isSupported());

    TavikNodeBackup newer = backup;
    newer.schemaVersion = 2;
    EXPECT_FALSE(newer.isSupported());
    TavikNodeBackup older = backup;
    older.protocolVersion = 0;
    EXPECT_FALSE(older.isSupported());

    Json json = toJson(backup);
    json["format"] = "Tavik-Node-Backup";
    const TavikNodeBackup otherCase = TavikNodeBackup::fromJson(json);
    EXPECT_EQ(otherCase.format, "Tavik-Node-Backup");
    EXPECT_FALSE(otherCase.isSupported());
}

TEST(TavikNodeBackupTest, JsonRoundTripAndRequiredKeys) {
    const TavikNodeBackup backup = sampleBackup();
    const std::string text = encodeJson(toJson(backup));
    EXPECT_TRUE(text.starts_with(R"({"artifactRevisions":[)")) << text.substr(0, 40);
    const TavikNodeBackup read = TavikNodeBackup::fromJson(parseJson(text));
    EXPECT_EQ(read, backup);
    EXPECT_EQ(hashValue(read), hashValue(backup));

    for (const char *key : {"format", "protocolVersion", "schemaVersion", "exportedAt", "sourceDeviceID", "events",
                            "stateOperations", "artifactRevisions", "deviceRegistrations"}) {
        Json json = toJson(backup);
        json.erase(key);
        EXPECT_THROW(TavikNodeBackup::fromJson(json), JsonError) << key;
    }
    Json wrongType = toJson(backup);
    wrongType["exportedAt"] = "2024-05-01T00:00:00Z";
    EXPECT_THROW(TavikNodeBackup::fromJson(wrongType), JsonError);
    Json badElement = toJson(backup);
    badElement["events"][0].erase("payload");
    EXPECT_THROW(TavikNodeBackup::fromJson(badElement), JsonError);

    const TavikNodeBackup empty(1, 1, Date(0), macA, {}, {}, {}, {});
    Json emptyJson = toJson(empty);
    emptyJson["extra"] = true;
    EXPECT_EQ(TavikNodeBackup::fromJson(emptyJson), empty);
}

TEST(TavikNodeBackupTest, EqualityComparesListsInOrder) {
    const TavikNodeBackup backup = sampleBackup();
    TavikNodeBackup reordered = backup;
    std::swap(reordered.events[0], reordered.events[1]);
    EXPECT_NE(reordered, backup);
    TavikNodeBackup moved = backup;
    moved.exportedAt = Date(backup.exportedAt.t2001 + 1);
    EXPECT_NE(moved, backup);
}
