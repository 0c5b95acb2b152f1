#pragma once

// Coordinated access to files that other processes (other copies of the
// application, a cloud-drive client) touch at the same time.
//
// A coordinated reader holds a shared lock and a coordinated writer an
// exclusive lock of the target file, across threads and processes. The locks
// are flock()s on lock files kept in the application's data folder
// (Paths::storeFolder()/"Coordination"), never next to the target, so a
// shared folder only ever holds the files themselves. A lock file is named by
// the SHA-256 of the target's canonical path, so every spelling of one path
// meets the same lock. Coordination is not re-entrant: coordinating a file
// again inside a coordination of the same file blocks forever.
//
// Writes go through dot-named temporary files in the target's folder, so a
// scan that skips hidden files never sees a partial file. Failures throw
// Files::FileError carrying the OS errno.

#include <filesystem>
#include <functional>

#include "platform/Bytes.h"
#include "platform/Files.h"

namespace ZurevEdavePlatform::FileCoordination {

using Files::FileError;

// Paths::storeFolder()/"Coordination" (read afresh each call).
std::filesystem::path lockFolder();
// The lock file that coordinates `target`: lockFolder()/(sha256 hex of the
// canonical target path + ".lock"). The target need not exist; its folder's
// canonical form is used with the file name appended.
std::filesystem::path lockFileFor(const std::filesystem::path &target);

// Runs `reader` while holding the shared lock of `target`; waits for
// coordinated writers of the same file. The reader is handed `target` as given.
void coordinateReading(const std::filesystem::path &target,
                       const std::function<void(const std::filesystem::path &)> &reader);
// Runs `writer` while holding the exclusive lock of `target`; waits for every
// other coordinated reader and writer of the same file.
void coordinateWriting(const std::filesystem::path &target,
                       const std::function<void(const std::filesystem::path &)> &writer);

// The whole file, read under coordinateReading.
Bytes read(const std::filesystem::path &target);
// Under coordinateWriting: creates the missing parent folders and replaces
// the file atomically (Files::atomicWrite: dot-named temporary file, fsync,
// rename; its fault seam applies).
void writeAtomically(const std::filesystem::path &target, const Bytes &bytes);

enum class PublishResult {
    published,      // the file now holds `bytes`
    alreadyExists,  // something was already at the path; it is left untouched
};

// Write-once publication, without coordination of its own (call it inside
// coordinateWriting when readers must be excluded): creates the missing
// parent folders, writes `bytes` to a dot-named temporary file in the target's
// folder, fsyncs it and moves it into place only when nothing is there
// (renameat2 with RENAME_NOREPLACE; where the file system lacks it, link()
// then unlink()). Of two concurrent publishers of one path exactly one gets
// `published`. The temporary file is removed in every case.
PublishResult publishNew(const std::filesystem::path &target, const Bytes &bytes);

namespace Testing {
// Makes publishNew behave as on a file system without RENAME_NOREPLACE, so
// tests reach the link() path. Process-wide.
void setRenameNoReplaceUnsupported(bool unsupported);
}  // namespace Testing

}  // namespace ZurevEdavePlatform::FileCoordination
