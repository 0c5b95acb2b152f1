#include "app/Design/AccountViews.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "app/Account/AccountScreenModels.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"

namespace ZurevEdaveMac {

namespace {

// A bare progress spinner: an arc turning while it is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent), timer_(new QTimer(this)) {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        timer_->setInterval(50);
        connect(timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { timer_->start(); }
    void hideEvent(QHideEvent *) override { timer_->stop(); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Color::ctaText().qcolor(TavikEnv::isDark(this)), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
    }

private:
    QTimer *timer_;
    int angle_ = 0;
};

QWidget *column(QWidget *parent, double spacing, TavikStack **stack) {
    auto *box = new QWidget(parent);
    *stack = new TavikStack(TavikStack::Axis::vertical, box);
    (*stack)->setAlign(TavikStack::Align::fill);
    (*stack)->setStackSpacing(spacing);
    return box;
}

}  // namespace

MacAccountLoginView::MacAccountLoginView(TavikAccountSessionStore &account, QWidget *parent)
    : TavikView(parent), model_(new AccountSignInModel(account, this)) {
    setObjectName(QStringLiteral("signIn"));
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::center);
    outer->addFlexibleSpace(0);
    TavikStack *main = nullptr;
    QWidget *mainBox = column(this, 18, &main);
    mainBox->setFixedWidth(470);
    outer->addWidget(mainBox);
    outer->addFlexibleSpace(0);

    main->addWidget(new TavikSymbol(iconNamed("water.waves"), 28, QFont::Medium, AppTheme::accent(), mainBox));
    TavikStack *titles = nullptr;
    QWidget *titleBox = column(mainBox, 7, &titles);
    titles->addWidget(new TavikText(QStringLiteral("欢迎来到 Tavik Zazar"),
                                    FontSpec{22, QFont::DemiBold, FontDesign::rounded}, Color::ink(), titleBox));
    titles->addWidget(new TavikText(QStringLiteral("首次使用请用邮箱验证码创建账号或登录。你的日记仍保存在本机。"),
                                    FontSpec{13}, Color::secondaryInk(), titleBox));
    main->addWidget(titleBox);

    auto *panel = new TavikPanel(TavikPanelLevel::inline_, std::nullopt, std::nullopt, mainBox);
    panel->contentLayout()->setStackSpacing(13);
    panel->contentLayout()->setAlign(TavikStack::Align::fill);
    main->addWidget(panel);

