#include "DevelopmentAccountService.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "platform/Json.h"
#include "platform/Bytes.h"
#include "platform/Crypto.h"
#include "platform/Uuid.h"

namespace ZurevEdaveTools {

using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;

namespace {

AccountServiceReply error(int status, const std::string &code) {
    return {status, ZurevEdavePlatform::encodeJson(Json{{"error", code}})};
}

std::optional<std::string> header(const AccountServiceRequest &request, const std::string &name) {
    for (const auto &[key, value] : request.headers) {
        if (key.size() != name.size()) continue;
        if (std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return value;
    }
    return std::nullopt;
}

// The JSON object of a body, or absent when the body is not one.
std::optional<Json> objectBody(const std::string &body) {
    try {
        Json value = ZurevEdavePlatform::parseJson(body);
        if (value.is_object()) return value;
    } catch (const ZurevEdavePlatform::JsonError &) {
    }
    return std::nullopt;
}

std::optional<std::string> stringField(const Json &object, const char *key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The same address is the same user whenever the service starts again: the
// service keeps nothing between runs, and the application refuses to bind its
// local diary to a second user.
std::string stableUserID(const std::string &email) {
    const auto digest = ZurevEdavePlatform::Crypto::sha256("development-account-user:" + email);
    return "user_" + ZurevEdavePlatform::hexEncode(digest.data(), 16);
}

std::string token(const char *prefix) {
    return std::string(prefix) + Uuid::random().lowercaseString() + Uuid::random().lowercaseString();
}

// The sign-in screen takes exactly eight characters.
std::string eightDigits() {
    static std::random_device device;
    std::uniform_int_distribution<int> digits(0, 99'999'999);
    std::string code = std::to_string(digits(device));
    return std::string(8 - code.size(), '0') + code;
}

}  // namespace

DevelopmentAccountService::DevelopmentAccountService(Clock clock) : clock_(std::move(clock)) {}

AccountServiceReply DevelopmentAccountService::handle(const AccountServiceRequest &request) {
    static const std::vector<std::string> paths = {"/v1/auth/email/start", "/v1/auth/email/verify", "/v1/auth/refresh",
                                                   "/v1/auth/logout"};
    if (std::find(paths.begin(), paths.end(), request.path) == paths.end()) return error(404, "not_found");
    if (request.method != "POST") return error(405, "method_not_allowed");
    std::lock_guard lock(mutex_);
    if (request.path == paths[0]) return start(request.body);
    if (request.path == paths[1]) return verify(request.body, header(request, "Idempotency-Key"));
    if (request.path == paths[2]) return refresh(request.body, header(request, "Idempotency-Key"));
    return logout(request.body, header(request, "Authorization"));
}

std::optional<std::string> DevelopmentAccountService::userID(const std::string &email) const {
    std::lock_guard lock(mutex_);
    auto found = users_.find(email);
    if (found == users_.end()) return std::nullopt;
    return found->second;
}

AccountServiceReply DevelopmentAccountService::start(const std::string &body) {
    const auto object = objectBody(body);
    const auto email = object ? stringField(*object, "email") : std::nullopt;
    if (!email || email->find('@') == std::string::npos || email->size() > 320 * 4)
        return error(400, "invalid_request");
    const auto now = clock_();
    auto &recent = codeRequests_[*email];
    std::erase_if(recent, [&](auto at) { return now - at >= std::chrono::minutes(1); });
    if (static_cast<int>(recent.size()) >= codesPerMinute) return error(429, "rate_limited");
    recent.push_back(now);

    const std::string id = "ch_" + Uuid::random().lowercaseString();
    const std::string code = eightDigits();
    challenges_[id] = Challenge{*email, code, now + std::chrono::seconds(challengeSeconds), 0};
    if (onCode) onCode(*email, code);
    return {200, ZurevEdavePlatform::encodeJson(Json{{"challenge_id", id}})};
}

AccountServiceReply DevelopmentAccountService::verify(const std::string &body,
                                                      const std::optional<std::string> &idempotencyKey) {
    if (idempotencyKey) {
        auto replay = idempotentReplies_.find("verify:" + *idempotencyKey);
        if (replay != idempotentReplies_.end()) return replay->second;
    }
    const auto object = objectBody(body);
    if (!object) return error(400, "invalid_request");
    const auto challengeID = stringField(*object, "challenge_id");
    const auto code = stringField(*object, "code");
    const auto instance = stringField(*object, "client_instance_id");
    const auto platform = stringField(*object, "platform");
    const auto device = stringField(*object, "device_name");
    auto terms = object->find("accept_terms");
    if (!challengeID || !code || !instance || !platform || !device || terms == object->end() || !terms->is_boolean() ||
        (*platform != "ios" && *platform != "macos"))
        return error(400, "invalid_request");
    if (!terms->get<bool>()) return error(400, "terms_not_accepted");

    auto challenge = challenges_.find(*challengeID);
    if (challenge == challenges_.end() || challenge->second.expires <= clock_())
        return error(400, "invalid_or_expired_challenge");
    if (challenge->second.code != *code) {
        if (++challenge->second.failedAttempts >= 5) challenges_.erase(challenge);
        return error(400, "invalid_or_expired_challenge");
    }
    const std::string email = challenge->second.email;
    challenges_.erase(challenge);
    auto user = users_.find(email);
    if (user == users_.end()) user = users_.emplace(email, stableUserID(email)).first;
    familyEnded_.push_back(false);
    AccountServiceReply reply = issueTokens(user->second, familyEnded_.size() - 1);
    if (idempotencyKey) idempotentReplies_["verify:" + *idempotencyKey] = reply;
    return reply;
}

AccountServiceReply DevelopmentAccountService::refresh(const std::string &body,
                                                       const std::optional<std::string> &idempotencyKey) {
    if (idempotencyKey) {
        auto replay = idempotentReplies_.find("refresh:" + *idempotencyKey);
        if (replay != idempotentReplies_.end()) return replay->second;
    }
    const auto object = objectBody(body);
    const auto refreshToken = object ? stringField(*object, "refresh_token") : std::nullopt;
    if (!refreshToken) return error(400, "invalid_request");
    auto session = std::find_if(sessions_.begin(), sessions_.end(),
                                [&](const Session &candidate) { return candidate.refreshToken == *refreshToken; });
    if (session == sessions_.end() || familyEnded_[session->family]) return error(401, "auth_required");
    if (session->rotated) {
        // A refresh token used twice: someone else may hold it.
        familyEnded_[session->family] = true;
        return error(401, "session_reuse_detected");
    }
    session->rotated = true;
    const std::string userID = session->userID;  // issueTokens grows the list
    AccountServiceReply reply = issueTokens(userID, session->family);
    if (idempotencyKey) idempotentReplies_["refresh:" + *idempotencyKey] = reply;
    return reply;
}

AccountServiceReply DevelopmentAccountService::logout(const std::string &body,
                                                      const std::optional<std::string> &authorization) {
    const std::string bearer = "Bearer ";
    if (!authorization || authorization->rfind(bearer, 0) != 0) return error(401, "auth_required");
    const std::string accessToken = authorization->substr(bearer.size());
    const auto object = objectBody(body);
    const auto revokeToken = object ? stringField(*object, "revoke_token") : std::nullopt;
    for (const Session &session : sessions_)
        if (session.accessToken == accessToken || (revokeToken && session.revokeToken == *revokeToken))
            familyEnded_[session.family] = true;
    return {204, ""};
}

AccountServiceReply DevelopmentAccountService::issueTokens(const std::string &userID, std::size_t family) {
    Session session{userID, token("at_"), token("rt_"), token("vt_"), family, false};
    sessions_.push_back(session);
    Json reply{{"access_token", session.accessToken},
               {"refresh_token", session.refreshToken},
               {"revoke_token", session.revokeToken},
               {"expires_in", accessTokenSeconds},
               {"user", Json{{"id", userID}}}};
    return {200, ZurevEdavePlatform::encodeJson(reply)};
}

}  // namespace ZurevEdaveTools
