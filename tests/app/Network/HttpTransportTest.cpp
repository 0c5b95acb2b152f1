// The HTTP layer against a real loopback server: replies are classified by
// the presence of a status line, failures by kind, and the request carries
// exactly what the caller gave it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/Network/HttpTransport.h"
#include "support/LoopbackHttpServer.h"

using namespace ZurevEdaveMac;
using ZurevEdaveTest::LoopbackHttpServer;
using ZurevEdaveTest::ScriptedReply;

namespace {

bool ensureApp() {
    static int argc = 1;
    static char name[] = "AppNetworkTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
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

    // Qt sends the request again on a fresh connection when one closes
    // before any reply byte, so this route drops every attempt.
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

}  // namespace
