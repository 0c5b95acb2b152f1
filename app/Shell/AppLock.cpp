#include "app/Shell/AppLock.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/RoundedBox.h"
#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveMac {

namespace {

std::mutex gSharedMutex;
std::shared_ptr<OwnerAuthenticator> gShared;

// Answers PAM's prompts: the password for the hidden one, nothing else.
int converse(int count, const struct pam_message **messages, struct pam_response **responses, void *data) {
    auto *replies = static_cast<pam_response *>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (replies == nullptr) return PAM_BUF_ERR;
    const auto *password = static_cast<const std::string *>(data);
    for (int i = 0; i < count; ++i)
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) replies[i].resp = strdup(password->c_str());
    *responses = replies;
    return PAM_SUCCESS;
}

std::optional<QString> promptForPassword(const QString &reason, const QString &fallbackTitle, const QString &notice) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(reason);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(reason, &dialog));
    // Which password: the one this account signs in to the computer with.
    const std::optional<std::string> user = PamOwnerAuthenticator::currentUserName();
    auto *hint = new QLabel(user ? QStringLiteral("请输入用户 %1 的登录密码。").arg(QString::fromStdString(*user))
                                 : QStringLiteral("请输入当前用户的登录密码。"),
                            &dialog);
    layout->addWidget(hint);
    if (!notice.isEmpty()) {
        auto *refusal = new QLabel(notice, &dialog);
        refusal->setObjectName(QStringLiteral("ownerPasswordRefusal"));
        QPalette palette = refusal->palette();
        palette.setColor(QPalette::WindowText, AppTheme::error().qcolor(false));
        refusal->setPalette(palette);
        layout->addWidget(refusal);
    }
    auto *field = new QLineEdit(&dialog);
    field->setEchoMode(QLineEdit::Password);
    field->setObjectName(QStringLiteral("ownerPassword"));
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    buttons->addButton(fallbackTitle, QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text();
}

