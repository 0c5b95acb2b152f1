#include "Network/NearbyTransport.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "platform/Crypto.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::Bytes;
using ZurevEdaveCore::NearbyDiscoveryInfo;
using ZurevEdaveCore::NearbyLinkDelegate;
using ZurevEdaveCore::NearbyLinkError;
using ZurevEdaveCore::NearbyPeerState;
using ZurevEdavePlatform::Json;
namespace Crypto = ZurevEdavePlatform::Crypto;

namespace NearbyTransportWire {

KeyPair x25519KeyPair() {
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (!key) throw Crypto::CryptoError(Crypto::CryptoError::Kind::failure, "X25519 key generation failed");
    KeyPair pair{Bytes(32), Bytes(32)};
    std::size_t privateLength = 32;
    std::size_t publicLength = 32;
    const bool ok = EVP_PKEY_get_raw_private_key(key, pair.privateKey.data(), &privateLength) == 1 &&
                    EVP_PKEY_get_raw_public_key(key, pair.publicKey.data(), &publicLength) == 1;
    EVP_PKEY_free(key);
    if (!ok) throw Crypto::CryptoError(Crypto::CryptoError::Kind::failure, "X25519 key export failed");
    return pair;
}

Bytes hello(const KeyPair &keys) {
    Bytes bytes(helloMagic, helloMagic + 4);
    bytes.insert(bytes.end(), keys.publicKey.begin(), keys.publicKey.end());
    return bytes;
}

namespace {

Bytes x25519SharedSecret(const Bytes &privateKey, const Bytes &peerPublicKey) {
    EVP_PKEY *own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size());
    EVP_PKEY *peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size());
    EVP_PKEY_CTX *context = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    Bytes secret(32);
    std::size_t length = secret.size();
    const bool ok = own && peer && context && EVP_PKEY_derive_init(context) == 1 &&
                    EVP_PKEY_derive_set_peer(context, peer) == 1 &&
                    EVP_PKEY_derive(context, secret.data(), &length) == 1 && length == 32;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
    if (!ok) throw Crypto::CryptoError(Crypto::CryptoError::Kind::failure, "X25519 exchange failed");
    return secret;
}

}  // namespace

SessionKeys sessionKeys(const KeyPair &own, const Bytes &peerPublicKey, bool inviter, const Bytes &handshakeKey) {
    // The handshake key joins the input key material: without it both
    // directions' keys come out different and the first record never opens.
    Bytes input = x25519SharedSecret(own.privateKey, peerPublicKey);
    input.insert(input.end(), handshakeKey.begin(), handshakeKey.end());
    const Bytes &inviterKey = inviter ? own.publicKey : peerPublicKey;
    const Bytes &acceptorKey = inviter ? peerPublicKey : own.publicKey;
    Bytes salt = inviterKey;
    salt.insert(salt.end(), acceptorKey.begin(), acceptorKey.end());
    const Bytes toAcceptor =
        Crypto::hkdfSha256(input, salt, ZurevEdavePlatform::bytesOf("zurevedave-nearby-v2 inviter"), 32);
    const Bytes toInviter =
        Crypto::hkdfSha256(input, salt, ZurevEdavePlatform::bytesOf("zurevedave-nearby-v2 acceptor"), 32);
    return inviter ? SessionKeys{toAcceptor, toInviter} : SessionKeys{toInviter, toAcceptor};
}

Bytes counterNonce(std::uint64_t counter) {
    Bytes nonce(12, 0);
    for (int i = 0; i < 8; ++i) nonce[std::size_t(11 - i)] = std::uint8_t(counter >> (8 * i));
    return nonce;
}

Bytes sealRecord(const Bytes &key, std::uint64_t counter, std::uint8_t type, const Bytes &payload) {
    Bytes plaintext;
    plaintext.reserve(payload.size() + 1);
    plaintext.push_back(type);
    plaintext.insert(plaintext.end(), payload.begin(), payload.end());
    const Bytes box = Crypto::aesGcmSeal(key, plaintext, {}, counterNonce(counter));
    Bytes record = {std::uint8_t(box.size() >> 24), std::uint8_t(box.size() >> 16), std::uint8_t(box.size() >> 8),
                    std::uint8_t(box.size())};
    record.insert(record.end(), box.begin(), box.end());
    return record;
}

}  // namespace NearbyTransportWire

