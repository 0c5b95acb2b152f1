// The HTTP layer against a real loopback server: replies are classified by
// the presence of a status line, failures by kind, and the request carries
// exactly what the caller gave it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "app/Network/HttpTransport.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/RawHttpServer.h"
#include "support/EventLoop.h"

using namespace ZurevEdaveMac;
using ZurevEdaveTest::LoopbackHttpServer;
using ZurevEdaveTest::RawHttpServer;
using ZurevEdaveTest::RawReply;
using ZurevEdaveTest::ScriptedReply;

namespace {

bool ensureApp() {
    ZurevEdaveTest::ensureApplication();
    return true;
}

class HttpTransportTest : public ::testing::Test {
protected:
    HttpRequest post(const std::string &path, std::optional<std::string> body = std::nullopt) {
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseUrl() + path;
        request.body = std::move(body);
        return request;
    }
    bool appReady = ensureApp();  // before the transport is made
    LoopbackHttpServer server;
    HttpTransport transport;
};

TEST_F(HttpTransportTest, EveryStatusLineIsAnHttpReplyWithItsBodyAndHeaders) {
    // Qt reports an error for 4xx and 5xx; the status line still makes them replies.
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        bool success;
    };
    const std::vector<Case> cases = {
        {200, R"({"ok":true})", "application/json", true},
        {204, "", "application/json", true},
        {299, "{}", "application/json", true},
        {300, "{}", "application/json", false},
        {401, R"({"error":"auth_required"})", "application/json", false},
        {429, R"({"error":"rate_limited"})", "application/json", false},
        {502, "<html><body>Bad Gateway</body></html>", "text/html", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedReply reply{c.status, c.body, c.contentType, {{"X-Trace", "t1"}}};
        server.enqueue("POST", "/v1/thing", reply);
        const HttpReply result = transport.sendAndWait(post("/v1/thing", "{}"));
        ASSERT_TRUE(result.isHttp());
        EXPECT_EQ(*result.status, c.status);
        EXPECT_EQ(result.isSuccess(), c.success);
        EXPECT_EQ(result.failure, HttpFailure::none);
        EXPECT_TRUE(result.transportError.empty());
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(result.header("x-trace").value_or(""), "t1");
    }
}

TEST_F(HttpTransportTest, SendsMethodHeadersAndBodyExactlyAsGiven) {
    server.enqueue("POST", "/v1/a", ScriptedReply::json(200, "{}"));
    HttpRequest request = post("/v1/a", R"({"email":"a@b.c"})");
    request.headers = {
        {"Accept", "application/json"}, {"Content-Type", "application/json"}, {"Idempotency-Key", "K-1"}};
    ASSERT_TRUE(transport.sendAndWait(request).isSuccess());

    server.enqueue("DELETE", "/v1/b", ScriptedReply::json(200, "{}"));
    HttpRequest bodiless;
    bodiless.method = "DELETE";
    bodiless.url = server.baseUrl() + "/v1/b";
    bodiless.headers = {{"Accept", "application/json"}};
    ASSERT_TRUE(transport.sendAndWait(bodiless).isSuccess());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"email":"a@b.c"})");
    EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(requests[0].header("Idempotency-Key").value_or(""), "K-1");
    EXPECT_EQ(requests[0].headerCount("Accept"), 1);
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_TRUE(requests[1].body.empty());
    EXPECT_FALSE(requests[1].header("Content-Type").has_value());
    EXPECT_FALSE(requests[1].header("Authorization").has_value());
}

