#pragma once

// Picks one winning operation per field (target id, field key) so that every
// device derives the same current value from the same set of operations, in
// whatever order they arrived; reports fields where concurrent operations of
// equal authority disagree. Pure functions that never fail.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/StateAndArtifacts.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

struct TavikSharedStateRecord;

// Texts ordered and matched by NFC form.
using TavikTextSet = std::set<std::string, ZurevEdavePlatform::Text::Less>;

struct StateResolution {
    // Field key text → the winning operation of that field.
    std::map<std::string, StateOperation, ZurevEdavePlatform::Text::Less> currentByField;
    // Per contested field: the winner, then its concurrent equal-priority
    // rivals with other payload bytes in candidate order. Ordered by the field
    // key text of the first operation.
    std::vector<std::vector<StateOperation>> conflicts;
};

namespace StateOperationResolver {

// targetID + U+001F + fieldKey, unescaped.
std::string fieldKeyText(std::string_view targetID, std::string_view fieldKey);
inline std::string fieldKeyText(const StateOperation &operation) {
    return fieldKeyText(operation.targetID, operation.fieldKey);
}

StateResolution resolve(const std::vector<StateOperation> &operations);
// The same with each operation's priority given by the caller (called once
// per id of a group), for a caller that has decoded the records already.
using PriorityOf = std::function<std::int64_t(const StateOperation &)>;
StateResolution resolve(const std::vector<StateOperation> &operations, const PriorityOf &priority);
// Input operations, in input order, whose id is a winner's and that change
// analytical state (every input copy of a winner included).
std::vector<StateOperation> currentAnalyticalOperations(const std::vector<StateOperation> &operations);
// Targets whose winning "deleted" field holds the JSON value true.
TavikTextSet tombstonedObjectIDs(const std::vector<StateOperation> &operations);
TavikTextSet tombstonedObjectIDsIn(const StateResolution &resolution);
// Targets of every "artifact.stale"/"freshness" operation, winning or not: a
// mark is never undone.
TavikTextSet invalidatedArtifactIDs(const std::vector<StateOperation> &operations);

// Within a field a higher priority beats any clock. Only record upserts in
// field "record" rank above 0. The resolver computes it once per operation of
// a group, never inside its comparator.
std::int64_t authorityPriority(const StateOperation &operation);
// The priority of an operation that upserts `record` into field "record".
std::int64_t recordPriority(const TavikSharedStateRecord &record);

}  // namespace StateOperationResolver

}  // namespace ZurevEdaveCore