namespace {

using namespace NearbyTransportWire;

QByteArray toQByteArray(const Bytes &data) {
    return QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
}

std::uint32_t readLength(const std::uint8_t *p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

}  // namespace

class NearbyTransport::Worker : public QObject {
public:
    struct Seen {
        QHostAddress address;
        quint16 port = 0;
        qint64 lastHeard = 0;
    };

    struct Connection {
        QPointer<QTcpSocket> socket;
        bool inviter = false;
        bool open = false;
        bool askedDelegate = false;
        std::string peer;
        Bytes context;
        bool hasContext = false;
        KeyPair keys;
        bool keyed = false;
        // The peer's proof opened: it holds the same handshake key.
        bool authenticated = false;
        Bytes sendKey;
        Bytes receiveKey;
        std::uint64_t sendCounter = 0;
        std::uint64_t receiveCounter = 0;
        Bytes buffer;
        // Order of acceptance, so the oldest pending connection goes first.
        std::uint64_t sequence = 0;
    };

    Worker(NearbyTransport *owner, NearbyTransportOptions options) : owner_(owner), options_(std::move(options)) {}

    void setUp() {
        server_ = new QTcpServer(this);
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
        server_->listen(options_.listenAddress, 0);
        beaconTimer_ = new QTimer(this);
        QObject::connect(beaconTimer_, &QTimer::timeout, this, [this] { sendBeacon(false); });
        sweepTimer_ = new QTimer(this);
        QObject::connect(sweepTimer_, &QTimer::timeout, this, [this] { sweep(); });
        clock_.start();
    }

    void shutDown() {
        for (auto &[socket, connection] : connections_) {
            if (connection.socket) {
                connection.socket->disconnect(this);
                connection.socket->abort();
            }
        }
        connections_.clear();
        delete server_;
        server_ = nullptr;
        delete udp_;
        udp_ = nullptr;
    }

    // Discovery.

