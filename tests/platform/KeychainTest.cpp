#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "support/OwnProcess.h"
#include "support/PrivateSecretService.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdavePlatform;
namespace fs = std::filesystem;

fs::path freshFolder(const std::string &name) {
    fs::path folder = fs::path(ZurevEdaveTest::testHome()) / "keychain" / name;
    fs::remove_all(folder);
    return folder;
}

unsigned mode(const fs::path &path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// ---------------------------------------------------------------------------
// The same status contract through every store.

struct BackendCase {
    std::string name;
    std::function<std::shared_ptr<KeychainBackend>()> make;
};
void PrintTo(const BackendCase &backend, std::ostream *out) {
    *out << backend.name;
}

class KeychainContractTest : public testing::TestWithParam<BackendCase> {
protected:
    void SetUp() override {
        // Always a private bus and keyring of the test's own, never a desktop user's.
        std::string whyNot;
        if (GetParam().name == "secretService" && !ZurevEdaveTest::startPrivateSecretService(whyNot))
            GTEST_SKIP() << "Secret Service tests skipped: " << whyNot;
        store = GetParam().make();
        // A service of its own so a real desktop keychain is left as it was.
        service = "local.zurevedave.test." + std::to_string(::getpid());
    }
    void TearDown() override {
        if (!store) return;
        for (const std::string &account : touched) store->remove(service, account);
    }
    std::string account(const std::string &name) {
        touched.push_back(name);
        return name;
    }

    std::shared_ptr<KeychainBackend> store;
    std::string service;
    std::vector<std::string> touched;
};

TEST_P(KeychainContractTest, StatusesFollowTheItemLifeCycle) {
    const std::string id = account("device-id");
    KeychainCopyResult missing = store->copy(service, id);
    EXPECT_EQ(missing.status, errSecItemNotFound);
    EXPECT_FALSE(missing.data);
    EXPECT_EQ(store->update(service, id, bytesOf("x")), errSecItemNotFound);
    EXPECT_EQ(store->remove(service, id), errSecItemNotFound);

    EXPECT_EQ(store->add(service, id, bytesOf("mac_first")), errSecSuccess);
    EXPECT_EQ(store->add(service, id, bytesOf("mac_second")), errSecDuplicateItem);
    KeychainCopyResult stored = store->copy(service, id);
    EXPECT_EQ(stored.status, errSecSuccess);
    EXPECT_EQ(stored.data, bytesOf("mac_first")) << "a refused add must not replace the item";

    EXPECT_EQ(store->update(service, id, bytesOf("mac_third")), errSecSuccess);
    EXPECT_EQ(store->copy(service, id).data, bytesOf("mac_third"));

    EXPECT_EQ(store->remove(service, id), errSecSuccess);
    EXPECT_EQ(store->copy(service, id).status, errSecItemNotFound);
    EXPECT_EQ(store->remove(service, id), errSecItemNotFound);
}

TEST_P(KeychainContractTest, EmptyAndBinaryValuesComeBackExactly) {
    const std::string empty = account("empty");
    ASSERT_EQ(store->add(service, empty, Bytes{}), errSecSuccess);
    KeychainCopyResult copied = store->copy(service, empty);
    EXPECT_EQ(copied.status, errSecSuccess);
    ASSERT_TRUE(copied.data) << "an empty item still has data";
    EXPECT_TRUE(copied.data->empty());

    Bytes key;
    for (int value = 0; value < 256; ++value) key.push_back(static_cast<std::uint8_t>(255 - value));
    const std::string binary = account("sync-encryption-key-v1");
    ASSERT_EQ(store->add(service, binary, key), errSecSuccess);
    EXPECT_EQ(store->copy(service, binary).data, key);
}

TEST_P(KeychainContractTest, ItemsAreKeyedByServiceAndAccountTogether) {
    // Pairs that a careless naming scheme would fold onto one item.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a", "b~c"}, {"a~b", "c"}, {"x", "y"},   {"x", "Y"},   {"x", "%41"}, {"x", "A"},
        {"x", "."},   {"x", ".."},  {"x", "a/b"}, {"x", "a_b"}, {"x", ""},    {"x", "设备"},
    };
    const std::string base = service;
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const auto &[suffix, name] = pairs[index];
        ASSERT_EQ(store->add(base + suffix, account(name), bytesOf(std::to_string(index))), errSecSuccess)
            << suffix << " / " << name;
    }
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const auto &[suffix, name] = pairs[index];
        EXPECT_EQ(store->copy(base + suffix, name).data, bytesOf(std::to_string(index))) << suffix << " / " << name;
        store->remove(base + suffix, name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, KeychainContractTest,
    testing::Values(BackendCase{"file", [] { return std::make_shared<FileKeychain>(freshFolder("contract")); }},
                    BackendCase{"memory", [] { return std::make_shared<InMemoryKeychain>(); }},
                    BackendCase{"secretService", [] { return std::make_shared<SecretServiceKeychain>(); }}),
    [](const testing::TestParamInfo<BackendCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The file store.

TEST(FileKeychainTest, FolderAndItemsArePrivateAndNoTemporaryFilesRemain) {
    fs::path folder = freshFolder("private");
    FileKeychain store(folder);
    ASSERT_EQ(store.add("local.zurevedave.node", "device-id", bytesOf("mac_1")), errSecSuccess);
    ASSERT_EQ(store.update("local.zurevedave.node", "device-id", bytesOf("mac_2")), errSecSuccess);
    ASSERT_EQ(store.add(".hidden", "..", bytesOf("odd")), errSecSuccess);

    EXPECT_EQ(mode(folder), 0700u);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        names.push_back(name);
        if (name == ".lock") continue;
        EXPECT_NE(name.front(), '.') << "item files are never hidden: " << name;
        EXPECT_EQ(mode(entry.path()), 0600u) << name;
    }
    EXPECT_EQ(names.size(), 3u) << testing::PrintToString(names);
    EXPECT_EQ(store.itemPath("local.zurevedave.node", "device-id").filename(), "local.zurevedave.node~device-id");
}

TEST(FileKeychainTest, LongNamesStayWithinFileNameLimits) {
    FileKeychain store(freshFolder("long"));
    const std::string service(300, 's');
    const std::string first = std::string(300, 'a') + "1";
    const std::string second = std::string(300, 'a') + "2";
    ASSERT_EQ(store.add(service, first, bytesOf("one")), errSecSuccess);
    ASSERT_EQ(store.add(service, second, bytesOf("two")), errSecSuccess);
    EXPECT_EQ(store.copy(service, first).data, bytesOf("one"));
    EXPECT_EQ(store.copy(service, second).data, bytesOf("two"));
    EXPECT_LE(store.itemPath(service, first).filename().string().size(), 255u);
}

TEST(FileKeychainTest, TwoStoresOnOneFolderShareItems) {
    fs::path folder = freshFolder("shared");
    FileKeychain first(folder);
    FileKeychain second(folder);
    ASSERT_EQ(first.add("svc", "acct", bytesOf("v1")), errSecSuccess);
    EXPECT_EQ(second.add("svc", "acct", bytesOf("v2")), errSecDuplicateItem);
    EXPECT_EQ(second.copy("svc", "acct").data, bytesOf("v1"));
}

TEST(FileKeychainTest, FileSystemFailuresGiveTheIOStatus) {
    // A plain file where the folder should be: nothing can be created below it.
    fs::path blocker = freshFolder("blocked");
    fs::create_directories(blocker.parent_path());
    {
        std::FILE *file = std::fopen(blocker.c_str(), "w");
        ASSERT_TRUE(file);
        std::fclose(file);
    }
    FileKeychain store(blocker / "Keychain");
    EXPECT_EQ(store.add("svc", "acct", bytesOf("v")), errSecIO);
    EXPECT_EQ(store.copy("svc", "acct").status, errSecIO);
    EXPECT_EQ(store.update("svc", "acct", bytesOf("v")), errSecIO);
    EXPECT_EQ(store.remove("svc", "acct"), errSecIO);
}

// Several processes add the same item at the same instant: exactly one wins,
// the others see the duplicate, and the item holds the winner's bytes.
TEST(FileKeychainTest, ConcurrentAddsFromSeveralProcessesHaveOneWinner) {
    constexpr int processes = 4;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        fs::path folder = freshFolder("race");
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int index = 0; index < processes; ++index) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(gate[1]);
                char byte;
                (void)::read(gate[0], &byte, 1);  // returns when the parent closes the gate
                FileKeychain store(folder);
                OSStatus status =
                    store.add("local.zurevedave.node", "device-id", bytesOf("mac_" + std::to_string(index)));
                ::_exit(status == errSecSuccess ? 0 : status == errSecDuplicateItem ? 1 : 2);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        int winners = 0, duplicates = 0, winner = -1;
        for (int index = 0; index < processes; ++index) {
            int status = 0;
            ASSERT_EQ(::waitpid(children[index], &status, 0), children[index]);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0)
                ++winners, winner = index;
            else if (WEXITSTATUS(status) == 1)
                ++duplicates;
        }
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(duplicates, processes - 1);
        FileKeychain store(folder);
        EXPECT_EQ(store.copy("local.zurevedave.node", "device-id").data, bytesOf("mac_" + std::to_string(winner)));
    }
}

