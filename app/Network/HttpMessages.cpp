#include "app/Network/HttpMessages.h"

#include <algorithm>
#include <cctype>

namespace ZurevEdaveMac {

bool sameHeaderName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
    for (const auto &[key, value] : headers)
        if (sameHeaderName(key, name)) return value;
    return std::nullopt;
}

}  // namespace ZurevEdaveMac
