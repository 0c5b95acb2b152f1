#pragma once

// The built-in diary snapshot ":/data.json" (snapshot.qrc) belongs to the
// application, not to the library: the resource is compiled into the
// application's program only, whose entry calls this before the diary store
// exists; test programs run without a built-in snapshot.

int qInitResources_snapshot();

namespace ZurevEdaveMac {

inline void registerBundledSnapshot() {
    ::qInitResources_snapshot();
}

}  // namespace ZurevEdaveMac