// ---------------------------------------------------------------------------
// The scripted store.

TEST(InMemoryKeychainTest, ScriptedStatusesComeFirstAndLeaveItemsAlone) {
    InMemoryKeychain store;
    ASSERT_EQ(store.add("svc", "device-id", bytesOf("mac_1")), errSecSuccess);

    store.script(KeychainOperation::copy, errSecInteractionNotAllowed);
    store.script(KeychainOperation::copy, errSecMissingEntitlement);
    KeychainCopyResult locked = store.copy("svc", "device-id");
    EXPECT_EQ(locked.status, errSecInteractionNotAllowed);
    EXPECT_FALSE(locked.data);
    EXPECT_EQ(store.copy("svc", "device-id").status, errSecMissingEntitlement);
    EXPECT_EQ(store.copy("svc", "device-id").data, bytesOf("mac_1")) << "the script is used up";

    // A scripted success without touching the store: copy gives no data.
    store.script(KeychainOperation::copy, errSecSuccess);
    KeychainCopyResult empty = store.copy("svc", "device-id");
    EXPECT_EQ(empty.status, errSecSuccess);
    EXPECT_FALSE(empty.data);

    store.script(KeychainOperation::update, errSecItemNotFound);
    EXPECT_EQ(store.update("svc", "device-id", bytesOf("mac_2")), errSecItemNotFound);
    store.script(KeychainOperation::add, errSecSuccess);
    EXPECT_EQ(store.add("svc", "other", bytesOf("x")), errSecSuccess);
    store.script(KeychainOperation::remove, errSecIO);
    EXPECT_EQ(store.remove("svc", "device-id"), errSecIO);

    using Items = std::map<std::pair<std::string, std::string>, Bytes>;
    EXPECT_EQ(store.items(), (Items{{{"svc", "device-id"}, bytesOf("mac_1")}}));
    EXPECT_EQ(store.callCount(KeychainOperation::copy), 4u);
    EXPECT_EQ(store.callCount(KeychainOperation::add), 2u);
    EXPECT_EQ(store.callCount(KeychainOperation::update), 1u);
    EXPECT_EQ(store.callCount(KeychainOperation::remove), 1u);
}

