#pragma once

// An OpenAI-compatible chat-completions service on 127.0.0.1 for tests of the
// AI client and pipeline. Chat requests are answered from a queue of scripted
// replies (answers, error statuses, delays, dropped connections), then by the
// answerer (by default "OK"); the model list answers with the configured ids.
// Every request is recorded and chat requests are also decoded.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"

namespace ZurevEdaveTest {

struct CapturedChat {
    struct Message {
        std::string role;
        std::string content;
    };
    std::string path;
    std::string model;
    std::vector<Message> messages;
    double temperature = 0;
    bool stream = true;
    std::optional<long long> maxTokens;
    bool hasMaxTokensKey = false;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> header(const std::string &name) const;
    // The content of the first message with that role ("" when none).
    std::string content(const std::string &role) const;
};

class FakeChatServer {
public:
    static constexpr const char *chatPath = "/v1/chat/completions";
    static constexpr const char *modelsPath = "/v1/models";

    FakeChatServer();

    // "http://127.0.0.1:<port>" and the endpoint a profile names: base + "/v1".
    std::string baseUrl() const { return http_.baseUrl(); }
    std::string endpoint() const { return baseUrl() + "/v1"; }

    // A chat-completions body whose first choice says `content`.
    static std::string completionBody(const std::string &content);

    // The next chat request gets this answer (after `delay`).
    void enqueueAnswer(const std::string &content, std::chrono::milliseconds delay = {});
    // The next chat request gets this reply as scripted.
    void enqueueReply(ScriptedReply reply);
    // While on, every chat request's connection is closed without an answer.
    void setDropsConnections(bool drops);
    // Chat requests without a scripted reply get this content.
    void setAnswerer(std::function<std::string(const CapturedChat &)> answerer);

    // Model-list ids answered on GET models.
    void setModels(std::vector<std::string> ids);
    // The model list answers with this reply instead.
    void setModelsReply(ScriptedReply reply);

    // Chat and models are also served on these paths.
    void addChatPath(const std::string &path);
    void addModelsPath(const std::string &path);

    std::vector<CapturedChat> chatRequests() const;
    std::size_t requestCount() const { return http_.requestCount(); }
    std::vector<RecordedRequest> requests() const { return http_.requests(); }
    LoopbackHttpServer &http() { return http_; }

private:
    ScriptedReply answerChat(const RecordedRequest &request);
    ScriptedReply answerModels(const RecordedRequest &request);

    mutable std::mutex mutex_;
    std::vector<ScriptedReply> queue_;
    std::function<std::string(const CapturedChat &)> answerer_;
    std::optional<ScriptedReply> modelsReply_;
    bool dropsConnections_ = false;
    std::vector<std::string> models_;
    std::vector<CapturedChat> chats_;
    // Last: stops serving before the state above goes away.
    LoopbackHttpServer http_;
};

}  // namespace ZurevEdaveTest
