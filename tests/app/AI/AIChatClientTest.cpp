// The chat-completions client, the model list and the connection test against
// a real loopback chat server.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <string>

#include "AITestSupport.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIChatReply.h"
#include "app/AI/AIEndpoint.h"
#include "app/AI/AIError.h"
#include "app/AI/AIKeychain.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "support/FakeChatServer.h"
#include "support/RawHttpServer.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdaveTest::FakeChatServer;
using ZurevEdaveTest::RawHttpServer;
using ZurevEdaveTest::RawReply;
using ZurevEdaveTest::ScriptedReply;
namespace Keys = AISettingsKeys;

namespace {

struct ChatResult {
    std::optional<std::string> answer;
    std::optional<int> code;
    std::string description;
    std::string friendly;
    bool decodingError = false;
    bool transportError = false;
};

class AIChatClientTest : public ZurevEdaveTest::IsolatedKeysTest {
protected:
    void SetUp() override {
        IsolatedKeysTest::SetUp();
        ZurevEdaveTest::ensureApplication();
    }

    // One profile, selected, with a stored key unless the provider is local.
    std::unique_ptr<AIAssistantStore> makeStore(AIProvider provider, const std::string &endpoint,
                                                const std::string &model = "test-model",
                                                std::optional<std::string> key = std::string("sk-test")) {
        AIProfile profile{"P1", "测试", provider, endpoint, model};
        defaults->set(Keys::profiles,
                      ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(profilesToJson({profile}))));
        if (key) AIKeychain::saveKey(*key, "P1");
        AIAssistantStore::Environment environment;
        environment.userDefaults = defaults;
        environment.clock = [] { return Date(800'000'000); };
        environment.chatTimeoutMilliseconds = chatTimeout;
        environment.modelListTimeoutMilliseconds = modelListTimeout;
        return std::make_unique<AIAssistantStore>(std::move(environment));
    }

    ChatResult chat(AIAssistantStore &store, bool requiresConsent = true, std::optional<std::int64_t> maxTokens = {},
                    std::vector<AIChatMessage> messages = {AIChatMessage::system("规则"),
                                                           AIChatMessage::user("今天做了什么？")}) {
        std::optional<AIAssistantStore::ChatOutcome> outcome;
        store.sendChat(std::move(messages), 0.2, maxTokens, requiresConsent,
                       [&](AIAssistantStore::ChatOutcome result) { outcome = std::move(result); });
        EXPECT_FALSE(outcome) << "the outcome arrives on a later turn of the event loop";
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30'000));
        ChatResult result;
        if (!outcome) return result;
        result.answer = outcome->answer;
        if (outcome->error) {
            result.code = AIErrors::code(outcome->error);
            result.friendly = AIErrors::friendlyError(outcome->error);
            try {
                std::rethrow_exception(outcome->error);
            } catch (const AIResponseDecodingError &error) {
                result.decodingError = true;
                result.description = error.what();
            } catch (const AITransportError &error) {
                result.transportError = true;
                result.description = error.what();
            } catch (const std::exception &error) {
                result.description = error.what();
            }
        }
        return result;
    }

    void waitWhile(const std::function<bool()> &busy) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !busy(); }, 30'000));
    }

    FakeChatServer server;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    int chatTimeout = 60'000;
    int modelListTimeout = 20'000;
};

}  // namespace

