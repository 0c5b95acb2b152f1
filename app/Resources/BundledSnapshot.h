#pragma once

// The built-in diary snapshot ":/data.json" (snapshot.qrc) belongs to the
// application, not to the library: the resource is linked in only into a
// program that calls this, so the program's entry calls it before the diary
// store exists, and test programs run without a built-in snapshot.

int qInitResources_snapshot();

namespace ZurevEdaveMac {

inline void registerBundledSnapshot() {
    ::qInitResources_snapshot();
}

}  // namespace ZurevEdaveMac