    email_ = new QLineEdit(panel);
    email_->setPlaceholderText(QStringLiteral("邮箱地址"));
    email_->setObjectName(QStringLiteral("account.email"));
    email_->setAccessibleName(QStringLiteral("邮箱地址"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    panel->addContent(email_);

    code_ = new QLineEdit(panel);
    code_->setPlaceholderText(QStringLiteral("邮件中的 8 位验证码"));
    code_->setObjectName(QStringLiteral("account.code"));
    code_->setAccessibleName(QStringLiteral("邮件中的 8 位验证码"));
    panel->addContent(code_);

    terms_ = new QCheckBox(QStringLiteral("我已阅读并同意账号服务说明与隐私说明"), panel);
    terms_->setObjectName(QStringLiteral("account.acceptTerms"));
    terms_->setFont(tavikFont(FontSpec{11}));
    panel->addContent(terms_);

    auto *disclosure = new TavikButton(QStringLiteral("▸ 账号服务与隐私说明"), linkAction(), panel);
    disclosure_ = disclosure;
    panel->addContent(disclosure);
    TavikStack *terms = nullptr;
    disclosureContent_ = column(panel, 7, &terms);
    terms->setPadding(0, 7, 0, 7);
    for (const char *paragraph :
         {"账号服务保存你验证过的邮箱、设备标识、登录会话和同意记录，用于账号登录、安全管理与跨设备账号识别。",
          "日记正文、位置记录和健康数据不会通过此账号接口上传。验证码用于邮箱验证。",
          "你可以在设置中退出账号。账号删除及身份解绑当前尚未开放。"})
        terms->addWidget(
            new TavikText(QString::fromUtf8(paragraph), FontSpec{11}, Color::secondaryInk(), disclosureContent_));
    disclosureContent_->setVisible(false);
    panel->addContent(disclosureContent_);
    connect(disclosure, &QAbstractButton::clicked, this, [this, disclosure] {
        const bool open = !disclosureContent_->isVisible();
        disclosureContent_->setVisible(open);
        disclosure->setText(open ? QStringLiteral("▾ 账号服务与隐私说明") : QStringLiteral("▸ 账号服务与隐私说明"));
        refresh();
    });

    noticeText_ = new TavikText(QString(), FontSpec{11}, Color::secondaryInk(), panel);
    panel->addContent(noticeText_);
    errorText_ = new TavikText(QString(), FontSpec{11}, AppTheme::error(), panel);
    errorText_->setObjectName(QStringLiteral("account.error"));
    panel->addContent(errorText_);

    auto *sendCode = new TavikButton(QStringLiteral("发送邮箱验证码"), primaryCTA(), panel);
    sendCode->setObjectName(QStringLiteral("account.sendCode"));
    sendCode_ = sendCode;
    auto *verify = new TavikButton(QStringLiteral("注册 / 登录"), primaryCTA(), panel);
    verify->setObjectName(QStringLiteral("account.verifyCode"));
    verify_ = verify;
    auto *back = new TavikButton(QStringLiteral("更换邮箱或重新获取验证码"), linkAction(), panel);
    back_ = back;
    TavikStack *buttons = nullptr;
    QWidget *buttonBox = column(panel, 8, &buttons);
    buttons->setAlign(TavikStack::Align::leading);
    for (QWidget *w :
         {static_cast<QWidget *>(sendCode), static_cast<QWidget *>(verify), static_cast<QWidget *>(back)}) {
        w->setParent(buttonBox);
        buttons->addWidget(w);
    }
    panel->addContent(buttonBox);
    spinner_ = new Spinner(this);

    main->addWidget(new TavikText(
        QStringLiteral("如果该邮箱可以接收邮件，验证码会发送到该邮箱；使用尚未注册的邮箱验证后会创建账号。"),
        FontSpec{11}, Color::secondaryInk(), mainBox));

    connect(sendCode, &QAbstractButton::clicked, this, &MacAccountLoginView::requestCode);
    connect(verify, &QAbstractButton::clicked, this, &MacAccountLoginView::verifyCode);
    connect(back, &QAbstractButton::clicked, this, &MacAccountLoginView::backToEmailStep);
    // Return in a field does what the step's button does, only when it could be pressed.
    const auto pressWhenEnabled = [](QAbstractButton *button) {
        if (button->isEnabled() && !button->isHidden()) button->click();
    };
    connect(email_, &QLineEdit::returnPressed, this, [this, pressWhenEnabled] { pressWhenEnabled(sendCode_); });
    connect(code_, &QLineEdit::returnPressed, this, [this, pressWhenEnabled] { pressWhenEnabled(verify_); });
    connect(email_, &QLineEdit::textChanged, this, &MacAccountLoginView::refresh);
    connect(code_, &QLineEdit::textChanged, this, &MacAccountLoginView::refresh);
    connect(code_, &QLineEdit::textEdited, model_, &AccountSignInModel::codeEdited);
    connect(terms_, &QCheckBox::toggled, this, &MacAccountLoginView::refresh);
    connect(model_, &AccountSignInModel::changed, this, &MacAccountLoginView::refresh);
    connect(model_, &AccountSignInModel::codeStepReached, code_, [this] { code_->setFocus(Qt::OtherFocusReason); });
    refresh();
}

QString MacAccountLoginView::email() const {
    return email_->text();
}
QString MacAccountLoginView::code() const {
    return code_->text();
}
bool MacAccountLoginView::accepted() const {
    return terms_->isChecked();
}
const std::optional<std::string> &MacAccountLoginView::challengeID() const {
    return model_->challengeID();
}
const std::string &MacAccountLoginView::verifyRequestID() const {
    return model_->verifyRequestID();
}
bool MacAccountLoginView::isCodeStep() const {
    return model_->isCodeStep();
}

namespace {
std::optional<QString> shown(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}
}  // namespace

std::optional<QString> MacAccountLoginView::errorMessage() const {
    return shown(model_->errorMessage());
}
std::optional<QString> MacAccountLoginView::notice() const {
    return shown(model_->notice());
}

bool MacAccountLoginView::showsSpinner() const {
    return model_->isBusy();
}

void MacAccountLoginView::refresh() {
    const bool busy = model_->isBusy();
    const bool codeStep = isCodeStep();
    code_->setVisible(codeStep);
    sendCode_->setVisible(!codeStep);
    verify_->setVisible(codeStep);
    back_->setVisible(codeStep);
    sendCode_->setEnabled(model_->canRequestCode(email_->text().toStdString()));
    verify_->setEnabled(model_->canVerify(code_->text().toStdString(), terms_->isChecked()));
    sendCode_->setText(busy ? QString() : QStringLiteral("发送邮箱验证码"));
    verify_->setText(busy ? QString() : QStringLiteral("注册 / 登录"));
    const std::optional<QString> notice = this->notice();
    noticeText_->setText(notice.value_or(QString()));
    noticeText_->setVisible(notice.has_value());
    const std::optional<QString> error = errorMessage();
    errorText_->setText(error.value_or(QString()));
    errorText_->setVisible(error.has_value());
    QAbstractButton *prominent = codeStep ? verify_ : sendCode_;
    if (busy) {
        prominent->setMinimumWidth(std::max(prominent->minimumWidth(), 60));
        spinner_->setParent(prominent);
        spinner_->move((prominent->width() - spinner_->width()) / 2, (prominent->height() - spinner_->height()) / 2);
        spinner_->show();
    } else {
        spinner_->hide();
    }
    if (layout() != nullptr) layout()->invalidate();
    update();
}

void MacAccountLoginView::requestCode() {
    model_->requestCode(email_->text().toStdString());
}

void MacAccountLoginView::verifyCode() {
    model_->verifyCode(code_->text().toStdString(), email_->text().toStdString(), terms_->isChecked());
}

void MacAccountLoginView::backToEmailStep() {
    code_->setText(QString());
    model_->backToEmailStep();
}

void MacAccountLoginView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::workspace().qcolor(dark()));
}

