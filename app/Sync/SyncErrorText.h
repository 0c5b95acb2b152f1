#pragma once

// The Chinese sentence for a failure that ends a sync run or a LAN start.
// The core's error kinds have no wording of their own; it is given here,
// where the texts are shown.

#include <exception>
#include <string>

namespace ZurevEdaveMac {

std::string syncErrorDescription(const std::exception_ptr &error);

}  // namespace ZurevEdaveMac
