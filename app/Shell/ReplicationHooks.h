#pragma once

// The hooks through which the diary store's edits reach the fact store (and
// the activity store's quick-note events), and shared state comes back. The
// application's stores install them once, right after both stores exist.

#include <functional>
#include <set>
#include <vector>

#include "platform/Uuid.h"

namespace ZurevEdaveMac {

class V2Store;
class ZazarStore;
struct QuickCapture;

struct QuickCaptureReplication {
    // Stores the note, filed under `day`, as a quick-capture raw event; true
    // when it is (or was).
    std::function<bool(const QuickCapture &, const std::string &day)> replicate;
    // Records the removal as a tombstone; true when it is (or was).
    std::function<bool(const QuickCapture &)> tombstone;
    // Of the given notes, those whose event is stored already.
    std::function<std::set<ZurevEdavePlatform::Uuid>(const std::vector<QuickCapture> &)> stored;
};

// `facts` must outlive `store`. Hook 11 holds the diary store weakly.
void installReplicationHooks(ZazarStore &store, V2Store &facts, QuickCaptureReplication quickCaptures = {});

}  // namespace ZurevEdaveMac
