#include "app/AI/AIError.h"

#include <algorithm>

#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

constexpr std::size_t bodyExcerptBytes = 300;

std::string transportDescription(const HttpReply &reply) {
    switch (reply.failure) {
        case HttpFailure::timedOut:
            return "The request timed out.";
        case HttpFailure::cancelled:
            return "The request was cancelled.";
        case HttpFailure::offline:
            return "The Internet connection seems to be offline.";
        case HttpFailure::none:
        case HttpFailure::other:
            break;
    }
    return reply.transportError.empty() ? std::string("The network request failed.") : reply.transportError;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

AITransportError::AITransportError(const HttpReply &reply)
    : std::runtime_error(transportDescription(reply)), failure_(reply.failure) {}

namespace AIErrors {

std::optional<int> code(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AIError &aiError) {
        return aiError.code();
    } catch (...) {
    }
    return std::nullopt;
}

bool isConnectionFailure(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AIError &aiError) {
        return aiError.code() != AIError::consentMissing && aiError.code() != AIError::blankAnswer;
    } catch (const AITransportError &) {
        return true;
    } catch (const AIResponseDecodingError &) {
        return true;
    } catch (...) {
    }
    return false;
}

bool isRefusedAnswer(const std::exception_ptr &error) {
    return code(error) == AIError::blankAnswer;
}

std::string statusText(int status, std::string_view body, std::string_view prefix) {
    std::string_view excerpt = body.substr(0, std::min(body.size(), bodyExcerptBytes));
    std::string text = std::string(prefix) + "API 返回 " + std::to_string(status) + "。";
    if (ZurevEdavePlatform::Text::isValidUtf8(excerpt)) text += excerpt;
    return text;
}

std::string friendlyError(const std::exception &error) {
    const std::string description = error.what();
    if (contains(description, "cancelled")) return "请求已取消。";
    for (std::string_view token : {"Authentication Fails", "invalid_api_key", "Unauthorized"}) {
        if (contains(description, token)) return "API Key 无效，或还没有保存成功。";
    }
    if (contains(description, "404") || contains(description, "Not Found"))
        return "接口地址不正确。请确认使用服务商文档里的 OpenAI 兼容 Chat Completions 地址。";
    if (contains(description, "model") &&
        (contains(description, "not found") || contains(description, "does not exist")))
        return "模型名称不存在或当前 Key 无权使用该模型。";
    if (contains(description, "seems to be offline") || contains(description, "network"))
        return "网络连接失败，请检查网络或 API 地址。";
    // Transport failures describe themselves in English for the rules above;
    // the user reads them in Chinese.
    if (const auto *transport = dynamic_cast<const AITransportError *>(&error)) {
        if (transport->failure() == HttpFailure::timedOut) return "请求超时，请稍后再试或检查 API 地址。";
        return "网络请求失败：" + description;
    }
    return description;
}

std::string friendlyError(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return friendlyError(caught);
    } catch (...) {
    }
    return "未知错误";
}

}  // namespace AIErrors

}  // namespace ZurevEdaveMac
