#include "core/LANReplicationReplicator.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace ZurevEdaveCore {

namespace LAN = LANReplication;

namespace {

// A stream is a folder name; a status sentence names what it holds (an
// unknown name stands as it is, set apart by spaces).
std::string streamInSentence(const std::string &stream) {
    if (stream == "Events") return "事件";
    if (stream == "Operations") return "操作";
    if (stream == "Artifacts") return "分析结果";
    if (stream == "Manifest") return "清单";
    return " " + stream + " ";
}

}  // namespace

struct TavikLANReplicator::Impl : NearbyLinkDelegate {
    TavikLANReplicator *owner;
    TavikDeviceID deviceID;
    ReplicationDirectory directory;
    SyncEncryptionKey key;
    std::string ownName;
    std::unique_ptr<NearbyLink> link;

    // Statuses and notices are delivered through this object's thread; once it
    // is gone, anything still posted to it is dropped.
    QObject mainContext;
    QThread thread;
    QObject *worker = nullptr;
    // Deletes the worker on its own thread, where its timers live.
    QObject *reaper = nullptr;

    // Touched only on the worker thread.
    std::map<std::string, Bytes> receiveBuffers;
    LAN::Reassembly incoming;
    std::set<std::string> receivedForReconciliation;
    std::set<std::string> invitedPeers;
    // Per connected peer, the objects it holds as far as this connection
    // tells: sent to it whole, or received from it. A broadcast sends only
    // the others; a new connection starts again from nothing.
    std::map<std::string, std::set<std::string>> heldByPeer;
    bool reconciliationScheduled = false;
    bool hasStarted = false;

    Impl(TavikLANReplicator *owner, TavikDeviceID id, ReplicationDirectory dir, SyncEncryptionKey k,
         const NearbyLinkFactory &makeLink)
        : owner(owner),
          deviceID(std::move(id)),
          directory(std::move(dir)),
          key(std::move(k)),
          ownName(LAN::displayName(deviceID)) {
        thread.setObjectName(QStringLiteral("zurevedave.lan-replication"));
        worker = new QObject();
        worker->moveToThread(&thread);
        reaper = new QObject();
        reaper->moveToThread(&thread);
        link = makeLink(ownName, LAN::handshakeKey(key));
        link->setDelegate(this);
        thread.start();
    }

