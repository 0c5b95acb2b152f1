#pragma once

// Where Text::trimmed cuts, as byte offsets: for a reader that reads the
// trimmed text where it lies or cuts its own string in place.

#include <cstddef>
#include <string_view>

namespace ZurevEdavePlatform::Text {

struct TrimmedRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The part of the text Text::trimmed keeps: leading and trailing Unicode
// white space and newlines left out; an ill-formed sequence ends the cut.
TrimmedRange trimmedRange(std::string_view text);

}  // namespace ZurevEdavePlatform::Text
