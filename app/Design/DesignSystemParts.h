#pragma once

// Measures shared by the parts of the design system's implementation.

namespace ZurevEdaveMac {

// A symbol set in a font of `size` is drawn in a square of this side.
inline double symbolSide(double fontSize) { return fontSize * 1.15; }

}  // namespace ZurevEdaveMac
