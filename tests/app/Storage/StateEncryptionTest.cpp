#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Support/AppConstants.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"

namespace fs = std::filesystem;
using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Crypto::CryptoError;
using ZurevEdaveTest::ScopedEnv;

using ZurevEdaveTest::permissions;

namespace {

// An isolated test process: the redirected home is the test home, HOME names another folder.
class StateEncryptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ignored;
        fs::remove(keyFile(), ignored);
    }
    void TearDown() override { StateEncryption::LegacyKeychain::setLookup({}); }

    static fs::path keyFile() { return ZurevEdavePlatform::Paths::storeFolder() / "journal-encryption.key"; }
    static void writeKeyFile(const Bytes &bytes) {
        fs::create_directories(keyFile().parent_path());
        ZurevEdavePlatform::Files::atomicWrite(keyFile(), bytes);
    }

    ScopedEnv home_{"HOME", ZurevEdaveTest::testHome() + "-outside"};
};

}  // namespace

TEST_F(StateEncryptionTest, SealingEmptyInputGivesMagicNonceAndTagThatDoNotOpen) {
    Bytes sealed = StateEncryption::encrypt({});
    ASSERT_EQ(sealed.size(), 36u);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 8), std::string("TKMACv1\n"));
    try {
        StateEncryption::decrypt(sealed);
        FAIL() << "36 bytes opened";
    } catch (const StateEncryptionError &error) {
        EXPECT_EQ(error.kind(), StateEncryptionError::Kind::malformedFile);
        EXPECT_STREQ(error.what(), "本地状态文件格式不正确");
    }
}

TEST_F(StateEncryptionTest, SealsWithFreshNonceAndOpensBack) {
    Bytes plaintext = bytesOf("{\"version\":1,\"entries\":{}}");
    Bytes first = StateEncryption::encrypt(plaintext);
    Bytes second = StateEncryption::encrypt(plaintext);
    EXPECT_EQ(first.size(), plaintext.size() + 36);
    EXPECT_NE(first, second);
    EXPECT_EQ(StateEncryption::decrypt(first), plaintext);
    EXPECT_EQ(StateEncryption::decrypt(second), plaintext);

    // The layout is magic ‖ nonce ‖ ciphertext ‖ tag under the key in the key file.
    Bytes key = ZurevEdavePlatform::Files::readFile(keyFile());
    Bytes combined(first.begin() + 8, first.end());
    EXPECT_EQ(ZurevEdavePlatform::Crypto::aesGcmOpen(key, combined), plaintext);
}

TEST_F(StateEncryptionTest, AlteredBytesFailAuthenticationNotFormat) {
    Bytes sealed = StateEncryption::encrypt(bytesOf("private diary"));
    for (std::size_t index : {std::size_t{8}, std::size_t{20}, sealed.size() - 1}) {
        Bytes altered = sealed;
        altered[index] ^= 0x01;
        try {
            StateEncryption::decrypt(altered);
            ADD_FAILURE() << "altered byte " << index << " opened";
        } catch (const CryptoError &error) {
            EXPECT_EQ(error.kind(), CryptoError::Kind::authenticationFailure) << index;
        }
    }
}

TEST_F(StateEncryptionTest, MalformedInputIsRefusedBeforeTheKeyIsRead) {
    Bytes good = StateEncryption::encrypt(bytesOf("x"));
    Bytes wrongMagic = good;
    wrongMagic[6] = '2';
    Bytes truncated(good.begin(), good.begin() + 36);
    const std::vector<Bytes> cases = {{}, bytesOf("TKMACv1\n"), truncated, wrongMagic};
    // A process that may not read any key still reports the format first.
    ScopedEnv bundle("XCTestBundlePath", "/x");
    ScopedEnv testHome("TAVIK_ZAZAR_MAC_TEST_HOME", std::nullopt);
    for (const Bytes &input : cases) {
        try {
            StateEncryption::decrypt(input);
            ADD_FAILURE() << "opened " << input.size() << " bytes";
        } catch (const StateEncryptionError &error) {
            EXPECT_EQ(error.kind(), StateEncryptionError::Kind::malformedFile);
        }
    }
}

TEST_F(StateEncryptionTest, FirstUseCreatesPrivateKeyFileAndReusesIt) {
    Bytes sealed = StateEncryption::encrypt(bytesOf("a"));
    Bytes key = ZurevEdavePlatform::Files::readFile(keyFile());
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(permissions(keyFile()), 0600u);
    EXPECT_EQ(permissions(keyFile().parent_path()), 0700u);
    StateEncryption::decrypt(sealed);
    EXPECT_EQ(ZurevEdavePlatform::Files::readFile(keyFile()), key);
}

