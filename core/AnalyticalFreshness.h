#pragma once

// Which state operations make AI results stale. AI results are built from the
// data as it stood; an operation that changes data analysis reads makes every
// result built without it stale. Pure predicates: they never throw, and a
// payload that does not decode only changes the answer as documented.

#include "core/SharedUserState.h"
#include "core/StateAndArtifacts.h"

namespace ZurevEdaveCore::TavikStateOperationFreshness {

// The operation alone decides, never whether it wins its field. An upsert
// whose payload is not a record counts as a change.
bool changesAnalyticalState(const StateOperation &operation);
// A current journal entry taken over from a legacy data file, sent as a
// "record" upsert: its local append must not invalidate artifacts at once.
bool defersAnalyticalInvalidation(const StateOperation &operation);
// A "pending" question whose content carries userReopenedAt.
bool isUserReopened(const TavikSharedStateRecord &record);
// A habit card (any status) whose JSON object holds a non-empty text member
// "userReopenedAt".
bool isUserReopenedHabitCard(const TavikSharedStateRecord &record);

}  // namespace ZurevEdaveCore::TavikStateOperationFreshness
