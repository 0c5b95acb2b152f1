#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/SyncCoordinator.h"
#include "core/support/InMemorySyncStore.h"
#include "fuzz/ReplicationObjectFuzz.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Uuid.h"
#include "support/TestHome.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::encodeJson;
using ZurevEdaveTest::InMemorySyncStore;
namespace fs = std::filesystem;

namespace {

const TavikDeviceID macA("mac_a");
const TavikDeviceID macB("mac_b");

// Valid inputs of every decoder: the plaintexts of the four object kinds and
// an envelope sealed under the harness key.
std::vector<std::string> seeds() {
    InMemorySyncStore store(macB);
    for (int i = 0; i < 3; ++i) store.appendEvent("app.session", R"({"appName":"备忘录","latitude":31.25})");
    store.appendOperation("journal:2024-05-01", "record", "shared.record.upsert", R"({"text":"今天"})");
    std::vector<std::string> texts;
    const std::string events = encodeJson(toJson(store.localEventBatches().front()));
    texts.push_back(events);
    texts.push_back(encodeJson(toJson(store.localStateOperationBatches().front())));
    ArtifactDependency dependency{"time_range", "day", ZurevEdavePlatform::Date(1e8), ZurevEdavePlatform::Date(1.1e8)};
    TavikArtifactRevision revision = ZurevEdaveTest::sampleArtifactRevision(macB, "rev-1");
    revision.dependencies.push_back(dependency);
    revision.supersedesRevisionID = "rev-0";
    texts.push_back(encodeJson(toJson(revision)));
    const ReplicationManifest manifest(macB, 1, 1, 3, HybridLogicalClock(1'700'000'000'000, 2, macB), {3, 1},
                                       {{"mac_a", {5, 2}}}, store.allDeviceRegistrations(), "digest",
                                       ZurevEdavePlatform::Date(7.2e8));
    texts.push_back(encodeJson(toJson(manifest)));
    texts.push_back(
        EncryptedReplicationObject::seal(bytesOf(events), "events_mac_b_1-3", "event_batch", ZurevEdaveFuzz::fuzzKey())
            .encoded());
    return texts;
}

std::string mutate(std::string text, std::mt19937 &random) {
    static const std::vector<std::string> tokens = {
        "\"",
        "{",
        "}",
        "[",
        "]",
        ",",
        ":",
        "null",
        "true",
        "-1",
        "0",
        "1.5",
        "1e400",
        "-0",
        "18446744073709551616",
        "9223372036854775808",
        "\"\\u0000\"",
        "\"\\ud800\"",
        "\"AAAA\"",
        "\"A===\"",
        "\xff",
        "\xc3",
        "\"\xe6\x97\xa5\"",
        "{}",
        "[]",
        "\"id\"",
        "\"events\"",
        "\"payload\"",
    };
    std::uniform_int_distribution<int> rounds(1, 4);
    const int count = rounds(random);
    for (int round = 0; round < count; ++round) {
        const std::size_t size = text.size();
        std::uniform_int_distribution<std::size_t> position(0, size);
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
            case 0:
                if (size > 0) text[position(random) % size] ^= static_cast<char>(1 << (random() % 8));
                break;
            case 1: {
                const std::size_t at = position(random);
                text.erase(at, std::uniform_int_distribution<std::size_t>(1, 16)(random));
                break;
            }
            case 2:
                text.insert(position(random), tokens[random() % tokens.size()]);
                break;
            case 3:
                text.resize(position(random));
                break;
            case 4: {
                const std::size_t at = position(random);
                const std::string chunk = text.substr(at, std::uniform_int_distribution<std::size_t>(1, 64)(random));
                text.insert(position(random) % (text.size() + 1), chunk);
                break;
            }
            default:
                if (size > 0) text[position(random) % size] = static_cast<char>(random() % 256);
                break;
        }
    }
    return text;
}

void feed(const std::string &input) {
    ZurevEdaveFuzz::fuzzReplicationDecoders(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
}

}  // namespace

