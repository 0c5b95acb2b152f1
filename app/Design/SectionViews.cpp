#include "app/Design/SectionViews.h"

#include <QLabel>

namespace ZurevEdaveMac {

void clearSection(TavikStack *stack) {
    while (QLayoutItem *item = stack->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void showStackTogether(TavikStack *stack) {
    QWidget *container = stack->parentWidget();
    const bool onScreen = container != nullptr && container->isVisible();
    if (onScreen) container->hide();
    for (int i = 0; i < stack->count(); ++i)
        if (QWidget *widget = stack->itemAt(i)->widget()) widget->show();
    if (onScreen) container->show();
}

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TavikText *textLabel(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent, int lines) {
    auto *view = new TavikText(text, font, color, parent);
    if (lines > 0) view->setLineLimit(lines);
    return view;
}

QLabel *selectableText(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(tavikFont(font));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.qcolor(TavikEnv::isDark(parent)));
    label->setPalette(palette);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->setText(text);
    return label;
}

}  // namespace ZurevEdaveMac
