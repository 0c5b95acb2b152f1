// The AI store's settings half: consent switches, profiles with their
// migration and archive, the selection, keys and the gates.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <string>

#include "AITestSupport.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIKeychain.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/StateEncryption.h"
#include "app/Storage/V2Store.h"
#include "core/AnalysisJobs.h"
#include "core/ArtifactRevisions.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
namespace fs = std::filesystem;
namespace Keys = AISettingsKeys;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::bytesOf;
using ZurevEdavePlatform::Date;

namespace {

class TestableStore : public AIAssistantStore {
public:
    using AIAssistantStore::AIAssistantStore;
    using AIAssistantStore::setTaskState;
};

AIProfile profile(std::string id, AIProvider provider, std::string endpoint, std::string model,
                  std::string name = "方案") {
    return AIProfile{std::move(id), std::move(name), provider, std::move(endpoint), std::move(model)};
}

Bytes profilesData(const std::vector<AIProfile> &profiles) {
    return bytesOf(ZurevEdavePlatform::encodeJson(profilesToJson(profiles)));
}

class AIAssistantStoreTest : public ZurevEdaveTest::IsolatedKeysTest {
protected:
    void SetUp() override {
        IsolatedKeysTest::SetUp();
        ZurevEdaveTest::ensureApplication();
    }

    std::unique_ptr<TestableStore> makeStore(V2Store *factStore = nullptr) {
        AIAssistantStore::Environment environment;
        environment.v2Store = factStore;
        environment.userDefaults = defaults;
        environment.clock = [this] { return clock; };
        return std::make_unique<TestableStore>(std::move(environment));
    }

    std::vector<AIProfile> storedProfiles() {
        std::optional<Bytes> data = defaults->bytesValue(Keys::profiles);
        if (!data) return {};
        return profilesFromJson(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(*data)));
    }

    void storeRecord(const AIRequestRecord &record) {
        defaults->set(Keys::lastRequest, bytesOf(ZurevEdavePlatform::encodeJson(record.toJson())));
    }

    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    Date clock = Date::fromUnix(1'767'225'600.75);
};

}  // namespace

TEST_F(AIAssistantStoreTest, FirstStartHasOneDefaultProfileSelectedAndEverythingOff) {
    auto store = makeStore();
    ASSERT_EQ(store->profiles().size(), 1u);
    const AIProfile &only = store->profiles().front();
    EXPECT_EQ(only.name, "默认模型");
    EXPECT_EQ(only.provider, AIProvider::openAICompatible);
    EXPECT_EQ(only.endpoint, AIProviders::defaultEndpoint(AIProvider::openAICompatible));
    EXPECT_EQ(only.model, "gpt-4o-mini");
    EXPECT_TRUE(ZurevEdavePlatform::Uuid::parse(only.id)) << only.id;
    EXPECT_EQ(only.id, ZurevEdavePlatform::Text::uppercased(only.id));
    EXPECT_EQ(store->selectedProfileID(), only.id);
    EXPECT_EQ(defaults->stringValue(Keys::selectedProfile), only.id);
    EXPECT_EQ(storedProfiles(), store->profiles());

    EXPECT_FALSE(store->includeTitles());
    EXPECT_FALSE(store->includeBrowserHistory());
    EXPECT_FALSE(store->includePlaceNames());
    EXPECT_FALSE(store->allowRemoteAnalysis());
    EXPECT_FALSE(store->hasAPIKey());
    EXPECT_FALSE(store->isConfigured());
    EXPECT_FALSE(store->hasVerifiedConnection());
    EXPECT_EQ(store->modelMessage(), std::nullopt);
    EXPECT_EQ(store->lastAutomaticAnalysisDate(), std::nullopt);
    EXPECT_FALSE(defaults->get(Keys::lastAutomaticAnalysisDate));
}