TEST_F(StateEncryptionTest, KeyFileOfWrongLengthIsReplacedByNewKey) {
    for (bool testRunner : {true, false}) {
        for (std::size_t size : {std::size_t{31}, std::size_t{33}}) {
            std::optional<ScopedEnv> normal;
            if (!testRunner) normal.emplace("TAVIK_ZAZAR_MAC_TEST_HOME", std::nullopt);
            Bytes wrong(size, 0x5a);
            writeKeyFile(wrong);
            Bytes sealed = StateEncryption::encrypt(bytesOf("day"));
            Bytes key = ZurevEdavePlatform::Files::readFile(keyFile());
            EXPECT_EQ(key.size(), 32u) << size << testRunner;
            EXPECT_NE(Bytes(key.begin(), key.begin() + 31), Bytes(wrong.begin(), wrong.begin() + 31));
            EXPECT_EQ(StateEncryption::decrypt(sealed), bytesOf("day"));
        }
    }
}

TEST_F(StateEncryptionTest, NormalProcessCopiesLegacyKeychainKeyOnce) {
    ScopedEnv normal("TAVIK_ZAZAR_MAC_TEST_HOME", std::nullopt);
    Bytes legacy(32, 0x11);
    int lookups = 0;
    StateEncryption::LegacyKeychain::setLookup([&] {
        ++lookups;
        return legacy;
    });
    Bytes sealed = StateEncryption::encrypt(bytesOf("kept"));
    EXPECT_EQ(ZurevEdavePlatform::Files::readFile(keyFile()), legacy);
    EXPECT_EQ(permissions(keyFile()), 0600u);
    EXPECT_EQ(StateEncryption::decrypt(sealed), bytesOf("kept"));
    EXPECT_EQ(lookups, 1);
}

TEST_F(StateEncryptionTest, NormalProcessStopsOnOtherKeychainFailure) {
    ScopedEnv normal("TAVIK_ZAZAR_MAC_TEST_HOME", std::nullopt);
    StateEncryption::LegacyKeychain::setLookup([]() -> Bytes { throw StateEncryptionError::keychainStatus(-25293); });
    try {
        StateEncryption::encrypt(bytesOf("x"));
        FAIL() << "sealed without a key";
    } catch (const StateEncryptionError &error) {
        EXPECT_EQ(error.kind(), StateEncryptionError::Kind::keychainStatus);
        EXPECT_EQ(error.status(), -25293);
        EXPECT_STREQ(error.what(), "钥匙串读取失败（-25293）");
    }
    EXPECT_FALSE(fs::exists(keyFile()));
}

TEST_F(StateEncryptionTest, NormalProcessWithoutLegacyItemCreatesKey) {
    ScopedEnv normal("TAVIK_ZAZAR_MAC_TEST_HOME", std::nullopt);
    Bytes sealed = StateEncryption::encrypt(bytesOf("new"));
    EXPECT_EQ(ZurevEdavePlatform::Files::readFile(keyFile()).size(), 32u);
    EXPECT_EQ(StateEncryption::decrypt(sealed), bytesOf("new"));
}

TEST_F(StateEncryptionTest, DatabaseKeysArePerPurposeStableAndFollowTheKeyFile) {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    writeKeyFile(key);
    std::string v2 = StateEncryption::derivedDatabaseKey("v2-facts-v1");
    std::string legacy = StateEncryption::derivedDatabaseKey("legacy-records-v1");
    EXPECT_NE(v2, legacy);
    for (const std::string &text : {v2, legacy}) {
        EXPECT_EQ(text.size(), 44u);
        EXPECT_EQ(text.back(), '=');
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    EXPECT_EQ(StateEncryption::derivedDatabaseKey("v2-facts-v1"), v2);
    EXPECT_EQ(v2, ZurevEdavePlatform::base64Encode(ZurevEdavePlatform::Crypto::hkdfSha256(
                      key, bytesOf("Zozeduvo.Zireviru.Derudor2"), bytesOf("v2-facts-v1"), 32)));

    key[0] ^= 0xff;
    writeKeyFile(key);
    EXPECT_NE(StateEncryption::derivedDatabaseKey("v2-facts-v1"), v2);
}

TEST_F(StateEncryptionTest, SimultaneousFirstUsesAgreeOnOneKey) {
    std::vector<Bytes> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&sealed, i] { sealed[i] = StateEncryption::encrypt(bytesOf("same")); });
    for (std::thread &thread : threads) thread.join();
    for (const Bytes &box : sealed) EXPECT_EQ(StateEncryption::decrypt(box), bytesOf("same"));
}

