#pragma once

// A real HTTP server on 127.0.0.1 and a free port, on threads of its own, for
// tests of HTTP clients. Replies are scripted: queued replies for a method and
// path are used first, one per request, then the route's handler, else 404.
// A reply can be delayed (the delay ends early when the server stops) or the
// connection dropped before any byte of a reply. Every request is recorded.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZurevEdaveTest {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    // Names as sent, grouped by name.
    std::vector<std::pair<std::string, std::string>> headers;

    // First header of that name (letter case ignored), or absent.
    std::optional<std::string> header(const std::string &name) const;
    // How many headers of that name were sent.
    int headerCount(const std::string &name) const;
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    // Close the connection without answering.
    bool dropConnection = false;

    static ScriptedReply json(int status, std::string body) {
        ScriptedReply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
};

class LoopbackHttpServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

    // Handler for every request of that method and path (query ignored).
    void route(const std::string &method, const std::string &path, Handler handler);
    // One reply for the next request of that method and path.
    void enqueue(const std::string &method, const std::string &path, ScriptedReply reply);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Requests the server is done with: its reply written out or its connection dropped.
    std::size_t answeredCount() const;
    std::vector<RecordedRequest> requestsTo(const std::string &path) const;
    void clearRequests();

    // Ends the delays under way at once; the replies go out.
    void endDelays();
    // Stops accepting and ends delays at once; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace ZurevEdaveTest
