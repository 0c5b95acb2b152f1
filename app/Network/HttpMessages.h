#pragma once

// The request and reply of one HTTP exchange (see HttpTransport), apart from
// the transport, so that the readers of replies need nothing of it.

#include <cstddef>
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

// Header names compare without letter case.
bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace ZurevEdaveMac
