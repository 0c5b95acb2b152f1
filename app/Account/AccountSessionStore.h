#pragma once

// The account client: asks the account service for an e-mail code, verifies
// it and keeps the tokens as the current session, renews them, signs out.
// It binds this device's local data to the first account that signs in here.
// Confined to the main thread; operations return at once and complete later
// on the main thread through their completion.

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Account/AccountServiceAPI.h"
#include "Account/AccountSession.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

class HttpTransport;

// The outcome of an account operation: a value, or the error it raised
// (TavikAccountAPIError, AccountTransportError, AccountReplyDecodingError,
// ZurevEdaveCore::SecureStoreError). description() is the text to show.
template <class T>
struct AccountResult {
    std::optional<T> value;
    std::exception_ptr error;

    bool succeeded() const { return error == nullptr; }
    std::string description() const;
};
struct AccountDone {};

std::string accountErrorDescription(const std::exception_ptr &error);
template <class T>
std::string AccountResult<T>::description() const {
    return accountErrorDescription(error);
}

struct TavikAccountSessionStoreDependencies {
    std::shared_ptr<ZurevEdavePlatform::KeychainBackend> keychain;
    std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults;
    // The service's base URL ("…/v1"); absent: every request fails with the
    // transport text and nothing is sent.
    std::optional<std::string> baseURL;
    std::optional<std::string> bundleIdentifier;
    std::function<ZurevEdavePlatform::Date()> now = [] { return ZurevEdavePlatform::Date::now(); };
    // The transport to use; the store makes its own when null.
    HttpTransport *transport = nullptr;

    // The process's keychain, standard defaults, configured base URL and bundle identifier.
    static TavikAccountSessionStoreDependencies standard();
};

class TavikAccountSessionStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *sessionStoreKey = "account-session-v1";
    static constexpr const char *instanceStoreKey = "account-client-instance-v1";
    static constexpr const char *profileBindingStoreKey = "account-profile-binding-v1";

    TavikAccountSessionStore(TavikAccountPlatform platform, const std::string &deviceName,
                             TavikAccountSessionStoreDependencies dependencies, QObject *parent = nullptr);
    ~TavikAccountSessionStore() override;

    const std::optional<TavikAccountSession> &session() const { return session_; }
    bool isSignedIn() const { return session_.has_value(); }
    std::optional<std::string> accountEmail() const;
    bool isBusy() const { return busy_; }
    TavikAccountPlatform platform() const { return platform_; }
    const std::string &deviceName() const { return deviceName_; }
    const std::string &clientInstanceID() const { return clientInstanceID_; }
    const TavikAccountVault &vault() const { return vault_; }

    // Completes with the challenge id.
    void requestEmailCode(const std::string &email, std::function<void(AccountResult<std::string>)> done);
    void verifyEmailCode(const std::string &challengeID, const std::string &code, const std::string &email,
                         bool acceptTerms, const std::string &idempotencyKey,
                         std::function<void(AccountResult<AccountDone>)> done);
    // Local first: signed out before the request leaves; never fails.
    void signOut(std::function<void()> done = {});
    // Renews the tokens; a retry after a failure sends the same idempotency key.
    void refreshSession(std::function<void(AccountResult<AccountDone>)> done);

Q_SIGNALS:
    void sessionChanged();
    void busyChanged();

private:
    using RawCompletion = std::function<void(std::exception_ptr error, const std::string &body)>;
    void sendRaw(const std::string &path, std::optional<std::string> body, std::optional<std::string> idempotencyKey,
                 std::optional<std::string> accessToken, bool allowEmptyResponse, RawCompletion done);
    void send(const std::string &path, const ZurevEdavePlatform::Json &body, std::optional<std::string> idempotencyKey,
              RawCompletion done);
    void save(const AccountService::TokenResponse &reply, const std::string &email);
    void revokeUnstored(const AccountService::TokenResponse &reply, std::function<void()> done);
    void logout(const std::string &revokeToken, const std::string &accessToken, std::function<void()> done);
    void storeSession(const TavikAccountSession &session);
    void setSession(std::optional<TavikAccountSession> session);
    void setBusy(bool busy);

    TavikAccountPlatform platform_;
    std::string deviceName_;
    TavikAccountVault vault_;
    TavikAccountSessionStoreDependencies dependencies_;
    HttpTransport *transport_;
    std::string clientInstanceID_;
    std::optional<TavikAccountSession> session_;
    bool busy_ = false;
};

}  // namespace ZurevEdaveMac
