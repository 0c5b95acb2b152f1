// The provider table, the AI records' JSON forms and the request address
// rules (pure; no network).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/AI/AIEndpoint.h"
#include "app/AI/AIError.h"
#include "app/AI/AIModels.h"
#include "app/AI/AIProvider.h"
#include "platform/Json.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;

namespace {

Json parse(const std::string &text) {
    return ZurevEdavePlatform::parseJson(text);
}

std::string pathAfterHost(const std::string &url) {
    std::size_t hostStart = url.find("://") + 3;
    return url.substr(url.find('/', hostStart));
}

}  // namespace

TEST(AIProviderTest, CaseNamesParseExactlyAndLabelsAreUnique) {
    EXPECT_EQ(parseAIProvider("openAICompatible"), AIProvider::openAICompatible);
    for (const char *text : {"OpenAI 兼容", "OpenAICompatible", " ollama", "ollama ", ""}) {
        EXPECT_EQ(parseAIProvider(text), std::nullopt) << text;
    }
    ASSERT_EQ(allAIProviders.size(), 13u);
    EXPECT_EQ(allAIProviders.front(), AIProvider::openAICompatible);
    EXPECT_EQ(allAIProviders.back(), AIProvider::custom);

    std::set<std::string_view> labels;
    for (AIProvider provider : allAIProviders) {
        EXPECT_EQ(parseAIProvider(toString(provider)), provider);
        labels.insert(AIProviders::label(provider));
        EXPECT_EQ(AIProviders::isLocal(provider), provider == AIProvider::ollama || provider == AIProvider::lmStudio);
        std::string_view endpoint = AIProviders::defaultEndpoint(provider);
        if (provider == AIProvider::custom) {
            EXPECT_EQ(endpoint, "");
            EXPECT_EQ(AIProviders::defaultModel(provider), "");
            EXPECT_EQ(AIProviders::label(provider), "自定义");
            continue;
        }
        EXPECT_TRUE(endpoint.ends_with("chat/completions")) << endpoint;
        EXPECT_FALSE(endpoint.ends_with("/"));
        if (AIProviders::isLocal(provider)) {
            EXPECT_TRUE(endpoint.starts_with("http://localhost:")) << endpoint;
        } else {
            EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
            // No port on the cloud hosts.
            EXPECT_EQ(endpoint.substr(8, endpoint.find('/', 8) - 8).find(':'), std::string_view::npos) << endpoint;
        }
    }
    EXPECT_EQ(labels.size(), 13u);
    EXPECT_EQ(AIProviders::defaultEndpoint(AIProvider::ollama), "http://localhost:11434/v1/chat/completions");
    EXPECT_EQ(AIProviders::defaultEndpoint(AIProvider::lmStudio), "http://localhost:1234/v1/chat/completions");
}

// Each provider's default endpoint is used as is for chat; the model list
// lands on the path the service serves it at.
TEST(AIEndpointTest, DefaultEndpointsGiveTheirChatAndModelListPaths) {
    struct Case {
        AIProvider provider;
        std::string modelsPath;
    };
    const Case cases[] = {
        {AIProvider::openAICompatible, "/v1/models"},
        {AIProvider::deepseek, "/v1/models"},
        {AIProvider::moonshot, "/v1/models"},
        {AIProvider::openRouter, "/api/v1/models"},
        {AIProvider::alibabaCloud, "/compatible-mode/v1/models"},
        {AIProvider::zhipuAI, "/api/paas/v4/models"},
        {AIProvider::xAI, "/v1/models"},
        {AIProvider::groq, "/openai/v1/models"},
        {AIProvider::mistral, "/v1/models"},
        {AIProvider::siliconFlow, "/v1/models"},
        {AIProvider::ollama, "/v1/models"},
        {AIProvider::lmStudio, "/v1/models"},
    };
    for (const Case &c : cases) {
        std::string endpoint(AIProviders::defaultEndpoint(c.provider));
        EXPECT_EQ(AIEndpoint::normalizedURL(endpoint, c.provider, "chat/completions", "API 地址无效"), endpoint);
        std::string models = AIEndpoint::normalizedURL(endpoint, c.provider, "models", "API 地址无效");
        EXPECT_EQ(pathAfterHost(models), c.modelsPath) << toString(c.provider);
        EXPECT_EQ(models.substr(0, models.size() - c.modelsPath.size()),
                  endpoint.substr(0, endpoint.size() - pathAfterHost(endpoint).size()));
    }
}

