#pragma once

// The account service's wire protocol: the base URL, the reply records, and
// the errors a request can end with, each with the Chinese text the user sees.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Json.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

// An error reply of the service, or a refusal of the client's own.
class TavikAccountAPIError : public std::runtime_error {
public:
    TavikAccountAPIError(int status, std::string code);
    int status() const { return status_; }
    const std::string &code() const { return code_; }
    // Looked up by code alone; the status appears only in the fallback text.
    static std::string description(int status, std::string_view code);

    friend bool operator==(const TavikAccountAPIError &a, const TavikAccountAPIError &b) {
        return a.status_ == b.status_ && a.code_ == b.code_;
    }

private:
    int status_;
    std::string code_;
};

// The transfer itself failed (offline, refused, timed out, TLS, cancelled) or
// no service is configured; the underlying error is not passed on.
class AccountTransportError : public std::runtime_error {
public:
    static constexpr int cannotConnectToHost = -1004;
    AccountTransportError();
    int code() const { return cannotConnectToHost; }
};

// A successful reply whose body is not the expected record.
class AccountReplyDecodingError : public std::runtime_error {
public:
    explicit AccountReplyDecodingError(const std::string &detail);
    const std::string &detail() const { return detail_; }

private:
    std::string detail_;
};

namespace AccountService {

inline constexpr const char *baseURLVariable = "TAVIK_ACCOUNT_BASE_URL";
inline constexpr const char *baseURLDefaultsKey = "tavik.account.baseURL";
inline constexpr const char *transportFailureText = "无法连接 Tavik Zazar 账号服务，请检查网络后重试。";
inline constexpr int requestTimeoutMilliseconds = 20'000;

// A configured base URL made usable: absolute, https unless the host is a
// loopback address (127.0.0.0/8, ::1, "localhost"), no query, no fragment,
// its path ending in "/v1" (appended when missing); absent otherwise.
std::optional<std::string> normalizedBaseURL(std::string_view configured);
// The base URL from TAVIK_ACCOUNT_BASE_URL, else the user default
// "tavik.account.baseURL"; absent when neither gives a usable one.
std::optional<std::string> configuredBaseURL(const ZurevEdavePlatform::UserDefaults &defaults);
// The process's base URL, read once from the standard defaults.
const std::optional<std::string> &apiBaseURL();

struct Response {
    std::string challengeID;
};
struct TokenResponse {
    std::string accessToken;
    std::string refreshToken;
    std::string revokeToken;
    std::int64_t expiresIn = 0;
    std::string userID;
};
// Throw AccountReplyDecodingError.
Response decodeResponse(std::string_view body);
TokenResponse decodeTokenResponse(std::string_view body);
// The code of an error reply: "error" when the body is a JSON object whose
// "error" is a string; else "request_failed".
std::string errorCode(std::string_view body);

}  // namespace AccountService

}  // namespace ZurevEdaveMac
