#pragma once

// Drawing shared by the timeline list's rows, its now row and the digest
// rows: spine segments, nodes and text lines in the system font.

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/TimelineRowContent.h"

class QPainter;

namespace ZurevEdaveMac {

QPainterPath roundedRectPath(const QRectF &rect, double radius);

// A plain widget laid out by stack.
QWidget *stackContainer(TavikStack *stack, QWidget *parent);

// The ring of a control that has keyboard focus: 2 points of accent inside
// rect.
void paintFocusRing(QPainter &p, const QRectF &rect, double radius, bool dark);

// Whether a control shows its focus ring: focus from the keyboard (or handed
// back by the inspector) does; focus that a click gave does not, as the click
// already shows where the user is. Leaving and regaining the window keeps
// the ring as it was.
struct FocusRingState {
    bool shown = false;
    void focusIn(Qt::FocusReason reason);
    void focusOut(Qt::FocusReason reason);
};

// A spine segment: 2 points wide, square caps; dashed 2.5 on, 3.5 off.
void paintSpineSegment(QPainter &p, const QLineF &line, const QColor &color, bool dashed);

// A circle of `diameter` filled, with a ring of `ringWidth` inside its edge.
void paintRingedCircle(QPainter &p, QPointF centre, double diameter, const QColor &fill, const QColor &ring,
                       double ringWidth);

// The node of a timeline row, centred on centre.
void paintTimelineNode(QPainter &p, TimelineNodeKind kind, QPointF centre, bool dark);

// One line of text with its line box in rect (font size `size`), elided at
// the end when it does not fit.
void paintTextLine(QPainter &p, const QString &text, const QFont &font, const QColor &color, const QRectF &rect,
                   Qt::Alignment alignment, double size);

// One line that shrinks down to minimumScale of its size before it is cut.
void paintShrinkingTextLine(QPainter &p, const QString &text, FontSpec font, const QColor &color, const QRectF &rect,
                            double minimumScale);

// Text wrapped at width onto at most maxLines lines (0: no limit), the last
// one cut with an ellipsis; returns the height drawn.
double paintWrappedText(QPainter &p, const QString &text, const QFont &font, const QColor &color, QPointF topLeft,
                        double width, int maxLines, double size);
// The number of lines the text takes at width (capped at maxLines unless 0).
int wrappedLineCount(const QString &text, const QFont &font, double width, int maxLines);

}  // namespace ZurevEdaveMac
