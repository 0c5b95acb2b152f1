#include "Account/AccountSessionStore.h"

#include <QPointer>

#include "Network/HttpTransport.h"
#include "Support/AppConstants.h"
#include "Support/UserFacingError.h"
#include "core/SecureStore.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

using namespace ZurevEdavePlatform;
using AccountService::TokenResponse;

namespace {

std::string bytesText(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}
Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

std::string accountErrorDescription(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const ZurevEdaveCore::SecureStoreError &caught) {
        return UserFacingError::message(caught);
    } catch (const std::exception &caught) {
        return caught.what();
    } catch (...) {
        return AccountService::transportFailureText;
    }
}

TavikAccountSessionStoreDependencies TavikAccountSessionStoreDependencies::standard() {
    TavikAccountSessionStoreDependencies dependencies;
    dependencies.keychain = Keychain::shared();
    dependencies.defaults = UserDefaults::standard();
    dependencies.baseURL = AccountService::apiBaseURL();
    dependencies.bundleIdentifier = std::string(AppConstants::bundleIdentifier);
    return dependencies;
}

TavikAccountSessionStore::TavikAccountSessionStore(TavikAccountPlatform platform, const std::string &deviceName,
                                                   TavikAccountSessionStoreDependencies dependencies, QObject *parent)
    : QObject(parent),
      platform_(platform),
      deviceName_(Text::characterPrefix(deviceName, 80)),
      vault_(dependencies.keychain, dependencies.bundleIdentifier
                                        ? std::optional<std::string_view>(*dependencies.bundleIdentifier)
                                        : std::nullopt),
      dependencies_(std::move(dependencies)),
      transport_(dependencies_.transport != nullptr ? dependencies_.transport : new HttpTransport(this)) {
    // This installation's id: the vault's, else the defaults' copy, else a new one kept in both.
    std::optional<std::string> instance;
    if (auto stored = vault_.read(instanceStoreKey);
        stored && Text::isValidUtf8(bytesText(*stored)) && Uuid::parse(bytesText(*stored)))
        instance = bytesText(*stored);
    if (!instance) {
        if (auto copy = dependencies_.defaults->stringValue(instanceStoreKey); copy && Uuid::parse(*copy))
            instance = *copy;
    }
    if (!instance) {
        instance = Uuid::random().lowercaseString();
        try {
            vault_.write(textBytes(*instance), instanceStoreKey);
        } catch (const ZurevEdaveCore::SecureStoreError &) {
        }
        dependencies_.defaults->set(instanceStoreKey, *instance);
    }
    clientInstanceID_ = *instance;

    if (auto stored = vault_.read(sessionStoreKey)) {
        try {
            session_ = accountSessionFromJson(parseJson(bytesText(*stored)));
        } catch (const JsonError &) {
        }
    }
}

TavikAccountSessionStore::~TavikAccountSessionStore() = default;

std::optional<std::string> TavikAccountSessionStore::accountEmail() const {
    if (!session_) return std::nullopt;
    return session_->email;
}

void TavikAccountSessionStore::setSession(std::optional<TavikAccountSession> session) {
    session_ = std::move(session);
    Q_EMIT sessionChanged();
}

void TavikAccountSessionStore::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void TavikAccountSessionStore::requestEmailCode(const std::string &email,
                                                std::function<void(AccountResult<std::string>)> done) {
    const std::string address = Text::trimmed(email);
    if (Text::characterCount(address) > 320 || address.find('@') == std::string::npos) {
        auto error = std::make_exception_ptr(TavikAccountAPIError(400, "invalid_request"));
        QMetaObject::invokeMethod(
            this,
            [done, error] {
                done({std::nullopt, error});
            },
            Qt::QueuedConnection);
        return;
    }
    setBusy(true);
    send("/auth/email/start", Json{{"email", address}}, std::nullopt,
         [this, done](std::exception_ptr error, const std::string &body) {
             setBusy(false);
             if (!error) {
                 try {
                     done({AccountService::decodeResponse(body).challengeID, nullptr});
                     return;
                 } catch (...) {
                     error = std::current_exception();
                 }
             }
             done({std::nullopt, error});
         });
}

