#pragma once

// Nearby transport over the loopback network, so peers on one machine find
// each other without reaching the real network.

#include <QHostAddress>
#include <QUdpSocket>

#include <optional>

#include "app/Network/NearbyTransport.h"

namespace ZurevEdaveTest {

inline constexpr const char *kLoopbackBroadcast = "127.255.255.255";

// A discovery port free on the loopback broadcast address just now; 0 when
// none could be bound.
inline quint16 freeLoopbackPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(kLoopbackBroadcast), 0)) return 0;
    return probe.localPort();
}

// Beacons and connections on the loopback network at `discoveryPort`; a
// beacon every `beaconMs` and a peer lost after `lostMs` (the transport's
// own times when not given).
inline ZurevEdaveMac::NearbyTransportOptions loopbackNearbyOptions(quint16 discoveryPort,
                                                                   std::optional<int> beaconMs = std::nullopt,
                                                                   std::optional<int> lostMs = std::nullopt) {
    ZurevEdaveMac::NearbyTransportOptions options;
    options.discoveryBindAddress = QHostAddress(kLoopbackBroadcast);
    options.broadcastAddress = QHostAddress(kLoopbackBroadcast);
    options.discoveryPort = discoveryPort;
    options.listenAddress = QHostAddress(QHostAddress::LocalHost);
    if (beaconMs) options.beaconIntervalMilliseconds = *beaconMs;
    if (lostMs) options.lostAfterMilliseconds = *lostMs;
    return options;
}

}  // namespace ZurevEdaveTest
