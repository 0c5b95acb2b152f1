#include "Network/HttpTransport.h"

#include <QEventLoop>
#include <QMetaObject>

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "platform/Threads.h"

namespace ZurevEdaveMac {

namespace {

std::string_view trimmedField(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

constexpr const char *replyHeadersTooLargeText = "服务器的回复头过大，已停止接收。";

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request and what has been read of its reply; owned by the worker thread
// from the moment it is handed over.
struct Exchange {
    HttpTransport::CallID id = 0;
    HttpRequest request;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    HttpReply reply;
    std::size_t headerBytes = 0;
    bool headersTooLarge = false;

    ~Exchange() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }

    long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

std::size_t onHeaderLine(char *data, std::size_t size, std::size_t count, void *context) {
    auto *exchange = static_cast<Exchange *>(context);
    const std::size_t length = size * count;
    exchange->headerBytes += length;
    if (exchange->headerBytes > maxReplyHeaderBytes) {
        exchange->headersTooLarge = true;
        return 0;
    }
    const std::string_view line = trimmedField(std::string_view(data, length));
    // A status line starts the headers of a reply (again after an interim 1xx).
    if (line.starts_with("HTTP/")) {
        exchange->reply.headers.clear();
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    exchange->reply.headers.emplace_back(std::string(trimmedField(line.substr(0, colon))),
                                         std::string(trimmedField(line.substr(colon + 1))));
    return length;
}

// Keeps the body up to the limit of its status class; the piece that goes
// past it ends the transfer, so nothing more is read.
std::size_t onBodyPiece(char *data, std::size_t size, std::size_t count, void *context) {
    auto *exchange = static_cast<Exchange *>(context);
    const std::size_t length = size * count;
    const long status = exchange->status();
    const std::size_t limit =
        status >= 200 && status <= 299 ? exchange->request.maxBodyBytes : exchange->request.maxErrorBodyBytes;
    std::string &body = exchange->reply.body;
    const std::size_t room = limit > body.size() ? limit - body.size() : 0;
    if (length > room) {
        body.append(data, room);
        exchange->reply.bodyTruncated = true;
        return 0;
    }
    body.append(data, length);
    return length;
}

bool isTlsFailure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

// The reply of a finished transfer: an HTTP reply when a whole reply (or a
// body cut at its limit) arrived, else the failure and its description.
HttpReply outcome(Exchange &exchange, CURLcode code) {
    HttpReply reply = std::move(exchange.reply);
    const bool cut = code == CURLE_WRITE_ERROR && reply.bodyTruncated && !exchange.headersTooLarge;
    if ((code == CURLE_OK || cut) && exchange.status() > 0) {
        reply.status = static_cast<int>(exchange.status());
        return reply;
    }
    HttpReply failed;
    const std::string detail = exchange.errorText[0] != '\0' ? exchange.errorText : curl_easy_strerror(code);
    // Past our limit for all headers, or curl's for one header line.
    if (exchange.headersTooLarge || code == CURLE_OUT_OF_MEMORY) {
        failed.failure = HttpFailure::other;
        failed.transportError = replyHeadersTooLargeText;
        return failed;
    }
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            failed.failure = HttpFailure::timedOut;
            failed.transportError = HttpTransport::timedOutText();
            return failed;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            failed.failure = HttpFailure::offline;
            failed.transportError = HttpTransport::offlineText();
            return failed;
        case CURLE_GOT_NOTHING:
            failed.transportError = "服务器没有回复便关闭了连接。";
            break;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            failed.transportError = "连接在回复完成前中断（" + detail + "）。";
            break;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_CONTENT_ENCODING:
            failed.transportError = "服务器的回复不是有效的 HTTP（" + detail + "）。";
            break;
        case CURLE_URL_MALFORMAT:
            failed.transportError = "请求地址无效（" + detail + "）。";
            break;
        default:
            failed.transportError = isTlsFailure(code) ? "安全连接失败（" + detail + "）。" : detail;
            break;
    }
    failed.failure = HttpFailure::other;
    return failed;
}

HttpReply setupFailure(const char *what) {
    HttpReply failed;
    failed.failure = HttpFailure::other;
    failed.transportError = what;
    return failed;
}

HttpReply cancelledReply() {
    HttpReply reply;
    reply.failure = HttpFailure::cancelled;
    reply.transportError = HttpTransport::cancelledText();
    return reply;
}

// Sets up one easy handle for exactly one request: no redirects, no reuse of
// a connection (so nothing is ever sent again on a fresh one), no proxy from
// the environment, HTTP/1.1, the whole exchange under one time limit.
bool prepare(Exchange &exchange) {
    exchange.easy = curl_easy_init();
    if (exchange.easy == nullptr) return false;
    CURL *easy = exchange.easy;
    const HttpRequest &request = exchange.request;
    const long timeout = std::max(1, request.timeoutMilliseconds);
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_MAXREDIRS, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROXY, "");
    set(CURLOPT_TIMEOUT_MS, timeout);
    set(CURLOPT_CONNECTTIMEOUT_MS, timeout);
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_ERRORBUFFER, exchange.errorText);
    set(CURLOPT_HEADERFUNCTION, &onHeaderLine);
    set(CURLOPT_HEADERDATA, static_cast<void *>(&exchange));
    set(CURLOPT_WRITEFUNCTION, &onBodyPiece);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&exchange));
    set(CURLOPT_PRIVATE, static_cast<void *>(&exchange));

    bool hasContentType = false;
    for (const auto &[name, value] : request.headers) {
        hasContentType = hasContentType || sameHeaderName(name, "Content-Type");
        exchange.headerList = curl_slist_append(exchange.headerList, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip; a body without a type is sent without one.
    exchange.headerList = curl_slist_append(exchange.headerList, "Expect:");
    if (request.body && !hasContentType) exchange.headerList = curl_slist_append(exchange.headerList, "Content-Type:");
    if (exchange.headerList == nullptr) return false;
    set(CURLOPT_HTTPHEADER, exchange.headerList);

    if (request.body) {
        set(CURLOPT_POSTFIELDS, request.body->data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    return ok;
}

}  // namespace

// The transport's thread: runs every exchange in one multi handle and posts
// each outcome to the transport's thread. The transport joins it before it
// goes away, so a posted outcome always finds its receiver (or is discarded
// with it).
struct HttpTransport::Worker {
    explicit Worker(HttpTransport *owner) : owner_(owner), multi_(curl_multi_init()) {
        thread_ = std::thread([this] {
            ZurevEdavePlatform::Threads::giveWayToMainThread();
            run();
        });
    }
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
    }

    void add(std::unique_ptr<Exchange> exchange) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(exchange));
        }
        wake();
    }

    void cancel(CallID id) {
        {
            std::lock_guard lock(mutex_);
            cancels_.push_back(id);
        }
        wake();
    }