    ~Impl() override {
        link->setDelegate(nullptr);
        QMetaObject::invokeMethod(
            reaper,
            [this] {
                delete worker;
                worker = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        delete reaper;
        link.reset();
    }

    template <class F>
    void enqueue(F &&work) {
        QMetaObject::invokeMethod(worker, std::forward<F>(work), Qt::QueuedConnection);
    }

    void report(std::string text) {
        QMetaObject::invokeMethod(
            &mainContext,
            [this, text = std::move(text)] {
                if (owner->onStatusChange) owner->onStatusChange(text);
            },
            Qt::QueuedConnection);
    }

    // The owner's wording of a rejected frame or a failed send.
    std::string describe(const std::exception &error) const {
        return owner->describeError ? owner->describeError(error) : std::string(error.what());
    }

    // Worker thread from here on.

    void start() {
        if (hasStarted) return;
        hasStarted = true;
        link->startAdvertising(LAN::serviceType, LAN::discoveryInfo());
        link->startBrowsing(LAN::serviceType);
        report("正在查找同一 Tavik Zazar 的局域网设备");
    }

    void stop() {
        hasStarted = false;
        link->stopAdvertising();
        link->stopBrowsing();
        link->disconnect();
        receiveBuffers.clear();
        incoming.clear();
        receivedForReconciliation.clear();
        invitedPeers.clear();
        heldByPeer.clear();
        reconciliationScheduled = false;
        report("局域网复制已停止");
    }

    void broadcast() {
        if (!hasStarted) return;
        for (const std::string &peer : link->connectedPeers()) sendDirectoryObjects(peer);
    }

    void sendDirectoryObjects(const std::string &peer) {
        std::vector<Bytes> frames;
        std::size_t count = 0;
        std::set<std::string> &held = heldByPeer[peer];
        std::vector<std::string> sent;
        try {
            // What the folder cannot give (links, half-synced files) stays
            // behind; the sync run reports it.
            std::vector<LocatedEncryptedReplicationObject> located = directory.scanFolder().objects;
            std::vector<LocatedEncryptedReplicationObject> kept;
            for (auto &object : located) {
                if (!LAN::kindForStream(object.stream)) continue;
                if (held.count(LAN::objectKey(object.deviceID.rawValue, object.stream, object.object.id)) > 0) continue;
                kept.push_back(std::move(object));
            }
            count = kept.size();
            for (const auto &object : kept) {
                // An object this device cannot open is a sign of the wrong key:
                // send nothing rather than spread it.
                (void)object.object.open(key);
                // Left out for good (a kind its stream does not hold, too
                // long) counts as handled like one sent.
                sent.push_back(LAN::objectKey(object.deviceID.rawValue, object.stream, object.object.id));
                if (object.object.kind != LAN::kindForStream(object.stream)) continue;
                const auto packets = LAN::packetsForObject(object.object.encoded(), object.deviceID.rawValue,
                                                           object.stream, object.object.id);
                if (!packets) continue;
                for (const auto &packet : *packets) frames.push_back(LAN::frame(packet.encoded()));
            }
        } catch (const std::exception &error) {
            report("局域网发送失败：" + describe(error));
            return;
        }
        frames.push_back(LAN::endMarkerFrame());
        for (const Bytes &frame : frames) {
            try {
                link->send(frame, peer);
            } catch (const std::exception &error) {
                report("局域网发送失败：" + describe(error));
                return;
            }
        }
        // Only a batch sent whole counts: after a failed send the peer gets
        // all of it again.
        held.insert(sent.begin(), sent.end());
        report("已向 " + peer + " 发送 " + std::to_string(count) + " 个加密复制对象");
    }

    void receive(const Bytes &data, const std::string &peer) {
        Bytes &buffer = receiveBuffers[peer];
        buffer.insert(buffer.end(), data.begin(), data.end());
        LAN::FrameReadResult frames = LAN::takeFrames(buffer);
        if (frames.oversized) receiveBuffers.erase(peer);
        for (const Bytes &payload : frames.payloads) {
            try {
                receive(LAN::Packet::decode(payload), peer);
            } catch (const std::exception &error) {
                report("拒绝无效的局域网复制数据：" + describe(error));
            }
        }
        if (frames.oversized) report("局域网对象超过大小限制");
    }

    void receive(const LAN::Packet &packet, const std::string &peer) {
        LAN::validate(packet);
        const std::optional<Bytes> bytes = incoming.add(packet, peer);
        if (!bytes) return;
        const EncryptedReplicationObject object = LAN::verifiedObject(*bytes, packet, peer, key);
        const std::string objectKey = LAN::objectKey(packet.sourceDeviceID, packet.stream, packet.objectID);
        const bool isNew = receivedForReconciliation.insert(objectKey).second;
        const TavikDeviceID source(packet.sourceDeviceID);
        const auto stored = directory.readObject(object.id, packet.stream, source);
        if (!stored) {
            directory.publish(object, packet.stream, source);
        } else if (!(*stored == object)) {
            throw ReplicationIOError::immutableObjectCollision(object.id);
        }
        heldByPeer[peer].insert(objectKey);
        // This device's own objects, relayed back as the folder already
        // holds them, give the sync run nothing to do.
        if (isNew && (!stored || !(source == deviceID))) scheduleReconciliation();
        report("已接收并验证" + streamInSentence(packet.stream) + "中的加密对象");
    }

    void scheduleReconciliation() {
        if (reconciliationScheduled) return;
        reconciliationScheduled = true;
        QTimer::singleShot(reconciliationDelayMilliseconds, worker, [this] {
            reconciliationScheduled = false;
            QMetaObject::invokeMethod(
                &mainContext,
                [this] {
                    if (owner->onObjectsReceived) owner->onObjectsReceived();
                },
                Qt::QueuedConnection);
        });
    }

    void stateChanged(const std::string &peer, NearbyPeerState state) {
        switch (state) {
            case NearbyPeerState::connected: {
                report("已连接局域网设备 " + peer + "，开始交换加密对象");
                heldByPeer.erase(peer);
                const auto peers = link->connectedPeers();
                if (std::find(peers.begin(), peers.end(), peer) != peers.end()) sendDirectoryObjects(peer);
                return;
            }
            case NearbyPeerState::connecting:
                report("正在连接局域网设备 " + peer);
                return;
            case NearbyPeerState::notConnected:
                receiveBuffers.erase(peer);
                incoming.dropPeer(peer);
                invitedPeers.erase(peer);
                heldByPeer.erase(peer);
                report("局域网设备已断开：" + peer);
                return;
        }
        report("局域网连接状态未知");
    }

    void found(const std::string &peer, const std::optional<NearbyDiscoveryInfo> &info) {
        if (!hasStarted) return;
        if (!LAN::shouldInvite(deviceID, ownName, peer, info)) return;
        if (!invitedPeers.insert(peer).second) return;
        const auto peers = link->connectedPeers();
        if (std::find(peers.begin(), peers.end(), peer) != peers.end()) return;
        link->invitePeer(peer, LAN::invitationContext(), LAN::invitationTimeoutSeconds);
    }

    // Link events; any thread.

    void peerDidChangeState(const std::string &peer, NearbyPeerState state) override {
        enqueue([this, peer, state] { stateChanged(peer, state); });
    }
    void didReceiveData(const Bytes &data, const std::string &peer) override {
        enqueue([this, data, peer] { receive(data, peer); });
    }
    void didNotStartAdvertising(const std::string &description) override {
        report("局域网广播无法启动：" + description);
    }
    void didReceiveInvitation(const std::string &, const std::optional<Bytes> &context,
                              std::function<void(bool)> respond) override {
        enqueue([this, context, respond = std::move(respond)] {
            respond(hasStarted && LAN::acceptsInvitationContext(context));
        });
    }
    void didNotStartBrowsing(const std::string &description) override {
        report("局域网设备搜索无法启动：" + description);
    }
    void foundPeer(const std::string &peer, const std::optional<NearbyDiscoveryInfo> &info) override {
        enqueue([this, peer, info] { found(peer, info); });
    }
    void lostPeer(const std::string &peer) override { report("局域网设备离开：" + peer); }
    void peerFailedAuthentication(const std::string &peer) override {
        report("已拒绝局域网设备 " + peer + "：对方没有相同的同步密钥");
    }
};

TavikLANReplicator::TavikLANReplicator(TavikDeviceID deviceID, ReplicationDirectory directory, SyncEncryptionKey key,
                                       const NearbyLinkFactory &makeLink)
    : impl_(std::make_unique<Impl>(this, std::move(deviceID), std::move(directory), std::move(key), makeLink)) {}

TavikLANReplicator::~TavikLANReplicator() = default;

void TavikLANReplicator::start() {
    impl_->enqueue([impl = impl_.get()] { impl->start(); });
}

void TavikLANReplicator::stop() {
    impl_->enqueue([impl = impl_.get()] { impl->stop(); });
}

void TavikLANReplicator::broadcast() {
    impl_->enqueue([impl = impl_.get()] { impl->broadcast(); });
}

const TavikDeviceID &TavikLANReplicator::deviceID() const {
    return impl_->deviceID;
}

}  // namespace ZurevEdaveCore
