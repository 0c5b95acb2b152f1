#pragma once

// The replication folder: its layout (Devices / device / stream / object.tko),
// write-once publication of envelopes, reading one back and scanning the whole
// folder, all under file coordination because the cloud-drive client and the
// other devices' copies of the application touch the same files. Also the
// lasting reference to the folder the user chose.

#include <exception>
#include <stdexcept>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "core/ReplicationCrypto.h"
#include "platform/Bytes.h"

namespace ZurevEdaveCore {

// No description of its own: what() gives the case name.
class ReplicationIOError : public std::exception {
public:
    enum class Kind { immutableObjectCollision, invalidObjectPath };

    // Another object with this id (as the caller gave it) already exists.
    static ReplicationIOError immutableObjectCollision(std::string objectID) {
        return ReplicationIOError(Kind::immutableObjectCollision, std::move(objectID));
    }
    // A path component came out empty, "." or "..".
    static ReplicationIOError invalidObjectPath() { return ReplicationIOError(Kind::invalidObjectPath, {}); }

    Kind kind() const noexcept { return kind_; }
    // The colliding object's id; empty for invalidObjectPath.
    const std::string &objectID() const noexcept { return objectID_; }
    const char *what() const noexcept override;

    friend bool operator==(const ReplicationIOError &a, const ReplicationIOError &b);

private:
    ReplicationIOError(Kind kind, std::string objectID) : kind_(kind), objectID_(std::move(objectID)) {}
    Kind kind_;
    std::string objectID_;
};

// An entry of the replication folder that is refused rather than read: a
// link, something other than a regular file, or an object above
// maximumObjectLength. what() is "<path relative to the folder>：<reason>".
class ReplicationFileRefusedError : public std::runtime_error {
public:
    ReplicationFileRefusedError(std::string relativePath, std::string reason);
    const std::string &relativePath() const noexcept { return relativePath_; }
    const std::string &reason() const noexcept { return reason_; }

private:
    std::string relativePath_;
    std::string reason_;
};

// An envelope with the device and stream named by the folders it lies in.
struct LocatedEncryptedReplicationObject {
    TavikDeviceID deviceID;
    std::string stream;
    EncryptedReplicationObject object;

    friend bool operator==(const LocatedEncryptedReplicationObject &,
                           const LocatedEncryptedReplicationObject &) = default;
};

// An entry of the folder a scan could not take.
struct UnreadableReplicationEntry {
    std::string relativePath;  // from the folder's root, "/"-separated
    std::string reason;        // a short text for the user
    std::exception_ptr error;  // what reading or decoding threw
};

// A damaged or foreign entry moved off an object path of this device.
struct MovedAsideReplicationEntry {
    std::string relativePath;  // where it lay, from the folder's root, "/"-separated
    std::string reason;        // why it was no object of this device, for the user
    std::string newName;       // its name now, in the same folder
};

struct ReplicationFolderScan {
    std::vector<LocatedEncryptedReplicationObject> objects;
    std::vector<UnreadableReplicationEntry> unreadable;
};

struct ReplicationDirectory {
    static constexpr std::string_view devicesFolder = "Devices";
    static constexpr std::string_view objectExtension = "tko";
    // No object above this size is read, from the folder or from a peer.
    static constexpr std::size_t maximumObjectLength = 16'777'216;

    std::filesystem::path rootURL;

    ReplicationDirectory() = default;
    explicit ReplicationDirectory(std::filesystem::path rootURL) : rootURL(std::move(rootURL)) {}

    // Letters, marks and numbers of any script and "-", "_", "." stay; every
    // other scalar (and every byte that is not UTF-8) becomes one "_".
    static std::string safeComponent(std::string_view text);

    // root/Devices/<device>/<stream>/<id>.tko from the safe forms; throws
    // invalidObjectPath when a component is empty, "." or "..".
    std::filesystem::path objectPath(std::string_view id, std::string_view stream, const TavikDeviceID &deviceID) const;

