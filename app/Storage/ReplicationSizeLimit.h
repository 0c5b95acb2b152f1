#pragma once

// Records too large for one replication object, refused before they are
// saved: the Chinese texts that say so and what to shorten, and the checks
// the diary makes before it writes anything.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/SharedUserState.h"

namespace ZurevEdaveMac::ReplicationSizeLimit {

// The fact store's refusal of an event or operation of this encoded length.
std::string recordRefusal(std::size_t encodedLength);
// The fact store's refusal of an AI result whose content has this length.
std::string artifactRefusal(std::size_t contentLength);

// Nothing when a shared record fits one object; else the refusal naming
// `what` the user typed (`text`) and how far to shorten it.
std::optional<std::string> refusalForSharedRecord(const ZurevEdaveCore::TavikSharedStateRecord &record,
                                                  std::string_view what, std::string_view text);
// The same for a quick note, which travels as an event carrying its text.
std::optional<std::string> refusalForQuickNote(std::string_view text);

}  // namespace ZurevEdaveMac::ReplicationSizeLimit
