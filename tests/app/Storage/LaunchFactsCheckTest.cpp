// The check that the fact store can be read runs on a worker: a store another
// process holds locked costs the window's thread no read and no wait, is told
// as locked (not as damaged) and asked again until it answers; then what was
// read in vain is read again.

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Storage/LaunchFactsCheck.h"
#include "app/Storage/V2Store.h"
#include "app/Support/LaunchNotices.h"
#include "support/EventLoop.h"
#include "support/HeldLogReadLocks.h"
#include "support/SQLiteThreadTrace.h"
#include "support/TestHome.h"

using namespace ZurevEdaveMac;
namespace fs = std::filesystem;

namespace {

const ZurevEdaveCore::TavikDeviceID kMac("mac_1a1a1a1a-0000-4000-8000-000000000001");

fs::path freshFolder() {
    static int counter = 0;
    const fs::path folder = fs::path(ZurevEdaveTest::testHome()) / ("launch-facts-" + std::to_string(++counter));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

}  // namespace

bool ran(ZurevEdaveTest::SQLiteThreadTrace &trace, const std::string &sql) {
    const std::vector<std::string> statements = trace.taken();
    return std::find(statements.begin(), statements.end(), sql) != statements.end();
}

const std::string schemaRead = "SELECT count(*) FROM sqlite_master";

// Another process holds every read lock of the log of the store this launch
// opened. The check asks from its worker only, again and again, and tells
// that the store is locked, not that it is damaged. Once the locks are given
// back the schema is read, the notice goes, the tables count as changed, the
// readers are told and the asking ends.
TEST(LaunchFactsCheck, ALockedStoreIsAskedFromAWorkerUntilItIsFree) {
    ZurevEdaveTest::ensureApplication();
    const fs::path file = freshFolder() / "facts.sqlite";
    V2Store live(file, kMac);
    ASSERT_NE(live.db(), nullptr) << live.lastError().value_or("");
    const std::uint64_t revision = live.tableRevision(V2Table::memories);
    ZurevEdaveTest::HeldLogReadLocks locks(file);
    ASSERT_TRUE(locks.held());

    LaunchNotices notices;
    ZurevEdaveTest::SQLiteThreadTrace trace;
    trace.watch(live.db());
    int readAgain = 0;
    FactsLockWatch watch(notices, live, [&] { ++readAgain; });
    watch.check();
    // Two tries of the worker, or the window's own read.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return trace.connections() >= 2 || trace.onWindowThread() > 0; }));
    EXPECT_EQ(trace.onWindowThread(), 0) << "the window's thread read the locked store";
    EXPECT_FALSE(notices.found(LaunchNotice::Kind::facts)) << "a locked store was told as damaged";
    EXPECT_FALSE(notices.factsUnusable());
    ASSERT_EQ(notices.notices().size(), 1u);
    EXPECT_EQ(notices.notices()[0], LaunchNotices::factsLockedNotice());

    locks.release();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return ran(trace, schemaRead); }));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return readAgain > 0; }));
    const int connections = trace.connections();
    EXPECT_FALSE(ZurevEdaveTest::spinUntil([&] { return trace.connections() > connections; }, 1500))
        << "the check went on asking a store it had read";
    EXPECT_TRUE(notices.notices().empty());
    EXPECT_FALSE(notices.found(LaunchNotice::Kind::factsLocked));
    EXPECT_EQ(readAgain, 1);
    EXPECT_EQ(trace.onWindowThread(), 0);
    EXPECT_GT(live.tableRevision(V2Table::memories), revision);
}

// The window met the store locked once and the lock is gone by the time the
// worker asks: no notice, but what was read in vain is read again, once. A
// store found readable at launch is not read again.
TEST(LaunchFactsCheck, AWindowThatMetALockHasItsReadersToldOnceTheStoreAnswers) {
    ZurevEdaveTest::ensureApplication();
    const fs::path file = freshFolder() / "facts.sqlite";
    V2Store live(file, kMac);
    ASSERT_NE(live.db(), nullptr) << live.lastError().value_or("");
    LaunchNotices notices;
    int readAgain = 0;
    FactsLockWatch watch(notices, live, [&] { ++readAgain; });
    watch.check();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !watch.isAsking(); }));
    EXPECT_EQ(readAgain, 0);

    watch.lockMet();
    watch.lockMet();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return readAgain > 0; }));
    EXPECT_FALSE(ZurevEdaveTest::spinUntil([&] { return readAgain > 1; }, 1500));
    EXPECT_TRUE(notices.notices().empty());
}

// A store this launch opened whose first page was damaged on disk since is
// told from the worker, naming the file; a check whose notices have ended
// meanwhile delivers nowhere.
TEST(LaunchFactsCheck, ADamagedStoreIsToldAndAnEndedCheckDeliversNowhere) {
    ZurevEdaveTest::ensureApplication();
    const fs::path file = freshFolder() / "facts.sqlite";
    V2Store live(file, kMac);
    ASSERT_NE(live.db(), nullptr) << live.lastError().value_or("");
    ASSERT_EQ(sqlite3_exec(live.db(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
        bytes.seekp(100);
        bytes << std::string(2000, 'z');
    }
    {
        LaunchNotices notices;
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(live.db());
        FactsLockWatch watch(notices, live);
        watch.check();
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return notices.found(LaunchNotice::Kind::facts); }));
        ASSERT_EQ(notices.notices().size(), 1u);
        EXPECT_TRUE(notices.notices()[0].text.contains(QString::fromStdString(file.string())));
        EXPECT_EQ(trace.onWindowThread(), 0);
    }
    auto notices = std::make_unique<LaunchNotices>();
    auto watch = std::make_unique<FactsLockWatch>(*notices, live);
    watch->check();
    watch.reset();
    notices.reset();
    EXPECT_FALSE(ZurevEdaveTest::spinUntil([] { return false; }, 1000));  // past the worker's answer
}
