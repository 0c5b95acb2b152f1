#pragma once

// The Chinese sentence for a caught failure that ends a sync run, a key
// operation or a LAN start (the shared error descriptions).

#include <exception>
#include <string>

namespace ZurevEdaveMac {

std::string syncErrorDescription(const std::exception_ptr &error);

}  // namespace ZurevEdaveMac