TEST_F(AIChatClientTest, RequestCarriesTheProfileModelMessagesAndKeyAndGivesTheTrimmedAnswer) {
    auto store = makeStore(AIProvider::custom, server.endpoint(), " \n test-model ");
    server.enqueueAnswer("  今天主要在写作。\n");
    ChatResult result = chat(*store);
    EXPECT_EQ(result.answer, "今天主要在写作。");

    server.enqueueAnswer("好");
    EXPECT_EQ(chat(*store, true, 900).answer, "好");

    std::vector<ZurevEdaveTest::CapturedChat> requests = server.chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    const auto &first = requests[0];
    EXPECT_EQ(first.path, "/v1/chat/completions");
    EXPECT_EQ(first.model, "test-model");
    ASSERT_EQ(first.messages.size(), 2u);
    EXPECT_EQ(first.messages[0].role, "system");
    EXPECT_EQ(first.messages[0].content, "规则");
    EXPECT_EQ(first.messages[1].role, "user");
    EXPECT_EQ(first.messages[1].content, "今天做了什么？");
    EXPECT_EQ(first.temperature, 0.2);
    EXPECT_FALSE(first.stream);
    EXPECT_FALSE(first.hasMaxTokensKey);
    EXPECT_EQ(requests[1].maxTokens, 900);
    EXPECT_EQ(first.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    EXPECT_EQ(first.header("Accept"), "application/json");
    EXPECT_EQ(first.header("X-Title"), std::nullopt);
}

TEST_F(AIChatClientTest, KeysAndHeadersByProvider) {
    // A local provider sends no key, even with one stored.
    auto store = makeStore(AIProvider::ollama, server.endpoint(), "llama3.2", std::string("sk-stored"));
    EXPECT_EQ(chat(*store).answer, "OK");
    EXPECT_EQ(server.chatRequests().back().header("Authorization"), std::nullopt);

    // OpenRouter names the application.
    store = makeStore(AIProvider::openRouter, server.endpoint());
    EXPECT_EQ(chat(*store).answer, "OK");
    EXPECT_EQ(server.chatRequests().back().header("X-Title"), "Tavik Zazar");
    EXPECT_EQ(server.chatRequests().back().header("HTTP-Referer"), "https://zurevedave.example");

    // A key typed and not yet saved is sent at once, trimmed.
    store->setAPIKeyInput("  sk-typed \n");
    EXPECT_EQ(chat(*store).answer, "OK");
    EXPECT_EQ(server.chatRequests().back().header("Authorization"), "Bearer sk-typed");

    // A custom profile on this machine still needs a key; spaces are no key.
    keychain = std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    ZurevEdavePlatform::Keychain::setShared(keychain);
    std::filesystem::remove_all(keysFolder());
    server.http().clearRequests();
    store = makeStore(AIProvider::custom, "http://localhost:" + std::to_string(server.http().port()) + "/v1",
                      "test-model", std::nullopt);
    for (const char *typed : {"", "   "}) {
        store->setAPIKeyInput(typed);
        ChatResult refused = chat(*store);
        EXPECT_EQ(refused.code, -4) << "typed: '" << typed << "'";
        EXPECT_EQ(refused.description, "API Key 不可读取，请重新粘贴并保存。");
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AIChatClientTest, AnswersThatAreErrors) {
    const std::string html =
        "<html><head><title>500 Internal Server Error</title></head><body>" + std::string(400, 'x') + "</body></html>";
    // 299 bytes of ASCII and then a three-byte character: the cut splits it.
    const std::string split = std::string(299, 'a') + "错误";
    const struct {
        const char *what;
        ScriptedReply reply;
        std::optional<int> code;
        std::string description;
    } cases[] = {
        {"401 with the API's message", ScriptedReply::json(401, R"({"error":{"message":"Incorrect API key"}})"), 401,
         "Incorrect API key"},
        {"500 HTML page", ScriptedReply::json(500, html), 500, "API 返回 500。" + html.substr(0, 300)},
        {"500 cut inside a character", ScriptedReply::json(500, split), 500, "API 返回 500。"},
        {"429 error without message", ScriptedReply::json(429, R"({"error":{"code":"rate"}})"), 429,
         R"(API 返回 429。{"error":{"code":"rate"}})"},
        {"200 of spaces", ScriptedReply::json(200, FakeChatServer::completionBody(" \n ")), 4,
         "AI 这次给出了空白回答，未保存也未显示；可以稍后再试。"},
        {"200 of an empty text", ScriptedReply::json(200, FakeChatServer::completionBody("")), 4,
         "AI 这次给出了空白回答，未保存也未显示；可以稍后再试。"},
        {"200 without choices", ScriptedReply::json(200, "{}"), 2, "API 没有返回内容"},
        {"200 with no choice", ScriptedReply::json(200, R"({"choices":[]})"), 2, "API 没有返回内容"},
        {"200 with null content", ScriptedReply::json(200, R"({"choices":[{"message":{"content":null}}]})"), 2,
         "API 没有返回内容"},
        {"200 carrying an error", ScriptedReply::json(200, R"({"error":{"message":"quota exceeded"}})"), 1,
         "quota exceeded"},
    };
    auto store = makeStore(AIProvider::custom, server.endpoint());
    for (const auto &sample : cases) {
        server.enqueueReply(sample.reply);
        ChatResult result = chat(*store);
        EXPECT_EQ(result.answer, std::nullopt) << sample.what;
        EXPECT_EQ(result.code, sample.code) << sample.what;
        EXPECT_EQ(result.description, sample.description) << sample.what;
    }

    // A success body that is no chat response fails with the decoding error.
    server.enqueueReply(ScriptedReply::json(200, R"({"error":"a plain string"})"));
    ChatResult undecodable = chat(*store);
    EXPECT_TRUE(undecodable.decodingError);
    EXPECT_EQ(undecodable.code, std::nullopt);
    EXPECT_EQ(undecodable.friendly, "未能读取数据，因为它的格式不正确。");
}

TEST_F(AIChatClientTest, TransportFailuresPassThroughWithTheirKind) {
    chatTimeout = 300;
    auto store = makeStore(AIProvider::custom, server.endpoint());
    server.setDropsConnections(true);
    ChatResult dropped = chat(*store);
    server.setDropsConnections(false);
    EXPECT_TRUE(dropped.transportError);
    EXPECT_EQ(dropped.code, std::nullopt);
    EXPECT_FALSE(dropped.friendly.empty());

    server.enqueueAnswer("太晚了", std::chrono::milliseconds(5'000));
    ChatResult late = chat(*store);
    EXPECT_TRUE(late.transportError);
    EXPECT_EQ(late.description, "The request timed out.");
    EXPECT_EQ(late.friendly, "请求超时，请稍后再试或检查 API 地址。");

    // Nothing listens on port 1: the connection is refused (well within the
    // normal time-out).
    chatTimeout = 60'000;
    store = makeStore(AIProvider::custom, "http://localhost:1/v1");
    ChatResult refused = chat(*store);
    EXPECT_TRUE(refused.transportError);
    EXPECT_EQ(refused.friendly, "网络连接失败，请检查网络或 API 地址。");
}

TEST_F(AIChatClientTest, AClosedConnectionIsOneFailedRequestAndARedirectIsAnError) {
    // The server reads the prompt, then closes without answering.
    RawHttpServer closing(RawReply::closeAfterRequest());
    auto store = makeStore(AIProvider::custom, closing.baseUrl() + "/v1");
    ChatResult dropped = chat(*store);
    EXPECT_TRUE(dropped.transportError);
    EXPECT_EQ(dropped.friendly, "网络请求失败：服务器没有回复便关闭了连接。");
    store->testConnection();
    waitWhile([&] { return store->isLoading(); });
    EXPECT_EQ(store->errorMessage(), "网络请求失败：服务器没有回复便关闭了连接。");
    ASSERT_TRUE(store->lastRequestRecord());
    EXPECT_FALSE(store->lastRequestRecord()->success);
    // The server counts a request before it closes, so neither attempt could
    // end before a request it sent again was counted.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return closing.closedCount() == closing.connectionCount(); }));
    EXPECT_EQ(closing.requestCount(), 2u) << "one request per attempt: the chat and the test";

    // A redirect to another address is the error of its status; neither the
    // key nor the prompt goes there.
    FakeChatServer elsewhere;
    store = makeStore(AIProvider::custom, server.endpoint());
    for (const int status : {307, 308, 302}) {
        server.enqueueReply(
            ScriptedReply{status, "", "text/plain", {{"Location", elsewhere.endpoint() + "/chat/completions"}}});
        ChatResult redirected = chat(*store);
        EXPECT_EQ(redirected.code, status);
        EXPECT_EQ(redirected.description, "API 返回 " + std::to_string(status) + "。");
        EXPECT_EQ(redirected.friendly, redirected.description);
    }
    server.setModelsReply(ScriptedReply{307, "", "text/plain", {{"Location", elsewhere.endpoint() + "/models"}}});
    store->fetchAvailableModels();
    waitWhile([&] { return store->isLoadingModels(); });
    EXPECT_EQ(store->modelMessage(), "获取模型失败：API 返回 307。");
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(AIChatClientTest, RepliesPastTheSizeLimitOrTheTimeOutEndWithAChineseError) {
    using namespace std::chrono_literals;
    const std::string excerpt(300, 'x');
    const std::string timedOut = "请求超时，请稍后再试或检查 API 地址。";
    const std::string tooLarge = "AI 服务的回复超过 4 MiB，已停止接收。";
    chatTimeout = 800;
    modelListTimeout = 600;
    const struct {
        const char *what;
        RawReply reply;
        std::string chatText;
        std::string modelsText;
        bool endsAtTheTimeOut;
    } cases[] = {
        {"a body that never ends", RawReply::endlessBody(200), AIChatReply::answerTooLongText,
         "获取模型失败：" + tooLarge, false},
        {"a 2 GB body", RawReply::declaredBody(200, std::uint64_t{2} << 30), AIChatReply::answerTooLongText,
         "获取模型失败：" + tooLarge, false},
        {"an error body that never ends", RawReply::endlessBody(500), "API 返回 500。" + excerpt,
         "获取模型失败：API 返回 500。" + excerpt, false},
        {"a body that drips", RawReply::drip(100'000, 50ms), timedOut, timedOut, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer hostile(c.reply);
        auto store = makeStore(AIProvider::custom, hostile.baseUrl() + "/v1");
        QElapsedTimer clock;
        clock.start();
        ChatResult result = chat(*store);
        const qint64 chatElapsed = clock.elapsed();
        EXPECT_EQ(result.answer, std::nullopt);
        EXPECT_EQ(result.friendly, c.chatText);

        clock.restart();
        store->fetchAvailableModels();
        waitWhile([&] { return store->isLoadingModels(); });
        const qint64 modelsElapsed = clock.elapsed();
        EXPECT_TRUE(store->availableModels().empty());
        EXPECT_EQ(store->modelMessage(), c.modelsText);

        if (c.endsAtTheTimeOut) {
            EXPECT_GE(chatElapsed, chatTimeout - 50);
            EXPECT_GE(modelsElapsed, modelListTimeout - 50);
        }
        EXPECT_LT(chatElapsed, chatTimeout + 700);
        EXPECT_LT(modelsElapsed, modelListTimeout + 700);
        // Two replies were cut short: the server got out the limits and what
        // the sockets' buffers hold, nowhere near what it meant to send. The
        // server stops once the client has closed its end.
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return hostile.closedCount() == hostile.connectionCount(); }));
        EXPECT_LT(hostile.bytesSent(), std::uint64_t{64} << 20);
        EXPECT_EQ(hostile.requestCount(), 2u);
    }
}

TEST_F(AIChatClientTest, AReplyIsBoundedByTheTokensItsTaskAskedFor) {
    auto store = makeStore(AIProvider::custom, server.endpoint());
    // About what 700 tokens of Chinese text come to.
    std::string chinese;
    for (int i = 0; i < 2000; ++i) chinese += "字";
    const struct {
        const char *what;
        std::string content;
        std::optional<std::int64_t> maxTokens;
        bool taken;
    } cases[] = {
        {"a full answer in Chinese", chinese, 700, true},
        {"a 4 MB answer to a 700-token question", std::string(4'000'000, 'x'), 700, false},
        {"a 12 KB answer to a 700-token question", std::string(12'000, 'x'), 700, false},
        {"the same answer where 2400 tokens were asked for", std::string(12'000, 'x'), 2400, true},
        {"a 64 KB answer to the connection test's unnamed limit", std::string(64'000, 'x'), std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.enqueueAnswer(c.content);
        const ChatResult result = chat(*store, true, c.maxTokens);
        if (c.taken) {
            EXPECT_EQ(result.answer, c.content);
        } else {
            EXPECT_EQ(result.answer, std::nullopt);
            EXPECT_EQ(result.friendly, AIChatReply::answerTooLongText);
        }
    }
    // Never megabytes, whatever a task asks for.
    EXPECT_LT(AIChatReply::bodyByteLimit(700), std::size_t{64} << 10);
    EXPECT_LE(AIChatReply::bodyByteLimit(std::int64_t{1} << 40), AIChatReply::maxReplyBytes);
}

TEST_F(AIChatClientTest, RemoteEndpointWithoutConsentIsRefusedBeforeAnythingIsSent) {
    // 127.0.0.2 is no name of this machine for the consent rule.
    const std::string remote = "https://127.0.0.2:" + std::to_string(server.http().port()) + "/v1";
    auto store = makeStore(AIProvider::custom, remote);
    ASSERT_FALSE(store->isLocalAIEndpoint());
    ChatResult refused = chat(*store);
    EXPECT_EQ(refused.code, -20);
    EXPECT_EQ(refused.description, "尚未同意向网络 AI 发送个人数据。请在“设置 → 隐私与备份”中明确开启。");

    // A plain-HTTP endpoint elsewhere is refused too, before the key is asked.
    store->setEndpoint("http://192.0.2.1:" + std::to_string(server.http().port()));
    store->setAllowRemoteAnalysis(true);
    EXPECT_EQ(chat(*store).code, -4);
    EXPECT_EQ(server.requestCount(), 0u);

    // With consent the request goes out (and here finds no TLS server).
    store->setEndpoint(remote);
    ChatResult sent = chat(*store);
    EXPECT_TRUE(sent.transportError);

    // On this machine no consent is needed.
    store->setAllowRemoteAnalysis(false);
    store->setEndpoint(server.endpoint());
    EXPECT_EQ(chat(*store).answer, "OK");
}

TEST_F(AIChatClientTest, RequestAddressesFromWhatTheUserTyped) {
    const std::string base = server.baseUrl();
    server.addModelsPath("/api/paas/v4/models");
    server.addChatPath("/api/paas/v4/v1/chat/completions");
    server.addChatPath("/compatible-mode/v1/chat/completions");
    server.addModelsPath("/compatible-mode/v1/models");
    server.setModels({"m"});
    const struct {
        AIProvider provider;
        std::string endpoint;
        const char *chatPath;
        const char *modelsPath;
    } cases[] = {
        {AIProvider::deepseek, base + "/", "/v1/chat/completions", "/v1/models"},
        {AIProvider::zhipuAI, base + "/api/paas/v4", "/api/paas/v4/v1/chat/completions", "/api/paas/v4/models"},
        {AIProvider::alibabaCloud, base + "/compatible-mode/v1", "/compatible-mode/v1/chat/completions",
         "/compatible-mode/v1/models"},
        {AIProvider::openAICompatible, base + "/v1/chat/completions//", "/v1/chat/completions", "/v1/models"},
    };
    for (const auto &sample : cases) {
        server.http().clearRequests();
        auto store = makeStore(sample.provider, sample.endpoint);
        EXPECT_EQ(chat(*store).answer, "OK") << sample.endpoint;
        store->fetchAvailableModels();
        waitWhile([&] { return store->isLoadingModels(); });
        EXPECT_EQ(store->availableModels(), std::vector<std::string>{"m"}) << sample.endpoint;
        std::vector<ZurevEdaveTest::RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 2u) << sample.endpoint;
        EXPECT_EQ(requests[0].path, sample.chatPath);
        EXPECT_EQ(requests[1].path, sample.modelsPath);
        EXPECT_EQ(requests[1].method, "GET");
        EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-test");
    }

    // The scheme is read as typed.
    auto store = makeStore(AIProvider::custom, "HTTPS://127.0.0.1:1/v1");
    ChatResult upper = chat(*store);
    EXPECT_EQ(upper.code, -3);
    EXPECT_EQ(upper.description, "API 地址无效");
}

TEST_F(AIChatClientTest, OnlyHttpAddressesAreAskedAndCredentialsAreNeverKept) {
    const std::string port = std::to_string(server.http().port());
    // Another scheme never becomes the host of an "https://" address.
    const std::vector<std::string> foreign = {"file:///etc/passwd", "file:/etc/passwd", "ftp://127.0.0.1:" + port + "/v1",
                                              "javascript:alert(1)", "gopher://127.0.0.1:" + port};
    for (const std::string &endpoint : foreign) {
        auto store = makeStore(AIProvider::custom, endpoint);
        ChatResult refused = chat(*store, false);
        EXPECT_EQ(refused.code, -3) << endpoint;
        EXPECT_EQ(refused.description, "API 地址无效") << endpoint;
    }
    EXPECT_EQ(server.requestCount(), 0u);
    // A host and its port are no scheme: they still get one.
    EXPECT_EQ(AIEndpoint::normalizedURL("localhost:11434", AIProvider::custom, AIEndpoint::chatSuffix, "无效"),
              "https://localhost:11434/v1/chat/completions");
    EXPECT_EQ(AIEndpoint::normalizedURL("api.example.com:8443/v1", AIProvider::custom, AIEndpoint::modelsSuffix, "无效"),
              "https://api.example.com:8443/v1/models");
    EXPECT_THROW(AIEndpoint::normalizedURL("https://lin:pw@api.example.com/v1", AIProvider::custom,
                                           AIEndpoint::chatSuffix, "无效"),
                 AIError);

    // A user name and password typed into the address stay out of the plain settings.
    auto store = makeStore(AIProvider::custom, server.endpoint());
    store->setEndpoint("http://lin:secret-pw@127.0.0.1:" + port + "/v1");
    EXPECT_EQ(store->endpoint(), "http://127.0.0.1:" + port + "/v1");
    EXPECT_EQ(store->errorMessage(), std::string(AIAssistantStore::credentialsRefusedText));
    auto stored = [&] {
        return ZurevEdavePlatform::stringOf(defaults->bytesValue(Keys::profiles).value_or(ZurevEdavePlatform::Bytes{}));
    };
    EXPECT_EQ(stored().find("secret-pw"), std::string::npos) << stored();
    EXPECT_EQ(chat(*store).answer, "OK");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-test");
    // Ones an older version stored are dropped when the profiles load.
    auto older = makeStore(AIProvider::custom, "https://lin:secret-pw@api.example.com/v1");
    EXPECT_EQ(older->endpoint(), "https://api.example.com/v1");
    EXPECT_EQ(stored().find("secret-pw"), std::string::npos) << stored();
}

TEST_F(AIChatClientTest, ModelList) {
    auto store = makeStore(AIProvider::custom, server.endpoint());
    server.setModelsReply(ScriptedReply::json(
        200,
        R"({"data":[{"id":" qwen "},{"id":"deepseek"},{"object":"model"},{"id":"  "},{"id":"llama"},{"id":"deepseek"}]})"));
    store->fetchAvailableModels();
    EXPECT_TRUE(store->isLoadingModels());
    store->fetchAvailableModels();
    waitWhile([&] { return store->isLoadingModels(); });
    EXPECT_EQ(server.requestCount(), 1u) << "a model list while one runs does nothing";
    EXPECT_EQ(store->availableModels(), (std::vector<std::string>{"deepseek", "deepseek", "llama", "qwen"}));
    EXPECT_EQ(store->modelMessage(), "已获取 4 个可用模型。");

    const struct {
        ScriptedReply reply;
        std::string message;
    } cases[] = {
        {ScriptedReply::json(200, "{}"), "服务没有返回可用模型列表，可继续手动输入模型名称。"},
        {ScriptedReply::json(200, R"({"data":[]})"), "服务没有返回可用模型列表，可继续手动输入模型名称。"},
        {ScriptedReply::json(404, "Not Found"),
         "接口地址不正确。请确认使用服务商文档里的 OpenAI 兼容 Chat Completions 地址。"},
        {ScriptedReply::json(401, R"({"error":{"message":"需要登录"}})"),
         R"(获取模型失败：API 返回 401。{"error":{"message":"需要登录"}})"},
        {ScriptedReply::json(200, R"({"data":"none"})"), "未能读取数据，因为它的格式不正确。"},
    };
    for (const auto &sample : cases) {
        server.setModelsReply(sample.reply);
        store->fetchAvailableModels();
        waitWhile([&] { return store->isLoadingModels(); });
        EXPECT_TRUE(store->availableModels().empty()) << sample.message;
        EXPECT_EQ(store->modelMessage(), sample.message);
    }
    // The model list never records a request or touches the error.
    EXPECT_EQ(store->lastRequestRecord(), std::nullopt);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_FALSE(defaults->get(Keys::lastRequest));
}

TEST_F(AIChatClientTest, TypedKeyIsSavedBeforeTheModelListAndTheTestButNotForLocalProviders) {
    auto store = makeStore(AIProvider::deepseek, server.endpoint(), "deepseek-chat", std::nullopt);
    store->setAPIKeyInput(" sk-new ");
    store->fetchAvailableModels();
    waitWhile([&] { return store->isLoadingModels(); });
    EXPECT_TRUE(store->hasAPIKey());
    EXPECT_EQ(AISecureKeyStore::readKey("P1"), "sk-new");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-new");

    store->setAPIKeyInput("sk-newer");
    store->testConnection();
    waitWhile([&] { return store->isLoading(); });
    EXPECT_EQ(AISecureKeyStore::readKey("P1"), "sk-newer");
    EXPECT_TRUE(store->hasVerifiedConnection());

    auto local = makeStore(AIProvider::ollama, server.endpoint(), "llama3.2", std::nullopt);
    local->setAPIKeyInput("sk-ignored");
    local->testConnection();
    waitWhile([&] { return local->isLoading(); });
    EXPECT_EQ(local->apiKeyInput(), "sk-ignored");
    EXPECT_EQ(AISecureKeyStore::readKey("P1"), "sk-newer");
    EXPECT_TRUE(local->hasVerifiedConnection());
}

TEST_F(AIChatClientTest, ConnectionTestVerifiesAndAFailedOneWithdrawsTheVerification) {
    auto store = makeStore(AIProvider::custom, server.endpoint());
    server.enqueueAnswer("Sure! OK.", std::chrono::milliseconds(200));
    store->testConnection();
    EXPECT_TRUE(store->isLoading());
    store->testConnection();
    waitWhile([&] { return store->isLoading(); });
    ASSERT_EQ(server.chatRequests().size(), 1u) << "a test while a test runs does nothing";
    const ZurevEdaveTest::CapturedChat request = server.chatRequests().front();
    EXPECT_EQ(request.content("system"), "Reply with exactly: OK");
    EXPECT_EQ(request.content("user"), "Connection test");
    EXPECT_EQ(request.temperature, 0);
    EXPECT_FALSE(request.hasMaxTokensKey);

    EXPECT_EQ(store->answer(), "连接成功，API 已可使用。");
    EXPECT_EQ(store->lastQuestion(), "连接测试");
    EXPECT_EQ(store->lastCompletedAt(), Date(800'000'000));
    EXPECT_EQ(store->lastRequestRecord(),
              (AIRequestRecord{Date(800'000'000), "自定义", "test-model", true, "连接成功"}));
    EXPECT_TRUE(store->hasVerifiedConnection());
    std::optional<ZurevEdavePlatform::Bytes> stored = defaults->bytesValue(Keys::lastRequest);
    ASSERT_TRUE(stored);
    EXPECT_EQ(AIRequestRecord::fromJson(ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(*stored))),
              *store->lastRequestRecord());

    server.enqueueReply(ScriptedReply::json(401, R"({"error":{"message":"invalid_api_key"}})"));
    store->testConnection();
    waitWhile([&] { return store->isLoading(); });
    EXPECT_EQ(store->errorMessage(), "API Key 无效，或还没有保存成功。");
    EXPECT_EQ(store->answer(), std::nullopt);
    EXPECT_FALSE(store->hasVerifiedConnection());
    EXPECT_EQ(store->lastRequestRecord()->message, "API Key 无效，或还没有保存成功。");

    // Without a model nothing is sent.
    store->setModel("  ");
    store->testConnection();
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(server.chatRequests().size(), 2u);
}

// The test asks the model for a word back. A reply of nothing but blanks
// shows the service answers but not that the model does: the test fails, and
// an earlier verification is withdrawn like after any failed test.
TEST_F(AIChatClientTest, ABlankReplyFailsTheConnectionTest) {
    auto store = makeStore(AIProvider::custom, server.endpoint());
    for (const char *blank : {"", " \n "}) {
        SCOPED_TRACE(std::string("reply \"") + blank + "\"");
        server.enqueueAnswer("OK");
        store->testConnection();
        waitWhile([&] { return store->isLoading(); });
        ASSERT_TRUE(store->hasVerifiedConnection());

        server.enqueueAnswer(blank);
        store->testConnection();
        waitWhile([&] { return store->isLoading(); });
        EXPECT_FALSE(store->hasVerifiedConnection());
        EXPECT_EQ(store->answer(), std::nullopt);
        ASSERT_TRUE(store->lastRequestRecord());
        EXPECT_FALSE(store->lastRequestRecord()->success);
        EXPECT_EQ(store->errorMessage(), "AI 这次给出了空白回答，未保存也未显示；可以稍后再试。");
        EXPECT_EQ(store->lastRequestRecord()->message, store->errorMessage());
    }
}

TEST(AIFriendlyErrorTest, FirstMatchingRuleWins) {
    const struct {
        std::string description;
        std::string text;
    } cases[] = {
        {"The request was cancelled.", "请求已取消。"},
        {"Authentication Fails (cancelled)", "请求已取消。"},
        {"Authentication Fails: bad key", "API Key 无效，或还没有保存成功。"},
        {"Unauthorized", "API Key 无效，或还没有保存成功。"},
        {"The model `gpt-9` does not exist", "模型名称不存在或当前 Key 无权使用该模型。"},
        {"model not found", "模型名称不存在或当前 Key 无权使用该模型。"},
        {"API 返回 404。model not found",
         "接口地址不正确。请确认使用服务商文档里的 OpenAI 兼容 Chat Completions 地址。"},
        {"A network error occurred", "网络连接失败，请检查网络或 API 地址。"},
        {"Model Not Found", "接口地址不正确。请确认使用服务商文档里的 OpenAI 兼容 Chat Completions 地址。"},
        {"API 返回 500。", "API 返回 500。"},
    };
    for (const auto &sample : cases) {
        EXPECT_EQ(AIErrors::friendlyError(AIError(500, sample.description)), sample.text) << sample.description;
    }
}