    std::optional<std::string> ensureDiscoverySocket() {
        if (udp_) return std::nullopt;
        auto *socket = new QUdpSocket(this);
        if (!socket->bind(options_.discoveryBindAddress, options_.discoveryPort,
                          QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            const std::string description = socket->errorString().toStdString();
            delete socket;
            return description;
        }
        udp_ = socket;
        QObject::connect(udp_, &QUdpSocket::readyRead, this, [this] { readDatagrams(); });
        return std::nullopt;
    }

    void startAdvertising(const std::string &service, const NearbyDiscoveryInfo &info) {
        if (auto failure = ensureDiscoverySocket()) {
            owner_->withDelegate([&](NearbyLinkDelegate &d) { d.didNotStartAdvertising(*failure); });
            return;
        }
        if (!server_->isListening()) {
            const std::string description = server_->errorString().toStdString();
            owner_->withDelegate([&](NearbyLinkDelegate &d) { d.didNotStartAdvertising(description); });
            return;
        }
        advertisedService_ = service;
        record_ = info;
        sendBeacon(false);
        beaconTimer_->start(options_.beaconIntervalMilliseconds);
    }

    void stopAdvertising() {
        if (!advertisedService_) return;
        sendBeacon(true);
        advertisedService_.reset();
        beaconTimer_->stop();
    }

    void startBrowsing(const std::string &service) {
        if (auto failure = ensureDiscoverySocket()) {
            owner_->withDelegate([&](NearbyLinkDelegate &d) { d.didNotStartBrowsing(*failure); });
            return;
        }
        browsedService_ = service;
        sweepTimer_->start(std::max(50, options_.lostAfterMilliseconds / 4));
    }

    void stopBrowsing() {
        browsedService_.reset();
        seen_.clear();
        sweepTimer_->stop();
    }

    void sendBeacon(bool farewell) {
        if (!udp_ || !advertisedService_) return;
        Json beacon = Json::object();
        beacon["service"] = *advertisedService_;
        beacon["name"] = owner_->name_;
        beacon["port"] = server_->serverPort();
        Json record = Json::object();
        for (const auto &[key, value] : record_) record[key] = value;
        beacon["record"] = record;
        if (farewell) beacon["bye"] = true;
        const std::string text = ZurevEdavePlatform::encodeJson(beacon);
        udp_->writeDatagram(text.data(), qint64(text.size()), options_.broadcastAddress, options_.discoveryPort);
    }

    void readDatagrams() {
        while (udp_ && udp_->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = udp_->receiveDatagram(65536);
            if (!browsedService_) continue;
            try {
                const QByteArray data = datagram.data();
                const Json beacon = ZurevEdavePlatform::parseJson(std::string_view(data.constData(), data.size()));
                if (ZurevEdavePlatform::JsonRead::required<std::string>(beacon, "service") != *browsedService_) {
                    continue;
                }
                const auto name = ZurevEdavePlatform::JsonRead::required<std::string>(beacon, "name");
                const auto port = ZurevEdavePlatform::JsonRead::required<std::uint32_t>(beacon, "port");
                const bool farewell = ZurevEdavePlatform::JsonRead::optional<bool>(beacon, "bye").value_or(false);
                std::optional<NearbyDiscoveryInfo> record;
                if (const Json *value = ZurevEdavePlatform::JsonRead::member(beacon, "record");
                    value && value->is_object()) {
                    record.emplace();
                    for (auto it = value->begin(); it != value->end(); ++it) {
                        if (it->is_string()) (*record)[it.key()] = it->get<std::string>();
                    }
                }
                heard(name, QHostAddress(datagram.senderAddress().toIPv4Address()), quint16(port), farewell, record);
            } catch (const std::exception &) {
                // Not one of our beacons.
            }
        }
    }

    void heard(const std::string &name, const QHostAddress &address, quint16 port, bool farewell,
               const std::optional<NearbyDiscoveryInfo> &record) {
        auto it = seen_.find(name);
        if (farewell) {
            if (it != seen_.end()) {
                seen_.erase(it);
                owner_->withDelegate([&](NearbyLinkDelegate &d) { d.lostPeer(name); });
            }
            return;
        }
        if (it != seen_.end() && (it->second.port != port || it->second.address != address)) {
            // The peer came back under another address: lost, then found again.
            seen_.erase(it);
            owner_->withDelegate([&](NearbyLinkDelegate &d) { d.lostPeer(name); });
            it = seen_.end();
        }
        if (it != seen_.end()) {
            it->second.lastHeard = clock_.elapsed();
            return;
        }
        seen_[name] = Seen{address, port, clock_.elapsed()};
        owner_->withDelegate([&](NearbyLinkDelegate &d) { d.foundPeer(name, record); });
    }

    void sweep() {
        const qint64 now = clock_.elapsed();
        std::vector<std::string> lost;
        for (auto it = seen_.begin(); it != seen_.end();) {
            if (now - it->second.lastHeard > options_.lostAfterMilliseconds) {
                lost.push_back(it->first);
                it = seen_.erase(it);
            } else {
                ++it;
            }
        }
        for (const std::string &name : lost) {
            owner_->withDelegate([&](NearbyLinkDelegate &d) { d.lostPeer(name); });
        }
    }

    // Connections.

    void invite(const std::string &peer, const Bytes &context, double timeoutSeconds) {
        auto found = seen_.find(peer);
        if (found == seen_.end()) {
            owner_->withDelegate(
                [&](NearbyLinkDelegate &d) { d.peerDidChangeState(peer, NearbyPeerState::notConnected); });
            return;
        }
        auto *socket = new QTcpSocket(this);
        Connection &connection = connections_[socket];
        connection.socket = socket;
        connection.inviter = true;
        connection.peer = peer;
        connection.context = context;
        connection.hasContext = true;
        watch(socket);
        QObject::connect(socket, &QTcpSocket::connected, this, [this, socket] {
            auto it = connections_.find(socket);
            if (it != connections_.end()) sendHello(it->second);
        });
        owner_->withDelegate([&](NearbyLinkDelegate &d) { d.peerDidChangeState(peer, NearbyPeerState::connecting); });
        closeUnlessOpenAfter(socket, int(timeoutSeconds * 1000));
        socket->connectToHost(found->second.address, found->second.port);
    }

    void closeUnlessOpenAfter(QTcpSocket *socket, int milliseconds) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(milliseconds, this, [this, guard] {
            if (!guard) return;
            auto it = connections_.find(guard.data());
            if (it != connections_.end() && !it->second.open) close(guard.data());
        });
    }

