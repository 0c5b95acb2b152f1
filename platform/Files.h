#pragma once

// File operations with the durability the stores rely on: whole-file reads,
// atomic replacement (temporary file, fsync, rename), folder flushes and
// private permissions. Failures throw FileError with the OS errno.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

namespace ZurevEdavePlatform::Files {

class FileError : public std::runtime_error {
public:
    // `operation` names the failed step: "open", "read" and "stat" read;
    // "create" (a new file for writing), "write", "fsync", "close", "rename",
    // "link", "mkdir", "chmod" and "fsyncDirectory" write. what() reads
    // "<operation> <path>: <strerror>".
    FileError(int code, const std::filesystem::path &path, std::string_view operation);
    int code() const { return code_; }
    const std::filesystem::path &path() const { return path_; }
    const std::string &operation() const { return operation_; }

private:
    int code_;
    std::filesystem::path path_;
    std::string operation_;
};

// The whole content of a file.
Bytes readFile(const std::filesystem::path &path);

// A refusal of the guarded access below: a link where none may be, something
// other than a regular file (a FIFO, a device, a socket, a folder) where a
// file is read, or a file above the size allowed.
class UnsafeFileError : public FileError {
public:
    enum class Reason { link, notRegularFile, tooLarge };
    // `maximumSize` is the limit a tooLarge file went over (0 when unknown).
    UnsafeFileError(Reason reason, const std::filesystem::path &path, std::size_t maximumSize = 0);
    Reason reason() const { return reason_; }
    std::size_t maximumSize() const { return maximumSize_; }

private:
    Reason reason_;
    std::size_t maximumSize_;
};

// Reads root/relative (relative: plain names, no "." or "..") without
// following a link in any component below `root` (root itself may be one)
// and without blocking on a FIFO or device: each folder is opened with
// O_NOFOLLOW | O_DIRECTORY, the file with O_NOFOLLOW | O_NONBLOCK, and only a
// regular file of at most maximumSize bytes is read (its size is checked
// before reading). Nothing when a component does not exist; UnsafeFileError
// for a refusal, FileError for other failures.
std::optional<Bytes> readFileBelow(const std::filesystem::path &root, const std::filesystem::path &relative,
                                   std::size_t maximumSize);
// A file the user or another program put where the application reads (an
// export, a snapshot, a backup, a copied database, the application's own day
// and state files). The path may lead through links: what it resolves to is
// checked before it is opened (a regular file, nothing else: no FIFO, device,
// socket or folder), opened without blocking, and checked again on the open
// descriptor (the same file, still regular, at most maximumSize bytes); a
// file that grows while it is read is held to the same limit. Refusals throw
// UnsafeFileError (notRegularFile, tooLarge), other failures FileError
// (ENOENT when nothing, or a dangling link, is there).
class RegularFileReader {
public:
    RegularFileReader(const std::filesystem::path &path, std::size_t maximumSize);
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader &) = delete;
    RegularFileReader &operator=(const RegularFileReader &) = delete;

    // The size when the file was opened.
    std::uint64_t size() const { return size_; }
    const std::filesystem::path &path() const { return path_; }
    // Up to `count` bytes into `into`; 0 at the end of the file.
    std::size_t read(std::uint8_t *into, std::size_t count);
    // Fills `into` with exactly `count` bytes unless the file ends first;
    // returns how many were read.
    std::size_t readFully(std::uint8_t *into, std::size_t count);
    // Everything not yet read, handed to `consume` in pieces of at most 1 MiB.
    void readRest(const std::function<void(const std::uint8_t *data, std::size_t size)> &consume);

private:
    std::filesystem::path path_;
    std::size_t maximumSize_;
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0;
    int fd_ = -1;
};

// The whole file through a RegularFileReader.
Bytes readRegularFile(const std::filesystem::path &path, std::size_t maximumSize);
// The file through a RegularFileReader, written to `target` as atomicWriteWith
// does (mode 0600, never half written), a piece at a time.
void copyRegularFile(const std::filesystem::path &source, const std::filesystem::path &target,
                     std::size_t maximumSize);

// Creates the folders root/relative one component at a time, refusing any
// component that is a link (UnsafeFileError) or not a folder (ENOTDIR), so
// nothing is ever created outside `root`. The root must exist.
void makeDirectoriesBelow(const std::filesystem::path &root, const std::filesystem::path &relative);

// Replaces `path` with `bytes` so a reader sees the old or the new content,
// never a mix: writes a dot-named temporary file (mode 0600) in the same folder,
// fsyncs it and renames it over the target. The temporary file is removed on
// failure.
void atomicWrite(const std::filesystem::path &path, const Bytes &bytes);
// atomicWrite of what `produce` hands to its writer, in order, without the
// whole content ever being in memory. An exception from `produce` removes the
// temporary file and passes out.
using Writer = std::function<void(const std::uint8_t *data, std::size_t size)>;
void atomicWriteWith(const std::filesystem::path &path, const std::function<void(const Writer &)> &produce);
// Removes what an interrupted atomicWrite of a file like `target` left in its
// folder: regular dot-named files ".<name><extension>.XXXXXX" with the
// target's extension (the exact ".<target name>.XXXXXX" when it has none),
// XXXXXX being six letters or digits. Links and other files are left alone.
// Returns how many were removed; failures to remove are passed over.
std::size_t removeStaleTemporaries(const std::filesystem::path &target);
// atomicWrite followed by an fsync of the containing folder, so the rename
// itself survives a crash. A failure of that last step is reported after the
// target already holds the new content.
void durableWrite(const std::filesystem::path &path, const Bytes &bytes);
// fsync of a folder (or a plain file) opened read-only.
void synchronizeDirectory(const std::filesystem::path &path);

// Creates the folder with its parents and sets it to 0700, also when it existed.
void makePrivateDirectory(const std::filesystem::path &path);
// Sets an existing file to 0600.
void makePrivateFile(const std::filesystem::path &path);

// True when something exists at the path (file or folder).
bool fileExists(const std::filesystem::path &path);

// A seam for crash-safety tests: the hook is asked before each step of the
// writes above ("open", "write", "fsync", "rename", "fsyncDirectory") with the
// target file (the folder for "fsyncDirectory"); when it returns true the step
// fails with EIO as if the OS had failed it. Thread-safe.
namespace FaultInjection {
using Hook = std::function<bool(std::string_view step, const std::filesystem::path &path)>;
// An empty hook removes the failure point.
void setFailurePoint(Hook hook);
}  // namespace FaultInjection

}  // namespace ZurevEdavePlatform::Files
