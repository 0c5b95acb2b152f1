#pragma once

// The models of the two account screens: the sign-in steps (e-mail code,
// terms, verification) and the settings page's signed-in address with its
// sign-out. They own every call to the account store; the screens only draw
// what they hold and pass on what the user asked for.

#include <QObject>

#include <optional>
#include <string>

namespace ZurevEdaveMac {

class TavikAccountSessionStore;

class AccountSignInModel : public QObject {
    Q_OBJECT
public:
    explicit AccountSignInModel(TavikAccountSessionStore &account, QObject *parent = nullptr);

    static const char *requestedNotice();

    bool isBusy() const;
    bool isCodeStep() const { return challengeID_.has_value(); }
    const std::optional<std::string> &challengeID() const { return challengeID_; }
    const std::string &verifyRequestID() const { return verifyRequestID_; }
    const std::optional<std::string> &errorMessage() const { return errorMessage_; }
    const std::optional<std::string> &notice() const { return notice_; }

    // Sending needs an '@' in the address as typed (the store trims it);
    // verifying needs exactly eight characters and the accepted terms.
    bool canRequestCode(const std::string &email) const;
    bool canVerify(const std::string &code, bool acceptedTerms) const;

    void requestCode(const std::string &email);
    void verifyCode(const std::string &code, const std::string &email, bool acceptedTerms);
    // Every edit of the code is a new intention: a new idempotency key.
    void codeEdited();
    void backToEmailStep();

Q_SIGNALS:
    void changed();
    // The code was requested: the screen moves the focus to the code field.
    void codeStepReached();

private:
    void finish(std::optional<std::string> error);

    TavikAccountSessionStore &account_;
    std::optional<std::string> challengeID_;
    std::string verifyRequestID_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> notice_;
};

class AccountSettingsModel : public QObject {
    Q_OBJECT
public:
    explicit AccountSettingsModel(TavikAccountSessionStore &account, QObject *parent = nullptr);

    // The signed-in address, read from the store at each call.
    std::optional<std::string> accountEmail() const;
    // No confirmation and no busy state: the store clears its session at once.
    void signOut();

Q_SIGNALS:
    void changed();

private:
    TavikAccountSessionStore &account_;
};

}  // namespace ZurevEdaveMac
