// The account client against the development account service on loopback:
// what each request carries, what each failure shows, and what the session,
// the binding and the client instance id are afterwards.

#include <gtest/gtest.h>

#include <QTest>

#include "AccountTestSupport.h"
#include "app/Support/UserFacingError.h"
#include "core/SecureStore.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "app/Support/LaunchNotices.h"
#include "support/EventLoop.h"
#include "support/OwnProcess.h"
#include "support/PrivateSecretService.h"
#include "support/RawHttpServer.h"
#include "support/ScopedEnv.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdavePlatform;
using ZurevEdaveTest::AccountServiceFixture;
using ZurevEdaveTest::RecordedRequest;
using ZurevEdaveTest::ScriptedReply;

namespace {

constexpr const char *start = "/v1/auth/email/start";
constexpr const char *verify = "/v1/auth/email/verify";
constexpr const char *refresh = "/v1/auth/refresh";
constexpr const char *logoutPath = "/v1/auth/logout";

class AccountSessionStoreTest : public ::testing::Test, public AccountServiceFixture {
protected:
    AccountResult<std::string> requestCode(TavikAccountSessionStore &store, const std::string &email) {
        return await<std::string>([&](auto done) { store.requestEmailCode(email, done); });
    }
    AccountResult<AccountDone> refreshOnce(TavikAccountSessionStore &store) {
        return await<AccountDone>([&](auto done) { store.refreshSession(done); });
    }
    template <class T>
    static std::optional<TavikAccountAPIError> apiError(const AccountResult<T> &result) {
        try {
            if (result.error) std::rethrow_exception(result.error);
        } catch (const TavikAccountAPIError &error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }
    std::optional<TavikAccountSession> storedSession() {
        auto items = keychain->items();
        auto found = items.find({"ZurevEdave.account", "account-session-v1"});
        if (found == items.end()) return std::nullopt;
        return accountSessionFromJson(parseJson(std::string(found->second.begin(), found->second.end())));
    }
};

TEST_F(AccountSessionStoreTest, EmailCodeRequestSendsTheTrimmedAddressWithJsonHeadersOnly) {
    auto store = makeStore();
    const auto result = requestCode(*store, "  a@b.c\n");
    ASSERT_TRUE(result.succeeded()) << result.description();
    EXPECT_EQ(result.value->rfind("ch_", 0), 0u);

    const auto sent = server.requestsTo(start);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, R"({"email":"a@b.c"})");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].header("Idempotency-Key").has_value());
    EXPECT_FALSE(sent[0].header("Authorization").has_value());
    EXPECT_FALSE(store->isBusy());
}

