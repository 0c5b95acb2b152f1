#pragma once

// Mood words read out of free text with a fixed lexicon, without any model:
// which of five signals the words point to and how often, the strongest one
// as a label, a quoted summary and a score from 20 to 96.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Models/ZazarData.h"

namespace ZurevEdaveMac {

struct MoodSignal {
    std::string word;
    std::int64_t count = 0;
    friend bool operator==(const MoodSignal &, const MoodSignal &) = default;
};

struct MoodReading {
    std::string label;
    std::string summary;
    // The strongest four at most, strongest first.
    std::vector<MoodSignal> signals;
    std::int64_t score = 0;
    friend bool operator==(const MoodReading &, const MoodReading &) = default;
};

namespace MoodAnalyzer {

struct LexiconEntry {
    std::string_view signal;
    std::vector<std::string_view> words;
};
// The five signals with their words; a signal's own name is one of its words.
const std::vector<LexiconEntry> &lexicon();

MoodReading reading(std::string_view text);
// Signal totals over the last 30 entries (overview, else daily), most
// frequent first, at most `limit`.
std::vector<MoodSignal> frequentSignals(const std::vector<ZazarEntry> &entries, std::size_t limit);

// The weight of the strongest signal of a sorted list; -4 for none.
std::int64_t signalStrength(const std::vector<MoodSignal> &signals);
// 「…」 around the text on one line, cut to 42 characters with "…".
std::string summary(std::string_view text);

}  // namespace MoodAnalyzer

}  // namespace ZurevEdaveMac