TEST_F(StateEncryptionTest, TestRunnerOutsideItsOwnHomeMayNotUseAnyKey) {
    const std::string home = ZurevEdaveTest::testHome();
    const std::string link = home + "-link";
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_directory_symlink(home, link);

    struct Case {
        const char *name;
        std::optional<std::string> testHome, fixedHome, userHome, xcTestBundle;
        bool isolated;
    };
    const std::vector<Case> cases = {
        {"bundle path without test home", std::nullopt, home, home + "-outside", "/x", false},
        {"home equals redirected home", home, home, home, std::nullopt, false},
        {"test home through a symbolic link", link, home, home + "-outside", std::nullopt, true},
        {"test home differs from redirected home", home + "-other", home, home + "-outside", std::nullopt, false},
        {"no redirected home", home, std::nullopt, home + "-outside", std::nullopt, false},
    };
    for (const Case &c : cases) {
        ScopedEnv testHome("TAVIK_ZAZAR_MAC_TEST_HOME", c.testHome);
        ScopedEnv fixedHome("CFFIXED_USER_HOME", c.fixedHome);
        ScopedEnv userHome("HOME", c.userHome);
        ScopedEnv bundle("XCTestBundlePath", c.xcTestBundle);
        if (c.isolated) {
            EXPECT_NO_THROW(StateEncryption::encrypt(bytesOf("ok"))) << c.name;
            continue;
        }
        for (int operation = 0; operation < 3; ++operation) {
            try {
                if (operation == 0) StateEncryption::encrypt(bytesOf("no"));
                if (operation == 1) StateEncryption::decrypt(Bytes(40, 'x'));
                if (operation == 2) StateEncryption::derivedDatabaseKey("v2-facts-v1");
                ADD_FAILURE() << c.name << " operation " << operation;
            } catch (const TestIsolationError &error) {
                EXPECT_STREQ(error.what(),
                             "Mac 测试必须通过 scripts/test_macos_isolated.sh 启动，避免访问正式用户目录。");
            } catch (const StateEncryptionError &) {
                // decrypt of bytes without the magic reports the format first.
                EXPECT_EQ(operation, 1) << c.name;
            }
        }
    }
    fs::remove(link, ignored);
}

TEST(SHA256HexTest, PublishedVectorsInLowerCase) {
    EXPECT_EQ(SHA256Hex::hash({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SHA256Hex::hash(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(SHA256Hex::hash(bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(KeychainServiceNameTest, QABuildsGetTheirOwnServices) {
    using AppConstants::keychainServiceName;
    EXPECT_EQ(keychainServiceName("ZurevEdaveMac.state", std::nullopt), "ZurevEdaveMac.state");
    EXPECT_EQ(keychainServiceName("ZurevEdaveMac.state", "local.zurevedave.mac"), "ZurevEdaveMac.state");
    EXPECT_EQ(keychainServiceName("ZurevEdaveMac.state", "local.zurevedave.mac.qa"), "ZurevEdaveMac.state.qa");
    EXPECT_EQ(keychainServiceName("ZurevEdaveMac.state", "local.zurevedave.mac.QA"), "ZurevEdaveMac.state");
    EXPECT_EQ(StateEncryption::service(), AppConstants::isQABundleIdentifier(AppConstants::bundleIdentifier)
                                              ? "ZurevEdaveMac.state.qa"
                                              : "ZurevEdaveMac.state");
}

TEST(LocalStorageProtectionTest, PrivateFoldersAndFiles) {
    fs::path root = fs::path(ZurevEdaveTest::testHome()) / "protection";
    fs::path folder = root / "nested" / "deeper";
    LocalStorageProtection::ensurePrivateDirectory(folder);
    for (const fs::path &level : {root, root / "nested", folder}) EXPECT_EQ(permissions(level), 0700u) << level;
    fs::permissions(folder, fs::perms::all);
    LocalStorageProtection::ensurePrivateDirectory(folder);
    EXPECT_EQ(permissions(folder), 0700u);

    fs::path file = folder / "f";
    ZurevEdavePlatform::Files::atomicWrite(file, bytesOf("x"));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    LocalStorageProtection::protectFile(file);
    EXPECT_EQ(permissions(file), 0600u);

    EXPECT_NO_THROW(LocalStorageProtection::protectFile(folder / "missing"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}