void TavikAccountSessionStore::verifyEmailCode(const std::string &challengeID, const std::string &code,
                                               const std::string &email, bool acceptTerms,
                                               const std::string &idempotencyKey,
                                               std::function<void(AccountResult<AccountDone>)> done) {
    setBusy(true);
    const Json body{
        {"challenge_id", challengeID},     {"code", Text::trimmed(code)}, {"client_instance_id", clientInstanceID_},
        {"platform", toString(platform_)}, {"device_name", deviceName_},  {"accept_terms", acceptTerms}};
    const std::string address = Text::trimmed(email);
    send("/auth/email/verify", body, idempotencyKey,
         [this, done, address](std::exception_ptr error, const std::string &replyBody) {
             auto fail = [this, done](std::exception_ptr failure) {
                 setBusy(false);
                 done({std::nullopt, failure});
             };
             if (error) return fail(error);
             TokenResponse reply;
             try {
                 reply = AccountService::decodeTokenResponse(replyBody);
             } catch (...) {
                 return fail(std::current_exception());
             }
             // This device's local data belongs to the first account that signed in here.
             if (auto binding = vault_.read(profileBindingStoreKey);
                 binding && Text::isValidUtf8(bytesText(*binding)) && bytesText(*binding) != reply.userID) {
                 auto mismatch = std::make_exception_ptr(TavikAccountAPIError(403, "local_profile_account_mismatch"));
                 revokeUnstored(reply, [fail, mismatch] { fail(mismatch); });
                 return;
             }
             try {
                 vault_.write(textBytes(reply.userID), profileBindingStoreKey);
             } catch (...) {
                 auto failure = std::current_exception();
                 revokeUnstored(reply, [fail, failure] { fail(failure); });
                 return;
             }
             try {
                 save(reply, address);
             } catch (...) {
                 return fail(std::current_exception());
             }
             setBusy(false);
             done({AccountDone{}, nullptr});
         });
}

void TavikAccountSessionStore::save(const TokenResponse &reply, const std::string &email) {
    TavikAccountSession session{email,
                                reply.userID,
                                reply.accessToken,
                                reply.refreshToken,
                                reply.revokeToken,
                                dependencies_.now().addingSeconds(static_cast<double>(reply.expiresIn)),
                                std::nullopt};
    storeSession(session);
}

void TavikAccountSessionStore::storeSession(const TavikAccountSession &session) {
    vault_.write(textBytes(encodeJson(toJson(session))), sessionStoreKey);
    setSession(session);
}

void TavikAccountSessionStore::signOut(std::function<void()> done) {
    const std::optional<TavikAccountSession> previous = session_;
    setSession(std::nullopt);
    try {
        vault_.remove(sessionStoreKey);
    } catch (const ZurevEdaveCore::SecureStoreError &) {
    }
    if (!previous) {
        if (done) QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        return;
    }
    logout(previous->revokeToken, previous->accessToken, std::move(done));
}

void TavikAccountSessionStore::revokeUnstored(const TokenResponse &reply, std::function<void()> done) {
    logout(reply.revokeToken, reply.accessToken, std::move(done));
}

void TavikAccountSessionStore::logout(const std::string &revokeToken, const std::string &accessToken,
                                      std::function<void()> done) {
    std::optional<std::string> body;
    try {
        body = encodeJson(Json{{"revoke_token", revokeToken}});
    } catch (const JsonError &) {
    }
    sendRaw("/auth/logout", body, std::nullopt, accessToken, true, [done](std::exception_ptr, const std::string &) {
        if (done) done();
    });
}

