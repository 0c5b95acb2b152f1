#pragma once

// Icons by the symbol names the interface uses ("sun.max", "chevron.left" …),
// drawn from bundled SVGs (lucide, ISC; see Resources/ThirdPartyNotices.md)
// and tinted at paint time.
//
// Code names an icon through iconNamed() with the name as a string literal: a
// test reads every such use in the sources and fails when the registry lacks
// the name. Add a row to the table in IconRegistry.cpp for every new name.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace ZurevEdaveMac {

inline QString iconNamed(const char *name) {
    return QString::fromLatin1(name);
}

namespace IconRegistry {

bool contains(const QString &name);
QStringList names();

// The icon of `name` as an image of side `side` logical pixels at the device
// pixel ratio, every pixel in `color` with the icon's coverage as alpha. The
// stroke grows with the weight, as a symbol set in a heavier font would.
// A null image for an unknown name.
QImage image(const QString &name, double side, const QColor &color, double devicePixelRatio,
             QFont::Weight weight = QFont::Normal);

// Draws the icon in a square of `side` centred in `rect`. Unknown names draw
// nothing.
void paint(QPainter &painter, const QString &name, const QRectF &rect, double side, const QColor &color,
           QFont::Weight weight = QFont::Normal);

}  // namespace IconRegistry
}  // namespace ZurevEdaveMac