TEST_F(AIAssistantStoreTest, SingleConnectionOfOlderVersionsBecomesTheDefaultProfile) {
    defaults->set(Keys::legacyProvider, "deepseek");
    defaults->set(Keys::legacyModel, "deepseek-chat");
    auto store = makeStore();
    ASSERT_EQ(store->profiles().size(), 1u);
    EXPECT_EQ(store->provider(), AIProvider::deepseek);
    EXPECT_EQ(store->endpoint(), AIProviders::defaultEndpoint(AIProvider::deepseek));
    EXPECT_EQ(store->model(), "deepseek-chat");
    EXPECT_EQ(store->profileName(), "默认模型");
    // The older keys stay as they were.
    EXPECT_EQ(defaults->stringValue(Keys::legacyProvider), "deepseek");

    // An unknown provider text (a label, another letter case) falls back;
    // an endpoint without scheme is taken as it was typed.
    auto fresh = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    defaults = fresh;
    defaults->set(Keys::legacyProvider, "DeepSeek");
    defaults->set(Keys::legacyEndpoint, "api.example.com");
    store = makeStore();
    EXPECT_EQ(store->provider(), AIProvider::openAICompatible);
    EXPECT_EQ(store->endpoint(), "api.example.com");
    EXPECT_EQ(store->model(), "gpt-4o-mini");
}

