#pragma once

// Reaches the diary store's private backup members, for the backup and
// restore tests.

#include "app/Backup/ZazarStoreRestoreCheckpoint.h"
#include "app/Diary/ZazarStore.h"

namespace ZurevEdaveMac {
struct ZazarStoreBackupTestAccess {
    static void dropDocument(ZazarStore &store) { store.data_.reset(); }
    static ZazarStoreRestoreCheckpoint checkpoint(ZazarStore &store) { return store.makeRestoreCheckpoint(); }
    static void restore(ZazarStore &store, const ZazarStoreRestoreCheckpoint &checkpoint) {
        store.restoreLocalCheckpoint(checkpoint);
    }
};
}  // namespace ZurevEdaveMac
