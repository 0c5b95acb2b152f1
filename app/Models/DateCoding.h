#pragma once

// How a record's dates appear in JSON. The container decides: a default coder
// writes seconds since 2001-01-01 as a number; the day files and the daily
// capture file write ISO-8601 texts in UTC with whole seconds ("…T08:15:30Z").

#include <string>

#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

enum class JsonDateCoding { secondsSince2001, iso8601 };

inline ZurevEdavePlatform::Json encodeDate(ZurevEdavePlatform::Date date, JsonDateCoding coding) {
    if (coding == JsonDateCoding::iso8601) return ZurevEdavePlatform::Json(ZurevEdavePlatform::iso8601(date));
    return ZurevEdavePlatform::Json(date.secondsSince2001());
}

// Throws JsonError when the value does not have the coding's form.
inline ZurevEdavePlatform::Date decodeDate(const ZurevEdavePlatform::Json &value, JsonDateCoding coding) {
    using namespace ZurevEdavePlatform;
    if (coding == JsonDateCoding::secondsSince2001) return JsonRead::as<Date>(value);
    if (!value.is_string()) throw JsonError("expected an ISO-8601 date text");
    std::optional<Date> date = parseIso8601(value.get_ref<const std::string &>());
    if (!date) throw JsonError("invalid ISO-8601 date \"" + value.get<std::string>() + "\"");
    return *date;
}

}  // namespace ZurevEdaveMac
