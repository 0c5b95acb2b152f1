#include "app/Design/RoundedBox.h"

#include <QPainter>
#include <QPainterPath>

namespace ZurevEdaveMac {

RoundedBox::RoundedBox(double radius, ThemeColor fill, ThemeColor border, QWidget *parent)
    : TavikView(parent), radius_(radius), fill_(std::move(fill)), border_(std::move(border)) {}

void RoundedBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    p.fillPath(path, fill_.qcolor(dark()));
    p.setPen(QPen(border_.qcolor(dark()), 1));
    p.drawPath(path);
}

}  // namespace ZurevEdaveMac
