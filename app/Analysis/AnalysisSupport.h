#pragma once

// Small shared pieces of the analysis operations.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/Models/ActivitySession.h"

namespace ZurevEdaveMac::AnalysisSupport {

// End minus start in seconds; 0 when negative.
inline double sessionLength(const ActivitySession &session) {
    return std::max(0.0, session.end.secondsSince(session.start));
}

inline std::string joined(const std::vector<std::string> &parts, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += separator;
        text += parts[index];
    }
    return text;
}

}  // namespace ZurevEdaveMac::AnalysisSupport
