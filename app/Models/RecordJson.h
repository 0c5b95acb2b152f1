#pragma once

// JSON pieces shared by the application's value records: strict case texts
// and identifier lists.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Json.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac::RecordJson {

// The case of `allCases` whose text is `text`, or nothing.
template <class Cases>
std::optional<typename Cases::value_type> parseCase(const Cases &allCases, std::string_view text) {
    for (auto value : allCases) {
        if (toString(value) == text) return value;
    }
    return std::nullopt;
}

// A required member holding exactly one of an enumeration's case texts;
// anything else throws JsonError naming the key.
template <class Enum, class Parse>
Enum requiredCase(const ZurevEdavePlatform::Json &object, std::string_view key, Parse parse) {
    std::string text = ZurevEdavePlatform::JsonRead::required<std::string>(object, key);
    std::optional<Enum> value = parse(text);
    if (!value) throw ZurevEdavePlatform::JsonError("key \"" + std::string(key) + "\": unknown case \"" + text + "\"");
    return *value;
}

// An array of UUID texts (either case); any other element throws JsonError.
inline std::vector<ZurevEdavePlatform::Uuid> uuids(const ZurevEdavePlatform::Json &value) {
    return ZurevEdavePlatform::JsonRead::arrayOf<ZurevEdavePlatform::Uuid>(value);
}

// Upper-case UUID texts in list order.
inline ZurevEdavePlatform::Json uuidArray(const std::vector<ZurevEdavePlatform::Uuid> &uuids) {
    ZurevEdavePlatform::Json array = ZurevEdavePlatform::Json::array();
    for (const ZurevEdavePlatform::Uuid &uuid : uuids) array.push_back(uuid.uuidString());
    return array;
}

inline std::vector<std::string> texts(const ZurevEdavePlatform::Json &value) {
    return ZurevEdavePlatform::JsonRead::arrayOf<std::string>(value);
}

}  // namespace ZurevEdaveMac::RecordJson
