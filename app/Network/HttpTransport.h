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

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/Network/HttpMessages.h"

namespace ZurevEdaveMac {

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