// ---------------------------------------------------------------------------

MacAccountSettingsView::MacAccountSettingsView(TavikAccountSessionStore &account, QWidget *parent)
    : TavikView(parent), model_(new AccountSettingsModel(account, this)) {
    setObjectName(QStringLiteral("accountSettings"));
    auto *stack = new TavikStack(TavikStack::Axis::vertical, this);
    stack->setAlign(TavikStack::Align::fill);
    auto *page = new SettingsPage(652, this);
    stack->addWidget(page);
    auto *group = new SettingsGroup(QStringLiteral("Tavik Zazar 账号"), QStringLiteral("管理邮箱登录会话。"), page);
    page->addContent(group);
    auto *panel = new TavikPanel(TavikPanelLevel::inline_, std::nullopt, std::nullopt, group);
    panel->contentLayout()->setStackSpacing(12);
    panel->contentLayout()->setAlign(TavikStack::Align::fill);
    group->addContent(panel);
    panelContent_ = new QWidget(panel);
    auto *rowStack = new TavikStack(TavikStack::Axis::vertical, panelContent_);
    rowStack->setAlign(TavikStack::Align::fill);
    panel->addContent(panelContent_);
    auto *signOut = new TavikButton(QStringLiteral("退出账号"), secondaryCTA(), panel);
    signOut->setObjectName(QStringLiteral("account.signOut"));
    signOut_ = signOut;
    connect(signOut, &QAbstractButton::clicked, this, &MacAccountSettingsView::signOut);
    auto *buttonBox = new QWidget(panel);
    auto *buttonRow = new TavikStack(TavikStack::Axis::horizontal, buttonBox);
    signOut->setParent(buttonBox);
    buttonRow->addWidget(signOut);
    buttonRow->addFlexibleSpace(0);
    panel->addContent(buttonBox);
    connect(model_, &AccountSettingsModel::changed, this, &MacAccountSettingsView::refresh);
    refresh();
}

bool MacAccountSettingsView::showsAddressRow() const {
    return qobject_cast<TavikValueRow *>(row_) != nullptr;
}

QString MacAccountSettingsView::shownText() const {
    if (auto *value = qobject_cast<TavikValueRow *>(row_)) return value->valueText()->text();
    if (auto *text = qobject_cast<TavikText *>(row_)) return text->text();
    return QString();
}

void MacAccountSettingsView::refresh() {
    QWidget *panel = panelContent_;
    auto *rows = static_cast<TavikStack *>(panel->layout());
    if (row_ != nullptr) {
        rows->removeWidget(row_);
        delete row_;
    }
    if (const std::optional<std::string> email = model_->accountEmail())
        row_ = new TavikValueRow(QStringLiteral("登录账号"), QString::fromStdString(*email), std::nullopt, Color::ink(),
                                 true, panel);
    else
        row_ = new TavikText(QStringLiteral("当前没有账号会话。"), FontSpec{13}, Color::secondaryInk(), panel);
    rows->addWidget(row_);
    row_->show();
}

void MacAccountSettingsView::signOut() {
    model_->signOut();
}

}  // namespace ZurevEdaveMac
