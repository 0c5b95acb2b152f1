#pragma once

// Measures shared by the parts of the design system's implementation.

#include <QImage>

#include <vector>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

// A symbol set in a font of `size` is drawn in a square of this side.
inline double symbolSide(double fontSize) { return fontSize * 1.15; }

// renderShadowImage blurred over the whole shape, however large: what its
// repeated middle rows and columns must match.
QImage renderShadowImageWhole(const QSizeF &size, double cornerRadius, const std::vector<ShadowSpec> &layers,
                              double devicePixelRatio);

// The shadow image of renderShadowImage for a shape of `size`, drawn once and
// shared by every underlay that asks for the same shape, layers and ratio
// while it is among the recently used.
QImage sharedShadowImage(const QSize &size, double cornerRadius, const std::vector<ShadowSpec> &layers,
                         double devicePixelRatio);
// How many pieces sharedShadowImage has blurred since the start.
int sharedShadowBlurs();

}  // namespace ZurevEdaveMac
