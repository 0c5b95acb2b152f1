#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/AI/AIKeychain.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "AITestSupport.h"
#include "support/FileChecks.h"

using namespace ZurevEdaveMac;
namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::KeychainOperation;

using ZurevEdaveTest::permissions;

namespace {

const std::string service = "ZurevEdaveMac.ai";

class AIKeychainTest : public ZurevEdaveTest::IsolatedKeysTest {
protected:
    std::optional<std::string> keychainItem(const std::string &account) {
        auto items = keychain->items();
        auto found = items.find({service, account});
        if (found == items.end()) return std::nullopt;
        return ZurevEdavePlatform::stringOf(found->second);
    }

    ZurevEdavePlatform::Json keyFileContent() {
        return ZurevEdavePlatform::parseJson(
            ZurevEdavePlatform::stringOf(StateEncryption::decrypt(Files::readFile(keyFile()))));
    }

    void failKeyFileWrites() {
        Files::FaultInjection::setFailurePoint([](std::string_view step, const fs::path &path) {
            return step == "rename" && path.filename() == "api-keys.bin";
        });
    }
};

}  // namespace

TEST_F(AIKeychainTest, SavedKeyLivesInThePrivateSealedFileAndTheKeychain) {
    AIKeychain::saveKey("sk-one", "P1");
    AIKeychain::saveKey("sk-two", "P2");
    AIKeychain::saveKey("sk-one-new", "P1");

    EXPECT_EQ(keyFileContent(), ZurevEdavePlatform::parseJson(R"({"P1":"sk-one-new","P2":"sk-two"})"));
    Bytes sealed = Files::readFile(keyFile());
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 8), "TKMACv1\n");
    EXPECT_EQ(permissions(keyFile()), 0600u);
    EXPECT_EQ(permissions(keysFolder()), 0700u);
    EXPECT_EQ(permissions(keysFolder().parent_path()), 0700u);

    EXPECT_EQ(keychainItem("footprint-api-key-P1"), "sk-one-new");
    EXPECT_EQ(keychainItem("footprint-api-key-P2"), "sk-two");
    // The second save of P1 updated its item instead of adding another.
    EXPECT_EQ(keychain->callCount(KeychainOperation::add), 2u);
    EXPECT_EQ(keychain->items().size(), 2u);

    EXPECT_TRUE(AISecureKeyStore::hasKey("P1"));
    EXPECT_FALSE(AISecureKeyStore::hasKey("P3"));
    EXPECT_EQ(AIKeychain::readKey("P2"), "sk-two");
}

TEST_F(AIKeychainTest, EmptyKeyOrProfileChangesNothing) {
    AIKeychain::saveKey("", "P1");
    AIKeychain::saveKey("sk", "");
    EXPECT_FALSE(Files::fileExists(keyFile()));
    EXPECT_TRUE(keychain->items().empty());
    EXPECT_EQ(AIKeychain::readKey(""), std::nullopt);
}

TEST_F(AIKeychainTest, KeyFileFailureFallsBackToTheKeychainAndHealsOnTheNextRead) {
    failKeyFileWrites();
    EXPECT_NO_THROW(AIKeychain::saveKey("sk-kept", "P1"));
    EXPECT_FALSE(AISecureKeyStore::hasKey("P1"));
    EXPECT_EQ(AIKeychain::readKey("P1"), "sk-kept");
    EXPECT_FALSE(AISecureKeyStore::hasKey("P1"));

    Files::FaultInjection::setFailurePoint(nullptr);
    EXPECT_EQ(AIKeychain::readKey("P1"), "sk-kept");
    EXPECT_TRUE(AISecureKeyStore::hasKey("P1"));
}

TEST_F(AIKeychainTest, BothPlacesFailingReportsTheKeyFileError) {
    failKeyFileWrites();
    keychain->setPersistentStatus(KeychainOperation::update, ZurevEdavePlatform::errSecInteractionNotAllowed);
    try {
        AIKeychain::saveKey("sk", "P1");
        FAIL() << "the save succeeded";
    } catch (const Files::FileError &error) {
        EXPECT_NE(std::string(error.what()).find("api-keys.bin"), std::string::npos) << error.what();
    }
    EXPECT_EQ(AIKeychainError(-25308).what(), std::string("钥匙串保存失败（-25308）"));
}

TEST_F(AIKeychainTest, ASecretStoreInputOutputFailureReadsAsWhatToCheckWithoutItsCode) {
    const std::string check = UserFacingError::secretStorageFailureText();
    EXPECT_EQ(AIKeychain::saveFailureText(AIKeychainError(ZurevEdavePlatform::errSecIO)), check);
    EXPECT_EQ(AIKeychain::saveFailureText(StateEncryptionError::keychainStatus(ZurevEdavePlatform::errSecIO)), check);
    for (const std::string &text : {check, AIKeychain::saveFailureText(Files::FileError(EACCES, keyFile(), "rename"))})
        EXPECT_EQ(text.find("-36"), std::string::npos) << text;
}

