#pragma once

// A local quick note on its way to the fact store, as the diary's migration
// hands it over in batches.

#include <optional>
#include <string>

#include "app/Models/UserState.h"
#include "core/SharedUserState.h"

namespace ZurevEdaveMac {

struct QuickCaptureHandover {
    QuickCapture note;
    // The day the note is filed under.
    std::string day;
    // Its event is known stored under its own id.
    bool stored = false;
    // Its tag and pin record, when the shared one differs.
    std::optional<ZurevEdaveCore::TavikSharedStateRecord> metadata;
};

}  // namespace ZurevEdaveMac
