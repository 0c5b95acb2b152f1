#pragma once

// The replication folder: its layout (Devices / device / stream / object.tko),
// write-once publication of envelopes, reading one back and scanning the whole
// folder, all under file coordination because the cloud-drive client and the
// other devices' copies of the application touch the same files. Also the
// lasting reference to the folder the user chose.

#include <exception>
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

// An envelope with the device and stream named by the folders it lies in.
struct LocatedEncryptedReplicationObject {
    TavikDeviceID deviceID;
    std::string stream;
    EncryptedReplicationObject object;

    friend bool operator==(const LocatedEncryptedReplicationObject &, const LocatedEncryptedReplicationObject &) =
        default;
};

struct ReplicationDirectory {
    static constexpr std::string_view devicesFolder = "Devices";
    static constexpr std::string_view objectExtension = "tko";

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
    std::filesystem::path publish(const EncryptedReplicationObject &object, std::string_view stream,
                                  const TavikDeviceID &deviceID) const;
    // Nothing when no file is there; read and decoding errors pass through.
    // The envelope's id is not compared with `id`.
    std::optional<EncryptedReplicationObject> readObject(std::string_view id, std::string_view stream,
                                                         const TavikDeviceID &deviceID) const;
    // Every "*.tko" regular file below Devices (hidden entries skipped),
    // ordered by device text, stream and id. One unreadable or undecodable
    // file fails the whole scan.
    std::vector<LocatedEncryptedReplicationObject> scanFiles() const;
    std::vector<EncryptedReplicationObject> scan() const;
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