    // Writes the envelope once (sorted compact JSON). The same bytes already
    // there count as success; other bytes throw immutableObjectCollision.
    // No folder below the root is followed through a link or created
    // outside it: a link on the way throws ReplicationFileRefusedError.
    std::filesystem::path publish(const EncryptedReplicationObject &object, std::string_view stream,
                                  const TavikDeviceID &deviceID) const;
    // Nothing when no file is there; read and decoding errors pass through.
    // The envelope's id is not compared with `id`. A link in any component
    // below the root, something other than a regular file, or a file above
    // maximumObjectLength throws ReplicationFileRefusedError before anything
    // is read; a FIFO never blocks.
    std::optional<EncryptedReplicationObject> readObject(std::string_view id, std::string_view stream,
                                                         const TavikDeviceID &deviceID) const;
    // Every "*.tko" regular file below Devices (hidden entries and those
    // moveAside() renamed skipped, links never followed), ordered by device text, stream and id; what cannot be
    // taken (a link, a "*.tko" that is no regular file, an object above the
    // limit, a read or decoding failure) is listed as unreadable, in path
    // order, and the scan goes on.
    ReplicationFolderScan scanFolder() const;
    // Renames whatever lies at the object path (a file, a link itself, a
    // FIFO, a folder) to "<file>.damaged-<n>" in the same folder, n the first
    // number not taken, under a coordinated write of the path, so the path is
    // free for the object that belongs there. Returns the new name. A link
    // among the folders on the way throws ReplicationFileRefusedError.
    std::string moveAside(std::string_view id, std::string_view stream, const TavikDeviceID &deviceID) const;
    // Removes the temporary files (".<object>.tko.XXXXXX") a killed writer
    // left anywhere in the device's folder, links never followed; each only
    // while it holds the coordinated write of its object, so a writer at work
    // keeps its own. Returns how many were removed.
    std::size_t removeAbandonedTemporaries(const TavikDeviceID &deviceID) const;
    // The ids (file names without ".tko") of the objects in one stream of a
    // device, from the folder's listing alone: nothing is read, hidden and
    // moved-aside entries are left out, and a missing or linked folder lists
    // nothing.
    std::vector<std::string> objectIDs(std::string_view stream, const TavikDeviceID &deviceID) const;
    // Removes the object at the path under a coordinated write, only while it
    // still decodes to an envelope whose ciphertext digest is
    // `ciphertextSHA256`: a writer that replaced it since it was read keeps
    // its object. True when removed; an absent object is false, and a link
    // among the folders on the way throws ReplicationFileRefusedError.
    bool removeObject(std::string_view id, std::string_view stream, const TavikDeviceID &deviceID,
                      const std::string &ciphertextSHA256) const;
    // The path of an object below the root, "/"-separated, as failures name it.
    std::string relativePath(std::string_view id, std::string_view stream, const TavikDeviceID &deviceID) const;

    // The objects of scanFolder(); the first unreadable entry's error is
    // thrown instead when there is one.
    std::vector<LocatedEncryptedReplicationObject> scanFiles() const;
    std::vector<EncryptedReplicationObject> scan() const;

private:
    // Throws ReplicationFileRefusedError when a folder between the root and
    // `path` is a link.
    void refuseLinkedFolders(const std::filesystem::path &path) const;
    // The file at `path` (below the root) under a coordinated read, guarded
    // as readObject describes; nothing when it is not there.
    std::optional<Bytes> readBelowRoot(const std::filesystem::path &path) const;
};

namespace CoordinatedFileIO {
// The whole file under a coordinated read.
Bytes read(const std::filesystem::path &url);
// Under a coordinated write: parent folders created, file replaced atomically.
void writeAtomically(const Bytes &bytes, const std::filesystem::path &url);
// Under a coordinated write: equal bytes already there succeed without a
// write, other bytes throw immutableObjectCollision(objectID); otherwise the
// folders are created and the file published without replacing anything.
void writeImmutable(const Bytes &bytes, const std::filesystem::path &url, const std::string &objectID);
}  // namespace CoordinatedFileIO

namespace SecurityScopedBookmark {
struct Resolved {
    std::filesystem::path url;
    bool isStale = false;
};
Bytes create(const std::filesystem::path &folder);
Resolved resolve(const Bytes &bookmark);
}  // namespace SecurityScopedBookmark

}  // namespace ZurevEdaveCore
