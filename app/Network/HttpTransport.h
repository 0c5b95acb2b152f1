#pragma once

// One HTTP exchange per call, over libcurl on a worker thread of the
// transport. Exactly one request is sent per call: no redirect is followed (a
// 3xx is an HTTP reply like any other), no request is sent again when a
// connection closes early, and no connection is reused. A reply is an HTTP
// reply when the server answered with a status line and a complete reply, or
// a body that was cut at the request's limit; otherwise the transfer failed
// and `failure` says how. Every exchange is bounded: reply headers in size, the
// body by the request's limits (read in pieces, nothing past the limit is
// read), and the whole exchange by its time-out, whatever the server does.
// Used on the thread that created the transport (the main thread);
// completions arrive there.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZurevEdaveMac {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // Absent: no body is sent (and no Content-Length for a body). A body sent
    // without a "Content-Type" header is sent without one.
    std::optional<std::string> body;
    // The whole exchange, from connecting to the last byte of the body.
    int timeoutMilliseconds = 20'000;
    // The most body bytes kept of a 2xx reply and of any other reply.
    std::size_t maxBodyBytes = 1 << 20;
    std::size_t maxErrorBodyBytes = 64 << 10;
};

enum class HttpFailure {
    none,       // the server answered with an HTTP status
    timedOut,   // the exchange's time-out ended it
    cancelled,  // cancel() or the transport went away
    offline,    // host not found, connection refused or unreachable
    other,      // TLS failure, broken connection, a reply that is not HTTP ...
};

// Reply headers past this size end the exchange as a failure.
inline constexpr std::size_t maxReplyHeaderBytes = 64 << 10;

struct HttpReply {
    // Present exactly when the server answered with a status line and a
    // whole reply (or one whose body was cut at its limit).
    std::optional<int> status;
    HttpHeaders headers;
    std::string body;
    HttpFailure failure = HttpFailure::none;
    // Empty for an HTTP reply; otherwise a description that names the kind:
    // "The request timed out.", "The request was cancelled.", "The Internet
    // connection appears to be offline." or, for other failures, a Chinese
    // description of what went wrong.
    std::string transportError;
    // The body went past the request's limit: `body` holds the bytes up to
    // the limit and the rest was never read. Never a success.
    bool bodyTruncated = false;

    bool isHttp() const { return status.has_value(); }
    bool isSuccess() const { return status && *status >= 200 && *status <= 299 && !bodyTruncated; }
    // First header of that name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
};

class HttpTransport : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(HttpReply)>;
    using CallID = std::uint64_t;

    explicit HttpTransport(QObject *parent = nullptr);
    ~HttpTransport() override;

    // Starts the exchange and returns at once; `done` runs once, on this
    // object's thread, never from inside send() or cancel(). Exchanges still
    // in flight when the transport is destroyed are aborted without calling
    // their completions (their owners may be going away too).
    CallID send(HttpRequest request, Completion done);
    // Ends an exchange still in flight; its completion reports `cancelled`.
    void cancel(CallID call);
    // Runs a local event loop until the reply arrives (tools and tests).
    HttpReply sendAndWait(HttpRequest request);

    static const char *timedOutText();
    static const char *cancelledText();
    static const char *offlineText();

private:
    struct Worker;
    void finish(CallID call, HttpReply reply);

    std::unique_ptr<Worker> worker_;
    CallID nextCall_ = 1;
    std::map<CallID, Completion> calls_;
};

}  // namespace ZurevEdaveMac
