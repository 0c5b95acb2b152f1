#pragma once

// Errors of the chat client and the texts the user reads for them.
//
// A request fails with one of three kinds of error: an AIError of the domain
// "ZurevEdaveMac.ai" (consent −20, key or plain HTTP −4, address −3, an HTTP
// status, 1 for an error inside a success, 2 for a success without an answer,
// 3 for a reply past the size limit, 4 for an answer of nothing but blanks), a
// transport failure (AITransportError: timed out, cancelled, offline …)
// passed on unchanged, or an AIResponseDecodingError for a body that is no
// chat or model-list response.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/Network/HttpMessages.h"
#include "app/Support/UserFacingError.h"

namespace ZurevEdaveMac {

class AIError : public UserFacingError::DomainError {
public:
    static constexpr std::string_view domainName = "ZurevEdaveMac.ai";

    static constexpr int consentMissing = -20;
    static constexpr int unusableKeyOrInsecureAddress = -4;
    static constexpr int invalidAddress = -3;
    static constexpr int errorInSuccessfulResponse = 1;
    static constexpr int emptyAnswer = 2;
    static constexpr int replyTooLarge = 3;
    static constexpr int blankAnswer = 4;

    static constexpr std::string_view consentText =
        "尚未同意向网络 AI 发送个人数据。请在“设置 → 隐私与备份”中明确开启。";
    static constexpr std::string_view unreadableKeyText = "API Key 不可读取，请重新粘贴并保存。";
    static constexpr std::string_view insecureAddressText =
        "网络 AI 必须使用 HTTPS；只有本机或明确配置的本地模型可以使用 HTTP。";
    static constexpr std::string_view invalidAddressText = "API 地址无效";
    static constexpr std::string_view emptyAnswerText = "API 没有返回内容";
    static constexpr std::string_view blankAnswerText = "AI 这次给出了空白回答，未保存也未显示；可以稍后再试。";

    AIError(int code, const std::string &description)
        : UserFacingError::DomainError(std::string(domainName), code, description) {}
};

// A body that does not decode as the expected response; what() is the
// user's text, detail() the decoder's.
class AIResponseDecodingError : public std::runtime_error {
public:
    explicit AIResponseDecodingError(std::string detail)
        : std::runtime_error("未能读取数据，因为它的格式不正确。"), detail_(std::move(detail)) {}
    const std::string &detail() const { return detail_; }

private:
    std::string detail_;
};

// The exchange ended without an HTTP status. what() is worded so the
// friendly-error rules recognise it ("…timed out.", "…cancelled.", "…seems
// to be offline.").
class AITransportError : public std::runtime_error {
public:
    explicit AITransportError(const HttpReply &reply);
    HttpFailure failure() const { return failure_; }

private:
    HttpFailure failure_;
};

namespace AIErrors {

// The code of an AIError; nothing for any other error.
std::optional<int> code(const std::exception_ptr &error);

// "API 返回 <status>。" followed by the body's first 300 bytes read as UTF-8
// (nothing of the body when the cut leaves no valid UTF-8), after `prefix`.
std::string statusText(int status, std::string_view body, std::string_view prefix = {});

// The request failed on its way or at the service: a transport failure, an
// address or key the service cannot be reached or authenticated with, an
// HTTP status, a body that is no chat response or an empty or oversized
// answer. Missing consent (nothing was sent), local failures and a refused
// answer are not.
bool isConnectionFailure(const std::exception_ptr &error);

// The service answered and the model gave an answer that is refused (one of
// nothing but blanks): the connection works, the answer is not kept.
bool isRefusedAnswer(const std::exception_ptr &error);

// The text the user reads for an error: the first rule that matches the
// error's description wins ("cancelled"; "Authentication Fails",
// "invalid_api_key" or "Unauthorized"; "404" or "Not Found"; "model" with "not
// found" or "does not exist"; "seems to be offline" or "network"); otherwise
// the description itself, for a transport failure in Chinese.
std::string friendlyError(const std::exception &error);
std::string friendlyError(const std::exception_ptr &error);

}  // namespace AIErrors

}  // namespace ZurevEdaveMac
