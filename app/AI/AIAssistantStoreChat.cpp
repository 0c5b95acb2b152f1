// The chat-completions client of the AI store, its model list and its
// connection test.

#include <QPointer>
#include <QTimer>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIChatReply.h"
#include "app/AI/AIEndpoint.h"
#include "app/AI/AIError.h"
#include "app/AI/AIKeychain.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Text::trimmed;

constexpr std::string_view testSystemPrompt = "Reply with exactly: OK";
constexpr std::string_view testUserPrompt = "Connection test";

}  // namespace

std::string AIAssistantStore::normalizedURL(std::string_view suffix, std::string_view invalidMessage) const {
    std::optional<AIProfile> profile = activeProfile();
    return AIEndpoint::normalizedURL(profile ? profile->endpoint : std::string(),
                                     profile ? std::optional<AIProvider>(profile->provider) : std::nullopt, suffix,
                                     invalidMessage);
}

std::optional<std::string> AIAssistantStore::currentAPIKey() {
    if (!apiKeyInput_.empty()) return trimmed(apiKeyInput_);
    if (!selectedProfileID_) return std::nullopt;
    std::optional<std::string> key = AIKeychain::readKey(*selectedProfileID_);
    showKeyFileNotice();
    return key;
}

HttpHeaders AIAssistantStore::applyHeaders() {
    HttpHeaders headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    std::optional<AIProfile> profile = activeProfile();
    if (profile && profile->provider == AIProvider::openRouter) {
        headers.emplace_back("X-Title", std::string(openRouterTitle));
        headers.emplace_back("HTTP-Referer", std::string(openRouterReferer));
    }
    if (!profile || !AIProviders::isLocal(profile->provider)) {
        std::optional<std::string> key = currentAPIKey();
        if (!key || key->empty())
            throw AIError(AIError::unusableKeyOrInsecureAddress, std::string(AIError::unreadableKeyText));
        headers.emplace_back("Authorization", "Bearer " + *key);
    }
    return headers;
}

void AIAssistantStore::sendChat(std::vector<AIChatMessage> messages, double temperature,
                                std::optional<std::int64_t> maxTokens, bool requiresPersonalDataConsent,
                                ChatCompletion done) {
    QPointer<AIAssistantStore> self(this);
    auto finish = [self, done = std::move(done)](ChatOutcome outcome) {
        if (self && done) done(std::move(outcome));
    };
    HttpRequest request;
    try {
        if (requiresPersonalDataConsent && !allowRemoteAnalysis_ && !isLocalAIEndpoint())
            throw AIError(AIError::consentMissing, std::string(AIError::consentText));
        AIChatRequest body;
        body.model = trimmed(model());
        body.messages = std::move(messages);
        body.temperature = temperature;
        body.stream = false;
        body.maxTokens = maxTokens;
        request.method = "POST";
        request.url = normalizedURL(AIEndpoint::chatSuffix, invalidAddressText);
        request.headers = applyHeaders();
        request.body = ZurevEdavePlatform::encodeJson(body.toJson());
        request.timeoutMilliseconds = environment_.chatTimeoutMilliseconds;
        // The reply is bounded by what this task asked for.
        request.maxBodyBytes = AIChatReply::bodyByteLimit(maxTokens);
        request.maxErrorBodyBytes = AIChatReply::maxErrorReplyBytes;
    } catch (...) {
        // Refused before anything was sent; reported like any other outcome.
        QTimer::singleShot(0, this, [finish, error = std::current_exception()] { finish({std::nullopt, error}); });
        return;
    }
    transport_->send(std::move(request), [finish, maxAnswerBytes = AIChatReply::answerByteLimit(maxTokens)](HttpReply reply) {
        ChatOutcome outcome;
        try {
            outcome.answer = AIChatReply::answer(reply, maxAnswerBytes);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        finish(std::move(outcome));
    });
}

void AIAssistantStore::recordRequest(bool success, const std::string &message) {
    std::optional<AIProfile> profile = activeProfile();
    if (!profile) return;
    lastRequestRecord_ =
        AIRequestRecord{now(), std::string(AIProviders::label(profile->provider)), profile->model, success, message};
    try {
        preferences_->set(AISettingsKeys::lastRequest,
                          ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(lastRequestRecord_->toJson())));
    } catch (const std::exception &) {
    }
    publish();
}

void AIAssistantStore::fetchAvailableModels() {
    if (trimmed(endpoint()).empty() || isLoadingModels_) return;
    if (!AIProviders::isLocal(provider()) && !apiKeyInput_.empty()) saveAPIKey();
    isLoadingModels_ = true;
    modelMessage_.reset();
    publish();

    QPointer<AIAssistantStore> self(this);
    auto finish = [self](std::vector<std::string> models, std::exception_ptr error) {
        if (!self) return;
        self->modelMessageReportsSuccess_ = !error;
        ++self->availableModelsRevision_;
        if (error) {
            self->availableModels_.clear();
            self->modelMessage_ = AIErrors::friendlyError(error);
        } else {
            self->modelMessage_ = models.empty() ? std::string("服务没有返回可用模型列表，可继续手动输入模型名称。")
                                                 : "已获取 " + std::to_string(models.size()) + " 个可用模型。";
            self->availableModels_ = std::move(models);
        }
        self->isLoadingModels_ = false;
        self->publish();
    };
    HttpRequest request;
    try {
        request.method = "GET";
        request.url = normalizedURL(AIEndpoint::modelsSuffix, invalidAddressText);
        request.headers = applyHeaders();
        request.timeoutMilliseconds = environment_.modelListTimeoutMilliseconds;
        request.maxBodyBytes = AIChatReply::maxReplyBytes;
        request.maxErrorBodyBytes = AIChatReply::maxErrorReplyBytes;
    } catch (...) {
        finish({}, std::current_exception());
        return;
    }
    transport_->send(std::move(request), [finish](HttpReply reply) {
        try {
            finish(AIChatReply::models(reply), nullptr);
        } catch (...) {
            finish({}, std::current_exception());
        }
    });
}

void AIAssistantStore::testConnection() {
    std::optional<AIProfile> profile = activeProfile();
    if ((!profile || !AIProviders::isLocal(profile->provider)) && !apiKeyInput_.empty()) saveAPIKey();
    if (!isConfigured() || isLoading_) return;
    isLoading_ = true;
    errorMessage_.reset();
    publish();

    QPointer<AIAssistantStore> self(this);
    sendChat({AIChatMessage::system(std::string(testSystemPrompt)), AIChatMessage::user(std::string(testUserPrompt))},
             0, std::nullopt, false, [self](ChatOutcome outcome) {
                 if (!self) return;
                 if (outcome.answer) {
                     self->answer_ = "连接成功，API 已可使用。";
                     self->lastQuestion_ = "连接测试";
                     self->lastCompletedAt_ = self->now();
                     self->recordRequest(true, "连接成功");
                 } else {
                     std::string text = AIErrors::friendlyError(outcome.error);
                     self->errorMessage_ = text;
                     self->answer_.reset();
                     self->recordRequest(false, text);
                 }
                 self->isLoading_ = false;
                 self->publish();
             });
}

}  // namespace ZurevEdaveMac