TEST(ReplicationFuzzTest, SeedsDecode) {
    const std::vector<std::string> texts = seeds();
    EXPECT_NO_THROW(TavikEventBatch::fromJson(ZurevEdavePlatform::parseJson(texts[0])));
    EXPECT_NO_THROW(StateOperationBatch::fromJson(ZurevEdavePlatform::parseJson(texts[1])));
    EXPECT_NO_THROW(TavikArtifactRevision::fromJson(ZurevEdavePlatform::parseJson(texts[2])));
    EXPECT_NO_THROW(ReplicationManifest::fromJson(ZurevEdavePlatform::parseJson(texts[3])));
    EXPECT_EQ(EncryptedReplicationObject::decode(texts[4]).open(ZurevEdaveFuzz::fuzzKey()), bytesOf(texts[0]));
    for (const std::string &text : texts) feed(text);
}

TEST(ReplicationFuzzTest, MutatedAndRandomInputsAreRefusedCleanly) {
    const std::vector<std::string> texts = seeds();
    std::mt19937 random(20240501);
    for (int i = 0; i < 3000; ++i) feed(mutate(texts[static_cast<std::size_t>(i) % texts.size()], random));
    for (int i = 0; i < 500; ++i) {
        std::string noise(std::uniform_int_distribution<std::size_t>(0, 300)(random), '\0');
        for (char &c : noise) c = static_cast<char>(random() % 256);
        feed(noise);
    }
}

// Damaged object files in a real run: a file that is not an envelope fails the
// whole scan; an envelope that is too large or does not open is one recorded
// failure.
TEST(ReplicationFuzzTest, DamagedObjectFilesInASyncRun) {
    const fs::path folder =
        fs::path(ZurevEdaveTest::testHome()) / ("fuzz-" + ZurevEdavePlatform::Uuid::random().lowercaseString());
    const SyncEncryptionKey key;
    auto store = std::make_shared<InMemorySyncStore>(macA);
    store->appendEvent();
    auto runOnce = [&] { return TavikSyncCoordinator(store, ReplicationDirectory(folder), key).synchronize(); };
    ASSERT_TRUE(runOnce().isVerified());

    const fs::path object = folder / "Devices/mac_b/Events/x.tko";
    fs::create_directories(object.parent_path());
    const std::string valid = EncryptedReplicationObject::seal(bytesOf("{}"), "x", "event_batch", key).encoded();
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char &c : noise) c = static_cast<char>(random() % 256);
    // A file that is no envelope is one integrity failure of that file.
    for (const std::string &content : {valid.substr(0, valid.size() / 2), noise, std::string(), std::string("{}")}) {
        ZurevEdavePlatform::Files::atomicWrite(object, bytesOf(content));
        EXPECT_EQ(runOnce().integrityFailures(),
                  std::vector<std::string>{"Devices/mac_b/Events/x.tko：无法解析复制对象，文件可能不完整"});
    }

    Bytes huge(2 << 20);
    for (std::uint8_t &byte : huge) byte = static_cast<std::uint8_t>(random());
    const EncryptedReplicationObject unopenable("x", "event_batch", 1, huge,
                                                ZurevEdavePlatform::Crypto::sha256Hex(huge));
    ZurevEdavePlatform::Files::atomicWrite(object, bytesOf(unopenable.encoded()));
    SyncRunReport report = runOnce();
    ASSERT_EQ(report.integrityFailures().size(), 1u);
    EXPECT_TRUE(report.integrityFailures()[0].starts_with("mac_b/Events/x："));

    const EncryptedReplicationObject oversized = EncryptedReplicationObject::seal(huge, "x", "event_batch", key);
    ZurevEdavePlatform::Files::atomicWrite(object, bytesOf(oversized.encoded()));
    report = runOnce();
    EXPECT_EQ(report.integrityFailures(), std::vector<std::string>{"x：事件批次结构或所属设备不匹配"});
}