TEST(InMemoryKeychainTest, PersistentStatusHoldsUntilCleared) {
    InMemoryKeychain store;
    store.setPersistentStatus(KeychainOperation::add, errSecInteractionNotAllowed);
    store.script(KeychainOperation::add, errSecDuplicateItem);
    EXPECT_EQ(store.add("svc", "acct", bytesOf("v")), errSecDuplicateItem) << "queued answers first";
    EXPECT_EQ(store.add("svc", "acct", bytesOf("v")), errSecInteractionNotAllowed);
    EXPECT_EQ(store.add("svc", "acct", bytesOf("v")), errSecInteractionNotAllowed);
    store.setPersistentStatus(KeychainOperation::add, std::nullopt);
    EXPECT_EQ(store.add("svc", "acct", bytesOf("v")), errSecSuccess);
    EXPECT_EQ(store.copy("svc", "acct").data, bytesOf("v"));
}

// ---------------------------------------------------------------------------
// Choosing the process's store.

class SharedKeychainTest : public testing::Test {
protected:
    void SetUp() override { Keychain::setShared(nullptr); }
    void TearDown() override { Keychain::setShared(nullptr); }
};

TEST_F(SharedKeychainTest, IsolatedHomesUseTheFileStoreUnderTheDataFolder) {
    ZurevEdaveTest::ScopedEnv unpinned(Keychain::backendVariable, std::nullopt);
    auto store = Keychain::shared();
    ASSERT_EQ(store->kind(), "file");
    EXPECT_EQ(dynamic_cast<FileKeychain &>(*store).folder(), Paths::storeFolder() / "Keychain");
    EXPECT_EQ(Keychain::shared(), store) << "chosen once";
}