TEST_F(AccountSessionStoreTest, AddressesTooLongOrWithoutAtSignAreRefusedWithoutARequest) {
    auto store = makeStore();
    int busyChanges = 0;
    QObject::connect(store.get(), &TavikAccountSessionStore::busyChanged, [&] { ++busyChanges; });
    const std::string at320 = std::string(314, 'x') + "@b.com";  // 320 characters
    const std::string at321 = "y" + at320;
    // Characters, not bytes: 320 Chinese characters are still 320.
    std::string chinese;
    for (int i = 0; i < 314; ++i) chinese += "字";
    chinese += "@b.com";

    for (const std::string &refused : {at321, std::string("no-at-sign.example.com")}) {
        const auto result = requestCode(*store, refused);
        ASSERT_TRUE(apiError(result).has_value());
        EXPECT_EQ(*apiError(result), TavikAccountAPIError(400, "invalid_request"));
        EXPECT_EQ(result.description(), "账号服务请求失败（400）。请稍后重试。");
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(busyChanges, 0);

    EXPECT_TRUE(requestCode(*store, at320).succeeded());
    EXPECT_TRUE(requestCode(*store, chinese).succeeded());
    EXPECT_EQ(server.requestsTo(start).size(), 2u);
    EXPECT_EQ(busyChanges, 4);  // on and off for each sent request
}

TEST_F(AccountSessionStoreTest, ErrorRepliesShowTheTextOfTheirCode) {
    auto store = makeStore();
    struct Case {
        ScriptedReply reply;
        int status;
        std::string code;
        std::string text;
    };
    ScriptedReply html = ScriptedReply::json(502, "<html><body>Bad Gateway</body></html>");
    html.contentType = "text/html";
    const std::vector<Case> cases = {
        {ScriptedReply::json(429, R"({"error":"rate_limited"})"), 429, "rate_limited", "操作太频繁，请稍后再试。"},
        {ScriptedReply::json(500, R"({"error":"rate_limited"})"), 500, "rate_limited", "操作太频繁，请稍后再试。"},
        {html, 502, "request_failed", "账号服务请求失败（502）。请稍后重试。"},
        {ScriptedReply::json(502, ""), 502, "request_failed", "账号服务请求失败（502）。请稍后重试。"},
        {ScriptedReply::json(502, R"({"error":null})"), 502, "request_failed", "账号服务请求失败（502）。请稍后重试。"},
        {ScriptedReply::json(502, "{}"), 502, "request_failed", "账号服务请求失败（502）。请稍后重试。"},
        {ScriptedReply::json(300, R"({"challenge_id":"c"})"), 300, "request_failed",
         "账号服务请求失败（300）。请稍后重试。"},
    };
    for (const auto &c : cases) {
        server.enqueue("POST", start, c.reply);
        const auto result = requestCode(*store, "a@b.c");
        ASSERT_TRUE(apiError(result).has_value()) << c.text;
        EXPECT_EQ(apiError(result)->status(), c.status);
        EXPECT_EQ(apiError(result)->code(), c.code);
        EXPECT_EQ(result.description(), c.text);
    }

    // A success status with a body that is not the record: a decoding error, not a service error.
    server.enqueue("POST", start, ScriptedReply::json(299, R"({"challenge_id":"c","extra":[1]})"));
    EXPECT_EQ(requestCode(*store, "a@b.c").value, "c");
    server.enqueue("POST", start, ScriptedReply::json(200, R"({"id":"c"})"));
    const auto undecodable = requestCode(*store, "a@b.c");
    EXPECT_FALSE(undecodable.succeeded());
    EXPECT_FALSE(apiError(undecodable).has_value());
    EXPECT_EQ(undecodable.description(), "账号服务返回的数据无法识别，请稍后重试。");
}

TEST_F(AccountSessionStoreTest, TransferFailuresAndAMissingServiceShowTheConnectionText) {
    auto store = makeStore();
    dropConnections = true;
    auto dropped = requestCode(*store, "a@b.c");
    EXPECT_EQ(dropped.description(), "无法连接 Tavik Zazar 账号服务，请检查网络后重试。");
    EXPECT_FALSE(store->isBusy());

    auto deps = dependencies();
    deps.baseURL = std::nullopt;
    TavikAccountSessionStore unconfigured(TavikAccountPlatform::macos, "host", deps);
    server.clearRequests();
    EXPECT_EQ(requestCode(unconfigured, "a@b.c").description(), "无法连接 Tavik Zazar 账号服务，请检查网络后重试。");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AccountSessionStoreTest, OneRequestPerAttemptNoRedirectAndABoundedReply) {
    using ZurevEdaveTest::RawHttpServer;
    using ZurevEdaveTest::RawReply;
    // A service that reads the request and closes: one request, the connection text.
    RawHttpServer closing(RawReply::closeAfterRequest());
    auto deps = dependencies();
    deps.baseURL = closing.baseUrl() + "/v1";
    TavikAccountSessionStore dropping(TavikAccountPlatform::macos, "host", deps);
    EXPECT_EQ(requestCode(dropping, "a@b.c").description(), "无法连接 Tavik Zazar 账号服务，请检查网络后重试。");
    // The server counts a request before it closes, so the attempt could not
    // end before a request it sent again was counted.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return closing.closedCount() == closing.connectionCount(); }));
    EXPECT_EQ(closing.requestCount(), 1u);

    // A redirect is an error reply of its status; nothing goes to its target.
    ZurevEdaveTest::LoopbackHttpServer elsewhere;
    auto store = makeStore();
    for (const int status : {301, 302, 303, 307, 308}) {
        server.enqueue("POST", start, ScriptedReply{status, R"({"challenge_id":"c"})", "application/json",
                                                    {{"Location", elsewhere.baseUrl() + start}}});
        const auto result = requestCode(*store, "a@b.c");
        ASSERT_TRUE(apiError(result).has_value()) << status;
        EXPECT_EQ(*apiError(result), TavikAccountAPIError(status, "request_failed"));
        EXPECT_EQ(result.description(), "账号服务请求失败（" + std::to_string(status) + "）。请稍后重试。");
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);

    // A reply that never ends is cut at its limit and read as no record.
    RawHttpServer endless(RawReply::endlessBody(200));
    deps.baseURL = endless.baseUrl() + "/v1";
    TavikAccountSessionStore flooded(TavikAccountPlatform::macos, "host", deps);
    EXPECT_EQ(requestCode(flooded, "a@b.c").description(), "账号服务返回的数据无法识别，请稍后重试。");
}

TEST_F(AccountSessionStoreTest, SignInStoresTheSessionBindsTheProfileAndSendsTheVerifyBody) {
    auto store = makeStore(std::string(100, 'm'));
    int sessionChanges = 0;
    QObject::connect(store.get(), &TavikAccountSessionStore::sessionChanged, [&] { ++sessionChanges; });
    auto challenge = requestCode(*store, " a@b.c ");
    ASSERT_TRUE(challenge.succeeded());
    const auto verified = await<AccountDone>([&](auto done) {
        store->verifyEmailCode(*challenge.value, "  " + code("a@b.c") + "\n", " a@b.c ", true, "K-verify", done);
    });
    ASSERT_TRUE(verified.succeeded()) << verified.description();

    ASSERT_TRUE(store->isSignedIn());
    EXPECT_EQ(store->accountEmail(), "a@b.c");
    EXPECT_EQ(sessionChanges, 1);
    EXPECT_EQ(store->session()->accessExpiresAt, now.addingSeconds(3600));
    EXPECT_EQ(store->session()->userID, service.userID("a@b.c"));
    EXPECT_EQ(storedSession(), store->session());
    const auto binding = keychain->items().at({"ZurevEdave.account", "account-profile-binding-v1"});
    EXPECT_EQ(std::string(binding.begin(), binding.end()), *service.userID("a@b.c"));

    const auto sent = server.requestsTo(verify);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Idempotency-Key"), "K-verify");
    const Json body = parseJson(sent[0].body);
    EXPECT_EQ(body["challenge_id"], *challenge.value);
    EXPECT_EQ(body["code"], code("a@b.c"));
    EXPECT_EQ(body["client_instance_id"], store->clientInstanceID());
    EXPECT_EQ(body["platform"], "macos");
    EXPECT_EQ(body["device_name"], std::string(80, 'm'));
    EXPECT_EQ(body["accept_terms"], true);

    // A later process starts signed in from the vault.
    auto again = makeStore();
    EXPECT_EQ(again->session(), store->session());
}

TEST_F(AccountSessionStoreTest, AnotherAccountIsRefusedAfterItsTokensAreRevokedAndSignOutUsesTheCurrentToken) {
    auto store = makeStore();
    ASSERT_TRUE(signIn(*store, "u1@b.c").succeeded());
    const std::string u1Token = store->session()->accessToken;
    signOut(*store);
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_FALSE(storedSession().has_value());

    // The same account signs in again here; signing out then sends its new token.
    ASSERT_TRUE(signIn(*store, "u1@b.c", "second").succeeded());
    const std::string secondToken = store->session()->accessToken;
    EXPECT_NE(secondToken, u1Token);
    signOut(*store);

    // Another account: its new tokens are revoked and the sign-in fails.
    const auto other = signIn(*store, "u2@b.c", "third");
    ASSERT_TRUE(apiError(other).has_value());
    EXPECT_EQ(*apiError(other), TavikAccountAPIError(403, "local_profile_account_mismatch"));
    EXPECT_EQ(other.description(),
              "此设备上的本地资料已绑定另一个账号。当前版本不支持直接切换账号，以免混用两个人的日记资料。");
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_FALSE(store->isBusy());
    signOut(*store);  // nothing to revoke: sends nothing

    const auto logouts = server.requestsTo(logoutPath);
    ASSERT_EQ(logouts.size(), 3u);
    EXPECT_EQ(logouts[0].header("Authorization"), "Bearer " + u1Token);
    EXPECT_EQ(logouts[1].header("Authorization"), "Bearer " + secondToken);
    EXPECT_NE(logouts[2].header("Authorization"), "Bearer " + secondToken);
    EXPECT_EQ(logouts[2].headerCount("Authorization"), 1);
    EXPECT_FALSE(logouts[2].header("Idempotency-Key").has_value());
    const auto binding = keychain->items().at({"ZurevEdave.account", "account-profile-binding-v1"});
    EXPECT_EQ(std::string(binding.begin(), binding.end()), *service.userID("u1@b.c"));
}

TEST_F(AccountSessionStoreTest, SignOutIsLocalFirstEvenWhenTheServiceIsGone) {
    auto store = makeStore();
    ASSERT_TRUE(signIn(*store, "a@b.c").succeeded());
    dropConnections = true;
    bool finished = false;
    store->signOut([&] { finished = true; });
    EXPECT_FALSE(store->isSignedIn());  // before the request has left
    EXPECT_FALSE(storedSession().has_value());
    ZurevEdaveTest::spinUntil([&] { return finished; });
    EXPECT_TRUE(finished);
}

TEST_F(AccountSessionStoreTest, ARefreshThatFailsOnTheNetworkKeepsItsIdempotencyKey) {
    auto store = makeStore();
    ASSERT_TRUE(signIn(*store, "a@b.c").succeeded());
    dropConnections = true;
    const auto failed = refreshOnce(*store);
    EXPECT_EQ(failed.description(), "无法连接 Tavik Zazar 账号服务，请检查网络后重试。");
    ASSERT_TRUE(store->isSignedIn());
    const auto pending = store->session()->pendingRefreshRequestID;
    ASSERT_TRUE(pending.has_value());
    EXPECT_TRUE(Uuid::parse(*pending).has_value());
    EXPECT_EQ(*pending, Uuid::parse(*pending)->uuidString());  // upper case
    EXPECT_EQ(storedSession()->pendingRefreshRequestID, pending);

    dropConnections = false;
    ASSERT_TRUE(refreshOnce(*store).succeeded());
    const auto attempts = server.requestsTo(refresh);
    ASSERT_GE(attempts.size(), 2u);
    for (const auto &sent : attempts) EXPECT_EQ(sent.header("Idempotency-Key"), pending);
    EXPECT_FALSE(store->session()->pendingRefreshRequestID.has_value());

    server.clearRequests();
    ASSERT_TRUE(refreshOnce(*store).succeeded());
    ASSERT_EQ(server.requestsTo(refresh).size(), 1u);
    EXPECT_NE(server.requestsTo(refresh)[0].header("Idempotency-Key"), pending);
}

TEST_F(AccountSessionStoreTest, ARefreshAnswered401SignsOutWithTheExpiredText) {
    auto store = makeStore();
    const auto withoutSession = refreshOnce(*store);
    EXPECT_EQ(*apiError(withoutSession), TavikAccountAPIError(401, "auth_required"));
    EXPECT_EQ(withoutSession.description(), "账号会话已过期，请重新登录。");

    ASSERT_TRUE(signIn(*store, "a@b.c").succeeded());
    // The service sees the same refresh token twice: a reuse.
    const TavikAccountSession original = *store->session();
    ASSERT_TRUE(refreshOnce(*store).succeeded());
    auto reused = original;
    reused.pendingRefreshRequestID = "11111111-2222-3333-4444-555555555555";
    keychain->update("ZurevEdave.account", "account-session-v1", [&] {
        const std::string text = encodeJson(toJson(reused));
        return Bytes(text.begin(), text.end());
    }());
    auto restarted = makeStore();
    const auto result = refreshOnce(*restarted);
    EXPECT_EQ(*apiError(result), TavikAccountAPIError(401, "session_reuse_detected"));
    EXPECT_EQ(result.description(), "账号会话已过期，请重新登录。");
    EXPECT_FALSE(restarted->isSignedIn());
    EXPECT_FALSE(storedSession().has_value());
}

TEST_F(AccountSessionStoreTest, ClientInstanceIdComesFromTheVaultThenTheDefaultsThenIsMade) {
    const std::string upper = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    keychain->add("ZurevEdave.account", "account-client-instance-v1", Bytes(upper.begin(), upper.end()));
    EXPECT_EQ(makeStore()->clientInstanceID(), upper);

    // Not a UUID, nothing in the defaults: a new lower-case id in both places.
    keychain->update("ZurevEdave.account", "account-client-instance-v1", Bytes{'x'});
    const std::string made = makeStore()->clientInstanceID();
    EXPECT_TRUE(Uuid::parse(made).has_value());
    EXPECT_EQ(made, Uuid::parse(made)->lowercaseString());
    const auto stored = keychain->items().at({"ZurevEdave.account", "account-client-instance-v1"});
    EXPECT_EQ(std::string(stored.begin(), stored.end()), made);
    EXPECT_EQ(defaults->stringValue("account-client-instance-v1"), made);

    // The vault unreadable: the defaults' copy is used and the vault not written.
    const std::string copy = "12345678-1234-4234-8234-123456789ABC";
    defaults->set("account-client-instance-v1", copy);
    keychain->setPersistentStatus(KeychainOperation::copy, errSecInteractionNotAllowed);
    const auto writes = keychain->callCount(KeychainOperation::update) + keychain->callCount(KeychainOperation::add);
    EXPECT_EQ(makeStore()->clientInstanceID(), copy);
    EXPECT_EQ(keychain->callCount(KeychainOperation::update) + keychain->callCount(KeychainOperation::add), writes);
}

TEST_F(AccountSessionStoreTest, ASeededSessionStartsSignedInAndAnUndecodableOneIsLeftAlone) {
    const TavikAccountSession seeded{"seed@b.c", "user-seed", "at", "rt", "vt", Date(900'000'000), std::nullopt};
    const std::string text = encodeJson(toJson(seeded));
    keychain->add("ZurevEdave.account", "account-session-v1", Bytes(text.begin(), text.end()));
    auto store = makeStore();
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_EQ(store->session(), seeded);

    keychain->update("ZurevEdave.account", "account-session-v1", Bytes{'{'});
    EXPECT_FALSE(makeStore()->isSignedIn());
    EXPECT_EQ(keychain->items().at({"ZurevEdave.account", "account-session-v1"}), Bytes{'{'});
}

}  // namespace

