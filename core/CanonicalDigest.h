#pragma once

// The convergence digest: one 64-character text that two devices compute
// alike exactly when they hold the same events, operations, canonical artifact
// revisions and frontiers, whatever order their stores return them in.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "core/StateAndArtifacts.h"

namespace ZurevEdaveCore::CanonicalStateDigest {

inline constexpr std::string_view header = "tavik-canonical-state-v1";

// Keys such as "<device>:events" and "<device>:operations".
using FrontierMap = std::map<std::string, std::uint64_t>;

// The lower-case hexadecimal SHA-256 of the digest text: the header line,
// then the sorted "event|", "operation|", "artifact|" and "frontier|" lines,
// joined by line feeds. Duplicates in the input stay duplicates.
std::string make(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                 const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers);

// The same shape with bare identifiers on the event, operation and artifact
// lines.
std::string makeFromIdentifiers(const std::vector<std::string> &eventIDs, const std::vector<std::string> &operationIDs,
                                const std::vector<std::string> &canonicalArtifactIDs,
                                const FrontierMap &deviceFrontiers);

// The entries behind the lines (without the "event|" / "operation|" prefix):
// length-prefixed fields, "<UTF-8 byte count>:<text>".
std::string eventEntry(const TavikEvent &event);
std::string operationEntry(const StateOperation &operation);

// The whole digest text before hashing, for diagnostics and tests.
std::string digestText(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                       const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers);

}  // namespace ZurevEdaveCore::CanonicalStateDigest
