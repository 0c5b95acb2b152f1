#pragma once

// One HTTP exchange over QNetworkAccessManager. A reply is an HTTP reply when
// the server answered with a status line, whatever Qt reports as error (it
// also sets one for 4xx and 5xx); without a status the transfer itself failed
// and `failure` says how. Time-outs are our own timer, so a stalled server or a
// slow body ends the exchange at the same moment. Used on the thread that
// created the transport (the main thread); completions arrive there.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace ZurevEdaveMac {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // Absent: no body is sent (and no Content-Length for a body).
    std::optional<std::string> body;
    int timeoutMilliseconds = 20'000;
};

enum class HttpFailure {
    none,       // the server answered with an HTTP status
    timedOut,   // our timer ended the exchange
    cancelled,  // cancel() or the transport went away
    offline,    // host not found, connection refused or unreachable
    other,      // TLS failure, broken connection, a reply that is not HTTP ...
};

struct HttpReply {
    // Present exactly when the server answered with an HTTP status line.
    std::optional<int> status;
    HttpHeaders headers;
    std::string body;
    HttpFailure failure = HttpFailure::none;
    // Empty for an HTTP reply; otherwise a description that names the kind:
    // "The request timed out.", "The request was cancelled.", "The Internet
    // connection appears to be offline." or Qt's own text for other failures.
    std::string transportError;

    bool isHttp() const { return status.has_value(); }
    bool isSuccess() const { return status && *status >= 200 && *status <= 299; }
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
    struct Call;
    void finish(CallID call);

    QNetworkAccessManager *manager_;
    CallID nextCall_ = 1;
    std::map<CallID, std::shared_ptr<Call>> calls_;
};

}  // namespace ZurevEdaveMac