// One round of the prompt; a refused password starts the next round on the
// main thread. Holds copies only, so a round outlives its authenticator.
void askOwner(PamOwnerAuthenticator::PasswordPrompt prompt, QString reason, QString fallbackTitle, QString notice,
              std::shared_ptr<OwnerAuthenticator::Reply> reply) {
    const std::optional<QString> password = prompt(reason, fallbackTitle, notice);
    if (!password) {
        (*reply)(false, std::string("已取消身份验证。"));
        return;
    }
    const std::optional<std::string> user = PamOwnerAuthenticator::currentUserName();
    if (!user) {
        (*reply)(false, std::string("无法确定当前用户。"));
        return;
    }
    // PAM may sleep after a wrong password: never on the main thread.
    startInBackground([prompt = std::move(prompt), reason = std::move(reason), fallbackTitle = std::move(fallbackTitle),
                       reply = std::move(reply), user = *user, secret = password->toStdString()]() mutable {
        const std::optional<std::string> failure = PamOwnerAuthenticator::check(user, secret);
        std::fill(secret.begin(), secret.end(), '\0');
        if (!failure) {
            (*reply)(true, std::nullopt);
            return;
        }
        QMetaObject::invokeMethod(
            qApp,
            [prompt = std::move(prompt), reason = std::move(reason), fallbackTitle = std::move(fallbackTitle),
             reply = std::move(reply), refusal = QString::fromStdString(*failure)]() mutable {
                askOwner(std::move(prompt), std::move(reason), std::move(fallbackTitle), refusal, std::move(reply));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

OwnerAuthenticator &OwnerAuthenticator::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = std::make_shared<PamOwnerAuthenticator>();
    return *gShared;
}

void OwnerAuthenticator::setShared(std::shared_ptr<OwnerAuthenticator> authenticator) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(authenticator);
}

PamOwnerAuthenticator::PamOwnerAuthenticator(PasswordPrompt prompt) : prompt_(std::move(prompt)) {
    if (!prompt_) prompt_ = promptForPassword;
}

std::string PamOwnerAuthenticator::serviceName() {
    std::error_code ignored;
    return std::filesystem::exists("/etc/pam.d/login", ignored) ? "login" : "other";
}

std::optional<std::string> PamOwnerAuthenticator::currentUserName() {
    if (const passwd *entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr)
        return std::string(entry->pw_name);
    return std::nullopt;
}

bool PamOwnerAuthenticator::canEvaluate() {
    return currentUserName().has_value();
}

std::optional<std::string> PamOwnerAuthenticator::check(const std::string &user, const std::string &password) {
    pam_conv conversation{converse, const_cast<std::string *>(&password)};
    pam_handle_t *handle = nullptr;
    int status = pam_start(serviceName().c_str(), user.c_str(), &conversation, &handle);
    if (status != PAM_SUCCESS) return std::string("无法启动系统身份验证。");
    status = pam_authenticate(handle, 0);
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, 0);
    pam_end(handle, status);
    switch (status) {
        case PAM_SUCCESS:
            return std::nullopt;
        case PAM_AUTH_ERR:
        case PAM_USER_UNKNOWN:
            return std::string("密码不正确。");
        case PAM_MAXTRIES:
            return std::string("尝试次数过多，请稍后再试。");
        case PAM_ACCT_EXPIRED:
        case PAM_NEW_AUTHTOK_REQD:
            return std::string("此账户当前无法登录。");
        default:
            return std::string("无法完成系统身份验证。");
    }
}

void PamOwnerAuthenticator::evaluate(const QString &reason, const QString &fallbackTitle, Reply reply) {
    askOwner(prompt_, reason, fallbackTitle, QString(), std::make_shared<Reply>(std::move(reply)));
}

void TestOwnerAuthenticator::evaluate(const QString &reason, const QString &fallbackTitle, Reply reply) {
    ++evaluations;
    lastReason = reason;
    lastFallbackTitle = fallbackTitle;
    reply(succeeds, succeeds ? std::nullopt : error);
}

void AppLock::unlock(std::function<void(bool, QString)> completion, OwnerAuthenticator &authenticator) {
    if (!authenticator.canEvaluate()) {
        completion(false, QStringLiteral("此设备无法验证身份。"));
        return;
    }
    authenticator.evaluate(
        QString::fromUtf8(reason), QString::fromUtf8(fallbackTitle),
        [completion = std::move(completion)](bool success, std::optional<std::string> error) {
            const QString message = success ? QString() : QString::fromStdString(error.value_or(incompleteText));
            // Always a later turn of the main loop, whichever thread answered.
            QMetaObject::invokeMethod(
                qApp, [completion, success, message] { completion(success, message); }, Qt::QueuedConnection);
        });
}

// ---------------------------------------------------------------------------

namespace {

// The card with its drop shadow.
class LockCard : public RoundedBox {
public:
    explicit LockCard(QWidget *parent) : RoundedBox(24, Color::strongSurface(), Color::border(), parent) {
        new ShadowUnderlay(this, 24, [] { return std::vector<ShadowSpec>{{0.22, 26, 0, 12}}; });
    }
};

class PadlockCircle : public TavikView {
public:
    PadlockCircle(QString symbol, QWidget *parent) : TavikView(parent), symbol_(std::move(symbol)) {
        setFixedSize(76, 76);
    }
    QSize sizeHint() const override { return {76, 76}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::accent().qcolor(dark()));
        p.drawEllipse(QRectF(0, 0, 76, 76));
        IconRegistry::paint(p, symbol_, QRectF(0, 0, 76, 76), 24, Color::ctaText().qcolor(dark()), QFont::Medium);
    }

private:
    QString symbol_;
};

}  // namespace

AppLockGate::AppLockGate(bool isLocked, const QString &message, std::function<void()> onUnlock, QWidget *parent)
    : TavikView(parent), isLocked_(isLocked) {
    setObjectName(QStringLiteral("appLockGate"));
    setAutoFillBackground(false);
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::center);
    outer->addFlexibleSpace(0);
    card_ = new LockCard(this);
    card_->setFixedWidth(380);
    outer->addWidget(card_);
    outer->addFlexibleSpace(0);

    auto *column = new TavikStack(TavikStack::Axis::vertical, card_);
    column->setPadding(24);
    column->setAlign(TavikStack::Align::center);
    column->setStackSpacing(16);
    column->addWidget(new PadlockCircle(padlockSymbol(), card_));
    auto *texts = new QWidget(card_);
    auto *textStack = new TavikStack(TavikStack::Axis::vertical, texts);
    textStack->setAlign(TavikStack::Align::center);
    textStack->setStackSpacing(4);
    auto *title = new TavikText(QStringLiteral("沃岚日记已上锁"), FontSpec{17, QFont::DemiBold}, Color::ink(), texts);
    textStack->addWidget(title);
    auto *body = new TavikText(QStringLiteral("你的记录一直留在这里。想继续看的时候，解锁就好。"), FontSpec{13},
                               Color::secondaryInk(), texts);
    body->setTextAlignment(Qt::AlignHCenter);
    body->setLineSpacing(5);
    textStack->addWidget(body);
    column->addWidget(texts);
    auto *button = new TavikButton(QStringLiteral("解锁日记"), primaryCTA(), card_);
    button->setSymbol(iconNamed("faceid"));
    button->setObjectName(QStringLiteral("unlockButton"));
    button->setMinimumHeight(36);
    connect(button, &QAbstractButton::clicked, this, [onUnlock] {
        if (onUnlock) onUnlock();
    });
    button_ = button;
    auto *buttonBox = new QWidget(card_);
    auto *buttonStack = new TavikStack(TavikStack::Axis::vertical, buttonBox);
    buttonStack->setPadding(0, 4, 0, 0);
    buttonStack->setAlign(TavikStack::Align::center);
    button->setParent(buttonBox);
    buttonStack->addWidget(button);
    column->addWidget(buttonBox);
    if (!message.isEmpty()) {
        message_ = new TavikText(message, FontSpec{11}, Color::secondaryInk(), card_);
        message_->setTextAlignment(Qt::AlignHCenter);
        message_->setMaximumWidth(320);
        column->addWidget(message_);
    }
}

int AppLockGate::rowCount() const {
    return message_ != nullptr ? 4 : 3;
}

QString AppLockGate::padlockSymbol() const {
    return isLocked_ ? iconNamed("lock.fill") : iconNamed("lock.open.fill");
}

void AppLockGate::paintEvent(QPaintEvent *) {
    // Opaque: nothing of the diary behind the lock can be read, not even as
    // a shade through the veil.
    QPainter p(this);
    p.fillRect(rect(), Color::workspace().qcolor(dark()));
}

}  // namespace ZurevEdaveMac