TEST(AIEndpointTest, TypedEndpointsBecomeRequestAddresses) {
    struct Case {
        std::string endpoint;
        std::optional<AIProvider> provider;
        std::string chat;
        std::string models;
    };
    const Case cases[] = {
        // A bare host with a trailing slash gets the scheme of its provider.
        {"  api.deepseek.com/\n", AIProvider::deepseek, "https://api.deepseek.com/v1/chat/completions",
         "https://api.deepseek.com/v1/models"},
        {"example.com", std::nullopt, "https://example.com/v1/chat/completions", "https://example.com/v1/models"},
        {"https://dashscope.example/compatible-mode/v1", AIProvider::alibabaCloud,
         "https://dashscope.example/compatible-mode/v1/chat/completions",
         "https://dashscope.example/compatible-mode/v1/models"},
        // The chat rules know no "/v4".
        {"https://open.example/api/paas/v4", AIProvider::zhipuAI,
         "https://open.example/api/paas/v4/v1/chat/completions", "https://open.example/api/paas/v4/models"},
        {"https://x.example/v1/chat/completions/", AIProvider::custom, "https://x.example/v1/chat/completions",
         "https://x.example/v1/models"},
        {"https://x.example/v1/models", AIProvider::custom, "https://x.example/v1/models",
         "https://x.example/v1/models"},
        {"https://x.example/proxy/chat/run", AIProvider::custom, "https://x.example/proxy/chat/run",
         "https://x.example/proxy/chat/run/v1/models"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AIEndpoint::normalizedURL(c.endpoint, c.provider, "chat/completions", "API 地址无效"), c.chat)
            << c.endpoint;
        EXPECT_EQ(AIEndpoint::normalizedURL(c.endpoint, c.provider, "models", "API 地址无效"), c.models) << c.endpoint;
    }
}

TEST(AIEndpointTest, RefusedAddressesGiveTheirCodeAndText) {
    struct Case {
        std::string endpoint;
        AIProvider provider;
        int code;
        std::string text;
    };
    const std::string insecure(AIError::insecureAddressText);
    const Case cases[] = {
        // The URL parser lowers the scheme; the typed text decides.
        {"HTTPS://api.openai.com/v1", AIProvider::openAICompatible, -3, "API 地址无效"},
        {"Http://localhost:11434/v1", AIProvider::ollama, -3, "API 地址无效"},
        {"https://api example.com/v1", AIProvider::openAICompatible, -3, "API 地址无效"},
        {"http://api.example.com/v1", AIProvider::openAICompatible, -4, insecure},
        // A local provider on another machine of the network is no exception.
        {"http://192.168.1.20:11434/v1", AIProvider::ollama, -4, insecure},
        {"http://localhost.example.com/v1", AIProvider::ollama, -4, insecure},
        // Stored without a scheme the endpoint has no host, so it is not local:
        // the "http://" that a local provider gets is refused.
        {"localhost:11434//", AIProvider::ollama, -4, insecure},
    };
    for (const Case &c : cases) {
        for (const char *suffix : {"chat/completions", "models"}) {
            try {
                AIEndpoint::normalizedURL(c.endpoint, c.provider, suffix, "API 地址无效");
                ADD_FAILURE() << c.endpoint << " was accepted";
            } catch (const AIError &error) {
                EXPECT_EQ(error.domain(), "ZurevEdaveMac.ai");
                EXPECT_EQ(error.code(), c.code) << c.endpoint;
                EXPECT_EQ(std::string(error.what()), c.text) << c.endpoint;
            }
        }
    }
    EXPECT_EQ(AIEndpoint::normalizedURL("http://[::1]:1234/v1", AIProvider::custom, "models", "x"),
              "http://[::1]:1234/v1/models");
    EXPECT_EQ(AIEndpoint::normalizedURL("http://127.0.0.1:8080", AIProvider::deepseek, "chat/completions", "x"),
              "http://127.0.0.1:8080/v1/chat/completions");
}

TEST(AIEndpointTest, OnlyAStoredEndpointWithALoopbackHostIsLocal) {
    for (const char *endpoint : {"http://localhost:11434/v1", "https://LOCALHOST/v1", "http://127.0.0.1:1234",
                                 "http://[::1]:8080/v1/chat/completions"}) {
        EXPECT_TRUE(AIEndpoint::isLocal(endpoint)) << endpoint;
    }
    for (const char *endpoint : {"localhost:11434/v1", "127.0.0.1:11434", "", "http://127.0.0.2/v1",
                                 "https://api.openai.com/v1", "http://192.168.0.2:11434"}) {
        EXPECT_FALSE(AIEndpoint::isLocal(endpoint)) << endpoint;
    }
}