TEST_F(AIKeychainTest, KeychainWriteAddsAfterNotFoundAndUpdatesAfterADuplicate) {
    // Another writer adds the item between our update and our add.
    keychain->add(service, "footprint-api-key-P1", bytesOf("sk-other-writer"));
    keychain->script(KeychainOperation::update, ZurevEdavePlatform::errSecItemNotFound);
    keychain->script(KeychainOperation::add, ZurevEdavePlatform::errSecDuplicateItem);
    failKeyFileWrites();
    EXPECT_NO_THROW(AIKeychain::saveKey("sk-raced", "P1"));
    EXPECT_EQ(keychain->callCount(KeychainOperation::update), 2u);
    EXPECT_EQ(keychainItem("footprint-api-key-P1"), "sk-raced");

    keychain->script(KeychainOperation::update, ZurevEdavePlatform::errSecItemNotFound);
    keychain->script(KeychainOperation::add, ZurevEdavePlatform::errSecIO);
    // The key file took it: the keychain failure is not reported.
    Files::FaultInjection::setFailurePoint(nullptr);
    EXPECT_NO_THROW(AIKeychain::saveKey("sk-file-only", "P2"));
    EXPECT_EQ(keychainItem("footprint-api-key-P2"), std::nullopt);
    EXPECT_EQ(AISecureKeyStore::readKey("P2"), "sk-file-only");
}

TEST_F(AIKeychainTest, LegacyKeyAnswersForProfilesWithoutTheirOwnAndGoesWithAnyDelete) {
    keychain->add(service, "footprint-api-key", bytesOf("sk-legacy"));
    keychain->add(service, "footprint-api-key-P2", bytesOf("sk-own"));
    EXPECT_EQ(AIKeychain::readKey("P1"), "sk-legacy");
    EXPECT_EQ(AISecureKeyStore::readKey("P1"), "sk-legacy");
    EXPECT_EQ(AIKeychain::readKey("P2"), "sk-own");

    AIKeychain::deleteKey("P2");
    EXPECT_EQ(keychainItem("footprint-api-key"), std::nullopt);
    EXPECT_EQ(keychainItem("footprint-api-key-P2"), std::nullopt);
    EXPECT_FALSE(AISecureKeyStore::hasKey("P2"));
    EXPECT_EQ(AIKeychain::readKey("P2"), std::nullopt);
    // P1 had been copied into the key file before the legacy item went.
    EXPECT_EQ(AIKeychain::readKey("P1"), "sk-legacy");
}

TEST_F(AIKeychainTest, StoredItemsThatAreNoTextAreNoKey) {
    keychain->add(service, "footprint-api-key-P1", Bytes{0xff, 0xfe});
    keychain->add(service, "footprint-api-key", bytesOf("sk-legacy"));
    keychain->add(service, "footprint-api-key-P2", Bytes{});
    // An item of its own that holds no text does not fall back to the legacy key.
    EXPECT_EQ(AIKeychain::readKey("P1"), std::nullopt);
    EXPECT_EQ(AIKeychain::readKey("P2"), std::nullopt);
}

// An unreadable key file is kept aside, never overwritten: the keys it held
// come back from the keychain, and the user is told.
TEST_F(AIKeychainTest, UnreadableKeyFileIsKeptAsideAndKeychainKeysStillLoad) {
    AIKeychain::saveKey("sk-one", "P1");
    AIKeychain::saveKey("sk-two", "P2");
    for (const Bytes &broken : {bytesOf("TKMACv1\nnot a sealed box at all, only text......"), bytesOf("garbage"),
                                StateEncryption::encrypt(bytesOf(R"(["not","a","map"])"))}) {
        fs::remove_all(fs::path(keyFile()).concat(".corrupt"));
        Files::atomicWrite(keyFile(), broken);
        EXPECT_FALSE(AISecureKeyStore::hasKey("P1"));

        AIKeychain::saveKey("sk-three", "P3");
        const fs::path aside = fs::path(keyFile()).concat(".corrupt");
        ASSERT_TRUE(Files::fileExists(aside));
        EXPECT_EQ(Files::readFile(aside), broken);
        std::optional<std::string> notice = AISecureKeyStore::takeSetAsideNotice();
        ASSERT_TRUE(notice);
        EXPECT_NE(notice->find("api-keys.bin.corrupt"), std::string::npos) << *notice;
        EXPECT_EQ(AISecureKeyStore::takeSetAsideNotice(), std::nullopt);

        EXPECT_EQ(AIKeychain::readKey("P1"), "sk-one");
        EXPECT_EQ(AIKeychain::readKey("P2"), "sk-two");
        EXPECT_EQ(keyFileContent(), ZurevEdavePlatform::parseJson(R"({"P1":"sk-one","P2":"sk-two","P3":"sk-three"})"));
    }

    // A second unreadable file does not replace the first one kept aside.
    Files::atomicWrite(keyFile(), bytesOf("again"));
    AIKeychain::readKey("P4");
    AIKeychain::deleteKey("P3");
    EXPECT_EQ(Files::readFile(fs::path(keyFile()).concat(".corrupt-2")), bytesOf("again"));
}