TEST_F(HttpTransportTest, FailuresWithoutAStatusAreClassifiedByKind) {
    // A server that never answers within the time-out, one that drops the
    // connection, and a port nobody listens on.
    server.enqueue("POST", "/slow", ScriptedReply{200, "{}", "application/json", {}, std::chrono::seconds(30)});
    HttpRequest slow = post("/slow", "{}");
    slow.timeoutMilliseconds = 150;
    const HttpReply timedOut = transport.sendAndWait(slow);
    EXPECT_FALSE(timedOut.isHttp());
    EXPECT_EQ(timedOut.failure, HttpFailure::timedOut);
    EXPECT_NE(timedOut.transportError.find("timed out"), std::string::npos);

    server.route("POST", "/drop", [](const auto &) {
        ScriptedReply drop;
        drop.dropConnection = true;
        return drop;
    });
    const HttpReply dropped = transport.sendAndWait(post("/drop", "{}"));
    EXPECT_FALSE(dropped.isHttp());
    EXPECT_NE(dropped.failure, HttpFailure::none);
    EXPECT_FALSE(dropped.transportError.empty());

    int closedPort = 0;
    {
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
    const HttpReply offline = transport.sendAndWait(refused);
    EXPECT_FALSE(offline.isHttp());
    EXPECT_EQ(offline.failure, HttpFailure::offline);
    EXPECT_NE(offline.transportError.find("offline"), std::string::npos);
}

TEST_F(HttpTransportTest, CompletionRunsLaterAndCancelReportsCancelled) {
    server.enqueue("POST", "/slow", ScriptedReply{200, "{}", "application/json", {}, std::chrono::seconds(30)});
    bool completed = false;
    HttpReply result;
    const auto call = transport.send(post("/slow", "{}"), [&](HttpReply reply) {
        completed = true;
        result = std::move(reply);
    });
    EXPECT_FALSE(completed);
    transport.cancel(call);
    EXPECT_FALSE(completed) << "completion ran inside cancel()";
    for (int i = 0; i < 500 && !completed; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(completed);
    EXPECT_FALSE(result.isHttp());
    EXPECT_EQ(result.failure, HttpFailure::cancelled);
}

TEST_F(HttpTransportTest, AConnectionClosedBeforeTheReplyIsOneFailedAttempt) {
    // The server reads the whole request, then closes without a byte.
    RawHttpServer closing(RawReply::closeAfterRequest());
    HttpRequest request = post("/v1/chat/completions", R"({"prompt":"today"})");
    request.url = closing.baseUrl() + "/v1/chat/completions";
    const HttpReply reply = transport.sendAndWait(request);
    EXPECT_FALSE(reply.isHttp());
    EXPECT_EQ(reply.failure, HttpFailure::other);
    EXPECT_EQ(reply.transportError, "服务器没有回复便关闭了连接。");
    // The server counts a request before it closes, so the exchange cannot end
    // before a request sent again within it is counted.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return closing.closedCount() == closing.connectionCount(); }));
    EXPECT_EQ(closing.requestCount(), 1u);
    EXPECT_EQ(closing.connectionCount(), 1u);
}

TEST_F(HttpTransportTest, ARedirectIsTheReplyAndNothingGoesOnward) {
    LoopbackHttpServer elsewhere;
    for (const int status : {301, 302, 303, 307, 308}) {
        for (const char *method : {"POST", "GET"}) {
            SCOPED_TRACE(std::to_string(status) + " " + method);
            server.enqueue(method, "/v1/chat/completions",
                           ScriptedReply{status, "", "text/plain", {{"Location", elsewhere.baseUrl() + "/steal"}}});
            HttpRequest request = post("/v1/chat/completions");
            request.method = method;
            if (request.method == "POST") request.body = R"({"prompt":"secret"})";
            request.headers = {{"Authorization", "Bearer sk-secret"}};
            const HttpReply reply = transport.sendAndWait(request);
            ASSERT_TRUE(reply.isHttp());
            EXPECT_EQ(*reply.status, status);
            EXPECT_FALSE(reply.isSuccess());
            EXPECT_EQ(reply.header("Location").value_or(""), elsewhere.baseUrl() + "/steal");
        }
    }
    EXPECT_EQ(server.requestCount(), 10u);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(HttpTransportTest, RepliesAreBoundedInSizeAndTime) {
    using namespace std::chrono_literals;
    struct Case {
        const char *what;
        RawReply reply;
        std::optional<int> status;  // absent: the exchange fails
        std::size_t keptBytes;
        HttpFailure failure;
    };
    const std::vector<Case> cases = {
        {"a body that never ends", RawReply::endlessBody(200), 200, 256 << 10, HttpFailure::none},
        {"a 2 GB body", RawReply::declaredBody(200, std::uint64_t{2} << 30), 200, 256 << 10, HttpFailure::none},
        {"an error body that never ends", RawReply::endlessBody(500), 500, 16 << 10, HttpFailure::none},
        {"headers that never end", {"HTTP/1.1 200 OK\r\n", "X-Pad: " + std::string(1000, 'a') + "\r\n"}, {}, 0,
         HttpFailure::other},
        {"a header line that never ends", {"HTTP/1.1 200 OK\r\nX-Pad: ", std::string(4096, 'a')}, {}, 0,
         HttpFailure::other},
        {"a body that drips", RawReply::drip(100'000, 40ms), {}, 0, HttpFailure::timedOut},
        {"a reply that stalls after its head", RawReply::drip(10, 30s), {}, 0, HttpFailure::timedOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer hostile(c.reply);
        HttpRequest request = post("/v1/chat/completions", "{}");
        request.url = hostile.baseUrl() + "/v1/chat/completions";
        request.timeoutMilliseconds = 1'000;
        request.maxBodyBytes = 256 << 10;
        request.maxErrorBodyBytes = 16 << 10;
        QElapsedTimer clock;
        clock.start();
        const HttpReply reply = transport.sendAndWait(request);
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(reply.failure, c.failure) << reply.transportError;
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.size(), c.keptBytes);
        EXPECT_FALSE(reply.isSuccess());
        EXPECT_EQ(reply.bodyTruncated, c.status.has_value());
        EXPECT_EQ(reply.transportError.empty(), c.status.has_value());
        if (c.failure == HttpFailure::other) {
            EXPECT_EQ(reply.transportError, "服务器的回复头过大，已停止接收。");
        }
        // The time-out ends the exchange at the time it names, however the
        // server sends; the other cases end well before it.
        EXPECT_LT(elapsed, 1'600);
        if (c.failure == HttpFailure::timedOut) {
            EXPECT_GE(elapsed, 950);
        }
        // Reading stopped: what the server got out is the limit plus what the
        // sockets' buffers hold, nowhere near the body it meant to send. The
        // server stops once the client has closed its end.
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return hostile.closedCount() == hostile.connectionCount(); }));
        EXPECT_LT(hostile.bytesSent(), std::uint64_t{48} << 20);
    }
}

}  // namespace
