#include "support/LoopbackHttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace ZurevEdaveTest {

namespace {

bool sameName(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The accepted socket of the connection from `remotePort` to `localPort`: the
// library hands handlers no socket, so it is found among this process's
// descriptors and shut down, which the client sees as a dropped connection.
void shutDownConnection(int localPort, int remotePort) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0) continue;
        if (local.sin_family != AF_INET || ntohs(local.sin_port) != localPort) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0) continue;
        if (ntohs(peer.sin_port) != remotePort) continue;
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string &name) const {
    for (const auto &[key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

int RecordedRequest::headerCount(const std::string &name) const {
    return static_cast<int>(
        std::count_if(headers.begin(), headers.end(), [&](const auto &entry) { return sameName(entry.first, name); }));
}

struct LoopbackHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    // Each endDelays() call ends the delays under way then.
    std::uint64_t delayEnds = 0;
    std::size_t answered = 0;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> queues;
    std::vector<RecordedRequest> requests;

    void handle(int localPort, const httplib::Request &request, httplib::Response &response) {
        RecordedRequest recorded{request.method, request.path, request.body, {}};
        for (const auto &[name, value] : request.headers) {
            // The library adds these itself; they were not sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            recorded.headers.emplace_back(name, value);
        }
        std::optional<ScriptedReply> reply;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            const auto key = std::make_pair(request.method, request.path);
            auto queued = queues.find(key);
            if (queued != queues.end() && !queued->second.empty()) {
                reply = std::move(queued->second.front());
                queued->second.pop_front();
            } else if (auto route = routes.find(key); route != routes.end()) {
                handler = route->second;
            }
        }
        if (!reply && handler) reply = handler(recorded);
        if (!reply) reply = ScriptedReply::json(404, R"({"error":"not_found"})");
        if (reply->delay.count() > 0) {
            std::unique_lock lock(mutex);
            const std::uint64_t ends = delayEnds;
            stopSignal.wait_for(lock, reply->delay, [this, ends] { return stopping || delayEnds != ends; });
        }
        if (reply->dropConnection) {
            int remotePort = request.remote_port;
            if (remotePort <= 0 && request.has_header("REMOTE_PORT"))
                remotePort = std::stoi(request.get_header_value("REMOTE_PORT"));
            shutDownConnection(localPort, remotePort);
            return;
        }
        response.status = reply->status;
        for (const auto &[name, value] : reply->headers) response.set_header(name, value);
        response.set_content(reply->body, reply->contentType);
    }
};

LoopbackHttpServer::LoopbackHttpServer() : impl_(std::make_unique<Impl>()) {
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no free loopback port for the test server");
    const int port = port_;
    auto handler = [this, port](const httplib::Request &request, httplib::Response &response) {
        impl_->handle(port, request, response);
    };
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
    impl_->server.Patch(".*", handler);
    impl_->server.Delete(".*", handler);
    impl_->server.Options(".*", handler);
    // The library logs a request once its reply was written (or the writing failed).
    impl_->server.set_logger([this](const httplib::Request &, const httplib::Response &) {
        std::lock_guard lock(impl_->mutex);
        ++impl_->answered;
    });
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() acts only on a running server: wait until it runs.
    for (int tries = 0; tries < 10'000 && !impl_->server.is_running(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

std::string LoopbackHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpServer::route(const std::string &method, const std::string &path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{method, path}] = std::move(handler);
}

void LoopbackHttpServer::enqueue(const std::string &method, const std::string &path, ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->queues[{method, path}].push_back(std::move(reply));
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

std::size_t LoopbackHttpServer::answeredCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->answered;
}

std::vector<RecordedRequest> LoopbackHttpServer::requestsTo(const std::string &path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> result;
    for (const auto &request : impl_->requests)
        if (request.path == path) result.push_back(request);
    return result;
}

void LoopbackHttpServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

void LoopbackHttpServer::endDelays() {
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->delayEnds;
    }
    impl_->stopSignal.notify_all();
}

void LoopbackHttpServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopSignal.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace ZurevEdaveTest
