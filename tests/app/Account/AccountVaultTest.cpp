// The session record's stored form, the keychain vault's slots and the
// account service's base URL.

#include <gtest/gtest.h>

#include "Account/AccountServiceAPI.h"
#include "Account/AccountSession.h"
#include "core/SecureStore.h"
#include "support/ScopedEnv.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdavePlatform;

namespace {

Bytes bytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

TEST(AccountVault, ServiceNameFollowsTheBundleIdentifiersQASuffixExactly) {
    auto keychain = std::make_shared<InMemoryKeychain>();
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"local.zurevedave.mac.qa", "ZurevEdave.account.qa"},
        {"local.zurevedave.mac", "ZurevEdave.account"},
        {"local.zurevedave.mac.QA", "ZurevEdave.account"},
        {"local.zurevedave.mac.qa.beta", "ZurevEdave.account"},
        {std::nullopt, "ZurevEdave.account"},
    };
    for (const auto &[bundle, service] : cases) {
        TavikAccountVault vault(keychain, bundle ? std::optional<std::string_view>(*bundle) : std::nullopt);
        EXPECT_EQ(vault.service(), service) << bundle.value_or("(none)");
    }
}

TEST(AccountVault, WritesReplaceReadsNeverFailAndRemovingNothingSucceeds) {
    auto keychain = std::make_shared<InMemoryKeychain>();
    TavikAccountVault vault(keychain, std::string_view("local.zurevedave.mac"));
    EXPECT_FALSE(vault.read("account-session-v1").has_value());
    EXPECT_NO_THROW(vault.remove("account-session-v1"));

    vault.write(bytes("one"), "account-session-v1");
    vault.write(bytes("two"), "account-session-v1");
    EXPECT_EQ(keychain->items().size(), 1u);
    EXPECT_EQ(vault.read("account-session-v1"), bytes("two"));

    // A locked keychain reads as an empty slot.
    keychain->script(KeychainOperation::copy, errSecInteractionNotAllowed);
    EXPECT_FALSE(vault.read("account-session-v1").has_value());

    // Another writer created the item between our update and add: update again.
    keychain->script(KeychainOperation::update, errSecItemNotFound);
    keychain->script(KeychainOperation::add, errSecDuplicateItem);
    vault.write(bytes("three"), "account-session-v1");
    EXPECT_EQ(vault.read("account-session-v1"), bytes("three"));

    keychain->script(KeychainOperation::update, errSecInteractionNotAllowed);
    try {
        vault.write(bytes("four"), "account-session-v1");
        FAIL() << "a locked keychain must fail the write";
    } catch (const ZurevEdaveCore::SecureStoreError &error) {
        EXPECT_EQ(error.status(), errSecInteractionNotAllowed);
        // The status stays with the error; the text a person reads names no code.
        EXPECT_EQ(std::string(error.what()).find("-25308"), std::string::npos);
    }
    EXPECT_EQ(vault.read("account-session-v1"), bytes("three"));
    keychain->script(KeychainOperation::remove, errSecInteractionNotAllowed);
    EXPECT_THROW(vault.remove("account-session-v1"), ZurevEdaveCore::SecureStoreError);
}

TEST(AccountSessionJson, StoredFormKeepsTheReferenceEpochAndTheOptionalPendingId) {
    const std::string full =
        R"({"email":"a@b.c","userID":"u1","accessToken":"at","refreshToken":"rt","revokeToken":"vt","accessExpiresAt":3600.5})";
    const TavikAccountSession session = accountSessionFromJson(parseJson(full));
    EXPECT_EQ(session.accessExpiresAt.t2001, 3600.5);  // 2001-01-01 01:00:00.5 UTC
    EXPECT_FALSE(session.pendingRefreshRequestID.has_value());
    EXPECT_FALSE(toJson(session).contains("pendingRefreshRequestID"));

    Json withNull = parseJson(full);
    withNull["pendingRefreshRequestID"] = nullptr;
    withNull["unknown"] = 1;
    EXPECT_EQ(accountSessionFromJson(withNull), session);

    Json zero = parseJson(full);
    zero["accessExpiresAt"] = 0;
    EXPECT_EQ(accountSessionFromJson(zero).accessExpiresAt.t2001, 0.0);

    for (const char *key : {"email", "userID", "accessToken", "refreshToken", "revokeToken", "accessExpiresAt"}) {
        Json missing = parseJson(full);
        missing.erase(key);
        EXPECT_THROW(accountSessionFromJson(missing), JsonError) << key;
    }
    Json wrongType = parseJson(full);
    wrongType["accessExpiresAt"] = "3600";
    EXPECT_THROW(accountSessionFromJson(wrongType), JsonError);

    TavikAccountSession pending = session;
    pending.pendingRefreshRequestID = "A";
    EXPECT_NE(pending, session);
    TavikAccountSession other = pending;
    other.pendingRefreshRequestID = "a";
    EXPECT_NE(pending, other);
    EXPECT_EQ(accountSessionFromJson(toJson(pending)), pending);
}

