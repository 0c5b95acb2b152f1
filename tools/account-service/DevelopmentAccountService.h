#pragma once

// The account service for development and tests: the four endpoints under
// "/v1" with the replies the client expects, every state in memory. E-mail
// codes are not mailed; they go to `onCode` (the tool prints them). Not for
// use beyond loopback: anyone who can read the terminal can sign in.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZurevEdaveTools {

struct AccountServiceRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct AccountServiceReply {
    int status = 200;
    std::string body;  // JSON, or empty for 204
};

class DevelopmentAccountService {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit DevelopmentAccountService(Clock clock = [] { return std::chrono::system_clock::now(); });

    // Called with the address and the eight-digit code of every started challenge.
    std::function<void(const std::string &email, const std::string &code)> onCode;
    // Lifetime of access tokens ("expires_in") and of e-mail codes.
    int accessTokenSeconds = 3600;
    int challengeSeconds = 600;
    // Code requests one address may make per minute before "rate_limited".
    int codesPerMinute = 5;

    AccountServiceReply handle(const AccountServiceRequest &request);

    // The user id of an address that has signed in, if any.
    std::optional<std::string> userID(const std::string &email) const;

private:
    struct Challenge {
        std::string email;
        std::string code;
        std::chrono::system_clock::time_point expires;
        int failedAttempts = 0;
    };
    struct Session {
        std::string userID;
        std::string accessToken;
        std::string refreshToken;
        std::string revokeToken;
        std::size_t family = 0;
        bool rotated = false;
    };

    AccountServiceReply start(const std::string &body);
    AccountServiceReply verify(const std::string &body, const std::optional<std::string> &idempotencyKey);
    AccountServiceReply refresh(const std::string &body, const std::optional<std::string> &idempotencyKey);
    AccountServiceReply logout(const std::string &body, const std::optional<std::string> &authorization);
    AccountServiceReply issueTokens(const std::string &userID, std::size_t family);

    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Challenge> challenges_;
    std::map<std::string, std::vector<std::chrono::system_clock::time_point>> codeRequests_;
    std::map<std::string, std::string> users_;  // e-mail → user id
    // Sessions of one sign-in share a family: rotating the tokens makes a new
    // session; presenting a rotated refresh token again ends the family.
    std::vector<Session> sessions_;
    std::vector<bool> familyEnded_;
    std::map<std::string, AccountServiceReply> idempotentReplies_;
};

}  // namespace ZurevEdaveTools
