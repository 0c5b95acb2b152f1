#include "app/Account/AccountScreenModels.h"

#include <QPointer>

#include "app/Account/AccountSessionStore.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

namespace {

std::string newRequestID() {
    return ZurevEdavePlatform::Uuid::random().uuidString();
}

}  // namespace

AccountSignInModel::AccountSignInModel(TavikAccountSessionStore &account, QObject *parent)
    : QObject(parent), account_(account), verifyRequestID_(newRequestID()) {
    connect(&account_, &TavikAccountSessionStore::busyChanged, this, &AccountSignInModel::changed);
}

const char *AccountSignInModel::requestedNotice() {
    return "验证码已请求。若邮箱可接收邮件，请检查收件箱和垃圾邮件；验证码 10 分钟内有效。";
}

bool AccountSignInModel::isBusy() const {
    return account_.isBusy();
}

bool AccountSignInModel::canRequestCode(const std::string &email) const {
    return !isBusy() && email.find('@') != std::string::npos;
}

bool AccountSignInModel::canVerify(const std::string &code, bool acceptedTerms) const {
    return !isBusy() && ZurevEdavePlatform::Text::characterCount(code) == 8 && acceptedTerms;
}

void AccountSignInModel::finish(std::optional<std::string> error) {
    errorMessage_ = std::move(error);
    Q_EMIT changed();
}

void AccountSignInModel::requestCode(const std::string &email) {
    errorMessage_.reset();
    notice_.reset();
    Q_EMIT changed();
    QPointer<AccountSignInModel> self(this);
    account_.requestEmailCode(email, [self](AccountResult<std::string> result) {
        if (!self) return;
        if (!result.succeeded()) {
            self->finish(result.description());
            return;
        }
        self->challengeID_ = result.value;
        self->verifyRequestID_ = newRequestID();
        self->notice_ = requestedNotice();
        Q_EMIT self->changed();
        Q_EMIT self->codeStepReached();
    });
}

void AccountSignInModel::verifyCode(const std::string &code, const std::string &email, bool acceptedTerms) {
    if (!challengeID_) return;
    errorMessage_.reset();
    Q_EMIT changed();
    QPointer<AccountSignInModel> self(this);
    account_.verifyEmailCode(*challengeID_, code, email, acceptedTerms, verifyRequestID_,
                             [self](AccountResult<AccountDone> result) {
                                 // On success the store publishes the session and the gate
                                 // replaces the sign-in screen.
                                 if (self && !result.succeeded()) self->finish(result.description());
                             });
}

void AccountSignInModel::codeEdited() {
    verifyRequestID_ = newRequestID();
}

void AccountSignInModel::backToEmailStep() {
    challengeID_.reset();
    verifyRequestID_ = newRequestID();
    errorMessage_.reset();
    notice_.reset();
    Q_EMIT changed();
}

AccountSettingsModel::AccountSettingsModel(TavikAccountSessionStore &account, QObject *parent)
    : QObject(parent), account_(account) {
    connect(&account_, &TavikAccountSessionStore::sessionChanged, this, &AccountSettingsModel::changed);
}

std::optional<std::string> AccountSettingsModel::accountEmail() const {
    return account_.accountEmail();
}

void AccountSettingsModel::signOut() {
    account_.signOut();
}

}  // namespace ZurevEdaveMac
