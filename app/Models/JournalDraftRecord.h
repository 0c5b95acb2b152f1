#pragma once

// The unsaved journal text of one day, kept per day key. It stays on the
// device: drafts are never replicated.

#include <cstdint>
#include <optional>
#include <string>

#include "app/Models/DateCoding.h"
#include "platform/Date.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct JournalDraftRecord {
    // Exactly as typed, not trimmed.
    std::string text;
    std::optional<std::int64_t> mood = std::nullopt;
    ZurevEdavePlatform::Date updatedAt;

    // "text" and "updatedAt" required; "mood" optional.
    static JournalDraftRecord fromJson(const ZurevEdavePlatform::Json &json,
                                       JsonDateCoding dates = JsonDateCoding::secondsSince2001);
    friend bool operator==(const JournalDraftRecord &a, const JournalDraftRecord &b);
};

ZurevEdavePlatform::Json toJson(const JournalDraftRecord &draft,
                                JsonDateCoding dates = JsonDateCoding::secondsSince2001);

}  // namespace ZurevEdaveMac
