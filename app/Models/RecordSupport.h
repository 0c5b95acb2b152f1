#pragma once

// Equality and hashing pieces shared by the application's value records.
// Texts compare and hash by their NFC forms (as every text of the system
// does); an absent optional hashes differently from every present value.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Hashing.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac::RecordSupport {

inline bool equalTexts(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!ZurevEdavePlatform::Text::equal(a[i], b[i])) return false;
    }
    return true;
}

inline bool equalOptionalTexts(const std::optional<std::vector<std::string>> &a,
                               const std::optional<std::vector<std::string>> &b) {
    return a.has_value() == b.has_value() && (!a || equalTexts(*a, *b));
}

inline void hashText(std::size_t &seed, std::string_view text) {
    ZurevEdavePlatform::hashCombine(seed, ZurevEdavePlatform::Text::hash(text));
}

inline void hashOptionalText(std::size_t &seed, const std::optional<std::string> &text) {
    ZurevEdavePlatform::hashCombine(seed, text.has_value());
    if (text) hashText(seed, *text);
}

inline void hashTexts(std::size_t &seed, const std::vector<std::string> &texts) {
    ZurevEdavePlatform::hashCombine(seed, texts.size());
    for (const std::string &text : texts) hashText(seed, text);
}

inline void hashOptionalTexts(std::size_t &seed, const std::optional<std::vector<std::string>> &texts) {
    ZurevEdavePlatform::hashCombine(seed, texts.has_value());
    if (texts) hashTexts(seed, *texts);
}

// std::hash<double> gives 0.0 and -0.0 the same hash, as equality demands.
inline void hashDouble(std::size_t &seed, double value) {
    ZurevEdavePlatform::hashCombine(seed, std::hash<double>{}(value));
}

inline void hashDate(std::size_t &seed, ZurevEdavePlatform::Date date) {
    hashDouble(seed, date.t2001);
}

inline void hashOptionalDate(std::size_t &seed, const std::optional<ZurevEdavePlatform::Date> &date) {
    ZurevEdavePlatform::hashCombine(seed, date.has_value());
    if (date) hashDate(seed, *date);
}

inline void hashUuid(std::size_t &seed, const ZurevEdavePlatform::Uuid &uuid) {
    std::string_view bytes(reinterpret_cast<const char *>(uuid.bytes.data()), uuid.bytes.size());
    ZurevEdavePlatform::hashCombine(seed, std::hash<std::string_view>{}(bytes));
}

inline void hashOptionalUuid(std::size_t &seed, const std::optional<ZurevEdavePlatform::Uuid> &uuid) {
    ZurevEdavePlatform::hashCombine(seed, uuid.has_value());
    if (uuid) hashUuid(seed, *uuid);
}

inline void hashUuids(std::size_t &seed, const std::vector<ZurevEdavePlatform::Uuid> &uuids) {
    ZurevEdavePlatform::hashCombine(seed, uuids.size());
    for (const ZurevEdavePlatform::Uuid &uuid : uuids) hashUuid(seed, uuid);
}

}  // namespace ZurevEdaveMac::RecordSupport
