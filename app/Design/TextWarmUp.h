#pragma once

// The first text a page sets in a face and size costs the toolkit more than
// every later one: it loads the face and its fallbacks, prepares the shaper
// for each script, measures and draws each glyph for the first time. A page
// opened first did all of that within its first frame. Once the window is
// up and quiet, the faces and sizes most texts use are set and drawn once,
// a slice at a time, each slice in its own turn of the event loop.

#include <QObject>
#include <QString>

#include <cstddef>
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

// The user's own texts hold characters the common set lacks, and the page
// that first shows them would load each one's glyph in its frame. Once the
// common set is done, `storedTexts` is asked once for the texts the pages
// open with; their other characters (at most maximumStoredCharacters, in
// the order they come) are set in the storedTextFonts fonts most texts use.
inline constexpr int maximumStoredCharacters = 600;
inline constexpr std::size_t storedTextFonts = 5;
// The characters of `texts` to set: each once, none of the common set, no
// space, control or lone mark.
QString charactersToWarm(const QString &texts);

// Starts the slices after `delayMilliseconds`; they stop when `context` goes.
// Answers through `finished` (may be empty) how many slices it took.
void start(QObject *context, int delayMilliseconds, std::function<void(int slices)> finished = {},
           std::function<QString()> storedTexts = {});

}  // namespace ZurevEdaveMac::TextWarmUp