private:
    void wake() {
        if (multi_ != nullptr) curl_multi_wakeup(multi_);
        idle_.notify_all();
    }

    void post(CallID id, HttpReply reply) {
        HttpTransport *owner = owner_;
        QMetaObject::invokeMethod(
            owner, [owner, id, reply = std::move(reply)]() mutable { owner->finish(id, std::move(reply)); },
            Qt::QueuedConnection);
    }

    void start(std::unique_ptr<Exchange> exchange) {
        const CallID id = exchange->id;
        if (multi_ == nullptr || !prepare(*exchange))
            return post(id, setupFailure("无法准备网络请求。"));
        if (curl_multi_add_handle(multi_, exchange->easy) != CURLM_OK)
            return post(id, setupFailure("无法准备网络请求。"));
        running_[id] = std::move(exchange);
    }

    // The transport has already reported the exchange as cancelled.
    void drop(CallID id) {
        auto found = running_.find(id);
        if (found == running_.end()) return;
        curl_multi_remove_handle(multi_, found->second->easy);
        running_.erase(found);
    }

    void collectFinished() {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            Exchange *exchange = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi_, message->easy_handle);
            if (exchange == nullptr) continue;
            const CallID id = exchange->id;
            HttpReply reply = outcome(*exchange, code);
            running_.erase(id);
            post(id, std::move(reply));
        }
    }

    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Exchange>> added;
            std::vector<CallID> cancelled;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                added.swap(incoming_);
                cancelled.swap(cancels_);
            }
            for (auto &exchange : added) start(std::move(exchange));
            for (CallID id : cancelled) drop(id);
            if (multi_ == nullptr) {
                // No multi handle (out of memory): every exchange has failed at start.
                std::unique_lock lock(mutex_);
                idle_.wait(lock, [this] { return stopping_ || !incoming_.empty() || !cancels_.empty(); });
                continue;
            }
            int active = 0;
            curl_multi_perform(multi_, &active);
            collectFinished();
            // Wakes for socket activity, curl's own timers (the time-outs),
            // or a wake-up from the transport's thread; idle, it sleeps long.
            curl_multi_poll(multi_, nullptr, 0, running_.empty() ? 60'000 : 1'000, nullptr);
        }
        for (auto &[id, exchange] : running_) curl_multi_remove_handle(multi_, exchange->easy);
        running_.clear();
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
    }

    HttpTransport *owner_;
    CURLM *multi_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Exchange>> incoming_;
    std::vector<CallID> cancels_;
    // Touched by the worker thread only.
    std::map<CallID, std::unique_ptr<Exchange>> running_;
    std::thread thread_;
};

const char *HttpTransport::timedOutText() {
    return "The request timed out.";
}
const char *HttpTransport::cancelledText() {
    return "The request was cancelled.";
}
const char *HttpTransport::offlineText() {
    return "The Internet connection appears to be offline.";
}

HttpTransport::HttpTransport(QObject *parent) : QObject(parent) {
    initialiseCurlOnce();
    worker_ = std::make_unique<Worker>(this);
}

HttpTransport::~HttpTransport() {
    // Completions of exchanges still in flight are dropped: their owners may
    // be going away with this transport. Outcomes the worker posted before it
    // stopped are discarded with this object.
    calls_.clear();
    worker_.reset();
}

HttpTransport::CallID HttpTransport::send(HttpRequest request, Completion done) {
    const CallID id = nextCall_++;
    calls_[id] = std::move(done);
    auto exchange = std::make_unique<Exchange>();
    exchange->id = id;
    exchange->request = std::move(request);
    worker_->add(std::move(exchange));
    return id;
}

void HttpTransport::cancel(CallID id) {
    if (calls_.count(id) == 0) return;
    worker_->cancel(id);
    // Reported at once, on a later turn of the event loop; an outcome the
    // worker posted meanwhile wins, and the later one is ignored.
    QMetaObject::invokeMethod(this, [this, id] { finish(id, cancelledReply()); }, Qt::QueuedConnection);
}

void HttpTransport::finish(CallID id, HttpReply reply) {
    auto found = calls_.find(id);
    if (found == calls_.end()) return;
    Completion done = std::move(found->second);
    calls_.erase(found);
    if (done) done(std::move(reply));
}

HttpReply HttpTransport::sendAndWait(HttpRequest request) {
    QEventLoop loop;
    HttpReply result;
    bool finished = false;
    send(std::move(request), [&](HttpReply reply) {
        result = std::move(reply);
        finished = true;
        loop.quit();
    });
    if (!finished) loop.exec();
    return result;
}

}  // namespace ZurevEdaveMac
