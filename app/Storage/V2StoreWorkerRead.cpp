#include "app/Storage/V2StoreWorkerRead.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <sqlcipher/sqlite3.h>

#include <memory>

#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "app/Support/BackgroundWork.h"

namespace ZurevEdaveMac::V2StoreWorkerRead {

namespace {

bool lockCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_PROTOCOL;
}

Result readOn(const V2Store::ReaderOrigin &origin, int busyMilliseconds, const std::function<bool(V2Store &)> &read) {
    SQLiteWaitLimit::Scope limit(busyMilliseconds);
    const std::unique_ptr<V2Store> reader = V2Store::openReader(origin, busyMilliseconds);
    Result result;
    // The store's Chinese text for a lock held elsewhere, also inside a refused opening's.
    const std::string busyText = storageFailureText(SQLITE_BUSY, 0).value_or("");
    if (reader->db() == nullptr) {
        result.error = reader->lastError().value_or("数据库未打开");
        result.outcome =
            !busyText.empty() && result.error->find(busyText) != std::string::npos ? Outcome::locked : Outcome::failed;
        return result;
    }
    if (read(*reader)) {
        result.outcome = Outcome::read;
        return result;
    }
    const int code = sqlite3_extended_errcode(reader->db());
    result.outcome = lockCode(code) ? Outcome::locked : Outcome::failed;
    result.error = reader->lastError() ? *reader->lastError() : sqliteMessage(reader->db(), "数据库读取失败");
    if (result.outcome == Outcome::failed && result.error->find(busyText) != std::string::npos && !busyText.empty())
        result.outcome = Outcome::locked;
    return result;
}

}  // namespace

void start(QObject *receiver, const std::filesystem::path &database, int busyMilliseconds,
           std::function<bool(V2Store &reader)> read, std::function<void(const Result &)> done) {
    start(receiver, database, std::nullopt, busyMilliseconds, std::move(read), std::move(done));
}

void start(QObject *receiver, const std::filesystem::path &database,
           std::optional<ZurevEdaveCore::TavikDeviceID> deviceID, int busyMilliseconds,
           std::function<bool(V2Store &reader)> read, std::function<void(const Result &)> done) {
    QPointer<QObject> target(receiver);
    startInBackground(
        [target, origin = V2Store::ReaderOrigin{database, std::move(deviceID)}, busyMilliseconds,
         read = std::move(read), done = std::move(done)]() mutable {
            const Result result = readOn(origin, busyMilliseconds, read);
            // Posted to the application object, which outlives every receiver.
            if (QCoreApplication *application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application,
                    [target, result, done = std::move(done)] {
                        if (target) done(result);
                    },
                    Qt::QueuedConnection);
        });
}

void retryAfterLock(QObject *owner, bool &pending, std::function<void()> again) {
    SQLiteWaitLimit::reportLockMet();
    if (pending) return;
    pending = true;
    QTimer::singleShot(lockedRetryMilliseconds, owner, [&pending, again = std::move(again)] {
        pending = false;
        again();
    });
}

}  // namespace ZurevEdaveMac::V2StoreWorkerRead