TEST_F(AIAssistantStoreTest, UnreadableProfileDataIsArchivedAndTheNoticeOutlivesTheFirstSelection) {
    const struct {
        const char *what;
        Bytes data;
    } cases[] = {
        {"an empty list", bytesOf("[]")},
        {"no JSON", bytesOf("{not json")},
        {"an unknown provider",
         bytesOf(R"([{"id":"A","name":"n","provider":"openai","endpoint":"https://x","model":"m"}])")},
        {"a missing key", bytesOf(R"([{"id":"A","name":"n","provider":"deepseek","endpoint":"https://x"}])")},
    };
    for (const auto &sample : cases) {
        SCOPED_TRACE(sample.what);
        defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
        defaults->set(Keys::profiles, sample.data);
        defaults->set(Keys::legacyProvider, "moonshot");
        auto store = makeStore();
        // Whole seconds since 1970 of the clock.
        EXPECT_EQ(defaults->bytesValue("ai.footprint.profiles.unreadable-1767225600"), sample.data);
        EXPECT_EQ(store->modelMessage(),
                  "AI 配置数据无法读取（原始数据已归档）。已回退到默认配置；重新填写并保存后即可继续使用。");
        ASSERT_EQ(store->profiles().size(), 1u);
        EXPECT_EQ(store->provider(), AIProvider::moonshot);
        EXPECT_EQ(storedProfiles(), store->profiles());

        // The next selection change clears the notice.
        store->addProfile();
        EXPECT_EQ(store->modelMessage(), std::nullopt);
    }
}

TEST_F(AIAssistantStoreTest, StoredEndpointsWithoutSchemeGetOneByProvider) {
    const struct {
        AIProvider provider;
        std::string stored;
        std::string loaded;
    } cases[] = {
        {AIProvider::deepseek, "  api.deepseek.com/  ", "https://api.deepseek.com/"},
        {AIProvider::ollama, " localhost:11434", "http://localhost:11434"},
        {AIProvider::lmStudio, "127.0.0.1:1234/v1\n", "http://127.0.0.1:1234/v1"},
        {AIProvider::custom, "HTTPS://Example.com/v1 ", "HTTPS://Example.com/v1 "},
        {AIProvider::openAICompatible, " http://localhost:8080 ", " http://localhost:8080 "},
        {AIProvider::custom, "   ", "   "},
    };
    std::vector<AIProfile> stored;
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        stored.push_back(profile("P" + std::to_string(index), cases[index].provider, cases[index].stored, "m"));
    }
    defaults->set(Keys::profiles, profilesData(stored));
    auto store = makeStore();
    ASSERT_EQ(store->profiles().size(), std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        EXPECT_EQ(store->profiles()[index].endpoint, cases[index].loaded) << cases[index].stored;
    }
    EXPECT_EQ(storedProfiles(), store->profiles());
    EXPECT_EQ(store->modelMessage(), std::nullopt);
}

TEST_F(AIAssistantStoreTest, SelectionAndLastRequestSurviveARestart) {
    defaults->set(Keys::profiles, profilesData({profile("A", AIProvider::deepseek, "https://a", "m1"),
                                                profile("B", AIProvider::ollama, "http://localhost:11434", "m2")}));
    defaults->set(Keys::selectedProfile, "B");
    const AIRequestRecord record{Date(800'000'000), "Ollama", "m2", true, "连接成功"};
    storeRecord(record);
    auto store = makeStore();
    EXPECT_EQ(store->selectedProfileID(), "B");
    EXPECT_EQ(store->lastRequestRecord(), record);
    EXPECT_TRUE(store->hasVerifiedConnection());

    // A selection naming no profile falls back to the first one.
    defaults->set(Keys::selectedProfile, "gone");
    store = makeStore();
    EXPECT_EQ(store->selectedProfileID(), "A");
    EXPECT_EQ(defaults->stringValue(Keys::selectedProfile), "A");
    // A record that does not decode is absent.
    defaults->set(Keys::lastRequest, bytesOf(R"({"date":1,"provider":"Ollama","model":"m2","success":true})"));
    store = makeStore();
    EXPECT_EQ(store->lastRequestRecord(), std::nullopt);
}

TEST_F(AIAssistantStoreTest, ChangingTheProviderReplacesOnlyDefaultsAndUntypedValues) {
    const std::string deepseekEndpoint(AIProviders::defaultEndpoint(AIProvider::deepseek));
    const std::string ollamaEndpoint(AIProviders::defaultEndpoint(AIProvider::ollama));
    const struct {
        std::string endpoint, model;
        AIProvider to;
        std::string expectedEndpoint, expectedModel;
    } cases[] = {
        // The old provider's defaults follow the new provider.
        {deepseekEndpoint, "deepseek-flash", AIProvider::ollama, ollamaEndpoint, "llama3.2"},
        // A typed model stays while a default endpoint changes.
        {deepseekEndpoint, "my-model", AIProvider::ollama, ollamaEndpoint, "my-model"},
        // Another provider's default counts as untyped too; empty values are filled.
        {"", "glm-4-flash", AIProvider::moonshot, std::string(AIProviders::defaultEndpoint(AIProvider::moonshot)),
         "moonshot-v1-8k"},
        // Custom has no defaults: a default value becomes empty, typed ones stay.
        {"https://mine.example/v1", "gpt-4o-mini", AIProvider::custom, "https://mine.example/v1", ""},
        // Comparison is exact: a padded default was typed.
        {deepseekEndpoint + " ", "deepseek-flash", AIProvider::groq, deepseekEndpoint + " ", "llama-3.3-70b-versatile"},
    };
    for (const auto &sample : cases) {
        defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
        defaults->set(Keys::profiles,
                      profilesData({profile("A", AIProvider::deepseek, sample.endpoint, sample.model)}));
        auto store = makeStore();
        store->setProvider(sample.to);
        EXPECT_EQ(store->provider(), sample.to);
        EXPECT_EQ(store->endpoint(), sample.expectedEndpoint) << sample.endpoint;
        EXPECT_EQ(store->model(), sample.expectedModel) << sample.model;
        EXPECT_EQ(storedProfiles(), store->profiles());
    }
}

TEST_F(AIAssistantStoreTest, OnlyConnectionChangesWithdrawTheVerificationAndOnlyInMemory) {
    defaults->set(Keys::profiles, profilesData({profile("A", AIProvider::ollama, "http://localhost:11434", "m")}));
    const AIRequestRecord record{Date(1), "Ollama", "m", true, "连接成功"};
    storeRecord(record);
    auto store = makeStore();
    ASSERT_TRUE(store->hasVerifiedConnection());

    store->setProfileName("家里的电脑");
    EXPECT_EQ(store->profileName(), "家里的电脑");
    EXPECT_TRUE(store->hasVerifiedConnection());
    store->setProvider(AIProvider::ollama);
    EXPECT_TRUE(store->hasVerifiedConnection());

    store->setModel("m");
    EXPECT_TRUE(store->hasVerifiedConnection()) << "the same model is no change";
    store->setModel("m2");
    EXPECT_EQ(store->lastRequestRecord(), std::nullopt);
    store->setModel("m");
    EXPECT_FALSE(store->hasVerifiedConnection());
    // The stored record stays and verifies again after a restart.
    store = makeStore();
    EXPECT_TRUE(store->hasVerifiedConnection());
    store->setEndpoint("http://localhost:11435");
    EXPECT_EQ(store->lastRequestRecord(), std::nullopt);
}

TEST_F(AIAssistantStoreTest, AddDuplicateAndRemoveProfiles) {
    defaults->set(Keys::profiles, profilesData({profile("A", AIProvider::groq, "https://g/v1", "llama", "工作")}));
    auto store = makeStore();
    store->removeProfile();
    EXPECT_EQ(store->profiles().size(), 1u) << "the last profile stays";

    store->addProfile();
    ASSERT_EQ(store->profiles().size(), 2u);
    const AIProfile added = store->profiles()[1];
    EXPECT_EQ(added.name, "Groq 方案 2");
    EXPECT_EQ(added.provider, AIProvider::groq);
    EXPECT_EQ(added.endpoint, "https://g/v1");
    EXPECT_EQ(added.model, "llama");
    EXPECT_NE(added.id, "A");
    EXPECT_EQ(store->selectedProfileID(), added.id);

    store->duplicateProfile();
    ASSERT_EQ(store->profiles().size(), 3u);
    EXPECT_EQ(store->profiles()[2].name, "Groq 方案 2 副本");
    EXPECT_EQ(store->selectedProfileID(), store->profiles()[2].id);
    EXPECT_EQ(storedProfiles(), store->profiles());

    // Removing the selected second profile selects the first; its key stays stored.
    store->setSelectedProfileID(added.id);
    store->setAPIKeyInput("sk-second");
    store->saveAPIKey();
    store->removeProfile();
    ASSERT_EQ(store->profiles().size(), 2u);
    EXPECT_EQ(store->profiles()[0].id, "A");
    EXPECT_EQ(store->profiles()[1].name, "Groq 方案 2 副本");
    EXPECT_EQ(store->selectedProfileID(), "A");
    EXPECT_FALSE(store->hasAPIKey());
    EXPECT_EQ(AISecureKeyStore::readKey(added.id), "sk-second");
    EXPECT_EQ(defaults->stringValue(Keys::selectedProfile), "A");
}

TEST_F(AIAssistantStoreTest, SavingAndDeletingTheKeyOfTheSelectedProfile) {
    defaults->set(Keys::profiles, profilesData({profile("A", AIProvider::deepseek, "https://d", "m"),
                                                profile("B", AIProvider::deepseek, "https://d", "m")}));
    storeRecord({Date(1), "DeepSeek", "m", true, "连接成功"});
    auto store = makeStore();
    EXPECT_FALSE(store->isConfigured());
    EXPECT_FALSE(store->canTestConnection());

    store->setAPIKeyInput("   ");
    store->saveAPIKey();
    EXPECT_EQ(store->apiKeyInput(), "   ") << "a blank key is not saved and stays typed";
    EXPECT_TRUE(store->canTestConnection()) << "typed text counts untrimmed";

    store->setAPIKeyInput("  sk-secret\n");
    store->saveAPIKey();
    EXPECT_TRUE(store->hasAPIKey());
    EXPECT_EQ(store->apiKeyInput(), "");
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(AIKeychain::readKey("A"), "sk-secret");
    EXPECT_EQ(store->lastRequestRecord(), std::nullopt) << "a new key needs a new test";
    EXPECT_TRUE(store->isConfigured());

    // The selection follows the key file.
    store->setSelectedProfileID("B");
    EXPECT_FALSE(store->hasAPIKey());
    store->setSelectedProfileID("A");
    EXPECT_TRUE(store->hasAPIKey());
    // Restart reads it too.
    store = makeStore();
    EXPECT_TRUE(store->hasAPIKey());

    store->deleteAPIKey();
    EXPECT_FALSE(store->hasAPIKey());
    EXPECT_EQ(AIKeychain::readKey("A"), std::nullopt);
    EXPECT_FALSE(store->isConfigured());
}

TEST_F(AIAssistantStoreTest, FailedKeySaveShowsTheKeyFileError) {
    auto store = makeStore();
    ZurevEdavePlatform::Files::FaultInjection::setFailurePoint([](std::string_view step, const fs::path &path) {
        return step == "rename" && path.filename() == "api-keys.bin";
    });
    keychain->setPersistentStatus(ZurevEdavePlatform::KeychainOperation::update,
                                  ZurevEdavePlatform::errSecInteractionNotAllowed);
    store->setAPIKeyInput("sk");
    store->saveAPIKey();
    EXPECT_FALSE(store->hasAPIKey());
    EXPECT_EQ(store->apiKeyInput(), "sk");
    ASSERT_TRUE(store->errorMessage());
    EXPECT_EQ(store->errorMessage()->find("钥匙串"), std::string::npos) << *store->errorMessage();
}

// With a data folder that takes no file neither the key file nor a secret
// store kept in files can hold the key: the user reads what is wrong with the
// folder, not a status code.
TEST_F(AIAssistantStoreTest, AKeySaveThatNoStoreTookNamesTheDataFolderNotAStatusCode) {
    const std::string savedHome = std::getenv("CFFIXED_USER_HOME");
    const fs::path home = fs::path(ZurevEdaveTest::testHome()) / "unusable-data-folder";
    fs::remove_all(home);
    fs::create_directories(home / ".local" / "share");
    ZurevEdavePlatform::Files::atomicWrite(home / ".local" / "share" / "ZurevEdaveMac", bytesOf("x"));
    ::setenv("CFFIXED_USER_HOME", home.c_str(), 1);
    for (const auto operation : {ZurevEdavePlatform::KeychainOperation::add, ZurevEdavePlatform::KeychainOperation::update})
        keychain->setPersistentStatus(operation, ZurevEdavePlatform::errSecIO);

    auto store = makeStore();
    store->setAPIKeyInput("sk");
    store->saveAPIKey();
    const std::optional<std::string> shown = store->errorMessage();
    const std::string expected = UserFacingError::secretStorageFailureText();
    ::setenv("CFFIXED_USER_HOME", savedHome.c_str(), 1);

    EXPECT_FALSE(store->hasAPIKey());
    EXPECT_EQ(store->apiKeyInput(), "sk");
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, expected);
    const std::string folder = (home / ".local" / "share" / "ZurevEdaveMac").string();
    const std::size_t named = shown->find(folder);
    ASSERT_NE(named, std::string::npos) << *shown;
    // The status code, outside the folder's path (whose test folder may hold the same digits).
    EXPECT_EQ(std::string(*shown).erase(named, folder.size()).find("-36"), std::string::npos) << *shown;
}

// An unreadable key file is kept aside by the next save, the keys of the
// other profiles still load from the keychain, and the settings page says so.
TEST_F(AIAssistantStoreTest, UnreadableKeyFileIsKeptAsideAndTheUserIsTold) {
    defaults->set(Keys::profiles, profilesData({profile("A", AIProvider::deepseek, "https://d", "m"),
                                                profile("B", AIProvider::deepseek, "https://d", "m")}));
    AIKeychain::saveKey("sk-a", "A");
    ZurevEdavePlatform::Files::atomicWrite(keyFile(), bytesOf("TKMACv1\nbroken"));
    auto store = makeStore();
    EXPECT_FALSE(store->hasAPIKey());

    store->setSelectedProfileID("B");
    store->setAPIKeyInput("sk-b");
    store->saveAPIKey();
    EXPECT_EQ(ZurevEdavePlatform::Files::readFile(fs::path(keyFile()).concat(".corrupt")), bytesOf("TKMACv1\nbroken"));
    ASSERT_TRUE(store->modelMessage());
    EXPECT_NE(store->modelMessage()->find("api-keys.bin.corrupt"), std::string::npos) << *store->modelMessage();
    EXPECT_EQ(AIKeychain::readKey("A"), "sk-a");
    EXPECT_EQ(AIKeychain::readKey("B"), "sk-b");
}

TEST_F(AIAssistantStoreTest, GatesForLocalProvidersLocalHostsAndRecordedRequests) {
    defaults->set(Keys::profiles,
                  profilesData({profile("O", AIProvider::ollama, "http://localhost:11434/v1/chat/completions", "llama"),
                                profile("C", AIProvider::openAICompatible, "http://127.0.0.1:8000/v1", "qwen"),
                                profile("L", AIProvider::custom, "https://[::1]:9000", "m"),
                                profile("R", AIProvider::ollama, "http://192.168.1.20:11434", "llama"),
                                profile("S", AIProvider::ollama, "localhost:11434", " \n")}));
    auto store = makeStore();

    // A local provider needs no key.
    EXPECT_TRUE(store->isConfigured());
    EXPECT_TRUE(store->canTestConnection());
    EXPECT_TRUE(store->isLocalAIEndpoint());

    // A loopback host needs no consent, but a key all the same.
    store->setSelectedProfileID("C");
    EXPECT_TRUE(store->isLocalAIEndpoint());
    EXPECT_FALSE(store->isConfigured());
    store->setSelectedProfileID("L");
    EXPECT_TRUE(store->isLocalAIEndpoint());

    // Locality of the endpoint is the host's, never the provider's.
    store->setSelectedProfileID("R");
    EXPECT_FALSE(store->isLocalAIEndpoint());
    EXPECT_TRUE(store->isConfigured());

    // A blank model is not configured.
    store->setSelectedProfileID("S");
    EXPECT_FALSE(store->isConfigured());
    EXPECT_FALSE(store->canTestConnection());
}

TEST_F(AIAssistantStoreTest, AStoredSuccessVerifiesEveryProfileWithTheSameProviderAndModel) {
    defaults->set(Keys::profiles, profilesData({profile("A", AIProvider::ollama, "http://localhost:11434", "llama"),
                                                profile("B", AIProvider::ollama, "http://localhost:1", "llama"),
                                                profile("C", AIProvider::ollama, "http://localhost:1", "llama2"),
                                                profile("D", AIProvider::lmStudio, "http://localhost:1", "llama")}));
    const struct {
        std::string selected;
        AIRequestRecord record;
        bool verified;
    } cases[] = {
        {"A", {Date(1), "Ollama", "llama", true, "连接成功"}, true},
        {"B", {Date(1), "Ollama", "llama", true, "连接成功"}, true},
        {"C", {Date(1), "Ollama", "llama", true, "连接成功"}, false},
        {"D", {Date(1), "Ollama", "llama", true, "连接成功"}, false},
        {"A", {Date(1), "ollama", "llama", true, "连接成功"}, false},
        {"A", {Date(1), "Ollama", "llama", false, "请求已取消。"}, false},
    };
    for (const auto &sample : cases) {
        defaults->set(Keys::selectedProfile, sample.selected);
        storeRecord(sample.record);
        auto store = makeStore();
        EXPECT_EQ(store->hasVerifiedConnection(), sample.verified)
            << sample.selected << " " << sample.record.provider << " " << sample.record.model;
    }
}

TEST_F(AIAssistantStoreTest, ConsentSwitchesAreStoredAndAllowingRemoteAnalysisAsksForJobRecovery) {
    auto store = makeStore();
    QSignalSpy recovery(store.get(), &AIAssistantStore::analysisJobRecoveryRequested);
    store->setIncludeTitles(true);
    store->setIncludeBrowserHistory(true);
    store->setIncludePlaceNames(false);
    store->setAllowRemoteAnalysis(false);
    EXPECT_EQ(defaults->boolValue(Keys::includeTitles), true);
    EXPECT_EQ(defaults->boolValue(Keys::includeBrowserHistory), true);
    EXPECT_EQ(defaults->boolValue(Keys::includePlaceNames), false);
    EXPECT_EQ(defaults->boolValue(Keys::allowRemoteAnalysis), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(recovery.count(), 0);

    store->setAllowRemoteAnalysis(true);
    EXPECT_EQ(recovery.count(), 0) << "nothing waits for the recovery";
    store->setAllowRemoteAnalysis(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(recovery.count(), 2) << "every assignment of true asks again";

    store = makeStore();
    EXPECT_TRUE(store->includeTitles());
    EXPECT_TRUE(store->includeBrowserHistory());
    EXPECT_FALSE(store->includePlaceNames());
    EXPECT_TRUE(store->allowRemoteAnalysis());
}

TEST_F(AIAssistantStoreTest, TaskStatesLastAnalysisDayAndRequestSummary) {
    auto store = makeStore();
    AITaskState transient;
    transient.task = AITask::analysisDaily;
    transient.isLoading = true;
    AITaskState archived;
    archived.task = AITask::timelineDigest;
    archived.answer = "今天";
    archived.isArchived = true;
    archived.archivedRangeKey = "d-2026-01-01";
    EXPECT_FALSE(store->isDailyAnalysisPipelineRunning());
    store->setTaskState(AITask::timelineDigest, archived);
    EXPECT_FALSE(store->isDailyAnalysisPipelineRunning());
    store->setTaskState(AITask::analysisDaily, transient);
    EXPECT_TRUE(store->isDailyAnalysisPipelineRunning()) << "a later task in the list that is loading counts";

    store->discardTransientAnswer(AITask::analysisDaily);
    store->discardTransientAnswer(AITask::timelineDigest);
    store->discardTransientAnswer(AITask::memorySearch);
    EXPECT_EQ(store->state(AITask::analysisDaily), std::nullopt);
    EXPECT_EQ(store->state(AITask::timelineDigest), archived);
    EXPECT_EQ(store->state(AITask::memorySearch), std::nullopt);

    store->setLastAutomaticAnalysisDate("2026-01-01");
    EXPECT_EQ(makeStore()->lastAutomaticAnalysisDate(), "2026-01-01");
    store->setLastAutomaticAnalysisDate(std::nullopt);
    EXPECT_FALSE(defaults->get(Keys::lastAutomaticAnalysisDate));

    EXPECT_EQ(store->requestSummary(), std::nullopt);
    defaults->set(Keys::profiles, profilesData({profile("A", AIProvider::ollama, "http://localhost:1", "llama")}));
    storeRecord({clock, "Ollama", "llama", false, "请求已取消。"});
    store = makeStore();
    std::optional<std::string> summary = store->requestSummary();
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->ends_with(" · llama · 失败")) << *summary;
    EXPECT_NE(summary->find(':'), std::string::npos) << *summary;
}

TEST_F(AIAssistantStoreTest, CurrentDayNeedsARebuildForStaleResultsOrOpenJobsAtTheCurrentFrontier) {
    using namespace ZurevEdaveCore;
    const TavikDeviceID mac("mac_5a5a5a5a-0000-4000-8000-000000000001");
    fs::path folder = fs::path(ZurevEdaveTest::testHome()) / "ai-rebuild";
    fs::remove_all(folder);
    V2Store factStore(folder / "tavik-v2.db", mac);
    ASSERT_NE(factStore.db(), nullptr) << factStore.lastError().value_or("");
    auto store = makeStore(&factStore);
    const std::string day = "2026-01-01";
    EXPECT_FALSE(store->needsCurrentDayRebuild(day));

    const InputFrontier current = factStore.currentInputFrontier();
    TavikAnalysisJob job;
    job.id = ZurevEdavePlatform::Uuid::random();
    job.logicalKey = "timelineDigest|d-" + day;
    job.artifactType = TavikArtifactKind::semanticTimeline;
    job.inputFrontier = InputFrontier({{mac.rawValue, 99}}, {});
    job.status = TavikAnalysisJobStatus::queued;
    job.createdAt = clock;
    job.originDeviceID = mac;
    ASSERT_TRUE(factStore.saveAnalysisJob(job));
    EXPECT_FALSE(store->needsCurrentDayRebuild(day)) << "a job of another frontier";

    job.inputFrontier = current;
    ASSERT_TRUE(factStore.saveAnalysisJob(job));
    EXPECT_TRUE(store->needsCurrentDayRebuild(day));
    EXPECT_FALSE(store->needsCurrentDayRebuild("2026-01-02"));

    job.status = TavikAnalysisJobStatus::succeeded;
    ASSERT_TRUE(factStore.saveAnalysisJob(job));
    EXPECT_FALSE(store->needsCurrentDayRebuild(day));

    TavikArtifactRevision revision;
    revision.id = "R1";
    revision.logicalKey = "daily-review:" + day;
    revision.kind = TavikArtifactKind::dailyReview;
    revision.revisionNumber = 1;
    revision.originDeviceID = mac;
    revision.clock = HybridLogicalClock(1'767'225'600'000, 0, mac);
    revision.pipelineVersion = "1.0";
    revision.promptVersion = "1";
    revision.content = bytesOf("{}");
    revision.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(revision.content);
    revision.status = ArtifactStatus::current;
    ASSERT_TRUE(factStore.persistArtifactRevision(revision));
    EXPECT_FALSE(store->needsCurrentDayRebuild(day));
    ASSERT_TRUE(factStore.markArtifactsStale({revision}, "test"));
    EXPECT_TRUE(store->needsCurrentDayRebuild(day));
}
