#include "Account/AccountServiceAPI.h"

#include <QHostAddress>
#include <QUrl>

#include <cstdlib>

namespace ZurevEdaveMac {

using namespace ZurevEdavePlatform;

TavikAccountAPIError::TavikAccountAPIError(int status, std::string code)
    : std::runtime_error(description(status, code)), status_(status), code_(std::move(code)) {}

std::string TavikAccountAPIError::description(int status, std::string_view code) {
    if (code == "rate_limited") return "操作太频繁，请稍后再试。";
    if (code == "auth_required" || code == "reauthentication_required" || code == "session_reuse_detected")
        return "账号会话已过期，请重新登录。";
    if (code == "temporarily_unavailable") return "账号服务暂时不可用，请稍后重试。";
    if (code == "invalid_or_expired_challenge") return "验证码不正确或已过期，请重新获取。";
    if (code == "local_profile_account_mismatch")
        return "此设备上的本地资料已绑定另一个账号。当前版本不支持直接切换账号，以免混用两个人的日记资料。";
    return "账号服务请求失败（" + std::to_string(status) + "）。请稍后重试。";
}

AccountTransportError::AccountTransportError() : std::runtime_error(AccountService::transportFailureText) {}

AccountReplyDecodingError::AccountReplyDecodingError(const std::string &detail)
    : std::runtime_error("账号服务返回的数据无法识别，请稍后重试。"), detail_(detail) {}

namespace AccountService {

namespace {

bool isLoopbackHost(const QString &host) {
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

Json parseBody(std::string_view body) {
    try {
        return parseJson(body);
    } catch (const JsonError &error) {
        throw AccountReplyDecodingError(error.what());
    }
}

}  // namespace

std::optional<std::string> normalizedBaseURL(std::string_view configured) {
    QUrl url(QString::fromUtf8(configured.data(), static_cast<qsizetype>(configured.size())).trimmed(),
             QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != "https" && !(scheme == "http" && isLoopbackHost(url.host()))) return std::nullopt;
    QString path = url.path();
    while (path.endsWith('/')) path.chop(1);
    if (!path.endsWith("/v1")) path += "/v1";
    url.setPath(path);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> configuredBaseURL(const UserDefaults &defaults) {
    if (const char *variable = std::getenv(baseURLVariable); variable != nullptr && *variable != '\0')
        return normalizedBaseURL(variable);
    if (auto stored = defaults.stringValue(baseURLDefaultsKey)) return normalizedBaseURL(*stored);
    return std::nullopt;
}

const std::optional<std::string> &apiBaseURL() {
    static const std::optional<std::string> url = configuredBaseURL(*UserDefaults::standard());
    return url;
}

Response decodeResponse(std::string_view body) {
    const Json json = parseBody(body);
    try {
        return Response{JsonRead::required<std::string>(json, "challenge_id")};
    } catch (const JsonError &error) {
        throw AccountReplyDecodingError(error.what());
    }
}

TokenResponse decodeTokenResponse(std::string_view body) {
    const Json json = parseBody(body);
    try {
        const Json *userMember = JsonRead::member(json, "user");
        if (userMember == nullptr) throw JsonError("missing key \"user\"");
        const Json &user = JsonRead::object(*userMember, "user");
        return TokenResponse{JsonRead::required<std::string>(json, "access_token"),
                             JsonRead::required<std::string>(json, "refresh_token"),
                             JsonRead::required<std::string>(json, "revoke_token"),
                             JsonRead::required<std::int64_t>(json, "expires_in"),
                             JsonRead::required<std::string>(user, "id")};
    } catch (const JsonError &error) {
        throw AccountReplyDecodingError(error.what());
    }
}

std::string errorCode(std::string_view body) {
    try {
        const Json json = parseJson(body);
        if (json.is_object()) {
            auto found = json.find("error");
            if (found != json.end() && found->is_string()) return found->get<std::string>();
        }
    } catch (const JsonError &) {
    }
    return "request_failed";
}

}  // namespace AccountService

}  // namespace ZurevEdaveMac
