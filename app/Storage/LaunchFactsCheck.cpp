#include "app/Storage/LaunchFactsCheck.h"

#include <QPointer>
#include <QTimer>

#include <sqlcipher/sqlite3.h>

#include <filesystem>

#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreWorkerRead.h"
#include "app/Support/LaunchNotices.h"

namespace ZurevEdaveMac {

namespace {

constexpr int busyMilliseconds = 250;
constexpr int retryMilliseconds = 1000;

void readSchema(LaunchNotices &notices, const std::filesystem::path &database) {
    V2StoreWorkerRead::start(
        &notices, database, busyMilliseconds,
        [](V2Store &reader) {
            return sqlite3_exec(reader.db(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
        },
        [notices = QPointer<LaunchNotices>(&notices), database](const V2StoreWorkerRead::Result &result) {
            switch (result.outcome) {
                case V2StoreWorkerRead::Outcome::read:
                    return;
                case V2StoreWorkerRead::Outcome::failed:
                    // As a store without connection: the notice names the file.
                    notices->checkFacts(nullptr, database);
                    return;
                case V2StoreWorkerRead::Outcome::locked:
                    QTimer::singleShot(retryMilliseconds, notices, [notices, database] {
                        if (notices) readSchema(*notices, database);
                    });
                    return;
            }
        });
}

}  // namespace

void checkFactsReadable(LaunchNotices &notices, const V2Store &store) {
    if (store.db() == nullptr || !store.databaseURL()) {
        notices.checkFacts(nullptr, store.databaseURL());
        return;
    }
    readSchema(notices, *store.databaseURL());
}

}  // namespace ZurevEdaveMac
