#include "app/AI/AIChatReply.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "app/AI/AIError.h"
#include "app/AI/AIModels.h"
#include "platform/Text.h"

namespace ZurevEdaveMac::AIChatReply {

namespace {

using ZurevEdavePlatform::Text::trimmed;

// A reply whose body went past its limit, whatever its status: the status
// when it is an error (its text needs only the start of the body), else the
// size error.
void refuseCutSuccess(const HttpReply &reply, std::string_view text) {
    if (reply.bodyTruncated && reply.status && *reply.status >= 200 && *reply.status <= 299)
        throw AIError(AIError::replyTooLarge, std::string(text));
}

std::size_t perToken(std::optional<std::int64_t> maxTokens, std::size_t bytes, std::size_t envelope) {
    const std::int64_t tokens = std::max<std::int64_t>(1, maxTokens.value_or(unnamedTokenLimit));
    const std::size_t limit = (maxReplyBytes - envelope) / bytes;
    return envelope + std::min<std::size_t>(static_cast<std::size_t>(tokens), limit) * bytes;
}

// The API's error message; a blank one is no message (it would show the
// user an empty error).
std::optional<std::string> apiMessageOf(const AIChatResponse &response) {
    std::optional<std::string> message = response.errorMessage();
    if (message && trimmed(*message).empty()) return std::nullopt;
    return message;
}

}  // namespace

std::size_t answerByteLimit(std::optional<std::int64_t> maxTokens) {
    return perToken(maxTokens, answerBytesPerToken, 0);
}

std::size_t bodyByteLimit(std::optional<std::int64_t> maxTokens) {
    return perToken(maxTokens, bodyBytesPerToken, bodyEnvelopeBytes);
}

std::string answer(const HttpReply &reply, std::size_t maxAnswerBytes) {
    if (!reply.isHttp()) throw AITransportError(reply);
    refuseCutSuccess(reply, answerTooLongText);
    const int status = *reply.status;
    if (!reply.isSuccess()) {
        std::optional<std::string> apiMessage;
        try {
            if (!reply.bodyTruncated) apiMessage = apiMessageOf(AIChatResponse::decode(reply.body));
        } catch (const std::exception &) {
        }
        if (apiMessage) throw AIError(status, *apiMessage);
        throw AIError(status, AIErrors::statusText(status, reply.body));
    }
    AIChatResponse response;
    try {
        response = AIChatResponse::decode(reply.body);
    } catch (const std::exception &error) {
        throw AIResponseDecodingError(error.what());
    }
    if (std::optional<std::string> message = apiMessageOf(response))
        throw AIError(AIError::errorInSuccessfulResponse, *message);
    // No choice at all is the service failing to answer; a choice of
    // nothing but blanks is the model's answer, and it is refused.
    const std::optional<std::string> content = response.firstContent();
    if (!content) throw AIError(AIError::emptyAnswer, std::string(AIError::emptyAnswerText));
    std::string text = trimmed(*content);
    if (text.empty()) throw AIError(AIError::blankAnswer, std::string(AIError::blankAnswerText));
    if (text.size() > maxAnswerBytes) throw AIError(AIError::replyTooLarge, answerTooLongText);
    return text;
}

std::vector<std::string> models(const HttpReply &reply) {
    if (!reply.isHttp()) throw AITransportError(reply);
    refuseCutSuccess(reply, std::string(modelListPrefix) + replyTooLargeText);
    if (!reply.isSuccess())
        throw AIError(*reply.status, AIErrors::statusText(*reply.status, reply.body, modelListPrefix));
    AIModelListResponse response;
    try {
        response = AIModelListResponse::decode(reply.body);
    } catch (const std::exception &error) {
        throw AIResponseDecodingError(error.what());
    }
    std::vector<std::string> ids;
    for (const AIModelListResponse::Model &model : response.data.value_or(std::vector<AIModelListResponse::Model>{})) {
        if (!model.id) continue;
        std::string id = trimmed(*model.id);
        if (!id.empty()) ids.push_back(std::move(id));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace ZurevEdaveMac::AIChatReply
