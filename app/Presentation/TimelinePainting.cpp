#include "app/Presentation/TimelinePainting.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include "app/Design/IconRegistry.h"

namespace ZurevEdaveMac {

QPainterPath roundedRectPath(const QRectF &rect, double radius) {
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QWidget *stackContainer(TavikStack *stack, QWidget *parent) {
    auto *widget = new QWidget(parent);
    widget->setLayout(stack);
    return widget;
}

void paintFocusRing(QPainter &p, const QRectF &rect, double radius, bool dark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(AppTheme::accent().opacity(0.85).qcolor(dark), 2));
    p.drawPath(roundedRectPath(rect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1)));
    p.restore();
}

namespace {

bool isWindowChange(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

}  // namespace

void FocusRingState::focusIn(Qt::FocusReason reason) {
    if (!isWindowChange(reason)) shown = reason != Qt::MouseFocusReason;
}

void FocusRingState::focusOut(Qt::FocusReason reason) {
    if (!isWindowChange(reason)) shown = false;
}

void paintSpineSegment(QPainter &p, const QLineF &line, const QColor &color, bool dashed) {
    QPen pen(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Dash lengths count in pen widths.
    if (dashed) pen.setDashPattern({2.5 / 2, 3.5 / 2});
    p.setPen(pen);
    p.drawLine(line);
}

void paintRingedCircle(QPainter &p, QPointF centre, double diameter, const QColor &fill, const QColor &ring,
                       double ringWidth) {
    const double r = diameter / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(centre, r, r);
    if (ringWidth > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring, ringWidth));
        p.drawEllipse(centre, r - ringWidth / 2, r - ringWidth / 2);
    }
}

void paintTimelineNode(QPainter &p, TimelineNodeKind kind, QPointF centre, bool dark) {
    const QColor surface = Color::surface().qcolor(dark);
    const QColor spine = Color::timelineSpine().qcolor(dark);
    const QColor accent = AppTheme::accent().qcolor(dark);
    switch (kind) {
        case TimelineNodeKind::gap:
            paintRingedCircle(p, centre, 19, surface, AppTheme::neutral().opacity(0.6).qcolor(dark), 1.2);
            break;
        case TimelineNodeKind::child:
            paintRingedCircle(p, centre, 8, spine, spine, 0);
            break;
        case TimelineNodeKind::run:
            paintRingedCircle(p, centre, 19, surface, spine, 1.3);
            paintRingedCircle(p, centre - QPointF(3, 0), 4, accent, accent, 0);
            paintRingedCircle(p, centre + QPointF(3, 0), 4, accent, accent, 0);
            break;
        case TimelineNodeKind::capture: {
            const QColor warning = AppTheme::warning().qcolor(dark);
            const QRectF outer(centre.x() - 9, centre.y() - 9, 18, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(surface);
            p.drawRect(outer);
            p.setBrush(Qt::NoBrush);
            p.setPen(
                QPen(AppTheme::warning().opacity(0.75).qcolor(dark), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.drawRect(outer.adjusted(0.6, 0.6, -0.6, -0.6));
            p.fillPath(roundedRectPath(QRectF(centre.x() - 3.5, centre.y() - 3.5, 7, 7), 2), warning);
            break;
        }
        case TimelineNodeKind::place: {
            const double side = 16 * 1.15;
            IconRegistry::paint(p, iconNamed("mappin.circle.fill"), QRectF(centre.x() - 9.5, centre.y() - 9.5, 19, 19),
                                side, accent, QFont::Medium);
            break;
        }
        case TimelineNodeKind::activity:
            paintRingedCircle(p, centre, 19, surface, spine, 1.2);
            paintRingedCircle(p, centre, 12, accent, accent, 0);
            break;
    }
}

void paintTextLine(QPainter &p, const QString &text, const QFont &font, const QColor &color, const QRectF &rect,
                   Qt::Alignment alignment, double size) {
    if (text.isEmpty()) return;
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    const double width = metrics.horizontalAdvance(shown);
    double x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.right() - width;
    else if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - width / 2;
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(x, rect.top() + baselineOffset(size)), shown);
}

void paintShrinkingTextLine(QPainter &p, const QString &text, FontSpec font, const QColor &color, const QRectF &rect,
                            double minimumScale) {
    const double natural = QFontMetricsF(tavikFont(font)).horizontalAdvance(text);
    if (natural > rect.width() && natural > 0) font.size *= std::max(minimumScale, rect.width() / natural);
    paintTextLine(p, text, tavikFont(font), color, rect, Qt::AlignRight, font.size);
}

namespace {

// Lines of the text at width: (start, length) each, at most maxLines (0: all).
std::vector<std::pair<int, int>> wrapLines(const QString &text, const QFont &font, double width, int maxLines) {
    std::vector<std::pair<int, int>> lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        lines.emplace_back(line.textStart(), line.textLength());
        if (maxLines > 0 && static_cast<int>(lines.size()) == maxLines) break;
    }
    layout.endLayout();
    return lines;
}

}  // namespace

int wrappedLineCount(const QString &text, const QFont &font, double width, int maxLines) {
    if (text.isEmpty()) return 0;
    return static_cast<int>(wrapLines(text, font, width, maxLines).size());
}

double paintWrappedText(QPainter &p, const QString &text, const QFont &font, const QColor &color, QPointF topLeft,
                        double width, int maxLines, double size) {
    if (text.isEmpty()) return 0;
    const auto lines = wrapLines(text, font, width, maxLines);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(color);
    double y = topLeft.y();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        QString line = text.mid(lines[i].first, last ? -1 : lines[i].second);
        if (last) line = metrics.elidedText(line.trimmed(), Qt::ElideRight, width);
        p.drawText(QPointF(topLeft.x(), y + baselineOffset(size)), line);
        y += lineHeight(size);
    }
    return y - topLeft.y();
}

}  // namespace ZurevEdaveMac
