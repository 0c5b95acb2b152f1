#pragma once

// A TCP server on 127.0.0.1 and a free port that speaks just enough HTTP to
// misbehave on purpose, for tests of HTTP clients against servers no library
// server would imitate: one that closes the connection after reading the
// request, a body that never ends or drips, headers that never end. Each
// connection reads one request (head and Content-Length body), counts it,
// then sends the scripted bytes: `head`, then `piece` again and again every
// `interval` until `pieceCount` pieces went out, the client stops reading or
// the server stops. Nothing is sent when `head` and `piece` are both empty.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace ZurevEdaveTest {

struct RawReply {
    std::string head;
    std::string piece;
    std::chrono::milliseconds interval{0};
    // How many pieces at most; endless by default.
    std::uint64_t pieceCount = UINT64_MAX;

    // Reads the request and closes the connection without a byte.
    static RawReply closeAfterRequest() { return {}; }
    // A status line and headers (each "Name: value\r\n"), ended by an empty line.
    static std::string headOf(int status, const std::string &headers);
    // The size of the pieces of the bodies below, all of 'x'.
    static constexpr std::size_t pieceBytes = 64 << 10;
    // A JSON reply of `status` whose body never ends (no length is declared).
    static RawReply endlessBody(int status);
    // A JSON reply of `status` that declares `declaredBytes` and sends them.
    static RawReply declaredBody(int status, std::uint64_t declaredBytes);
    // A JSON reply that declares `declaredBytes` and sends one byte every `interval`.
    static RawReply drip(std::uint64_t declaredBytes, std::chrono::milliseconds interval);
};

class RawHttpServer {
public:
    explicit RawHttpServer(RawReply reply);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer &) = delete;
    RawHttpServer &operator=(const RawHttpServer &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

    std::size_t connectionCount() const;
    // Requests read completely (head and declared body).
    std::size_t requestCount() const;
    // Bytes of the scripted reply that the kernel accepted.
    std::uint64_t bytesSent() const;
    // Connections closed by the server; once all are, nothing more is sent.
    std::size_t closedCount() const;

    // Stops accepting and ends every connection; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace ZurevEdaveTest