TEST_F(AccountSessionStoreTest, ASessionTheVaultCannotKeepIsToldInWordsNotAnInputOutputStatus) {
    struct Case {
        OSStatus status;
        std::string shown;
    };
    const Case cases[] = {
        // Files or the desktop's secret service failing: what to check, no code.
        {errSecIO, UserFacingError::secretStorageFailureText()},
        // The other statuses keep the core's own descriptions.
        {errSecInteractionNotAllowed,
         ZurevEdaveCore::SecureStoreError::keychainStatus(errSecInteractionNotAllowed).what()},
    };
    for (const Case &c : cases) {
        auto store = makeStore();
        keychain->setPersistentStatus(KeychainOperation::add, c.status);
        keychain->setPersistentStatus(KeychainOperation::update, c.status);
        const auto verified = signIn(*store, "a@b.c");
        keychain->setPersistentStatus(KeychainOperation::add, std::nullopt);
        keychain->setPersistentStatus(KeychainOperation::update, std::nullopt);
        ASSERT_FALSE(verified.succeeded()) << c.status;
        EXPECT_EQ(verified.description(), c.shown) << c.status;
        EXPECT_FALSE(store->isSignedIn()) << c.status;
    }
    EXPECT_EQ(UserFacingError::secretStorageFailureText().find("OSStatus"), std::string::npos);
}