TEST(AccountServiceBaseURL, HttpsOrLoopbackWithThePathV1) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://account.example.com", "https://account.example.com/v1"},
        {"https://account.example.com/v1/", "https://account.example.com/v1"},
        {"https://account.example.com/api", "https://account.example.com/api/v1"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1"},
        {"http://127.3.4.5:9/v1", "http://127.3.4.5:9/v1"},
        {"http://localhost:5000/v1", "http://localhost:5000/v1"},
        {"http://[::1]:5000", "http://[::1]:5000/v1"},
        {"http://account.example.com", std::nullopt},
        {"http://10.0.0.2:80", std::nullopt},
        {"ftp://account.example.com", std::nullopt},
        {"https://account.example.com/v1?x=1", std::nullopt},
        {"account.example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[configured, expected] : cases)
        EXPECT_EQ(AccountService::normalizedBaseURL(configured), expected) << configured;
}

TEST(AccountServiceBaseURL, TheEnvironmentWinsOverTheUserDefault) {
    InMemoryUserDefaults defaults;
    {
        ZurevEdaveTest::ScopedEnv unset(AccountService::baseURLVariable, std::nullopt);
        EXPECT_FALSE(AccountService::configuredBaseURL(defaults).has_value());
        defaults.set(AccountService::baseURLDefaultsKey, "https://stored.example.com");
        EXPECT_EQ(AccountService::configuredBaseURL(defaults), "https://stored.example.com/v1");
    }
    ZurevEdaveTest::ScopedEnv set(AccountService::baseURLVariable, "http://127.0.0.1:4000");
    EXPECT_EQ(AccountService::configuredBaseURL(defaults), "http://127.0.0.1:4000/v1");
}

TEST(AccountAPIError, DescriptionIsLookedUpByTheExactCode) {
    const std::vector<std::tuple<int, std::string, std::string>> cases = {
        {429, "rate_limited", "操作太频繁，请稍后再试。"},
        {500, "rate_limited", "操作太频繁，请稍后再试。"},
        {401, "auth_required", "账号会话已过期，请重新登录。"},
        {401, "reauthentication_required", "账号会话已过期，请重新登录。"},
        {401, "session_reuse_detected", "账号会话已过期，请重新登录。"},
        {503, "temporarily_unavailable", "账号服务暂时不可用，请稍后重试。"},
        {400, "invalid_or_expired_challenge", "验证码不正确或已过期，请重新获取。"},
        {403, "local_profile_account_mismatch",
         "此设备上的本地资料已绑定另一个账号。当前版本不支持直接切换账号，以免混用两个人的日记资料。"},
        {429, "RATE_LIMITED", "账号服务请求失败（429）。请稍后重试。"},
        {400, "invalid_request", "账号服务请求失败（400）。请稍后重试。"},
        {502, "request_failed", "账号服务请求失败（502）。请稍后重试。"},
    };
    for (const auto &[status, code, text] : cases) EXPECT_EQ(TavikAccountAPIError(status, code).what(), text) << code;
    EXPECT_EQ(TavikAccountAPIError(400, "x"), TavikAccountAPIError(400, "x"));
    EXPECT_FALSE(TavikAccountAPIError(400, "x") == TavikAccountAPIError(401, "x"));
}

}  // namespace
