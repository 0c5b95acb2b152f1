#include "support/FakeChatServer.h"

#include <nlohmann/json.hpp>

namespace ZurevEdaveTest {

namespace {

using nlohmann::json;

CapturedChat decodeChat(const RecordedRequest &request) {
    CapturedChat chat;
    chat.path = request.path;
    chat.body = request.body;
    chat.headers = request.headers;
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return chat;
    chat.model = body.value("model", "");
    chat.temperature = body.value("temperature", 0.0);
    chat.stream = body.value("stream", true);
    chat.hasMaxTokensKey = body.contains("max_tokens");
    if (chat.hasMaxTokensKey && body["max_tokens"].is_number_integer())
        chat.maxTokens = body["max_tokens"].get<long long>();
    if (body.contains("messages") && body["messages"].is_array()) {
        for (const json &message : body["messages"]) {
            if (!message.is_object()) continue;
            chat.messages.push_back({message.value("role", ""), message.value("content", "")});
        }
    }
    return chat;
}

}  // namespace

std::optional<std::string> CapturedChat::header(const std::string &name) const {
    RecordedRequest request;
    request.headers = headers;
    return request.header(name);
}

std::string CapturedChat::content(const std::string &role) const {
    for (const Message &message : messages)
        if (message.role == role) return message.content;
    return {};
}

FakeChatServer::FakeChatServer() {
    answerer_ = [](const CapturedChat &) { return std::string("OK"); };
    addChatPath(chatPath);
    addModelsPath(modelsPath);
}

std::string FakeChatServer::completionBody(const std::string &content) {
    json body = {
        {"id", "chatcmpl-test"},
        {"object", "chat.completion"},
        {"choices",
         json::array(
             {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}})},
        {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}}}};
    return body.dump();
}

void FakeChatServer::enqueueAnswer(const std::string &content, std::chrono::milliseconds delay) {
    ScriptedReply reply = ScriptedReply::json(200, completionBody(content));
    reply.delay = delay;
    enqueueReply(std::move(reply));
}

void FakeChatServer::enqueueReply(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void FakeChatServer::setDropsConnections(bool drops) {
    std::lock_guard lock(mutex_);
    dropsConnections_ = drops;
}

void FakeChatServer::setAnswerer(std::function<std::string(const CapturedChat &)> answerer) {
    std::lock_guard lock(mutex_);
    answerer_ = std::move(answerer);
}

void FakeChatServer::setModels(std::vector<std::string> ids) {
    std::lock_guard lock(mutex_);
    models_ = std::move(ids);
    modelsReply_.reset();
}

void FakeChatServer::setModelsReply(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    modelsReply_ = std::move(reply);
}

void FakeChatServer::addChatPath(const std::string &path) {
    http_.route("POST", path, [this](const RecordedRequest &request) { return answerChat(request); });
}

void FakeChatServer::addModelsPath(const std::string &path) {
    http_.route("GET", path, [this](const RecordedRequest &request) { return answerModels(request); });
}

std::vector<CapturedChat> FakeChatServer::chatRequests() const {
    std::lock_guard lock(mutex_);
    return chats_;
}

ScriptedReply FakeChatServer::answerChat(const RecordedRequest &request) {
    CapturedChat chat = decodeChat(request);
    std::function<std::string(const CapturedChat &)> answerer;
    {
        std::lock_guard lock(mutex_);
        chats_.push_back(chat);
        if (dropsConnections_) {
            ScriptedReply drop;
            drop.dropConnection = true;
            return drop;
        }
        if (!queue_.empty()) {
            ScriptedReply reply = std::move(queue_.front());
            queue_.erase(queue_.begin());
            return reply;
        }
        answerer = answerer_;
    }
    return ScriptedReply::json(200, completionBody(answerer(chat)));
}

ScriptedReply FakeChatServer::answerModels(const RecordedRequest &) {
    std::lock_guard lock(mutex_);
    if (modelsReply_) return *modelsReply_;
    json data = json::array();
    for (const std::string &id : models_) data.push_back({{"id", id}, {"object", "model"}});
    return ScriptedReply::json(200, json{{"object", "list"}, {"data", data}}.dump());
}

}  // namespace ZurevEdaveTest
