#pragma once

// App lock: asking the machine's owner to prove who they are before the
// diary shows again, and the overlay that hides the window until then.
// The owner's check is the login password of the user running the
// application, verified through PAM on a worker thread.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class TavikText;

class OwnerAuthenticator {
public:
    using Reply = std::function<void(bool success, std::optional<std::string> error)>;
    virtual ~OwnerAuthenticator() = default;
    // False when the owner cannot be authenticated on this machine at all.
    virtual bool canEvaluate() = 0;
    // Shows the owner's prompt with the reason and the fallback button's title
    // and checks the answer; `reply` may run on any thread, exactly once.
    virtual void evaluate(const QString &reason, const QString &fallbackTitle, Reply reply) = 0;

    // The process's authenticator (PAM unless replaced).
    static OwnerAuthenticator &shared();
    static void setShared(std::shared_ptr<OwnerAuthenticator> authenticator);
};

// The login password of the current user, checked by PAM's "login" service
// (or "other" where the system has no "login" service).
class PamOwnerAuthenticator : public OwnerAuthenticator {
public:
    // Asks the user for the password; nothing when they cancel. `notice` is
    // empty at first and says why the password is asked again after a
    // refusal. The default shows a modal password prompt.
    using PasswordPrompt = std::function<std::optional<QString>(const QString &reason, const QString &fallbackTitle,
                                                                const QString &notice)>;
    explicit PamOwnerAuthenticator(PasswordPrompt prompt = {});
    bool canEvaluate() override;
    // A refused password asks again, with the refusal's text, until the
    // password passes or the user cancels: as a system prompt does.
    void evaluate(const QString &reason, const QString &fallbackTitle, Reply reply) override;

    // The blocking check itself: nothing on success, else the failure's text.
    static std::optional<std::string> check(const std::string &user, const std::string &password);
    static std::string serviceName();
    static std::optional<std::string> currentUserName();

private:
    PasswordPrompt prompt_;
};

// Scripted answers for tests.
class TestOwnerAuthenticator : public OwnerAuthenticator {
public:
    bool available = true;
    bool succeeds = true;
    std::optional<std::string> error;
    int evaluations = 0;
    QString lastReason;
    QString lastFallbackTitle;
    bool canEvaluate() override { return available; }
    void evaluate(const QString &reason, const QString &fallbackTitle, Reply reply) override;
};

namespace AppLock {
inline constexpr const char *reason = "解锁沃岚日记";
inline constexpr const char *fallbackTitle = "使用密码";
inline constexpr const char *incompleteText = "解锁未完成。";
// Calls `completion` exactly once on the main thread: at once (before
// returning) when the owner cannot be checked, else after the check.
void unlock(std::function<void(bool success, QString message)> completion,
            OwnerAuthenticator &authenticator = OwnerAuthenticator::shared());
}  // namespace AppLock

// The overlay over the whole main window while it is locked.
class AppLockGate : public TavikView {
    Q_OBJECT
public:
    AppLockGate(bool isLocked, const QString &message, std::function<void()> onUnlock, QWidget *parent = nullptr);
    QAbstractButton *unlockButton() const { return button_; }
    QWidget *card() const { return card_; }
    // Rows of the card: 3 without a message, 4 with one.
    int rowCount() const;
    QString padlockSymbol() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isLocked_;
    QWidget *card_;
    QAbstractButton *button_;
    TavikText *message_ = nullptr;
};

}  // namespace ZurevEdaveMac