    void acceptConnections() {
        while (server_ && server_->hasPendingConnections()) {
            QTcpSocket *socket = server_->nextPendingConnection();
            socket->setParent(this);
            makeRoomForPendingConnection();
            Connection &connection = connections_[socket];
            connection.socket = socket;
            connection.sequence = ++acceptedConnections_;
            watch(socket);
            closeUnlessOpenAfter(socket, options_.handshakeTimeoutMilliseconds);
        }
    }

    // Idle or hostile connections cannot pile up: the oldest accepted one
    // still in its handshake gives way to the newcomer.
    void makeRoomForPendingConnection() {
        for (;;) {
            QTcpSocket *oldest = nullptr;
            std::uint64_t oldestSequence = 0;
            int pending = 0;
            for (const auto &[socket, connection] : connections_) {
                if (connection.inviter || connection.open) continue;
                ++pending;
                if (!oldest || connection.sequence < oldestSequence) {
                    oldest = socket;
                    oldestSequence = connection.sequence;
                }
            }
            if (!oldest || pending < std::max(1, options_.maximumPendingConnections)) return;
            close(oldest);
        }
    }

    void watch(QTcpSocket *socket) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] { close(socket); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { close(socket); });
    }

    void sendHello(Connection &connection) {
        connection.keys = x25519KeyPair();
        connection.socket->write(toQByteArray(hello(connection.keys)));
    }

    // Session keys from the exchange, then the own proof as the first record.
    void derive(Connection &connection, const Bytes &peerPublicKey) {
        SessionKeys keys = sessionKeys(connection.keys, peerPublicKey, connection.inviter, owner_->handshakeKey_);
        connection.sendKey = std::move(keys.send);
        connection.receiveKey = std::move(keys.receive);
        connection.keyed = true;
        writeRecord(connection, proofRecord, {});
    }

    void writeRecord(Connection &connection, std::uint8_t type, const Bytes &payload) {
        connection.socket->write(toQByteArray(sealRecord(connection.sendKey, connection.sendCounter++, type, payload)));
    }

    void writeControl(Connection &connection, const Json &message) {
        writeRecord(connection, controlRecord, ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(message)));
    }

    // The peer did not prove the handshake key: told as a refusal, by name
    // when this side invited it, else by its address.
    void refuse(QTcpSocket *socket, const Connection &connection) {
        const std::string peer = connection.inviter ? connection.peer : socket->peerAddress().toString().toStdString();
        owner_->withDelegate([&](NearbyLinkDelegate &d) { d.peerFailedAuthentication(peer); });
        // The own proof may still be queued: let it go out, so the other
        // side learns of the refusal too.
        socket->flush();
        close(socket);
    }

    void read(QTcpSocket *socket) {
        auto it = connections_.find(socket);
        if (it == connections_.end()) return;
        Connection &connection = it->second;
        const QByteArray incoming = socket->readAll();
        connection.buffer.insert(connection.buffer.end(), incoming.begin(), incoming.end());
        // Records are taken by offset and the buffer is cut once per read:
        // many small records cost their own length, not the buffer's each.
        std::size_t offset = 0;
        try {
            while (connections_.count(socket)) {
                const std::size_t available = connection.buffer.size() - offset;
                const std::uint8_t *p = connection.buffer.data() + offset;
                if (!connection.keyed) {
                    if (available < helloLength) break;
                    if (!std::equal(helloMagic, helloMagic + 4, p)) return close(socket);
                    const Bytes peerKey(p + 4, p + helloLength);
                    offset += helloLength;
                    if (!connection.inviter) sendHello(connection);
                    derive(connection, peerKey);
                    if (connection.inviter) sendInvitation(connection);
                    continue;
                }
                if (available < 4) break;
                const std::uint32_t length = readLength(p);
                if (length > maximumRecordLength && connection.open) {
                    // A record this long can only hold a frame above the
                    // object limit. Nothing of it is buffered: the receiver
                    // is handed that frame's length alone, so it drops its
                    // buffer with its own text, and the peer is dropped.
                    const std::uint32_t frameLength =
                        length - std::uint32_t(1 + 4 + Crypto::aesGcmNonceSize + Crypto::aesGcmTagSize);
                    const Bytes header = {std::uint8_t(frameLength >> 24), std::uint8_t(frameLength >> 16),
                                          std::uint8_t(frameLength >> 8), std::uint8_t(frameLength)};
                    const std::string peer = connection.peer;
                    owner_->withDelegate([&](NearbyLinkDelegate &d) { d.didReceiveData(header, peer); });
                    return close(socket);
                }
                // Until the connection is open only small records may come,
                // so a pending connection never holds much.
                const std::size_t limit = connection.open ? maximumRecordLength : maximumHandshakeRecordLength;
                if (length > limit || length < Crypto::aesGcmNonceSize + Crypto::aesGcmTagSize) {
                    return close(socket);
                }
                if (available < 4 + std::size_t(length)) break;
                const Bytes box(p + 4, p + 4 + length);
                offset += 4 + std::size_t(length);
                const Bytes expected = counterNonce(connection.receiveCounter++);
                if (!std::equal(expected.begin(), expected.end(), box.begin())) return close(socket);
                Bytes plaintext;
                try {
                    plaintext = Crypto::aesGcmOpen(connection.receiveKey, box);
                } catch (const Crypto::CryptoError &) {
                    if (!connection.authenticated) return refuse(socket, connection);
                    throw;
                }
                if (plaintext.empty()) return close(socket);
                if (!connection.authenticated) {
                    if (plaintext.size() != 1 || plaintext[0] != proofRecord) return close(socket);
                    connection.authenticated = true;
                    continue;
                }
                handleRecord(socket, connection, plaintext[0], Bytes(plaintext.begin() + 1, plaintext.end()));
            }
        } catch (const std::exception &) {
            return close(socket);
        }
        if (connections_.count(socket)) {
            connection.buffer.erase(connection.buffer.begin(),
                                    connection.buffer.begin() + static_cast<std::ptrdiff_t>(offset));
        }
    }

    void sendInvitation(Connection &connection) {
        Json invitation = Json::object();
        invitation["type"] = "invitation";
        invitation["name"] = owner_->name_;
        if (connection.hasContext) invitation["context"] = ZurevEdavePlatform::base64Encode(connection.context);
        writeControl(connection, invitation);
    }

    void handleRecord(QTcpSocket *socket, Connection &connection, std::uint8_t type, const Bytes &payload) {
        if (type == dataRecord) {
            if (!connection.open) return close(socket);
            const std::string peer = connection.peer;
            owner_->withDelegate([&](NearbyLinkDelegate &d) { d.didReceiveData(payload, peer); });
            return;
        }
        if (type != controlRecord) return close(socket);
        const Json message = ZurevEdavePlatform::parseJson(ZurevEdavePlatform::stringOf(payload));
        const auto kind = ZurevEdavePlatform::JsonRead::required<std::string>(message, "type");
        if (kind == "invitation" && !connection.inviter && !connection.askedDelegate) {
            connection.askedDelegate = true;
            connection.peer = ZurevEdavePlatform::JsonRead::required<std::string>(message, "name");
            std::optional<Bytes> context;
            if (auto text = ZurevEdavePlatform::JsonRead::optional<std::string>(message, "context")) {
                context = ZurevEdavePlatform::base64Decode(*text);
                if (!context) return close(socket);
            }
            QPointer<QTcpSocket> guard(socket);
            QPointer<Worker> self(this);
            const std::string peer = connection.peer;
            owner_->withDelegate([&](NearbyLinkDelegate &d) {
                d.didReceiveInvitation(peer, context, [self, guard](bool accept) {
                    if (!self) return;
                    QMetaObject::invokeMethod(self.data(), [self, guard, accept] {
                        if (self && guard) self->answer(guard.data(), accept);
                    });
                });
            });
            return;
        }
        if (kind == "answer" && connection.inviter && !connection.open) {
            if (!ZurevEdavePlatform::JsonRead::required<bool>(message, "accept")) return close(socket);
            becomeOpen(socket, connection);
            return;
        }
        close(socket);
    }

    void answer(QTcpSocket *socket, bool accept) {
        auto it = connections_.find(socket);
        if (it == connections_.end() || it->second.open) return;
        Connection &connection = it->second;
        Json reply = Json::object();
        reply["type"] = "answer";
        reply["accept"] = accept;
        reply["name"] = owner_->name_;
        writeControl(connection, reply);
        if (!accept) {
            socket->disconnectFromHost();
            return;
        }
        owner_->withDelegate(
            [&](NearbyLinkDelegate &d) { d.peerDidChangeState(connection.peer, NearbyPeerState::connecting); });
        becomeOpen(socket, connection);
    }

    void becomeOpen(QTcpSocket *socket, Connection &connection) {
        // One connection per peer: a newer one replaces the older, whose end
        // is reported first so the receiver drops what it held of it.
        QTcpSocket *older = nullptr;
        for (auto &[other, existing] : connections_) {
            if (other != socket && existing.open && existing.peer == connection.peer) older = other;
        }
        if (older) close(older);
        connection.open = true;
        publishConnected();
        const std::string peer = connection.peer;
        owner_->withDelegate([&](NearbyLinkDelegate &d) { d.peerDidChangeState(peer, NearbyPeerState::connected); });
    }

    void close(QTcpSocket *socket) {
        auto it = connections_.find(socket);
        if (it == connections_.end()) return;
        const Connection connection = it->second;
        connections_.erase(it);
        if (connection.socket) {
            connection.socket->disconnect(this);
            connection.socket->abort();
            connection.socket->deleteLater();
        }
        const bool told = connection.open || connection.inviter;
        if (connection.open) publishConnected();
        if (told && !connection.peer.empty()) {
            owner_->withDelegate(
                [&](NearbyLinkDelegate &d) { d.peerDidChangeState(connection.peer, NearbyPeerState::notConnected); });
        }
    }

    quint16 listeningPort() const { return server_ && server_->isListening() ? server_->serverPort() : 0; }

    std::optional<std::string> send(const Bytes &data, const std::string &peer) {
        for (auto &[socket, connection] : connections_) {
            if (connection.open && connection.peer == peer && connection.socket) {
                if (connection.socket->state() != QAbstractSocket::ConnectedState) break;
                writeRecord(connection, dataRecord, data);
                return std::nullopt;
            }
        }
        return std::string("对方设备未连接：") + peer;
    }

    void disconnectAll() {
        std::vector<QTcpSocket *> sockets;
        for (auto &[socket, connection] : connections_) sockets.push_back(socket);
        for (QTcpSocket *socket : sockets) close(socket);
    }

    void publishConnected() {
        std::vector<std::string> peers;
        for (const auto &[socket, connection] : connections_) {
            if (connection.open) peers.push_back(connection.peer);
        }
        std::sort(peers.begin(), peers.end());
        owner_->setConnected(std::move(peers));
    }

