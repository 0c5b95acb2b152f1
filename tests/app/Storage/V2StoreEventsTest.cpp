#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QObject>
#include <sqlcipher/sqlite3.h>

#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreLogCopies.h"
#include "core/SecureStore.h"
#include "platform/Keychain.h"
#include "platform/Notifier.h"
#include "support/EventLoop.h"
#include "support/SQLiteStepCounter.h"
#include "V2StoreTestSupport.h"

using namespace V2StoreTest;

namespace {

RawEvent event(double unixSeconds, std::string text = "note") {
    return noteEvent(unixSeconds, std::move(text));
}

class V2StoreEventsTest : public V2StoreFixture {
protected:
    V2StoreEventsTest() : V2StoreFixture("v2-events") {}
    void SetUp() override {
        V2StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        QObject::connect(&ZurevEdavePlatform::Notifier::instance(),
                         &ZurevEdavePlatform::Notifier::localCanonicalStateDidChange, &receiver_,
                         [this](const QVariant &object, const QVariantMap &) {
                             posted_.push_back(object.isValid() ? object.toString().toStdString() : "<none>");
                         });
    }
    std::string counter() {
        return single(db(), "SELECT value FROM sync_state WHERE key = 'owned.event.sequence." + kMac.rawValue + "'");
    }
    void tombstone(const Uuid &id) {
        ASSERT_TRUE(store_->appendStateOperationsAtomically({OperationCatalogue::clearedEventTombstoneDraft(id)}));
    }

    QObject receiver_;
    std::vector<std::string> posted_;
};

}  // namespace

