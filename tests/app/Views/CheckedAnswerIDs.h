#pragma once

#include <set>
#include <string>

// The references the reader tests offer a model, and one it never offered.
namespace ZurevEdaveTest::CheckedAnswerIDs {

inline const std::string offeredID = "1A2B3C4D-1111-4111-8111-111111111111";
inline const std::string neverID = "00000000-0000-4000-8000-0000000000AA";
inline const std::string offered = "raw:" + offeredID;
inline const std::string offeredDay = "2026-03-07";
inline const std::set<std::string> allowed = {offered, "zazar:" + offeredDay};

}  // namespace ZurevEdaveTest::CheckedAnswerIDs