private:
    NearbyTransport *owner_;
    NearbyTransportOptions options_;
    QTcpServer *server_ = nullptr;
    QUdpSocket *udp_ = nullptr;
    QTimer *beaconTimer_ = nullptr;
    QTimer *sweepTimer_ = nullptr;
    QElapsedTimer clock_;
    std::optional<std::string> advertisedService_;
    NearbyDiscoveryInfo record_;
    std::optional<std::string> browsedService_;
    std::map<std::string, Seen> seen_;
    std::map<QTcpSocket *, Connection> connections_;
    std::uint64_t acceptedConnections_ = 0;
};

NearbyTransport::NearbyTransport(std::string displayName, Bytes handshakeKey, NearbyTransportOptions options)
    : name_(std::move(displayName)), handshakeKey_(std::move(handshakeKey)), thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("zurevedave.nearby-transport"));
    worker_ = new Worker(this, std::move(options));
    worker_->moveToThread(thread_.get());
    thread_->start();
    QMetaObject::invokeMethod(
        worker_, [this] { worker_->setUp(); }, Qt::BlockingQueuedConnection);
}

NearbyTransport::~NearbyTransport() {
    setDelegate(nullptr);
    // The worker's sockets and timers are deleted on their own thread.
    QObject reaper;
    reaper.moveToThread(thread_.get());
    QMetaObject::invokeMethod(
        &reaper,
        [this] {
            worker_->shutDown();
            delete worker_;
            worker_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

ZurevEdaveCore::NearbyLinkFactory NearbyTransport::factory(NearbyTransportOptions options) {
    return [options](const std::string &displayName,
                     const Bytes &handshakeKey) -> std::unique_ptr<ZurevEdaveCore::NearbyLink> {
        return std::make_unique<NearbyTransport>(displayName, handshakeKey, options);
    };
}

void NearbyTransport::setDelegate(NearbyLinkDelegate *delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
}

void NearbyTransport::withDelegate(const std::function<void(NearbyLinkDelegate &)> &call) {
    std::lock_guard lock(delegateMutex_);
    if (delegate_) call(*delegate_);
}

void NearbyTransport::setConnected(std::vector<std::string> peers) {
    std::lock_guard lock(stateMutex_);
    connected_ = std::move(peers);
}

void NearbyTransport::startAdvertising(std::string_view serviceType, const NearbyDiscoveryInfo &info) {
    QMetaObject::invokeMethod(
        worker_, [this, service = std::string(serviceType), info] { worker_->startAdvertising(service, info); });
}

void NearbyTransport::stopAdvertising() {
    QMetaObject::invokeMethod(worker_, [this] { worker_->stopAdvertising(); });
}

void NearbyTransport::startBrowsing(std::string_view serviceType) {
    QMetaObject::invokeMethod(worker_, [this, service = std::string(serviceType)] { worker_->startBrowsing(service); });
}

void NearbyTransport::stopBrowsing() {
    QMetaObject::invokeMethod(worker_, [this] { worker_->stopBrowsing(); });
}

void NearbyTransport::invitePeer(const std::string &peer, const Bytes &context, double timeoutSeconds) {
    QMetaObject::invokeMethod(
        worker_, [this, peer, context, timeoutSeconds] { worker_->invite(peer, context, timeoutSeconds); });
}

std::vector<std::string> NearbyTransport::connectedPeers() const {
    std::lock_guard lock(stateMutex_);
    return connected_;
}

void NearbyTransport::send(const Bytes &data, const std::string &peer) {
    std::optional<std::string> failure;
    QMetaObject::invokeMethod(
        worker_, [&] { failure = worker_->send(data, peer); }, Qt::BlockingQueuedConnection);
    if (failure) throw NearbyLinkError(*failure);
}

quint16 NearbyTransport::listeningPort() const {
    quint16 port = 0;
    QMetaObject::invokeMethod(
        worker_, [&] { port = worker_->listeningPort(); }, Qt::BlockingQueuedConnection);
    return port;
}

void NearbyTransport::disconnect() {
    QMetaObject::invokeMethod(worker_, [this] { worker_->disconnectAll(); });
}

}  // namespace ZurevEdaveMac