TEST_F(SharedKeychainTest, TheVariableAndTheSetterPinTheStore) {
    {
        ZurevEdaveTest::ScopedEnv pinned(Keychain::backendVariable, "memory");
        EXPECT_EQ(Keychain::shared()->kind(), "memory");
    }
    Keychain::setShared(nullptr);
    {
        ZurevEdaveTest::ScopedEnv pinned(Keychain::backendVariable, "secret-service");
        EXPECT_EQ(Keychain::shared()->kind(), "secret-service");
    }
    auto scripted = std::make_shared<InMemoryKeychain>();
    Keychain::setShared(scripted);
    EXPECT_EQ(Keychain::shared(), scripted);
}

// The desktop's own keychain chooser, as a launch outside the test home runs it.
class UnredirectedHome {
public:
    ZurevEdaveTest::ScopedEnv unpinned{Keychain::backendVariable, std::nullopt};
    ZurevEdaveTest::ScopedEnv fixedHome{"CFFIXED_USER_HOME", std::nullopt};
    ZurevEdaveTest::ScopedEnv testHome{"TAVIK_ZAZAR_MAC_TEST_HOME", std::nullopt};
};

TEST_F(SharedKeychainTest, AKeyringThatWouldAskFirstIsPassedOverWithoutAPrompt) {
    if (!ZurevEdaveTest::inOwnProcess()) return;
    std::string whyNot;
    if (!ZurevEdaveTest::startPrivateSecretServiceWithoutKeyring(whyNot))
        GTEST_SKIP() << "Secret Service tests skipped: " << whyNot;
    UnredirectedHome home;
    ASSERT_TRUE(SecretServiceKeychain::available());

    const auto started = std::chrono::steady_clock::now();
    auto store = Keychain::shared();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    ASSERT_EQ(store->kind(), "file");
    EXPECT_TRUE(Keychain::secretServiceDeclined()) << "the user is told once";
    // The first item would have needed a keyring made; the file store takes it.
    EXPECT_EQ(store->add("ZurevEdave.account", "account-client-instance-v1", bytesOf("id")), errSecSuccess);
    EXPECT_EQ(SecretServiceKeychain().add("ZurevEdave.account", "probe", bytesOf("x")), errSecNotAvailable)
        << "the service itself refuses";

    // The next launch keeps the items where they are, and says nothing more.
    Keychain::setShared(nullptr);
    ASSERT_EQ(Keychain::shared()->kind(), "file");
    EXPECT_FALSE(Keychain::secretServiceDeclined());
    EXPECT_EQ(Keychain::shared()->copy("ZurevEdave.account", "account-client-instance-v1").data, bytesOf("id"));
}

TEST_F(SharedKeychainTest, AnOpenKeyringIsChosenUnlessTheFileStoreAlreadyHoldsTheItems) {
    if (!ZurevEdaveTest::inOwnProcess()) return;
    std::string whyNot;
    if (!ZurevEdaveTest::startPrivateSecretService(whyNot)) GTEST_SKIP() << "Secret Service tests skipped: " << whyNot;
    UnredirectedHome home;
    EXPECT_EQ(Keychain::shared()->kind(), "secret-service");
    EXPECT_FALSE(Keychain::secretServiceDeclined());

    Keychain::setShared(nullptr);
    FileKeychain files;
    ASSERT_EQ(files.add("ZurevEdave.account", "account-client-instance-v1", bytesOf("id")), errSecSuccess);
    EXPECT_EQ(Keychain::shared()->kind(), "file");
    EXPECT_FALSE(Keychain::secretServiceDeclined());
}

}  // namespace
