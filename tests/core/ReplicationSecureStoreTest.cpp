#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "core/SecureStore.h"
#include "platform/Keychain.h"
#include "platform/Uuid.h"
#include "support/TestHome.h"

using namespace ZurevEdaveCore;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::InMemoryKeychain;
using ZurevEdavePlatform::KeychainOperation;
namespace Keychain = ZurevEdavePlatform::Keychain;

namespace {

class SecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        keychain = std::make_shared<InMemoryKeychain>();
        Keychain::setShared(keychain);
    }
    void TearDown() override { Keychain::setShared(nullptr); }

    std::optional<Bytes> stored(std::string_view account) const {
        const auto items = keychain->items();
        const auto item = items.find({TavikSecureStore::service(), std::string(account)});
        if (item == items.end()) return std::nullopt;
        return item->second;
    }
    void store(std::string_view account, const Bytes &bytes) {
        ASSERT_EQ(keychain->add(TavikSecureStore::service(), account, bytes), 0);
    }

    template <class F>
    static SecureStoreError errorOf(F &&call) {
        try {
            call();
        } catch (const SecureStoreError &error) {
            return error;
        }
        ADD_FAILURE() << "no SecureStoreError";
        return SecureStoreError::accessDenied();
    }

    std::shared_ptr<InMemoryKeychain> keychain;
};

}  // namespace

TEST(SecureStoreNamingTest, QASuffixFollowsTheBundleIdentifier) {
    using TavikSecureStore::keychainServiceName;
    EXPECT_EQ(keychainServiceName("local.zurevedave.node", "x.qa"), "local.zurevedave.node.qa");
    EXPECT_EQ(keychainServiceName("ZurevEdaveMac.state", "local.zurevedave.mac.qa"), "ZurevEdaveMac.state.qa");
    EXPECT_EQ(keychainServiceName("local.zurevedave.node", "x.QA"), "local.zurevedave.node");
    EXPECT_EQ(keychainServiceName("local.zurevedave.node", "xqa"), "local.zurevedave.node");
    EXPECT_EQ(keychainServiceName("local.zurevedave.node", std::nullopt), "local.zurevedave.node");
    EXPECT_EQ(TavikSecureStore::service(),
              keychainServiceName("local.zurevedave.node", std::string_view(ZE_BUNDLE_IDENTIFIER)));
}

TEST(SecureStoreErrorTest, Descriptions) {
    // The user reads these: no platform status code, no foreign name.
    EXPECT_STREQ(SecureStoreError::keychainStatus(-25300).what(), "钥匙串操作失败");
    EXPECT_STREQ(SecureStoreError::keychainStatus(-25308).what(), "钥匙串暂不可访问，请解锁设备后重试");
    EXPECT_STREQ(SecureStoreError::keychainStatus(-34018).what(), "应用缺少钥匙串访问权限");
    EXPECT_STREQ(SecureStoreError::keychainStatus(-25291).what(), "系统钥匙串不可用，请确认桌面的密钥服务在运行后重试");
    for (std::int32_t status : {-25300, -25308, -34018, -25291, -36, -50, 0, 1})
        EXPECT_EQ(std::string(SecureStoreError::keychainStatus(status).what()).find_first_of("0123456789"),
                  std::string::npos)
            << status;
    EXPECT_STREQ(SecureStoreError::missingValue().what(), "钥匙串没有返回所需数据");
    EXPECT_STREQ(SecureStoreError::accessDenied().what(), "钥匙串访问被拒绝");
    EXPECT_EQ(SecureStoreError::keychainStatus(-25300), SecureStoreError::keychainStatus(-25300));
    EXPECT_FALSE(SecureStoreError::keychainStatus(-25300) == SecureStoreError::keychainStatus(-25299));
    EXPECT_FALSE(SecureStoreError::missingValue() == SecureStoreError::accessDenied());
}

// MARK: Device identity

