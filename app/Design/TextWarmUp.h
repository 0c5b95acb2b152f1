#pragma once

// The first text a page sets in a face and size costs the toolkit more than
// every later one: it loads the face and its fallbacks, prepares the shaper
// for each script, measures and draws each glyph for the first time. A page
// opened first did all of that within its first frame. Once the window is
// up and quiet, the faces and sizes most texts use are set and drawn once,
// a slice at a time, each slice in its own turn of the event loop.

#include <QObject>

#include <functional>
#include <vector>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac::TextWarmUp {

// The faces and sizes most of the pages' texts are set in.
const std::vector<FontSpec> &commonFonts();
// The characters set in each: the most frequent Chinese characters, digits,
// Latin letters and the punctuation of both.
const QString &commonCharacters();

// A slice ends with the piece that passes its time; the window is left to
// itself for the pause between two.
inline constexpr int sliceMilliseconds = 3;
inline constexpr int pauseMilliseconds = 12;

// Starts the slices after `delayMilliseconds`; they stop when `context` goes.
// Answers through `finished` (may be empty) how many slices it took.
void start(QObject *context, int delayMilliseconds, std::function<void(int slices)> finished = {});

}  // namespace ZurevEdaveMac::TextWarmUp