void TavikAccountSessionStore::refreshSession(std::function<void(AccountResult<AccountDone>)> done) {
    auto later = [this, done](std::exception_ptr error) {
        QMetaObject::invokeMethod(
            this,
            [done, error] {
                done({std::nullopt, error});
            },
            Qt::QueuedConnection);
    };
    if (!session_) return later(std::make_exception_ptr(TavikAccountAPIError(401, "auth_required")));
    TavikAccountSession current = *session_;
    if (!current.pendingRefreshRequestID) {
        current.pendingRefreshRequestID = Uuid::random().uuidString();
        try {
            storeSession(current);
        } catch (...) {
            return later(std::current_exception());
        }
    }
    const Json body{{"refresh_token", current.refreshToken},
                    {"revoke_token", current.revokeToken},
                    {"client_instance_id", clientInstanceID_}};
    const std::string email = current.email;
    send("/auth/refresh", body, current.pendingRefreshRequestID,
         [this, done, email](std::exception_ptr error, const std::string &replyBody) {
             if (!error) {
                 try {
                     save(AccountService::decodeTokenResponse(replyBody), email);
                     done({AccountDone{}, nullptr});
                     return;
                 } catch (...) {
                     error = std::current_exception();
                 }
             }
             try {
                 std::rethrow_exception(error);
             } catch (const TavikAccountAPIError &apiError) {
                 if (apiError.status() == 401) {
                     setSession(std::nullopt);
                     try {
                         vault_.remove(sessionStoreKey);
                     } catch (const ZurevEdaveCore::SecureStoreError &) {
                     }
                 }
             } catch (...) {
             }
             // Any other failure keeps the pending id, so a retry sends the same key.
             done({std::nullopt, error});
         });
}

void TavikAccountSessionStore::send(const std::string &path, const Json &body,
                                    std::optional<std::string> idempotencyKey, RawCompletion done) {
    std::string bytes;
    try {
        bytes = encodeJson(body);
    } catch (...) {
        auto error = std::current_exception();
        QMetaObject::invokeMethod(
            this, [done, error] { done(error, {}); }, Qt::QueuedConnection);
        return;
    }
    sendRaw(path, std::move(bytes), std::move(idempotencyKey), std::nullopt, false, std::move(done));
}

void TavikAccountSessionStore::sendRaw(const std::string &path, std::optional<std::string> body,
                                       std::optional<std::string> idempotencyKey,
                                       std::optional<std::string> accessToken, bool allowEmptyResponse,
                                       RawCompletion done) {
    if (!dependencies_.baseURL) {
        auto error = std::make_exception_ptr(AccountTransportError());
        QMetaObject::invokeMethod(
            this, [done, error] { done(error, {}); }, Qt::QueuedConnection);
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *dependencies_.baseURL + path;
    request.timeoutMilliseconds = AccountService::requestTimeoutMilliseconds;
    request.headers.emplace_back("Accept", "application/json");
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(body);
    }
    if (idempotencyKey) request.headers.emplace_back("Idempotency-Key", *idempotencyKey);
    if (accessToken) request.headers.emplace_back("Authorization", "Bearer " + *accessToken);

    QPointer<TavikAccountSessionStore> self(this);
    transport_->send(std::move(request), [self, done, allowEmptyResponse](HttpReply reply) {
        if (!self) return;
        if (!reply.isHttp()) return done(std::make_exception_ptr(AccountTransportError()), {});
        if (reply.bodyTruncated && *reply.status >= 200 && *reply.status <= 299)
            return done(std::make_exception_ptr(AccountReplyDecodingError("reply larger than its limit")), {});
        if (!reply.isSuccess()) {
            return done(
                std::make_exception_ptr(TavikAccountAPIError(*reply.status, AccountService::errorCode(reply.body))),
                {});
        }
        if (allowEmptyResponse && reply.body.empty()) return done(nullptr, reply.body);
        try {
            // A reply without a record of its own (sign-out) is any well-formed
            // JSON text; the others are decoded by their caller.
            if (allowEmptyResponse) parseJson(reply.body);
        } catch (const JsonError &error) {
            return done(std::make_exception_ptr(AccountReplyDecodingError(error.what())), {});
        }
        done(nullptr, reply.body);
    });
}

}  // namespace ZurevEdaveMac