TEST_F(SecureStoreTest, DeviceIdentityIsCreatedOnceAndKept) {
    const TavikDeviceID first = TavikSecureStore::loadOrCreateDeviceID("mac");
    EXPECT_TRUE(std::regex_match(first.rawValue, std::regex("mac_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                            "[0-9a-f]{12}")))
        << first.rawValue;
    EXPECT_EQ(stored("device-id"), bytesOf(first.rawValue));
    EXPECT_EQ(TavikSecureStore::loadOrCreateDeviceID("mac"), first);
    // A stored identity is returned as it is, whatever its form.
    keychain->update(TavikSecureStore::service(), "device-id", bytesOf("ios_ABC"));
    EXPECT_EQ(TavikSecureStore::loadOrCreateDeviceID("mac"), TavikDeviceID("ios_ABC"));
}

TEST_F(SecureStoreTest, EmptyOrNonUtf8IdentityIsReplaced) {
    for (const Bytes &bad : {Bytes{}, Bytes{0xC3, 0x28}, Bytes{0xFF}}) {
        keychain->remove(TavikSecureStore::service(), "device-id");
        store("device-id", bad);
        const TavikDeviceID created = TavikSecureStore::loadOrCreateDeviceID("mac");
        EXPECT_TRUE(created.rawValue.starts_with("mac_"));
        EXPECT_EQ(stored("device-id"), bytesOf(created.rawValue));
    }
}

TEST_F(SecureStoreTest, UnreadableIdentityIsReportedNotReplaced) {
    store("device-id", bytesOf("mac_kept"));
    for (const std::int32_t status : {-25308, -34018, -36}) {
        keychain->script(KeychainOperation::copy, status);
        EXPECT_EQ(errorOf([] { TavikSecureStore::loadOrCreateDeviceID("mac"); }),
                  SecureStoreError::keychainStatus(status));
    }
    EXPECT_EQ(keychain->callCount(KeychainOperation::update), 0u);
    EXPECT_EQ(keychain->callCount(KeychainOperation::add), 1u);  // the one of this test's setup
    EXPECT_EQ(TavikSecureStore::loadOrCreateDeviceID("mac"), TavikDeviceID("mac_kept"));
}

TEST_F(SecureStoreTest, FailedWriteOfANewIdentityThrows) {
    keychain->script(KeychainOperation::add, -25308);
    EXPECT_EQ(errorOf([] { TavikSecureStore::loadOrCreateDeviceID("mac"); }),
              SecureStoreError::keychainStatus(-25308));
    EXPECT_EQ(stored("device-id"), std::nullopt);
}

// MARK: Sync key

TEST_F(SecureStoreTest, SyncKeySaveLoadAndImport) {
    EXPECT_EQ(errorOf([] { TavikSecureStore::loadSyncKey(); }), SecureStoreError::keychainStatus(-25300));
    EXPECT_FALSE(TavikSecureStore::hasSyncKey());

    const SyncEncryptionKey key;
    TavikSecureStore::saveSyncKey(key);
    EXPECT_EQ(stored("sync-encryption-key-v1"), key.rawRepresentation());
    EXPECT_EQ(TavikSecureStore::loadSyncKey(), key);
    EXPECT_TRUE(TavikSecureStore::hasSyncKey());

    const SyncEncryptionKey other;
    EXPECT_EQ(TavikSecureStore::importSyncKey(other.exportCode()), other);
    EXPECT_EQ(TavikSecureStore::loadSyncKey(), other);

    try {
        TavikSecureStore::importSyncKey(other.exportCode().substr(1));
        FAIL();
    } catch (const ReplicationCryptoError &error) {
        EXPECT_EQ(error.kind(), ReplicationCryptoError::Kind::malformedKey);
    }
    EXPECT_EQ(TavikSecureStore::loadSyncKey(), other);
}

TEST_F(SecureStoreTest, StoredKeyOfAnotherLengthIsInvalid) {
    store("sync-encryption-key-v1", Bytes(16, 1));
    try {
        TavikSecureStore::loadSyncKey();
        FAIL();
    } catch (const ReplicationCryptoError &error) {
        EXPECT_EQ(error.kind(), ReplicationCryptoError::Kind::invalidKey);
    }
    EXPECT_FALSE(TavikSecureStore::hasSyncKey());
}

TEST_F(SecureStoreTest, WriteAddsWhenMissingAndUpdatesAfterADuplicate) {
    const SyncEncryptionKey key;
    TavikSecureStore::saveSyncKey(key);  // update: not found, then add
    EXPECT_EQ(keychain->callCount(KeychainOperation::update), 1u);
    EXPECT_EQ(keychain->callCount(KeychainOperation::add), 1u);

    // Another writer adds the item between our update and our add.
    const SyncEncryptionKey next;
    keychain->script(KeychainOperation::update, -25300);
    TavikSecureStore::saveSyncKey(next);
    EXPECT_EQ(keychain->callCount(KeychainOperation::update), 3u);
    EXPECT_EQ(keychain->callCount(KeychainOperation::add), 2u);
    EXPECT_EQ(TavikSecureStore::loadSyncKey(), next);

    keychain->script(KeychainOperation::update, -25308);
    EXPECT_EQ(errorOf([] { TavikSecureStore::saveSyncKey(SyncEncryptionKey()); }),
              SecureStoreError::keychainStatus(-25308));
    EXPECT_EQ(TavikSecureStore::loadSyncKey(), next);
}

TEST(SecureStoreFileKeychainTest, TwoProcessesSavingAtOnceBothSucceed) {
    const std::string folder =
        ZurevEdaveTest::testHome() + "/keychain-" + ZurevEdavePlatform::Uuid::random().lowercaseString();
    Keychain::setShared(std::make_shared<ZurevEdavePlatform::FileKeychain>(folder));
    const SyncEncryptionKey first = SyncEncryptionKey::fromRawRepresentation(Bytes(32, 1));
    const SyncEncryptionKey second = SyncEncryptionKey::fromRawRepresentation(Bytes(32, 2));

    std::vector<pid_t> children;
    for (const SyncEncryptionKey *key : {&first, &second}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int round = 0; round < 50; ++round) {
                try {
                    TavikSecureStore::saveSyncKey(*key);
                } catch (...) {
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const SyncEncryptionKey loaded = TavikSecureStore::loadSyncKey();
    EXPECT_TRUE(loaded == first || loaded == second);
    Keychain::setShared(nullptr);
}

// MARK: Network AI key

TEST_F(SecureStoreTest, NetworkAIKey) {
    TavikSecureStore::deleteNetworkAIKey();
    EXPECT_EQ(errorOf([] { TavikSecureStore::loadNetworkAIKey(); }), SecureStoreError::keychainStatus(-25300));
    EXPECT_FALSE(TavikSecureStore::hasNetworkAIKey());

    TavikSecureStore::saveNetworkAIKey("sk-测试");
    EXPECT_EQ(TavikSecureStore::loadNetworkAIKey(), "sk-测试");
    EXPECT_TRUE(TavikSecureStore::hasNetworkAIKey());
    TavikSecureStore::deleteNetworkAIKey();
    EXPECT_FALSE(TavikSecureStore::hasNetworkAIKey());

    store("network-ai-key-v1", Bytes{0xFF, 0xFE});
    EXPECT_EQ(errorOf([] { TavikSecureStore::loadNetworkAIKey(); }), SecureStoreError::missingValue());
    keychain->script(KeychainOperation::remove, -25308);
    EXPECT_EQ(errorOf([] { TavikSecureStore::deleteNetworkAIKey(); }), SecureStoreError::keychainStatus(-25308));
}