// The development service keeps nothing between runs; the same address must
// still be the same user, or this computer's diary, bound to that user, could
// never be signed in to again.
TEST_F(AccountSessionStoreTest, TheSameAddressSignsInAgainWhenTheDevelopmentServiceRunsAgain) {
    auto store = makeStore();
    ASSERT_TRUE(signIn(*store, "lin@example.com").succeeded());
    signOut(*store);

    AccountServiceFixture nextRun;
    nextRun.keychain = keychain;
    nextRun.defaults = defaults;
    auto again = nextRun.makeStore();
    const auto verified = nextRun.signIn(*again, "lin@example.com");
    ASSERT_TRUE(verified.succeeded()) << verified.description();
    EXPECT_EQ(nextRun.service.userID("lin@example.com"), service.userID("lin@example.com"));
    EXPECT_NE(nextRun.service.userID("lin@example.com"), std::nullopt);
}

// A first launch on a desktop whose keyring would ask for a new keyring (and
// whose prompt is refused): the store is made at once, sign-in works, and the
// launch says once where the secrets went.
TEST_F(AccountSessionStoreTest, AFirstLaunchOnAKeyringThatWouldAskSignsInAtOnce) {
    if (!ZurevEdaveTest::inOwnProcess()) return;
    std::string whyNot;
    if (!ZurevEdaveTest::startPrivateSecretServiceWithoutKeyring(whyNot))
        GTEST_SKIP() << "Secret Service tests skipped: " << whyNot;
    ZurevEdaveTest::ScopedEnv unpinned(Keychain::backendVariable, std::nullopt);
    ZurevEdaveTest::ScopedEnv fixedHome("CFFIXED_USER_HOME", std::nullopt);
    ZurevEdaveTest::ScopedEnv testHome("TAVIK_ZAZAR_MAC_TEST_HOME", std::nullopt);
    Keychain::setShared(nullptr);

    QElapsedTimer timer;
    timer.start();
    TavikAccountSessionStoreDependencies launch = dependencies();
    launch.keychain = Keychain::shared();
    TavikAccountSessionStore store(TavikAccountPlatform::macos, "test-host", launch);
    EXPECT_LT(timer.elapsed(), 1000);
    LaunchNotices notices;
    notices.checkKeychain();
    EXPECT_EQ(notices.notices(), std::vector<LaunchNotice>{LaunchNotices::keychainNotice()});

    const AccountResult<AccountDone> signedIn = signIn(store, "a@b.c");
    EXPECT_TRUE(signedIn.succeeded()) << signedIn.description();
    EXPECT_TRUE(store.isSignedIn());
    FileKeychain files;
    EXPECT_EQ(files.copy("ZurevEdave.account", TavikAccountSessionStore::instanceStoreKey).data,
              bytesOf(store.clientInstanceID()));
    EXPECT_EQ(files.copy("ZurevEdave.account", TavikAccountSessionStore::sessionStoreKey).status, errSecSuccess);
    Keychain::setShared(nullptr);
}
