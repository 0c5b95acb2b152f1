#include "Network/HttpTransport.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace ZurevEdaveMac {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

HttpFailure classify(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::OperationCanceledError:
            return HttpFailure::cancelled;
        case QNetworkReply::TimeoutError:
            return HttpFailure::timedOut;
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::UnknownNetworkError:
            return HttpFailure::offline;
        default:
            return HttpFailure::other;
    }
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
    for (const auto &[key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

struct HttpTransport::Call {
    QPointer<QNetworkReply> reply;
    Completion done;
    QTimer timer;
    bool timedOut = false;
    bool cancelled = false;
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

HttpTransport::HttpTransport(QObject *parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

HttpTransport::~HttpTransport() {
    // Completions of exchanges still in flight are dropped: their owners may
    // be going away with this transport.
    for (auto &[id, call] : calls_) {
        call->done = nullptr;
        if (call->reply) {
            call->reply->disconnect(this);
            call->reply->abort();
        }
    }
    calls_.clear();
}

HttpTransport::CallID HttpTransport::send(HttpRequest request, Completion done) {
    const CallID id = nextCall_++;
    auto call = std::make_shared<Call>();
    call->done = std::move(done);

    QNetworkRequest qRequest(QUrl(QString::fromStdString(request.url)));
    for (const auto &[name, value] : request.headers)
        qRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    const QByteArray verb = QByteArray::fromStdString(request.method);
    QNetworkReply *reply = request.body
                               ? manager_->sendCustomRequest(qRequest, verb, QByteArray::fromStdString(*request.body))
                               : manager_->sendCustomRequest(qRequest, verb);
    call->reply = reply;
    calls_[id] = call;

    call->timer.setSingleShot(true);
    connect(&call->timer, &QTimer::timeout, this, [this, id] {
        auto found = calls_.find(id);
        if (found == calls_.end()) return;
        found->second->timedOut = true;
        if (found->second->reply) found->second->reply->abort();
    });
    call->timer.start(std::max(0, request.timeoutMilliseconds));
    connect(reply, &QNetworkReply::finished, this, [this, id] { finish(id); });
    return id;
}

void HttpTransport::cancel(CallID id) {
    auto found = calls_.find(id);
    if (found == calls_.end()) return;
    found->second->cancelled = true;
    if (found->second->reply) found->second->reply->abort();
}

void HttpTransport::finish(CallID id) {
    auto found = calls_.find(id);
    if (found == calls_.end()) return;
    std::shared_ptr<Call> call = found->second;
    calls_.erase(found);
    call->timer.stop();

    HttpReply result;
    QNetworkReply *reply = call->reply;
    if (reply != nullptr) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !call->timedOut && !call->cancelled) {
            result.status = status.toInt();
            for (const auto &[name, value] : reply->rawHeaderPairs())
                result.headers.emplace_back(name.toStdString(), value.toStdString());
            result.body = reply->readAll().toStdString();
        } else if (call->timedOut) {
            result.failure = HttpFailure::timedOut;
        } else if (call->cancelled) {
            result.failure = HttpFailure::cancelled;
        } else {
            result.failure = classify(reply->error());
            if (result.failure == HttpFailure::none) result.failure = HttpFailure::other;
        }
        reply->deleteLater();
    } else {
        result.failure = HttpFailure::cancelled;
    }
    switch (result.failure) {
        case HttpFailure::none:
            break;
        case HttpFailure::timedOut:
            result.transportError = timedOutText();
            break;
        case HttpFailure::cancelled:
            result.transportError = cancelledText();
            break;
        case HttpFailure::offline:
            result.transportError = offlineText();
            break;
        case HttpFailure::other:
            result.transportError = reply != nullptr ? reply->errorString().toStdString() : cancelledText();
            break;
    }
    // Completions never run inside the caller's own send() or cancel().
    QMetaObject::invokeMethod(
        this,
        [done = std::move(call->done), result = std::move(result)]() mutable {
            if (done) done(std::move(result));
        },
        Qt::QueuedConnection);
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
