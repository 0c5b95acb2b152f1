// Storage failures of the fact store reach the user in Chinese, as the
// sealed files' failures do, never as SQLite's English text.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <sqlcipher/sqlite3.h>

#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/SQLiteStatement.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "V2StoreTestSupport.h"
#include "support/HeldLogReadLocks.h"
#include "support/TestHome.h"

using namespace V2StoreTest;

namespace {

const std::string kOutOfSpace = "磁盘空间不足，内容未保存。请清理后重试。";

RawEvent largeNote(int index) {
    RawEvent value;
    value.id = Uuid::random();
    value.timestamp = Date::fromUnix(1'700'000'000.0 + index);
    value.recordedAt = value.timestamp;
    value.source = RawEventSource::manual;
    value.kind = RawEventKind::quickCapture;
    value.payload.text = std::string(16'384, char('a' + index % 26));
    value.sourceHash = "hash-" + std::to_string(index);
    return value;
}

}  // namespace

// The database may not grow past its size now, as on a full disk: the
// failing write says so in Chinese and what was committed before stays.
TEST(V2StoreStorageFailureTest, AFullDiskIsReportedInChineseAndKeepsWhatWasCommitted) {
    const fs::path folder = fs::path(ZurevEdaveTest::testHome()) / "v2-full-disk";
    fs::remove_all(folder);
    V2Store store(folder / "tavik-v2.db", kMac);
    ASSERT_NE(store.db(), nullptr) << store.lastError().value_or("");
    ASSERT_TRUE(store.insertRawEvent(largeNote(0)));
    const std::string pages = single(store.db(), "PRAGMA page_count");
    ASSERT_EQ(sqlite3_exec(store.db(), ("PRAGMA max_page_count = " + pages).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);

    int written = 1;
    bool failed = false;
    for (int index = 1; index < 200 && !failed; ++index) {
        if (store.insertRawEvent(largeNote(index))) {
            ++written;
        } else {
            failed = true;
        }
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(store.lastError(), kOutOfSpace);
    EXPECT_EQ(single(store.db(), "SELECT COUNT(*) FROM raw_events"), std::to_string(written));
}

// I/O failures are told by what the user can do about them; the errno behind
// an I/O error decides. Anything else keeps SQLite's own text.
TEST(V2StoreStorageFailureTest, IOResultCodesMapToTheSealedFilesTexts) {
    const std::string noPermission =
        "没有写入权限，内容未保存。请在“系统设置 → 隐私与安全性”中允许本应用访问存放位置。";
    struct Case {
        int code;
        int systemErrno;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {SQLITE_FULL, 0, kOutOfSpace},
        {SQLITE_IOERR_WRITE, ENOSPC, kOutOfSpace},
        {SQLITE_IOERR_FSYNC, EDQUOT, kOutOfSpace},
        {SQLITE_READONLY, 0, noPermission},
        {SQLITE_READONLY_DBMOVED, 0, noPermission},
        {SQLITE_IOERR_WRITE, EROFS, noPermission},
        {SQLITE_CANTOPEN, ENOENT, "要读取的文件不存在或没有读取权限。请重新选择文件。"},
        {SQLITE_IOERR_READ, EIO, "读写本地数据库时磁盘出错，内容未保存。请检查磁盘后重试。"},
        {SQLITE_CONSTRAINT_UNIQUE, 0, std::nullopt},
        {SQLITE_NOTADB, 0, "本地数据库文件已损坏或无法用本机密钥打开。"},
    };
    for (const Case &c : cases) EXPECT_EQ(storageFailureText(c.code, c.systemErrno), c.text) << c.code;
}

// Another process holds every read lock of the write-ahead log (as a stuck
// or hostile one may). SQLite retries such a read by itself for some ten
// seconds whatever the busy timeout; a reader gives up within its own bound
// and says the store is taken, in Chinese, and opens once the locks are gone.
TEST(V2StoreStorageFailureTest, AReaderWaitsForTheLogsReadLocksNoLongerThanItsBusyTimeout) {
    const fs::path folder = fs::path(ZurevEdaveTest::testHome()) / "v2-read-locks-held";
    fs::remove_all(folder);
    const fs::path file = folder / "tavik-v2.db";
    V2Store writer(file, kMac);
    ASSERT_NE(writer.db(), nullptr) << writer.lastError().value_or("");
    ASSERT_TRUE(writer.insertRawEvent(largeNote(0)));
    ASSERT_TRUE(fs::exists(file.string() + "-shm"));

    ZurevEdaveTest::HeldLogReadLocks locks(file);
    ASSERT_TRUE(locks.held());

    constexpr int busy = 250;
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<V2Store> reader = V2Store::openReader(file, busy);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(reader->db(), nullptr);
    EXPECT_LT(waited, 2000) << "the reader waited past its busy timeout";
    EXPECT_NE(reader->lastError().value_or("").find("本地数据库正被另一个程序或连接占用"), std::string::npos)
        << reader->lastError().value_or("");

    locks.release();
    const std::unique_ptr<V2Store> again = V2Store::openReader(file, busy);
    ASSERT_NE(again->db(), nullptr) << again->lastError().value_or("");
    EXPECT_EQ(single(again->db(), "SELECT COUNT(*) FROM raw_events"), "1");
}

// A worker's bound counts its waits for locks, not its work: one that has
// computed past its whole bound still rides out a lock another connection
// lets go of a moment later, as a loaded machine's workers do.
TEST(V2StoreStorageFailureTest, AWorkersBoundCountsItsWaitsNotTheWorkBeforeThem) {
    const fs::path folder = fs::path(ZurevEdaveTest::testHome()) / "v2-bound-counts-waits";
    fs::remove_all(folder);
    const fs::path file = folder / "tavik-v2.db";
    V2Store writer(file, kMac);
    ASSERT_NE(writer.db(), nullptr) << writer.lastError().value_or("");
    ASSERT_TRUE(writer.insertRawEvent(largeNote(0)));
    const std::unique_ptr<V2Store> reader = V2Store::openReader(file, 250);
    ASSERT_NE(reader->db(), nullptr) << reader->lastError().value_or("");

    std::optional<ZurevEdaveTest::HeldLogReadLocks> locks(std::in_place, file);
    ASSERT_TRUE(locks->held());
    constexpr int bound = 500;
    std::atomic<bool> reading = false;
    std::string count;
    std::thread worker([&] {
        SQLiteWaitLimit::Scope limit(bound);
        const auto started = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(bound * 6 / 5)) {
        }
        reading = true;
        count = single(reader->db(), "SELECT COUNT(*) FROM raw_events");
    });
    while (!reading) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    locks.reset();
    worker.join();
    EXPECT_EQ(count, "1") << sqlite3_errmsg(reader->db());
}

// The window's thread waits on a store another process holds locked for a
// tenth of any second at most: its reads and writes then fail in Chinese
// instead of holding the window for the ten seconds a blocked read retries.
// Once the locks go, the same connection reads and writes again.
TEST(V2StoreStorageFailureTest, ALimitedThreadWaitsForHeldLocksOnlyWithinItsBudget) {
    const fs::path folder = fs::path(ZurevEdaveTest::testHome()) / "v2-limited-thread";
    fs::remove_all(folder);
    const fs::path file = folder / "tavik-v2.db";
    V2Store store(file, kMac);
    ASSERT_NE(store.db(), nullptr) << store.lastError().value_or("");
    ASSERT_TRUE(store.insertRawEvent(largeNote(0)));
    ZurevEdaveTest::HeldLogReadLocks locks(file);
    ASSERT_TRUE(locks.held());

    // On a thread of its own: the limit is the thread's for good.
    long long waited = 0;
    bool inserted = true;
    std::size_t read = 1;
    std::string error;
    std::thread window([&] {
        SQLiteWaitLimit::limitThisThread(100);
        const auto started = std::chrono::steady_clock::now();
        inserted = store.insertRawEvent(largeNote(1));
        error = store.lastError().value_or("");
        read = store.rawEvents(Date::fromUnix(1'699'999'000.0), Date::fromUnix(1'800'000'000.0)).size();
        waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    });
    window.join();
    EXPECT_FALSE(inserted);
    EXPECT_EQ(read, 0u);
    EXPECT_NE(error.find("本地数据库正被另一个程序或连接占用"), std::string::npos) << error;
    EXPECT_LT(waited, 1500) << "the limited thread waited for the held locks";

    locks.release();
    std::thread after([&] {
        SQLiteWaitLimit::limitThisThread(100);
        inserted = store.insertRawEvent(largeNote(1));
        read = store.rawEvents(Date::fromUnix(1'699'999'000.0), Date::fromUnix(1'800'000'000.0)).size();
    });
    after.join();
    EXPECT_TRUE(inserted) << store.lastError().value_or("");
    EXPECT_EQ(read, 2u);
}

// A launch can find its files still held for a moment by a connection of
// the run before that is ending its log. The stores' openings wait for it as
// their statements do instead of leaving the whole run without a store.
TEST(V2StoreStorageFailureTest, AStoreOpensOnceAFileHeldAtLaunchIsLetGo) {
    const fs::path folder = fs::path(ZurevEdaveTest::testHome()) / "v2-held-at-launch";
    fs::remove_all(folder);
    const fs::path facts = folder / "tavik-v2.db";
    const fs::path legacy = folder / "tavik-zazar.db";
    {
        V2Store first(facts, kMac);
        ASSERT_TRUE(first.insertRawEvent(largeNote(0))) << first.lastError().value_or("");
        ZurevEdaveMac::AppDatabase created(legacy);
        ASSERT_TRUE(created.transaction([](sqlite3 *) { return true; }));
    }
    for (const fs::path &file : {facts, legacy}) {
        SCOPED_TRACE(file.filename().string());
        ZurevEdaveTest::HeldDatabaseFile held(file);
        ASSERT_TRUE(held.held());
        std::thread letGo([&held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.release();
        });
        std::string error;
        bool opened = false;
        if (file == facts) {
            V2Store store(file, kMac);
            opened = store.db() != nullptr;
            error = store.lastError().value_or("");
            if (opened) EXPECT_EQ(single(store.db(), "SELECT COUNT(*) FROM raw_events"), "1");
        } else {
            ZurevEdaveMac::AppDatabase store(file);
            opened = store.transaction([](sqlite3 *) { return true; });
        }
        letGo.join();
        EXPECT_TRUE(opened) << error;
    }
}

