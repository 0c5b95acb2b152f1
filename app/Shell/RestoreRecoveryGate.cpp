#include "app/Shell/RestoreRecoveryGate.h"

#include "app/Design/IconRegistry.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/Design/Panels.h"
#include "app/Design/RoundedBox.h"

namespace ZurevEdaveMac {

RestoreRecoveryGateView::RestoreRecoveryGateView(const QString &message, std::function<void()> retry,
                                                 std::function<void()> quit, QWidget *parent)
    : TavikView(parent) {
    setObjectName(QStringLiteral("restoreGate"));
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::center);
    outer->addFlexibleSpace(0);
    auto *box = new QWidget(this);
    box->setMaximumWidth(560 + 48);
    auto *boxStack = new TavikStack(TavikStack::Axis::vertical, box);
    boxStack->setPadding(24);
    boxStack->setAlign(TavikStack::Align::fill);
    outer->addWidget(box);
    outer->addFlexibleSpace(0);

    auto *panel = new TavikPanel(TavikPanelLevel::floating, 24.0, std::nullopt, box);
    panel->setMaximumWidth(560);
    panel_ = panel;
    boxStack->addWidget(panel);
    panel->contentLayout()->setStackSpacing(16);
    panel->contentLayout()->setAlign(TavikStack::Align::fill);

    auto *header = new QWidget(panel);
    auto *headerRow = new TavikStack(TavikStack::Axis::horizontal, header);
    headerRow->setAlign(TavikStack::Align::center);
    headerRow->setStackSpacing(12);
    headerRow->addWidget(new TavikIconWell(iconNamed("lock.shield"), AppTheme::warning(), 36, header));
    auto *titles = new QWidget(header);
    auto *titleStack = new TavikStack(TavikStack::Axis::vertical, titles);
    titleStack->setStackSpacing(2);
    titleStack->addWidget(
        new TavikText(QStringLiteral("正在保护本地数据"), FontSpec{17, QFont::DemiBold}, Color::ink(), titles));
    titleStack->addWidget(
        new TavikText(QStringLiteral("恢复未完成，数据页面保持关闭"), FontSpec{11}, Color::secondaryInk(), titles));
    headerRow->addWidget(titles);
    headerRow->addFlexibleSpace(0);
    panel->addContent(header);

    auto *explanation = new TavikText(
        QStringLiteral(
            "上次备份恢复没有完整结束。沃岚日记暂时不会打开数据页面，正在尝试把各项数据恢复到开始前的状态。"),
        FontSpec{13}, Color::secondaryInk(), panel);
    explanation->setLineSpacing(5);
    panel->addContent(explanation);

    auto *messageBox = new RoundedBox(9, Color::editor(), Color::border(), panel);
    auto *messageStack = new TavikStack(TavikStack::Axis::vertical, messageBox);
    messageStack->setPadding(12);
    messageStack->setAlign(TavikStack::Align::fill);
    message_ = new QLabel(message, messageBox);
    message_->setObjectName(QStringLiteral("restoreMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setFont(tavikFont(FontSpec{11, QFont::Normal, FontDesign::monospaced}));
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, Color::ink().qcolor(dark()));
    message_->setPalette(palette);
    messageStack->addWidget(message_);
    panel->addContent(messageBox);

    auto *buttons = new QWidget(panel);
    auto *buttonRow = new TavikStack(TavikStack::Axis::horizontal, buttons);
    buttonRow->setAlign(TavikStack::Align::center);
    buttonRow->setStackSpacing(8);
    auto *retryButton = new TavikButton(QStringLiteral("重新尝试恢复"), primaryCTA(), buttons);
    connect(retryButton, &QAbstractButton::clicked, this, [retry] {
        if (retry) retry();
    });
    buttonRow->addWidget(retryButton);
    auto *quitButton = new TavikButton(QStringLiteral("退出应用"), smallAction(false), buttons);
    connect(quitButton, &QAbstractButton::clicked, this, [quit] {
        if (quit) quit();
    });
    buttonRow->addWidget(quitButton);
    buttonRow->addFlexibleSpace(0);
    panel->addContent(buttons);
    retry_ = retryButton;
    quit_ = quitButton;
}

void RestoreRecoveryGateView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::workspace().qcolor(dark()));
}

}  // namespace ZurevEdaveMac