// Every write stamps this device: its identity is read from the keychain
// once, not at each write (a locked or slow key service would hold every
// edit on the window's thread), and read again from a keychain put in its place.
TEST_F(V2StoreEventsTest, TheDeviceIdentityIsReadFromTheKeychainOncePerKeychain) {
    using namespace ZurevEdavePlatform;
    struct SharedKeychain {
        ~SharedKeychain() { Keychain::setShared(nullptr); }
    } restore;
    const std::string &service = ZurevEdaveCore::TavikSecureStore::service();
    auto keychain = std::make_shared<InMemoryKeychain>();
    ASSERT_EQ(keychain->add(service, "device-id", bytesOf("mac_first")), errSecSuccess);
    Keychain::setShared(keychain);
    V2Store store(folder_ / "keyed.db");
    const RawEvent first = event(1'700'000'000, "一");
    ASSERT_TRUE(store.insertRawEvent(first)) << store.lastError().value_or("");

    // The key service locked from now on: the writes go on.
    for (int copies = 0; copies < 8; ++copies) keychain->script(KeychainOperation::copy, errSecInteractionNotAllowed);
    const RawEvent second = event(1'700'000'100, "二");
    ASSERT_TRUE(store.insertRawEvent(second)) << store.lastError().value_or("");
    for (const RawEvent &stored : store.rawEvents(std::vector<Uuid>{first.id, second.id}))
        EXPECT_EQ(stored.originDeviceID, TavikDeviceID("mac_first"));
    EXPECT_EQ(store.localDeviceIdentifier(), TavikDeviceID("mac_first"));

    auto other = std::make_shared<InMemoryKeychain>();
    ASSERT_EQ(other->add(service, "device-id", bytesOf("mac_second")), errSecSuccess);
    Keychain::setShared(other);
    EXPECT_EQ(store.localDeviceIdentifier(), TavikDeviceID("mac_second"));
}

TEST_F(V2StoreEventsTest, SameEventTwiceIsStoredOnceAndChangedContentIsRefused) {
    RawEvent note = event(1'700'000'000);
    EXPECT_TRUE(store_->insertRawEvent(note));
    EXPECT_TRUE(store_->insertRawEvent(note));
    EXPECT_EQ(store_->countRows(V2Table::rawEvents), 1);
    EXPECT_EQ(counter(), "1");
    EXPECT_EQ(posted_, (std::vector<std::string>{kMac.rawValue, kMac.rawValue}));
    // Without artifact revisions nothing can go stale: the flag is never
    // raised and no second write follows the event's own.
    EXPECT_NE(syncState("derived.pendingEventInvalidation"), "1");

    // Recording time, zone and origin take no part in the comparison.
    RawEvent again = note;
    again.recordedAt = note.recordedAt.addingSeconds(60);
    again.observedTimeZoneIdentifier = "Asia/Shanghai";
    EXPECT_TRUE(store_->insertRawEvent(again));

    std::vector<RawEvent> changed(5, note);
    changed[0].payload.text = "other";
    changed[1].sourceHash = "other";
    changed[2].timestamp = note.timestamp.addingSeconds(1);
    changed[3].setPersistedSource("chrome");
    changed[4].setPersistedKind("location.visit.arrival");
    for (const auto &variant : changed) {
        EXPECT_FALSE(store_->insertRawEvent(variant));
        EXPECT_EQ(store_->lastError(), "同一 Event ID 对应了不同内容：" + note.id.uuidString());
    }
    EXPECT_EQ(store_->countRows(V2Table::rawEvents), 1);

    std::vector<RawEvent> stored = store_->allRawEvents();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].originDeviceID, kMac);
    EXPECT_EQ(stored[0].originSequence, 1u);
    EXPECT_EQ(stored[0].payload, note.payload);
}

TEST_F(V2StoreEventsTest, OwnEventsAreNumberedAfterTheLargerOfCounterAndStoredRows) {
    for (std::uint64_t sequence = 1; sequence <= 9; ++sequence) {
        RawEvent own = event(1'700'000'000 + static_cast<double>(sequence));
        own.originDeviceID = kMac;
        own.originSequence = sequence;
        ASSERT_TRUE(store_->insertRawEvent(own));
    }
    exec(db(), "UPDATE sync_state SET value = '5' WHERE key = 'owned.event.sequence." + kMac.rawValue + "'");
    RawEvent next = event(1'700'000'100);
    ASSERT_TRUE(store_->insertRawEvent(next));
    EXPECT_EQ(store_->rawEvents(std::vector<Uuid>{next.id}).at(0).originSequence, 10u);
    EXPECT_EQ(counter(), "10");

    // An unreadable counter is ignored in favour of the stored rows.
    exec(db(), "UPDATE sync_state SET value = 'x' WHERE key = 'owned.event.sequence." + kMac.rawValue + "'");
    ASSERT_TRUE(store_->insertRawEvent(event(1'700'000'200)));
    EXPECT_EQ(counter(), "11");

    exec(db(), "UPDATE sync_state SET value = '9223372036854775806' WHERE key = 'owned.event.sequence." +
                   kMac.rawValue + "'");
    ASSERT_TRUE(store_->insertRawEvent(event(1'700'000'300)));
    EXPECT_EQ(counter(), "9223372036854775807");
    std::int64_t rows = store_->countRows(V2Table::rawEvents);
    EXPECT_FALSE(store_->insertRawEvent(event(1'700'000'400)));
    EXPECT_EQ(store_->lastError(), "本机事件序号超出支持范围");
    EXPECT_EQ(store_->countRows(V2Table::rawEvents), rows);
    EXPECT_EQ(counter(), "9223372036854775807");
}

TEST_F(V2StoreEventsTest, EventsWithoutAValidOriginAreRefused) {
    RawEvent foreignOwn = event(1);
    foreignOwn.originDeviceID = kPhone;
    EXPECT_FALSE(store_->insertRawEvent(foreignOwn));
    EXPECT_EQ(store_->lastError(), "本机事件缺少有效设备身份或序号");

    RawEvent noDevice = event(2);
    noDevice.originSequence = 3;
    EXPECT_FALSE(store_->insertRawEvent(noDevice));
    EXPECT_EQ(store_->lastError(), "导入事件缺少有效来源设备或序号");

    RawEvent tooLarge = event(3);
    tooLarge.originDeviceID = kPhone;
    tooLarge.originSequence = 9223372036854775808ULL;
    EXPECT_FALSE(store_->insertRawEvent(tooLarge));
    EXPECT_EQ(store_->lastError(), "导入事件缺少有效来源设备或序号");

    RawEvent first = event(4);
    first.originDeviceID = kPhone;
    first.originSequence = 7;
    ASSERT_TRUE(store_->insertRawEvent(first));
    RawEvent taken = event(5);
    taken.originDeviceID = kPhone;
    taken.originSequence = 7;
    EXPECT_FALSE(store_->insertRawEvent(taken));
    EXPECT_EQ(store_->lastError(), "远端事件来源序号已被另一 Event ID 使用：" + kPhone.rawValue + "#7");
    EXPECT_EQ(store_->countRows(V2Table::rawEvents), 1);
    EXPECT_EQ(counter(), "0");
    EXPECT_EQ(posted_, std::vector<std::string>{kPhone.rawValue});
}

TEST_F(V2StoreEventsTest, TombstonedEventsAreHiddenFromReadsButKeepTheirIdentity) {
    RawEvent older = event(1'700'000'000, "older");
    RawEvent newer = event(1'700'000'060, "newer");
    ASSERT_TRUE(store_->insertRawEvent(older));
    ASSERT_TRUE(store_->insertRawEvent(newer));
    tombstone(newer.id);

    EXPECT_EQ(store_->allRawEvents().size(), 2u);
    ASSERT_EQ(store_->effectiveRawEvents().size(), 1u);
    EXPECT_EQ(store_->effectiveRawEvents()[0].id, older.id);
    EXPECT_EQ(store_->rawEvents(Date::fromUnix(1'699'999'999), Date::fromUnix(1'700'000'060)).size(), 1u);
    EXPECT_TRUE(store_->rawEvents(std::vector<Uuid>{newer.id}).empty());
    EXPECT_TRUE(store_->rawEvents(std::vector<Uuid>{}).empty());
    // The newest matching row is tombstoned: nothing, even though an older one exists.
    EXPECT_EQ(store_->latestRawEvent(RawEventSource::manual, RawEventKind::quickCapture), std::nullopt);

    // Storing the tombstoned event again is recognised as the stored event;
    // with other content it is refused. Neither takes a new number.
    posted_.clear();
    EXPECT_TRUE(store_->insertRawEvent(newer));
    EXPECT_TRUE(posted_.empty());
    RawEvent altered = newer;
    altered.payload.text = "changed";
    EXPECT_FALSE(store_->insertRawEvent(altered));
    EXPECT_EQ(counter(), "2");

    // A tombstone target in another letter case hides nothing.
    RawEvent third = event(1'700'000'120, "third");
    ASSERT_TRUE(store_->insertRawEvent(third));
    ASSERT_TRUE(store_->appendStateOperationsAtomically(
        {StateOperationDraft{Uuid::random(), "event:" + third.id.lowercaseString(), "deleted", "object.tombstone",
                             OperationCatalogue::tombstonePayload()}}));
    EXPECT_EQ(store_->rawEvents(std::vector<Uuid>{third.id}).size(), 1u);
}

TEST_F(V2StoreEventsTest, ThousandsOfIdsAreReadInChunks) {
    std::vector<Uuid> ids;
    ASSERT_EQ(sqlite3_exec(db(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int index = 0; index < 1500; ++index) {
        RawEvent value = event(1'700'000'000 + index);
        value.originDeviceID = kPhone;
        value.originSequence = static_cast<std::uint64_t>(index + 1);
        ids.push_back(value.id);
        exec(db(), "INSERT INTO raw_events(id, origin_device_id, origin_sequence, timestamp, source, kind) VALUES ('" +
                       value.id.uuidString() + "', '" + kPhone.rawValue + "', " + std::to_string(index + 1) +
                       ", 1, 'manual', 'quickCapture')");
    }
    ASSERT_EQ(sqlite3_exec(db(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    ids.push_back(ids.front());  // a repeated id yields its row once
    EXPECT_EQ(store_->rawEvents(ids).size(), 1500u);
}

TEST_F(V2StoreEventsTest, ForeignTextsRoundTripAndVisitsFlagARebuild) {
    RawEvent visit = event(1'700'000'000);
    visit.setPersistedSource("watchOS");
    visit.setPersistedKind("location.visit.arrival");
    ASSERT_TRUE(store_->insertRawEvent(visit));
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "1");
    RawEvent stored = store_->rawEvents(std::vector<Uuid>{visit.id}).at(0);
    EXPECT_EQ(stored.source, RawEventSource::manual);
    EXPECT_EQ(stored.kind, RawEventKind::quickCapture);
    EXPECT_EQ(stored.persistedSource(), "watchOS");
    EXPECT_EQ(stored.persistedKind(), "location.visit.arrival");
    EXPECT_EQ(store_->latestRawEvent(RawEventSource::manual, RawEventKind::quickCapture), std::nullopt);

    exec(db(), "DELETE FROM sync_state WHERE key = 'derived.syncRebuildRequired'");
    RawEvent update = event(1'700'000'010);
    update.source = RawEventSource::location;
    update.kind = RawEventKind::locationUpdate;
    update.payload.latitude = 31.2;
    ASSERT_TRUE(store_->insertRawEvent(update));
    EXPECT_EQ(syncState("derived.syncRebuildRequired"), "<none>");
    EXPECT_EQ(store_->latestRawEvent(RawEventSource::location, RawEventKind::locationUpdate)->payload, update.payload);
}

TEST_F(V2StoreEventsTest, ClearingActivityTombstonesForegroundEventsOnceAndEmptiesDerivedRows) {
    RawEvent foreground = event(1'700'000'000);
    foreground.source = RawEventSource::systemApp;
    foreground.kind = RawEventKind::appForeground;
    RawEvent title = foreground;
    title.id = Uuid::random();
    title.kind = RawEventKind::windowTitle;
    ASSERT_TRUE(store_->insertRawEvent(foreground));
    ASSERT_TRUE(store_->insertRawEvent(title));
    exec(db(),
         "INSERT INTO activities(id, start_time, end_time, group_key, category) VALUES ('a', 0, 1, 'g', 'other')");
    exec(db(), "INSERT INTO episodes(id, start_time, end_time, title, category) VALUES ('e', 0, 1, 't', 'other')");

    EXPECT_TRUE(store_->clearActivityEvidence());
    EXPECT_EQ(store_->countRows(V2Table::stateOperations), 1);
    EXPECT_EQ(store_->countRows(V2Table::activities), 0);
    EXPECT_EQ(store_->countRows(V2Table::episodes), 0);
    ASSERT_EQ(store_->effectiveRawEvents().size(), 1u);
    EXPECT_EQ(store_->effectiveRawEvents()[0].id, title.id);
    EXPECT_TRUE(store_->clearActivityEvidence());
    EXPECT_EQ(store_->countRows(V2Table::stateOperations), 1);
}

TEST_F(V2StoreEventsTest, EachAppendedEventCommitsOnceAndIsNotReadBack) {
    int commits = 0;
    sqlite3_commit_hook(
        db(),
        [](void *count) {
            ++*static_cast<int *>(count);
            return 0;
        },
        &commits);
    std::vector<std::string> statements;
    sqlite3_trace_v2(
        db(), SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *, void *sql) {
            static_cast<std::vector<std::string> *>(context)->push_back(static_cast<const char *>(sql));
            return 0;
        },
        &statements);
    for (int index = 0; index < 5; ++index) ASSERT_TRUE(store_->insertRawEvent(event(1'700'000'000 + index)));
    sqlite3_commit_hook(db(), nullptr, nullptr);
    sqlite3_trace_v2(db(), 0, nullptr, nullptr);
    EXPECT_EQ(commits, 5);
    // The identity check probes the key; no statement reads an event's row.
    for (const std::string &sql : statements)
        EXPECT_FALSE(sql.starts_with("SELECT") && sql.find("payload_json") != std::string::npos) << sql;
    // Every statement runs inside the event's own write: none after its
    // commit opens a read of its own.
    for (std::size_t index = 0; index + 1 < statements.size(); ++index)
        if (statements[index] == "COMMIT") EXPECT_EQ(statements[index + 1], "BEGIN IMMEDIATE") << index;
    // The counter, once there, is updated in place rather than replaced.
    EXPECT_LE(std::count(statements.begin(), statements.end(),
                         std::string("INSERT OR REPLACE INTO sync_state(key, value) VALUES (?, ?)")),
              1);
    EXPECT_EQ(counter(), "5");
    EXPECT_EQ(store_->countRows(V2Table::rawEvents), 5);
    EXPECT_EQ(posted_.size(), 5u);
}

TEST_F(V2StoreEventsTest, ReadsOfKindsWalkOnlyTheirWindowNotTheHistoryAroundIt) {
    // A note's two minutes (the match of a saved quick note), a day's places
    // (the timeline's markers) and every record of the phone's kinds (the
    // overlay of its data): the history added after the first read (records
    // of the same kinds on other days, a crowd of sessions on the days
    // before) must not make the same read walk more rows. A window's read
    // walks the window's rows, whatever their kind.
    constexpr double noon = 1'700'000'000;
    struct Case {
        const char *name;
        std::vector<std::string> kinds;
        std::optional<std::pair<double, double>> window;
        // Records of the kinds on other days (none for a read of every record).
        bool historyOfTheKinds;
    };
    const Case cases[] = {
        {"a note's minute", {"quickCapture", "manual.quickCapture", "manual.note"}, std::pair(noon - 61, noon + 61),
         true},
        {"a day's places", {"location.update", "location.visit.arrival"}, std::pair(noon - 43'200, noon + 43'200),
         true},
        {"every record of the kinds", {"health.sleep.snapshot", "quickCapture"}, std::nullopt, false},
    };
    const auto stored = [&](double at, const std::string &kind) {
        RawEvent value = event(at);
        value.setPersistedKind(kind);
        EXPECT_TRUE(store_->insertRawEvent(value)) << store_->lastError().value_or("");
        return value.id;
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        exec(db(), "DELETE FROM raw_events");
        std::vector<Uuid> expected;
        for (std::size_t index = 0; index < test.kinds.size(); ++index)
            expected.push_back(stored(noon - 30 + 20.0 * static_cast<double>(index), test.kinds[index]));
        const auto read = [&] {
            std::optional<std::pair<Date, Date>> between;
            if (test.window) between = std::pair(Date::fromUnix(test.window->first), Date::fromUnix(test.window->second));
            std::vector<Uuid> ids;
            for (const RawEvent &found : store_->storedRawEventsOfKinds(test.kinds, between)) ids.push_back(found.id);
            return ids;
        };
        ZurevEdaveTest::SQLiteStepCounter counter(db());
        std::vector<Uuid> found;
        const std::int64_t before = counter.stepsOf([&] { found = read(); });
        EXPECT_EQ(found, expected);

        ASSERT_TRUE(store_->writeTogether([&] {
            for (int index = 1; index <= 1500; ++index) {
                if (test.historyOfTheKinds)
                    for (const std::string &kind : test.kinds) stored(noon - 86'400.0 * index, kind);
                stored(noon - 86'400.0 * index - 600, "appForeground");
            }
            return true;
        }));
        const std::int64_t after = counter.stepsOf([&] { found = read(); });
        EXPECT_EQ(found, expected);
        EXPECT_LT(after, before * 2) << "steps with a small store: " << before << ", with the history: " << after;
    }
}

// The log is copied into the file on the copier's thread: a commit that
// fills it, often the window's, neither copies nor syncs the file, and the
// copy leaves every event readable from a fresh connection.
TEST_F(V2StoreEventsTest, AFullLogIsCopiedIntoTheFileOffTheCommittingThread) {
    std::mutex mutex;
    std::vector<std::thread::id> copiers;
    V2StoreLogCopies::setCopyStartsForTesting([&] {
        std::lock_guard lock(mutex);
        copiers.push_back(std::this_thread::get_id());
    });
    const std::filesystem::path file = folder_ / "tavik-v2.db";
    const auto fileSize = [&] { return std::filesystem::file_size(file); };
    const std::uintmax_t before = fileSize();
    int written = 0;
    // A log of more than a copy's worth of pages.
    while (written < 4000 && store_->logCopiesMade() == 0) {
        ASSERT_TRUE(store_->insertRawEvent(event(1'700'000'000 + written, std::string(600, 'x'))));
        ++written;
        // Nothing the commits did copied the log on this thread.
        std::lock_guard lock(mutex);
        for (const std::thread::id &copier : copiers) ASSERT_NE(copier, std::this_thread::get_id());
    }
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return store_->logCopiesMade() > 0; }));
    V2StoreLogCopies::setCopyStartsForTesting({});
    EXPECT_GT(fileSize(), before);
    EXPECT_FALSE(copiers.empty());
    const std::unique_ptr<V2Store> reader = V2Store::openReader(file, 1000);
    ASSERT_NE(reader->db(), nullptr);
    EXPECT_EQ(reader->countRows(V2Table::rawEvents), written);
}
