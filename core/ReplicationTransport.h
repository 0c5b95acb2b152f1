#pragma once

// The sync run's transport: seals one value of this device as a write-once
// object in this device's part of the replication folder. Publishing again is
// idempotent: an existing object with the same kind is opened and compared by
// plaintext, since every seal draws a new nonce.

#include <functional>
#include <string>
#include <vector>

#include "core/IdentityAndEvents.h"
#include "core/ReplicationCrypto.h"
#include "core/SecureReplicationIO.h"

namespace ZurevEdaveCore {

struct DecryptedReplicationObject {
    TavikDeviceID deviceID;
    std::string stream;
    EncryptedReplicationObject envelope;
    Bytes plaintext;
};

struct EncryptedFileReplication {
    TavikDeviceID deviceID;
    ReplicationDirectory directory;
    SyncEncryptionKey key;

    EncryptedFileReplication(TavikDeviceID deviceID, ReplicationDirectory directory, SyncEncryptionKey key)
        : deviceID(std::move(deviceID)), directory(std::move(directory)), key(std::move(key)) {}

    // Told of every damaged or foreign entry moved off this device's object
    // path so that its object could be written there.
    std::function<void(const MovedAsideReplicationEntry &)> onMovedAside;

    // Plaintext: the value's compact JSON with sorted keys. Returns the
    // envelope the folder now holds. An object the key opens to other
    // content, or of another kind, throws immutableObjectCollision. What is
    // no object of this group at all (a link, a FIFO or a folder, bytes that
    // are no envelope, an envelope the key does not open) is moved aside,
    // reported to onMovedAside, and the object written.
    EncryptedReplicationObject publish(const Json &value, const std::string &objectID, const std::string &kind,
                                       const std::string &stream) const;
    // The same with the plaintext bytes already encoded.
    EncryptedReplicationObject publishPlaintext(const Bytes &plaintext, const std::string &objectID,
                                                const std::string &kind, const std::string &stream) const;

    // Every object of the folder opened, in scan order; the first failure
    // fails the call.
    std::vector<DecryptedReplicationObject> scanAndDecrypt() const;
};

}  // namespace ZurevEdaveCore
