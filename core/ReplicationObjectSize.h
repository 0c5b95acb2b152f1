#pragma once

// How large the objects this device writes may grow. Every reader refuses an
// object above ReplicationDirectory::maximumObjectLength, so the writer keeps
// well under it: batches are cut by their encoded size as well as by count,
// and a record too large for an object of its own is refused when it is
// saved, never published.

#include <cstddef>
#include <vector>

#include "core/ArtifactRevisions.h"
#include "core/IdentityAndEvents.h"
#include "core/SecureReplicationIO.h"
#include "core/StateAndArtifacts.h"

namespace ZurevEdaveCore::ReplicationObjectSize {

inline constexpr std::size_t readLimit = ReplicationDirectory::maximumObjectLength;
// A batch is closed before its plaintext would pass this, unless it holds
// one record only.
inline constexpr std::size_t batchPlaintextBudget = 4 * 1024 * 1024;
// The largest encoded record: an event or an operation in its batch, or an
// artifact revision (which is an object of its own).
inline constexpr std::size_t maximumRecordLength = 8 * 1024 * 1024;
// Room every record keeps beside its payload for its other fields.
inline constexpr std::size_t recordFieldAllowance = 64 * 1024;
// The largest payload (or artifact content) a record may carry: its base64
// text and the allowance stay within maximumRecordLength.
inline constexpr std::size_t maximumPayloadLength = (maximumRecordLength - recordFieldAllowance) / 4 * 3;

// Length of the standard base64 text of `length` bytes, with its fill.
constexpr std::size_t base64Length(std::size_t length) {
    return (length + 2) / 3 * 4;
}

// Everything of a batch's plaintext besides its records (keys, device, id,
// versions), and the separator each record adds.
inline constexpr std::size_t batchFrame = 1024;
// Everything of a stored envelope besides the ciphertext's base64 text: the
// keys, the 64-digit digest, the id and the kind.
inline constexpr std::size_t envelopeFrame = 4096;
// AES-GCM nonce and tag around the plaintext.
inline constexpr std::size_t sealOverhead = 28;

// Upper bound of the stored object around a plaintext of `length` bytes.
constexpr std::size_t envelopeLength(std::size_t plaintextLength) {
    return base64Length(plaintextLength + sealOverhead) + envelopeFrame;
}

static_assert(envelopeLength(batchPlaintextBudget) < readLimit / 2, "batches stay well under the read limit");
static_assert(envelopeLength(maximumRecordLength + batchFrame) < readLimit,
              "a record alone in its batch stays under the read limit");
static_assert(base64Length(maximumPayloadLength) + recordFieldAllowance <= maximumRecordLength);

// Upper bounds of a record's compact JSON inside its batch: the payload's
// base64 exactly, every text as if each of its bytes needed escaping.
std::size_t encodedLengthBound(const TavikEvent &event);
std::size_t encodedLengthBound(const StateOperation &operation);
// The revision's compact JSON, exactly.
std::size_t encodedLength(const TavikArtifactRevision &revision);

bool fitsOneObject(const TavikEvent &event);
bool fitsOneObject(const StateOperation &operation);
bool fitsOneObject(const TavikArtifactRevision &revision);

// Cuts records (in rising sequence, one device) into runs that each make one
// batch: a run closes before a break in the numbering, when it holds
// `maximumCount` records, or before the next record would take its encoded
// length past batchPlaintextBudget. A record longer than the budget stands
// alone. Returns the index where each run starts.
template <class Record>
std::vector<std::size_t> batchStarts(const std::vector<Record> &records, std::size_t maximumCount) {
    std::vector<std::size_t> starts;
    std::size_t count = 0;
    std::size_t length = 0;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const std::size_t recordLength = encodedLengthBound(records[index]) + 1;
        const bool contiguous = count > 0 && records[index].originSequence == records[index - 1].originSequence + 1;
        if (!contiguous || count >= maximumCount || length + recordLength > batchPlaintextBudget) {
            starts.push_back(index);
            count = 0;
            length = batchFrame;
        }
        ++count;
        length += recordLength;
    }
    return starts;
}

}  // namespace ZurevEdaveCore::ReplicationObjectSize
