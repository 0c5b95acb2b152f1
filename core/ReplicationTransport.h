#pragma once

// The sync run's transport: seals one value of this device as a write-once
// object in this device's part of the replication folder. Publishing again is
// idempotent: an existing object with the same kind is opened and compared by
// plaintext, since every seal draws a new nonce.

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

    // Plaintext: the value's compact JSON with sorted keys. Returns the
    // envelope the folder now holds. Other content or another kind under the
    // id throws immutableObjectCollision; an existing object that cannot be
    // read or opened fails with that error and is left alone.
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
