#pragma once

// Replicates the sealed objects of the replication folder directly with
// nearby devices of the same user: advertises and browses, invites (the
// smaller identity does) or accepts peers, sends every object to a peer when
// it connects and on broadcast() those the peer has not had over that
// connection, and stores verified objects from peers into the folder. All work runs on one serial worker thread; status
// texts and the received-objects notice reach the owner on the thread that
// created the replicator (the main thread), through its event loop.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/IdentityAndEvents.h"
#include "core/LANReplication.h"
#include "core/NearbyLink.h"
#include "core/ReplicationCrypto.h"
#include "core/SecureReplicationIO.h"

namespace ZurevEdaveCore {

class TavikLANReplicator {
public:
    static constexpr std::string_view serviceType = LANReplication::serviceType;
    // Objects accepted within this many milliseconds after the first one lead
    // to one notice.
    static constexpr int reconciliationDelayMilliseconds = 400;

    // Makes the own link with the display name; starts nothing.
    TavikLANReplicator(TavikDeviceID deviceID, ReplicationDirectory directory, SyncEncryptionKey key,
                       const NearbyLinkFactory &makeLink);
    // Stops taking link events, waits for running work and drops queued work,
    // statuses and notices.
    ~TavikLANReplicator();
    TavikLANReplicator(const TavikLANReplicator &) = delete;
    TavikLANReplicator &operator=(const TavikLANReplicator &) = delete;

    void start();
    void stop();
    void broadcast();

    // Set on the owner's thread before start(); called there.
    std::function<void(const std::string &)> onStatusChange;
    std::function<void()> onObjectsReceived;
    // Words an error for a status line ("拒绝无效的局域网复制数据：" + text);
    // what() when unset. Set before start(); called on the worker thread.
    std::function<std::string(const std::exception &)> describeError;

    const TavikDeviceID &deviceID() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZurevEdaveCore
