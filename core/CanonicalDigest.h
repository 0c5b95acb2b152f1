#pragma once

// The convergence digest: one 64-character text that two devices compute
// alike exactly when they hold the same events, operations, canonical artifact
// revisions and frontiers, whatever order their stores return them in.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// The fields of an event entry as a store holds them; `payloadSha256Hex` is
// the lower-case SHA-256 text of the payload bytes.
struct EventEntryFields {
    std::string_view lowercaseID;
    std::string_view originDeviceID;
    std::uint64_t originSequence = 0;
    ZurevEdavePlatform::Date observedAt;
    ZurevEdavePlatform::Date recordedAt;
    std::optional<std::string_view> observedTimeZoneIdentifier;
    std::string_view source;
    std::string_view kind;
    std::string_view sourceHash;
    std::string_view payloadSha256Hex;
};

struct OperationEntryFields {
    std::string_view lowercaseID;
    std::string_view actorDeviceID;
    std::uint64_t originSequence = 0;
    std::uint64_t physicalMilliseconds = 0;
    std::uint32_t logicalCounter = 0;
    std::string_view clockDeviceID;
    std::string_view targetID;
    std::string_view fieldKey;
    std::string_view operationType;
    std::string_view causalFrontierStableKey;
    std::string_view payloadSha256Hex;
};

// The lower-case text of a 16-byte id, written into `out` without a heap
// text, and the lower-case hexadecimal SHA-256 of `bytes` the same way.
std::string_view lowercaseIDText(const std::array<std::uint8_t, 16> &id, std::array<char, 36> &out);
std::string_view sha256Text(std::string_view bytes, std::array<char, 64> &out);

void appendEventEntry(std::string &out, const EventEntryFields &fields);
void appendOperationEntry(std::string &out, const OperationEntryFields &fields);

// The digest gathered entry by entry in any order, so a store can feed rows
// as it steps through them without holding records: entries are kept in one
// buffer per kind and sorted when the digest is made. Gives what make gives
// for the same events and operations.
class Builder {
public:
    using ID = std::array<std::uint8_t, 16>;

    void addEvent(const ID &id, const EventEntryFields &fields);
    void addOperation(const ID &id, const OperationEntryFields &fields);
    // Consumes the entries.
    std::string finish(const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers);
    std::string finishText(const std::vector<std::string> &canonicalArtifactDigests,
                           const FrontierMap &deviceFrontiers);

    // Entries are kept in pieces of about a megabyte: a growing text would
    // copy everything it holds at each doubling and touch twice the memory.
    struct Section {
        struct Slot {
            ID id;
            std::uint32_t piece;
            std::uint32_t offset;
            std::uint32_t length;
        };
        std::vector<std::string> pieces;
        std::vector<Slot> slots;
        std::string_view entry(const Slot &slot) const {
            return std::string_view(pieces[slot.piece]).substr(slot.offset, slot.length);
        }
        const char *entryData(const Slot &slot) const { return pieces[slot.piece].data() + slot.offset; }
    };

private:
    Section events_;
    Section operations_;
};

// The entries behind the lines (without the "event|" / "operation|" prefix):
// length-prefixed fields, "<UTF-8 byte count>:<text>".
std::string eventEntry(const TavikEvent &event);
std::string operationEntry(const StateOperation &operation);

// The whole digest text before hashing, for diagnostics and tests.
std::string digestText(const std::vector<TavikEvent> &events, const std::vector<StateOperation> &stateOperations,
                       const std::vector<std::string> &canonicalArtifactDigests, const FrontierMap &deviceFrontiers);

}  // namespace ZurevEdaveCore::CanonicalStateDigest
