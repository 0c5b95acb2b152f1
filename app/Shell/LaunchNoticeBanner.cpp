#include "app/Shell/LaunchNoticeBanner.h"

#include <QPainter>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Support/LaunchNotices.h"
#include "app/Design/RoundedBox.h"

namespace ZurevEdaveMac {

LaunchNoticeBanner::LaunchNoticeBanner(LaunchNotices &notices, QWidget *parent) : TavikView(parent), notices_(notices) {
    setObjectName(QStringLiteral("launchNotices"));
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::fill);
    outer->setPadding(16, 12, 16, 4);
    auto *box = new RoundedBox(12, Color::editor(), AppTheme::warning(), this);
    outer->addWidget(box);
    auto *row = new TavikStack(TavikStack::Axis::horizontal, box);
    row->setAlign(TavikStack::Align::leading);
    row->setStackSpacing(12);
    row->setPadding(14);
    row->addWidget(new TavikIconWell(iconNamed("exclamationmark.triangle.fill"), AppTheme::warning(), 28, box));
    list_ = new QWidget(box);
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new TavikStack(TavikStack::Axis::vertical, list_);
    column->setAlign(TavikStack::Align::fill);
    column->setStackSpacing(10);
    row->addWidget(list_);
    auto *dismiss = new TavikButton(QStringLiteral("知道了"), smallAction(false), box);
    dismiss->setObjectName(QStringLiteral("dismissLaunchNotices"));
    connect(dismiss, &QAbstractButton::clicked, this, [this] { notices_.dismiss(); });
    row->addWidget(dismiss);
    dismiss_ = dismiss;
    connect(&notices_, &LaunchNotices::changed, this, &LaunchNoticeBanner::rebuild);
    rebuild();
}

void LaunchNoticeBanner::rebuild() {
    auto *column = static_cast<TavikStack *>(list_->layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget()) widget->deleteLater();
        delete item;
    }
    for (const LaunchNotice &notice : notices_.notices()) {
        auto *title = new TavikText(notice.title, FontSpec{13, QFont::DemiBold}, Color::ink(), list_);
        title->setObjectName(QStringLiteral("launchNoticeTitle"));
        column->addWidget(title);
        auto *text = new TavikText(notice.text, FontSpec{12}, Color::secondaryInk(), list_);
        text->setObjectName(QStringLiteral("launchNoticeText"));
        text->setLineSpacing(3);
        column->addWidget(text);
    }
    setVisible(!notices_.notices().empty());
    updateGeometry();
}

void LaunchNoticeBanner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::workspace().qcolor(dark()));
}

}  // namespace ZurevEdaveMac
