#pragma once

// The two account screens: the sign-in screen the main window shows while
// nobody is signed in (e-mail code, terms, verification), and the account page
// of the settings window (the signed-in address and sign-out). Each draws its
// model, which holds the steps and talks to the process's one account session
// store.

#include <QString>

#include <optional>
#include <string>

#include "app/Design/DesignSystem.h"

class QCheckBox;
class QLineEdit;

namespace ZurevEdaveMac {

class AccountSettingsModel;
class AccountSignInModel;
class TavikAccountSessionStore;
class TavikText;

class MacAccountLoginView : public TavikView {
    Q_OBJECT
public:
    explicit MacAccountLoginView(TavikAccountSessionStore &account, QWidget *parent = nullptr);

    // The transient state, for the host's checks.
    QString email() const;
    QString code() const;
    const std::optional<std::string> &challengeID() const;
    const std::string &verifyRequestID() const;
    bool accepted() const;
    std::optional<QString> errorMessage() const;
    std::optional<QString> notice() const;
    bool isCodeStep() const;
    AccountSignInModel &model() const { return *model_; }

    QLineEdit *emailField() const { return email_; }
    QLineEdit *codeField() const { return code_; }
    QCheckBox *termsToggle() const { return terms_; }
    QAbstractButton *sendCodeButton() const { return sendCode_; }
    QAbstractButton *verifyButton() const { return verify_; }
    QAbstractButton *backButton() const { return back_; }
    QAbstractButton *disclosureButton() const { return disclosure_; }
    QWidget *disclosureContent() const { return disclosureContent_; }
    // The prominent button shows a bare spinner while the store is busy.
    bool showsSpinner() const;

    void requestCode();
    void verifyCode();
    void backToEmailStep();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AccountSignInModel *model_;

    QLineEdit *email_;
    QLineEdit *code_;
    QCheckBox *terms_;
    QAbstractButton *disclosure_;
    QWidget *disclosureContent_;
    TavikText *noticeText_;
    TavikText *errorText_;
    QAbstractButton *sendCode_;
    QAbstractButton *verify_;
    QAbstractButton *back_;
    QWidget *spinner_;
};

class MacAccountSettingsView : public TavikView {
    Q_OBJECT
public:
    explicit MacAccountSettingsView(TavikAccountSessionStore &account, QWidget *parent = nullptr);
    QAbstractButton *signOutButton() const { return signOut_; }
    // "登录账号" with the address, or the notice without a session.
    bool showsAddressRow() const;
    QString shownText() const;
    void signOut();

private:
    void refresh();
    AccountSettingsModel *model_;
    QWidget *panelContent_;
    QWidget *row_ = nullptr;
    QAbstractButton *signOut_;
};

}  // namespace ZurevEdaveMac
