#pragma once

// What the activity projection last wrote for each day, read over any
// connection to the fact store: the store's own, or a reader's of its own
// off the window's thread.

#include <map>
#include <optional>
#include <string>

struct sqlite3;

namespace ZurevEdaveMac {

// A digest of the day's sessions per day key; nothing when the read failed
// (the connection's error says why), so a locked store is never taken for
// one without digests.
std::optional<std::map<std::string, std::string>> readActivityProjectionDigests(sqlite3 *db);

}  // namespace ZurevEdaveMac
