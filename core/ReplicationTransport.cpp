#include "core/ReplicationTransport.h"

#include "platform/Text.h"

namespace ZurevEdaveCore {

namespace {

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
    if (std::optional<EncryptedReplicationObject> existing = directory.readObject(objectID, stream, deviceID)) {
        if (holdsSameObject(existing, kind, plaintext, key)) return std::move(*existing);
        throw ReplicationIOError::immutableObjectCollision(objectID);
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
