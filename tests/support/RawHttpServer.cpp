#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ZurevEdaveTest {

namespace {

constexpr int pollMilliseconds = 20;

// The declared body length of a request head, 0 when none.
std::size_t contentLength(const std::string &head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::stoull(lower.substr(at + 17)));
}

}  // namespace

std::string RawReply::headOf(int status, const std::string &headers) {
    return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + headers + "\r\n";
}

namespace {

const std::string jsonType = "Content-Type: application/json\r\n";

std::string lengthHeader(std::uint64_t bytes) {
    return "Content-Length: " + std::to_string(bytes) + "\r\n";
}

}  // namespace

RawReply RawReply::endlessBody(int status) {
    return {headOf(status, jsonType), std::string(pieceBytes, 'x')};
}

RawReply RawReply::declaredBody(int status, std::uint64_t declaredBytes) {
    RawReply reply{headOf(status, jsonType + lengthHeader(declaredBytes)), std::string(pieceBytes, 'x')};
    reply.pieceCount = declaredBytes / pieceBytes;
    return reply;
}

RawReply RawReply::drip(std::uint64_t declaredBytes, std::chrono::milliseconds interval) {
    return {headOf(200, jsonType + lengthHeader(declaredBytes)), "x", interval};
}

struct RawHttpServer::Impl {
    RawReply reply;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> requests{0};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::size_t> closed{0};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> handlers;

    // Waits until the socket is ready for `events`; false once stopping or on error.
    bool ready(int fd, short events) {
        while (!stopping) {
            pollfd entry{fd, events, 0};
            const int result = ::poll(&entry, 1, pollMilliseconds);
            if (result < 0) return false;
            if (result == 0) continue;
            if ((entry.revents & events) != 0) return true;
            return false;
        }
        return false;
    }

    bool readRequest(int fd) {
        std::string data;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t needed = 0;
        while (headEnd == std::string::npos || data.size() < needed) {
            if (!ready(fd, POLLIN)) return false;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(got));
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) needed = headEnd + 4 + contentLength(data.substr(0, headEnd + 2));
            }
        }
        return true;
    }

    bool sendAll(int fd, const std::string &bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (!ready(fd, POLLOUT)) return false;
            const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return false;
            }
            done += static_cast<std::size_t>(put);
            sent += static_cast<std::uint64_t>(put);
        }
        return true;
    }

    // Waits out `interval` between pieces; false once stopping or the client
    // has closed its end, so the connection ends as soon as nobody reads it.
    bool pause(int fd, std::chrono::milliseconds interval) {
        const auto until = std::chrono::steady_clock::now() + interval;
        while (!stopping && std::chrono::steady_clock::now() < until) {
            pollfd entry{fd, POLLRDHUP, 0};
            if (::poll(&entry, 1, 5) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
        }
        return !stopping;
    }

    void serve(int fd) {
        if (readRequest(fd)) {
            ++requests;
            if (sendAll(fd, reply.head) && !reply.piece.empty()) {
                for (std::uint64_t count = 0; count < reply.pieceCount && !stopping; ++count) {
                    if (!sendAll(fd, reply.piece)) break;
                    if (reply.interval.count() > 0 && !pause(fd, reply.interval)) break;
                }
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        ++closed;
    }

    void acceptLoop() {
        while (ready(listener, POLLIN)) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            ++connections;
            std::lock_guard lock(mutex);
            handlers.emplace_back([this, fd] { serve(fd); });
        }
    }
};

RawHttpServer::RawHttpServer(RawReply reply) : impl_(std::make_unique<Impl>()) {
    impl_->reply = std::move(reply);
    impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (impl_->listener < 0) throw std::runtime_error("no socket for the raw test server");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(impl_->listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(impl_->listener, 16) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(impl_->listener);
        throw std::runtime_error("no free loopback port for the raw test server");
    }
    port_ = ntohs(address.sin_port);
    impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
    stop();
}

std::string RawHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::size_t RawHttpServer::connectionCount() const {
    return impl_->connections;
}

std::size_t RawHttpServer::requestCount() const {
    return impl_->requests;
}

std::size_t RawHttpServer::closedCount() const {
    return impl_->closed;
}

std::uint64_t RawHttpServer::bytesSent() const {
    return impl_->sent;
}

void RawHttpServer::stop() {
    if (impl_->stopping.exchange(true)) return;
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    std::vector<std::thread> handlers;
    {
        std::lock_guard lock(impl_->mutex);
        handlers.swap(impl_->handlers);
    }
    for (std::thread &handler : handlers) handler.join();
    ::close(impl_->listener);
}

}  // namespace ZurevEdaveTest
