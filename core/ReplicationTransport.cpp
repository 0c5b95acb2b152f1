#include "core/ReplicationTransport.h"

#include <cerrno>

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace {

namespace Files = ZurevEdavePlatform::Files;

// The stored object under this id, when it is of `kind` and opens to exactly
// `plaintext`. Opening errors pass through.
bool holdsSameObject(const std::optional<EncryptedReplicationObject> &existing, const std::string &kind,
                     const Bytes &plaintext, const SyncEncryptionKey &key) {
    if (!existing || !ZurevEdavePlatform::Text::equal(existing->kind, kind)) return false;
    return existing->open(key) == plaintext;
}

}  // namespace

EncryptedReplicationObject EncryptedFileReplication::publish(const Json &value, const std::string &objectID,
                                                             const std::string &kind,
                                                             const std::string &stream) const {
    return publishPlaintext(ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(value)), objectID, kind,
                            stream);
}

EncryptedReplicationObject EncryptedFileReplication::publishPlaintext(const Bytes &plaintext,
                                                                      const std::string &objectID,
                                                                      const std::string &kind,
                                                                      const std::string &stream) const {
    // Why what lies at the path is no object of this device, if it is not.
    std::optional<std::string> foreign;
    try {
        if (std::optional<EncryptedReplicationObject> existing = directory.readObject(objectID, stream, deviceID)) {
            // An object the key opens is one of this group's: another kind or
            // other content under the id is a true collision.
            if (!ZurevEdavePlatform::Text::equal(existing->kind, kind)) {
                throw ReplicationIOError::immutableObjectCollision(objectID);
            }
            try {
                if (existing->open(key) == plaintext) return std::move(*existing);
            } catch (const ReplicationCryptoError &) {
                foreign = "无法用同步密钥打开，可能已损坏或来自其他同步密钥";
            } catch (const ZurevEdavePlatform::Crypto::CryptoError &) {
                foreign = "无法用同步密钥打开，可能已损坏或来自其他同步密钥";
            }
            if (!foreign) throw ReplicationIOError::immutableObjectCollision(objectID);
        }
    } catch (const ReplicationFileRefusedError &refusal) {
        // A link among the folders on the way is no entry to move.
        if (refusal.relativePath() != directory.relativePath(objectID, stream, deviceID)) throw;
        foreign = refusal.reason();
    } catch (const ZurevEdavePlatform::JsonError &) {
        foreign = "不是有效的复制对象";
    } catch (const Files::FileError &error) {
        if (error.code() != EACCES && error.code() != EPERM) throw;
        foreign = "无法读取复制对象";
    }
    if (foreign) {
        MovedAsideReplicationEntry moved{directory.relativePath(objectID, stream, deviceID), std::move(*foreign), {}};
        moved.newName = directory.moveAside(objectID, stream, deviceID);
        if (onMovedAside) onMovedAside(moved);
    }
    EncryptedReplicationObject sealed = EncryptedReplicationObject::seal(plaintext, objectID, kind, key);
    try {
        directory.publish(sealed, stream, deviceID);
        return sealed;
    } catch (const ReplicationIOError &error) {
        if (error.kind() != ReplicationIOError::Kind::immutableObjectCollision) throw;
    }
    // Another writer created the object between the read and the write.
    std::optional<EncryptedReplicationObject> raced = directory.readObject(objectID, stream, deviceID);
    if (holdsSameObject(raced, kind, plaintext, key)) return std::move(*raced);
    throw ReplicationIOError::immutableObjectCollision(objectID);
}

std::vector<DecryptedReplicationObject> EncryptedFileReplication::scanAndDecrypt() const {
    std::vector<DecryptedReplicationObject> objects;
    for (LocatedEncryptedReplicationObject &located : directory.scanFiles()) {
        Bytes plaintext = located.object.open(key);
        objects.push_back(DecryptedReplicationObject{std::move(located.deviceID), std::move(located.stream),
                                                     std::move(located.object), std::move(plaintext)});
    }
    return objects;
}

}  // namespace ZurevEdaveCore