TEST(AIModelsTest, TasksMapToTheirTitlesAndRunKinds) {
    EXPECT_EQ(parseAITask("analysisWeekly"), AITask::analysisWeekly);
    EXPECT_EQ(parseAITask("weeklyReview"), std::nullopt);
    EXPECT_EQ(parseAITask("AnalysisDaily"), std::nullopt);
    EXPECT_EQ(AITasks::runKind(AITask::analysisDaily), AITasks::runKind(AITask::dailyOverview));
    EXPECT_EQ(AITasks::runKind(AITask::analysisWeekly), TavikTaskKind::weeklyReview);
    EXPECT_EQ(AITasks::title(AITask::habitReview), "习惯回顾交流");
    for (AITask task : allAITasks) {
        EXPECT_EQ(parseAITask(toString(task)), task);
        EXPECT_EQ(AITasks::isAnalysisSuiteTask(task), task == AITask::analysisDaily || task == AITask::analysisWeekly);
    }
}

TEST(AIModelsTest, ChatRequestWritesMaxTokensOnlyWhenGivenAndStreamAlways) {
    AIChatRequest request{
        "openai/gpt-4o-mini", {AIChatMessage::system("s"), AIChatMessage::user("u")}, 0.3, false, std::nullopt};
    Json json = parse(ZurevEdavePlatform::encodeJson(request.toJson()));
    EXPECT_FALSE(json.contains("max_tokens"));
    EXPECT_EQ(json.at("stream"), false);
    EXPECT_EQ(json.at("model"), "openai/gpt-4o-mini");
    EXPECT_EQ(json.at("messages"), parse(R"([{"role":"system","content":"s"},{"role":"user","content":"u"}])"));
    request.maxTokens = 900;
    json = parse(ZurevEdavePlatform::encodeJson(request.toJson()));
    EXPECT_EQ(json.at("max_tokens"), 900);
    EXPECT_EQ(AIChatRequest::fromJson(json), request);
}

TEST(AIModelsTest, ChatResponsesDecodeOptionalPartsAndRejectWrongTypes) {
    EXPECT_EQ(AIChatResponse::decode("{}"), AIChatResponse{});
    AIChatResponse empty = AIChatResponse::decode(R"({"choices":[]})");
    ASSERT_TRUE(empty.choices);
    EXPECT_TRUE(empty.choices->empty());
    EXPECT_EQ(empty.firstContent(), std::nullopt);

    AIChatResponse nullContent =
        AIChatResponse::decode(R"({"choices":[{"message":{"role":"assistant","content":null}}],"id":"x","usage":{}})");
    EXPECT_EQ(nullContent.firstContent(), std::nullopt);
    AIChatResponse noMessage = AIChatResponse::decode(R"({"choices":[{"index":0}]})");
    ASSERT_TRUE(noMessage.choices);
    EXPECT_FALSE(noMessage.choices->front().message);

    AIChatResponse error = AIChatResponse::decode(R"({"error":{"message":"Incorrect API key","code":401}})");
    EXPECT_FALSE(error.choices);
    EXPECT_EQ(error.errorMessage(), "Incorrect API key");

    for (const char *body : {R"({"error":"plain text"})", R"({"choices":{}})", R"({"choices":[{"message":"x"}]})",
                             R"({"choices":[{"message":{"content":5}}]})", "[]", "<html>"}) {
        EXPECT_ANY_THROW(AIChatResponse::decode(body)) << body;
    }

    AIModelListResponse models = AIModelListResponse::decode(R"({"data":[{"id":"a"},{"object":"model"}]})");
    ASSERT_TRUE(models.data);
    EXPECT_EQ(models.data->size(), 2u);
    EXPECT_EQ(models.data->at(1).id, std::nullopt);
    EXPECT_FALSE(AIModelListResponse::decode("{}").data);
}

TEST(AIModelsTest, ProfilesAndRequestRecordsRoundTripAndDecodeStrictly) {
    AIProfile profile{"A1", "工作", AIProvider::deepseek, "https://api.deepseek.com", "deepseek-flash"};
    Json json = profile.toJson();
    EXPECT_EQ(json.at("provider"), "deepseek");
    EXPECT_EQ(profilesFromJson(parse(ZurevEdavePlatform::encodeJson(profilesToJson({profile, profile})))),
              (std::vector<AIProfile>{profile, profile}));

    Json bad = profilesToJson({profile, profile});
    bad[1]["provider"] = "openai";
    EXPECT_THROW(profilesFromJson(bad), JsonError);
    Json missing = profile.toJson();
    missing.erase("model");
    EXPECT_THROW(AIProfile::fromJson(missing), JsonError);

    AIRequestRecord record{ZurevEdavePlatform::Date(760000000.25), "DeepSeek", "deepseek-flash", true, "连接成功"};
    Json recordJson = parse(ZurevEdavePlatform::encodeJson(record.toJson()));
    EXPECT_EQ(recordJson.at("date"), 760000000.25);
    EXPECT_EQ(AIRequestRecord::fromJson(recordJson), record);
    recordJson["success"] = "true";
    EXPECT_THROW(AIRequestRecord::fromJson(recordJson), JsonError);
}
