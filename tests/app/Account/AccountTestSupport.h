#pragma once

// The account client against the development account service on a real
// loopback server, with an in-memory keychain and defaults. Scripted replies
// queued on the server come before the service's own.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Account/AccountSessionStore.h"
#include "DevelopmentAccountService.h"
#include "support/LoopbackHttpServer.h"
#include "support/EventLoop.h"

namespace ZurevEdaveTest {

inline bool ensureAccountApp() {
    static int argc = 1;
    static char name[] = "AppAccountTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return true;
}

class AccountServiceFixture {
public:
    AccountServiceFixture() {
        service.onCode = [this](const std::string &email, const std::string &code) {
            std::lock_guard lock(mutex);
            codes[email] = code;
        };
        for (const char *path :
             {"/v1/auth/email/start", "/v1/auth/email/verify", "/v1/auth/refresh", "/v1/auth/logout"})
            server.route("POST", path, [this](const RecordedRequest &request) {
                if (dropConnections) {
                    ScriptedReply drop;
                    drop.dropConnection = true;
                    return drop;
                }
                const auto reply = service.handle({request.method, request.path, request.headers, request.body});
                return ScriptedReply::json(reply.status, reply.body);
            });
    }

    std::string code(const std::string &email) {
        std::lock_guard lock(mutex);
        return codes[email];
    }

    ZurevEdaveMac::TavikAccountSessionStoreDependencies dependencies(
        std::optional<std::string> bundle = std::string("local.zurevedave.mac")) {
        ZurevEdaveMac::TavikAccountSessionStoreDependencies result;
        result.keychain = keychain;
        result.defaults = defaults;
        result.baseURL = server.baseUrl() + "/v1";
        result.bundleIdentifier = std::move(bundle);
        result.now = [this] { return now; };
        return result;
    }

    std::unique_ptr<ZurevEdaveMac::TavikAccountSessionStore> makeStore(const std::string &deviceName = "test-host") {
        return std::make_unique<ZurevEdaveMac::TavikAccountSessionStore>(ZurevEdaveMac::TavikAccountPlatform::macos,
                                                                         deviceName, dependencies());
    }

    template <class T, class Start>
    static ZurevEdaveMac::AccountResult<T> await(Start start) {
        std::optional<ZurevEdaveMac::AccountResult<T>> result;
        start([&](ZurevEdaveMac::AccountResult<T> outcome) { result = std::move(outcome); });
        spinUntil([&] { return result.has_value(); });
        if (!result) return {std::nullopt, std::make_exception_ptr(std::runtime_error("no completion"))};
        return *result;
    }

    // A complete e-mail sign-in; the result of the verification.
    ZurevEdaveMac::AccountResult<ZurevEdaveMac::AccountDone> signIn(ZurevEdaveMac::TavikAccountSessionStore &store,
                                                                    const std::string &email,
                                                                    const std::string &key = "verify-key") {
        auto challenge = await<std::string>([&](auto done) { store.requestEmailCode(email, done); });
        if (!challenge.value) return {std::nullopt, challenge.error};
        return await<ZurevEdaveMac::AccountDone>(
            [&](auto done) { store.verifyEmailCode(*challenge.value, code(email), email, true, key, done); });
    }

    void signOut(ZurevEdaveMac::TavikAccountSessionStore &store) {
        bool finished = false;
        store.signOut([&] { finished = true; });
        spinUntil([&] { return finished; });
    }

    bool appReady = ensureAccountApp();
    LoopbackHttpServer server;
    ZurevEdaveTools::DevelopmentAccountService service;
    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> keychain =
        std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ZurevEdavePlatform::Date now{800'000'000.0};
    // Every request's connection is dropped before a reply while set.
    std::atomic<bool> dropConnections{false};

private:
    std::mutex mutex;
    std::map<std::string, std::string> codes;
};

}  // namespace ZurevEdaveTest
