#pragma once

// Name-based identifiers that every device derives alike from the same two
// texts, so that records and operations for the same day, month or decision
// carry the same id without any device telling the others.

#include <string_view>

#include "platform/Uuid.h"

namespace ZurevEdaveCore::TavikStableIdentifier {

// SHA-256 of the UTF-8 bytes of namespace + "|" + key, the first 16 bytes
// shaped with version 5 and variant 10. Not the published version-5 value:
// nothing is escaped or normalised, so ("a", "b|c") and ("a|b", "c") collide
// by design. Never fails; empty texts are fine.
ZurevEdavePlatform::Uuid uuid(std::string_view nameSpace, std::string_view key);

}  // namespace ZurevEdaveCore::TavikStableIdentifier
