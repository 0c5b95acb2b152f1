#pragma once

// The health of one data source as the source-health views show it.

namespace ZurevEdaveMac {

enum class SourceHealthState { healthy, collecting, missing, paused, error };

}  // namespace ZurevEdaveMac
