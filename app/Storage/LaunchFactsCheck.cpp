#include "app/Storage/LaunchFactsCheck.h"

#include <QTimer>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreWorkerRead.h"
#include "app/Support/LaunchNotices.h"

namespace ZurevEdaveMac {

namespace {

constexpr int busyMilliseconds = 250;
constexpr int retryMilliseconds = 1000;

}  // namespace

FactsLockWatch::FactsLockWatch(LaunchNotices &notices, V2Store &store, std::function<void()> readable,
                               QObject *parent)
    : QObject(parent), notices_(notices), store_(store), readable_(std::move(readable)) {}

void FactsLockWatch::check() {
    if (store_.db() == nullptr || !store_.databaseURL()) {
        notices_.checkFacts(nullptr, store_.databaseURL());
        return;
    }
    ask();
}

void FactsLockWatch::lockMet() {
    readAgain_ = true;
    if (asking_ || store_.db() == nullptr || !store_.databaseURL()) return;
    asking_ = true;
    QTimer::singleShot(0, this, [this] {
        asking_ = false;
        ask();
    });
}

void FactsLockWatch::ask() {
    if (asking_) return;
    asking_ = true;
    const std::filesystem::path database = *store_.databaseURL();
    V2StoreWorkerRead::start(
        this, database, busyMilliseconds,
        [](V2Store &reader) {
            return sqlite3_exec(reader.db(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
        },
        [this, database](const V2StoreWorkerRead::Result &result) {
            switch (result.outcome) {
                case V2StoreWorkerRead::Outcome::read:
                    answered(true);
                    return;
                case V2StoreWorkerRead::Outcome::failed:
                    answered(false);
                    // As a store without connection: the notice names the file.
                    notices_.checkFacts(nullptr, database);
                    return;
                case V2StoreWorkerRead::Outcome::locked:
                    if (!locked_) {
                        locked_ = true;
                        notices_.add(LaunchNotices::factsLockedNotice());
                    }
                    QTimer::singleShot(retryMilliseconds, this, [this] {
                        asking_ = false;
                        ask();
                    });
                    return;
            }
        });
}

void FactsLockWatch::answered(bool readable) {
    asking_ = false;
    const bool readAgain = locked_ || readAgain_;
    if (locked_) notices_.withdraw(LaunchNotice::Kind::factsLocked);
    locked_ = false;
    readAgain_ = false;
    if (!readable || !readAgain) return;
    store_.markAllTablesChanged();
    if (readable_) readable_();
}

}  // namespace ZurevEdaveMac
