#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "app/Models/ZazarData.h"
#include "app/Storage/V2Store.h"
#include "core/OperationCatalogue.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"
#include "V2StoreTestSupport.h"
#include "support/SQLiteThreadTrace.h"

using namespace V2StoreTest;

namespace {

ArtifactDependency range(std::string type, std::string id, double start, double end) {
    return ArtifactDependency{std::move(type), std::move(id), Date::fromUnix(start), Date::fromUnix(end)};
}

// A generated, current revision made on this Mac; dependencies in the order
// they read back (type, then id).
TavikArtifactRevision revision(std::string id, std::string logicalKey, std::uint64_t number = 1,
                               TavikArtifactKind kind = TavikArtifactKind::dailyReview) {
    TavikArtifactRevision value;
    value.id = std::move(id);
    value.logicalKey = std::move(logicalKey);
    value.kind = kind;
    value.revisionNumber = number;
    value.originDeviceID = kMac;
    value.clock = HybridLogicalClock(1'700'000'000'000 + number, 3, kMac);
    value.inputFrontier = InputFrontier({{kMac.rawValue, 4}}, {{kMac.rawValue, 2}});
    value.inputSnapshotHash = "snapshot";
    value.pipelineVersion = "1.2";
    value.promptVersion = "7";
    value.modelProvider = "provider";
    value.modelIdentifier = "model";
    value.content = ZurevEdavePlatform::bytesOf("{\"summary\":\"" + value.id + "\"}");
    value.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(value.content);
    value.status = ArtifactStatus::current;
    value.dependencies = {range("event", "E1", 100, 200), range("zazar", "2024-05-01", 0, 86400)};
    return value;
}

RawEvent event(double unixSeconds, std::optional<TavikDeviceID> origin, std::uint64_t sequence) {
    RawEvent value = noteEvent(unixSeconds);
    value.originDeviceID = std::move(origin);
    value.originSequence = sequence;
    return value;
}

StateOperation operation(std::string type, const TavikDeviceID &actor, std::uint64_t sequence) {
    StateOperation value;
    value.id = Uuid::random();
    value.actorDeviceID = actor;
    value.originSequence = sequence;
    value.clock = HybridLogicalClock(1, 0, actor);
    value.targetID = "mood:2024-05-01";
    value.fieldKey = "score";
    value.operationType = std::move(type);
    value.payload = ZurevEdavePlatform::bytesOf("{\"day\":\"2024-05-01\",\"score\":3}");
    return value;
}

class V2StoreArtifactsTest : public V2StoreFixture {
protected:
    // A note: its event, then its shared attributes.
    RawEvent writeNote(double moment) {
        RawEvent note = event(moment, std::nullopt, 0);
        EXPECT_TRUE(store_->insertRawEvent(note));
        const auto metadata = TavikSharedStateRecord::quickCaptureMetadata(
            TavikQuickCaptureMetadata(note.id, std::nullopt, false, Date::fromUnix(moment)), "current");
        EXPECT_TRUE(metadata && store_->persistSharedUserRecord(*metadata));
        return note;
    }
    // A revision that has seen no input.
    static TavikArtifactRevision unseeing(TavikArtifactRevision value) {
        value.inputFrontier = InputFrontier({}, {});
        return value;
    }
    V2StoreArtifactsTest() : V2StoreFixture("v2-artifacts") {}

    void persist(const TavikArtifactRevision &value) {
        ASSERT_TRUE(store_->persistArtifactRevision(value)) << value.id << ": " << store_->lastError().value_or("");
    }

    // The causes of the invalidations naming the revision, in log order.
    std::vector<std::string> causes(const std::string &artifactID) {
        std::vector<std::string> result;
        for (const auto &operation : store_->allStateOperations())
            if (operation.operationType == "artifact.stale" && operation.targetID == artifactID)
                result.emplace_back(operation.payload.begin(), operation.payload.end());
        return result;
    }

    std::optional<std::string> canonicalID(const std::string &logicalKey,
                                           TavikArtifactKind kind = TavikArtifactKind::dailyReview) {
        auto canonical = store_->canonicalArtifactRevision(logicalKey, kind);
        if (!canonical) return std::nullopt;
        return canonical->id;
    }
};

}  // namespace

// MARK: Storing and reading

TEST_F(V2StoreArtifactsTest, StoringTwiceKeepsOneRowAndRecordsEachNewImportObject) {
    auto value = revision("A1", "day:2024-05-01");
    value.supersedesRevisionID = "A0";
    value.userState = ArtifactUserState::edited;
    persist(value);
    persist(value);

    EXPECT_EQ(store_->artifactRevision("A1"), value);
    EXPECT_EQ(store_->artifactDependencies("A1"), value.dependencies);
    EXPECT_EQ(count("artifacts"), "1");
    EXPECT_EQ(count("artifact_dependencies"), "2");
    EXPECT_EQ(count("artifacts WHERE is_canonical = 1"), "1");
    EXPECT_EQ(single(db(), "SELECT created_at FROM artifacts"), "1700000000.001");
    EXPECT_EQ(count("sync_imports"), "0");

    ASSERT_TRUE(store_->persistArtifactRevision(value, std::string("obj-1"), std::string("cipher-1")));
    ASSERT_TRUE(store_->persistArtifactRevision(value, std::string("obj-1"), std::string("cipher-1")));
    ASSERT_TRUE(store_->persistArtifactRevision(value, std::string("obj-2"), std::nullopt));
    EXPECT_EQ(count("sync_imports"), "1");
    EXPECT_EQ(single(db(), "SELECT object_type || '|' || source_device_id || '|' || ciphertext_hash FROM sync_imports"),
              "artifact_revision|" + kMac.rawValue + "|cipher-1");
    ASSERT_TRUE(store_->persistArtifactRevision(value, std::string("obj-2"), std::string("cipher-2")));
    EXPECT_EQ(count("sync_imports"), "2");
    EXPECT_EQ(count("artifacts"), "1");
}

TEST_F(V2StoreArtifactsTest, RevisionsThatReadBackDifferentlyCannotBeStoredAgain) {
    struct Case {
        const char *name;
        void (*change)(TavikArtifactRevision &);
    };
    const Case cases[] = {
        {"dependencies not in type-then-id order",
         [](TavikArtifactRevision &value) { std::swap(value.dependencies[0], value.dependencies[1]); }},
        {"a repeated dependency",
         [](TavikArtifactRevision &value) { value.dependencies.push_back(value.dependencies.back()); }},
        {"a clock of another device", [](TavikArtifactRevision &value) { value.clock.deviceID = kPhone; }},
        // 0.1 s after 2001 is not exactly representable once shifted to 1970.
        {"a range that does not survive seconds since 1970",
         [](TavikArtifactRevision &value) { value.dependencies[0].rangeStart = Date(0.1); }},
    };
    int index = 0;
    for (const auto &testCase : cases) {
        auto value = revision("R" + std::to_string(index), "key-" + std::to_string(index));
        testCase.change(value);
        ++index;
        EXPECT_TRUE(store_->persistArtifactRevision(value)) << testCase.name;
        EXPECT_FALSE(store_->persistArtifactRevision(value)) << testCase.name;
        EXPECT_EQ(store_->lastError(), "Artifact 修订 ID 对应不同内容：" + value.id) << testCase.name;
    }

    // Another content under a stored id is refused and rolls everything back.
    auto other = revision("R0", "key-0");
    other.content = ZurevEdavePlatform::bytesOf("other");
    other.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(other.content);
    other.dependencies.push_back(range("health", "steps", 1, 2));
    EXPECT_FALSE(store_->persistArtifactRevision(other, std::string("obj"), std::string("hash")));
    EXPECT_EQ(count("artifact_dependencies WHERE dependency_type = 'health'"), "0");
    EXPECT_EQ(count("sync_imports"), "0");
}

TEST_F(V2StoreArtifactsTest, InvalidInputsAreRefusedBeforeAnythingIsWritten) {
    auto wrongHash = revision("W1", "key");
    wrongHash.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(wrongHash.content).substr(0, 63) + "X";
    auto upperHash = revision("W2", "key");
    for (auto &character : upperHash.contentHash) character = static_cast<char>(std::toupper(character));
    for (const auto &value : {wrongHash, upperHash}) {
        EXPECT_FALSE(store_->persistArtifactRevision(value));
        EXPECT_EQ(store_->lastError(), "Artifact 内容摘要或输入 frontier 无效");
    }
    EXPECT_EQ(count("artifacts"), "0");

    // A lone revision with empty content leaves the resolver nothing to choose.
    auto empty = revision("E1", "empty-key");
    empty.content.clear();
    empty.contentHash = ZurevEdavePlatform::Crypto::sha256Hex(empty.content);
    EXPECT_FALSE(store_->persistArtifactRevision(empty));
    EXPECT_EQ(store_->lastError(), "Artifact canonical 指针切换失败：empty-key");
    EXPECT_EQ(count("artifacts"), "0");

    // Beside a readable sibling it is stored and stays invisible.
    persist(revision("E0", "empty-key"));
    persist(empty);
    EXPECT_EQ(count("artifacts"), "2");
    ASSERT_EQ(store_->artifactRevisions("empty-key", TavikArtifactKind::dailyReview).size(), 1u);
    EXPECT_EQ(store_->artifactRevision("E1"), std::nullopt);
    EXPECT_EQ(canonicalID("empty-key"), "E0");
}

TEST_F(V2StoreArtifactsTest, NextRevisionNumberFollowsTheHighestOfAnyDevice) {
    auto second = revision("N2", "week:2024-18", 2, TavikArtifactKind::weeklyReview);
    second.originDeviceID = kPhone;
    second.clock.deviceID = kPhone;
    for (const auto &value : {revision("N5", "week:2024-18", 5, TavikArtifactKind::weeklyReview), second,
                              revision("N1", "week:2024-18", 1, TavikArtifactKind::weeklyReview)})
        persist(value);
    persist(revision("other", "week:2024-18", 9, TavikArtifactKind::dailyReview));

    EXPECT_EQ(store_->nextArtifactRevisionNumber("week:2024-18", TavikArtifactKind::weeklyReview), 6u);
    EXPECT_EQ(store_->nextArtifactRevisionNumber("week:2024-19", TavikArtifactKind::weeklyReview), 1u);
    std::vector<std::string> ids;
    for (const auto &value : store_->artifactRevisions("week:2024-18", TavikArtifactKind::weeklyReview))
        ids.push_back(value.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"N1", "N2", "N5"}));
}

TEST_F(V2StoreArtifactsTest, InvalidatedGeneratedRevisionsReadStaleAndLoseTheCanonicalPointer) {
    // Equal frontiers: the invalidated higher revision loses to the current one.
    persist(revision("low", "day"));
    persist(revision("high", "day", 2));
    EXPECT_EQ(canonicalID("day"), "high");

    ASSERT_TRUE(store_->markArtifactsStale({*store_->artifactRevision("high")}, "developer-diagnostics.manual"));
    EXPECT_EQ(canonicalID("day"), "low");
    EXPECT_EQ(store_->staleArtifactRevisionCount(), 1);
    EXPECT_EQ(store_->artifactRevision("high")->status, ArtifactStatus::current);  // as stored
    auto effective =
        store_->applyingArtifactInvalidations(store_->artifactRevisions("day", TavikArtifactKind::dailyReview));
    ASSERT_EQ(effective.size(), 2u);
    EXPECT_EQ(effective[0].status, ArtifactStatus::current);
    EXPECT_EQ(effective[1].status, ArtifactStatus::stale);

    // An approved revision outranks every generated one and keeps its status.
    auto approved = revision("approved", "day", 1);
    approved.userState = ArtifactUserState::approved;
    approved.status = ArtifactStatus::provisional;
    persist(approved);
    ASSERT_TRUE(store_->markArtifactsStale({approved}, "developer-diagnostics.manual"));
    auto canonical = store_->canonicalArtifactRevision("day", TavikArtifactKind::dailyReview);
    ASSERT_TRUE(canonical);
    EXPECT_EQ(canonical->id, "approved");
    EXPECT_EQ(canonical->status, ArtifactStatus::provisional);
    EXPECT_EQ(store_->staleArtifactRevisionCount(), 1);
}

TEST_F(V2StoreArtifactsTest, CanonicalListIsOrderedAndUnreadableRowsLoseTheirPointerOnRebuild) {
    persist(revision("b-weekly", "b", 1, TavikArtifactKind::weeklyReview));
    persist(revision("b-daily", "b", 1, TavikArtifactKind::dailyReview));
    persist(revision("a-daily", "a", 1, TavikArtifactKind::dailyReview));
    persist(revision("stored-stale", "c", 1));
    exec(db(), "UPDATE artifacts SET status = 'stale' WHERE artifact_id = 'stored-stale'");
    // A kind from a newer version, marked canonical by hand.
    exec(db(),
         "INSERT INTO artifacts(artifact_id, logical_key, artifact_type, revision_number, origin_device_id, "
         "logical_millis, logical_counter, content, content_hash, is_canonical, created_at) "
         "VALUES ('future', 'a', 'futureKind', 1, 'x', 0, 0, x'01', '', 1, 0)");

    ASSERT_TRUE(store_->rebuildCanonicalArtifactPointers()) << store_->lastError().value_or("");
    EXPECT_EQ(single(db(), "SELECT is_canonical FROM artifacts WHERE artifact_id = 'future'"), "0");
    std::vector<std::string> ids;
    for (const auto &value : store_->canonicalArtifactRevisions()) ids.push_back(value.id);
    // "dailyReview" sorts before "weeklyReview" as text.
    EXPECT_EQ(ids, (std::vector<std::string>{"a-daily", "b-daily", "b-weekly", "stored-stale"}));
    EXPECT_EQ(store_->staleArtifactRevisionCount(), 1);
    EXPECT_EQ(canonicalID("b", TavikArtifactKind::insight), std::nullopt);
}

// One key's result among a year of them reads that result alone, found by
// its key in any normalisation, of its own kind only, stale when invalidated.
TEST_F(V2StoreArtifactsTest, OneKeysResultAmongAYearOfThemReadsThatResultAlone) {
    for (int day = 0; day < 365; ++day) persist(revision("daily-" + std::to_string(day), "day-" + std::to_string(day)));
    // "é" composed as stored, asked for decomposed.
    persist(revision("composed", "caf\xc3\xa9"));
    // The kelvin sign, which normalises to "K".
    persist(revision("kelvin", "\xe2\x84\xaa-day"));
    persist(revision("weekly", "day-7", 1, TavikArtifactKind::weeklyReview));

    const std::uint64_t before = store_->artifactRevisionsReadCount();
    EXPECT_EQ(canonicalID("day-200"), "daily-200");
    EXPECT_EQ(canonicalID("cafe\xcc\x81"), "composed");
    EXPECT_EQ(canonicalID("day-7", TavikArtifactKind::weeklyReview), "weekly");
    EXPECT_EQ(canonicalID("K-day"), "kelvin");
    EXPECT_EQ(canonicalID("day-400"), std::nullopt);
    EXPECT_EQ(store_->artifactRevisionsReadCount() - before, 4u);

    exec(db(), "UPDATE artifacts SET status = 'stale' WHERE artifact_id = 'daily-3'");
    EXPECT_EQ(store_->canonicalArtifactRevision("day-3", TavikArtifactKind::dailyReview)->status,
              ArtifactStatus::stale);
}

// MARK: Invalidation

// A year of results, each invalidated once. A change of today reads only the
// invalidations naming the results it meets, not the history's, whether it
// marks them or finds them marked already. An id with another spelling is
// matched as before.
TEST_F(V2StoreArtifactsTest, AChangeReadsOnlyTheInvalidationsOfTheResultsItMeets) {
    constexpr double day = 86'400;
    const auto ofDay = [&](const std::string &id, int at) {
        auto value = revision(id, id);
        value.dependencies = {range("event", "E", at * day, (at + 1) * day)};
        return value;
    };
    std::uint64_t sequence = 0;
    for (int at = 0; at < 365; ++at) {
        persist(ofDay("daily-" + std::to_string(at), at));
        ASSERT_TRUE(store_->invalidateArtifacts(event(at * day + 100, kPhone, ++sequence)));
    }
    persist(ofDay("daily-today", 400));
    const auto historyRead = [](const std::vector<std::string> &statements) {
        return std::count_if(statements.begin(), statements.end(), [](const std::string &sql) {
            return sql.find("FROM state_operations WHERE operation_type = 'artifact.stale'") != std::string::npos;
        });
    };
    {
        ZurevEdaveTest::SQLiteThreadTrace trace;
        trace.watch(db());
        ASSERT_TRUE(store_->invalidateArtifacts(event(400 * day + 100, kPhone, ++sequence)));
        ASSERT_TRUE(store_->invalidateArtifacts(event(400 * day + 200, kPhone, ++sequence)));
        EXPECT_EQ(store_->canonicalArtifactRevision("daily-today", TavikArtifactKind::dailyReview)->status,
                  ArtifactStatus::stale);
        EXPECT_EQ(historyRead(trace.taken()), 0);
    }
    EXPECT_EQ(causes("daily-today").size(), 1u) << "marked once";
    EXPECT_EQ(causes("daily-200").size(), 1u);

    // The kelvin sign, which the ids' set matches to "K".
    persist(ofDay("\xe2\x84\xaa-today", 401));
    ASSERT_TRUE(store_->invalidateArtifacts(event(401 * day + 100, kPhone, ++sequence)));
    ASSERT_TRUE(store_->invalidateArtifacts(event(401 * day + 200, kPhone, ++sequence)));
    EXPECT_EQ(causes("\xe2\x84\xaa-today").size(), 1u);
}

TEST_F(V2StoreArtifactsTest, AnEventInvalidatesOnlyInsideAHalfOpenRangeItsFrontierHasNotSeen) {
    struct Case {
        const char *name;
        std::vector<ArtifactDependency> dependencies;
        RawEvent event;
        bool invalidates;
    };
    const ArtifactDependency startOnly{"event", "open", Date::fromUnix(100), std::nullopt};
    const Case cases[] = {
        {"at the range end", {range("event", "E", 100, 200)}, event(200, kPhone, 1), false},
        {"at the range start", {range("event", "E", 100, 200)}, event(100, kPhone, 1), true},
        {"inside the second range", {range("a", "1", 0, 10), range("b", "2", 100, 200)}, event(150, kPhone, 1), true},
        {"one bound only", {startOnly}, event(150, kPhone, 1), false},
        {"no origin device", {range("event", "E", 100, 200)}, event(150, std::nullopt, 1), false},
        {"sequence 0", {range("event", "E", 100, 200)}, event(150, kPhone, 0), false},
        {"inside the frontier", {range("event", "E", 100, 200)}, event(150, kMac, 4), false},
        {"beyond the frontier", {range("event", "E", 100, 200)}, event(150, kMac, 5), true},
    };
    for (const auto &testCase : cases) {
        auto value = revision(testCase.name, testCase.name);
        value.dependencies = testCase.dependencies;
        persist(value);
        ASSERT_TRUE(store_->invalidateArtifacts(testCase.event)) << testCase.name;
        auto expected = testCase.invalidates ? std::vector<std::string>{"event:" + testCase.event.id.lowercaseString()}
                                             : std::vector<std::string>{};
        EXPECT_EQ(causes(value.id), expected) << testCase.name;
    }
}

// A day's figures, and a kind no request reads, are no part of any request:
// however they arrive (written here, imported, or found by the late pass)
// they mark nothing, while what a request sends still does.
TEST_F(V2StoreArtifactsTest, OnlyEventsOfAKindARequestSendsInvalidateOnEveryPath) {
    struct Kind {
        const char *text;
        bool invalidates;
    };
    const Kind kinds[] = {{"ingestionSnapshot", false}, {"healthSnapshot", false}, {"health.exercise.snapshot", false},
                          {"quickCapture", true},       {"appForeground", true},  {"locationUpdate", true}};
    enum class Path { written, imported, latePass };
    std::uint64_t phoneSequence = 0;
    double slot = 0;
    for (Path path : {Path::written, Path::imported, Path::latePass}) {
        for (const Kind &kind : kinds) {
            const std::string name = std::to_string(static_cast<int>(path)) + "-" + kind.text;
            SCOPED_TRACE(name);
            slot += 1000;
            auto value = revision(name, name);
            value.inputFrontier = InputFrontier({}, {});
            value.dependencies = {range("time_range", name, slot, slot + 100)};
            RawEvent arriving = event(slot + 50, std::nullopt, 0);
            arriving.setPersistedKind(kind.text);
            if (path != Path::latePass) persist(value);
            if (path == Path::imported) {
                arriving.originDeviceID = kPhone;
                arriving.originSequence = ++phoneSequence;
                ASSERT_TRUE(store_->importEventBatch(TavikEventBatch(std::nullopt, kPhone, 1, 1, {*arriving.replica()}),
                                                     "phone-" + name, "h"));
            } else {
                ASSERT_TRUE(store_->insertRawEvent(arriving)) << store_->lastError().value_or("");
            }
            if (path == Path::latePass) {
                persist(value);
                ASSERT_TRUE(store_->reconcileLateArtifactEvents()) << store_->lastError().value_or("");
            }
            EXPECT_EQ(causes(value.id),
                      kind.invalidates ? std::vector<std::string>{"event:" + arriving.id.lowercaseString()}
                                       : std::vector<std::string>{});
            EXPECT_EQ(store_->canonicalArtifactRevision(name, TavikArtifactKind::dailyReview)->status,
                      kind.invalidates ? ArtifactStatus::stale : ArtifactStatus::current);
        }
    }
}

// A day's report reads that day's journal, mood, notes and annotations, and
// every period reads the confirmed memories: an operation marks a result
// stale only when it changes what the result read, however it arrives
// (written here, imported, or found by the late pass).
TEST_F(V2StoreArtifactsTest, AnOperationMarksStaleOnlyTheResultsWhoseInputsItChangesOnEveryPath) {
    const auto calendar = ZurevEdavePlatform::Calendar::withTimeZone(ZazarEntry::dateFormatter().timeZoneIdentifier());
    const Date firstDay = *calendar.parseDayKey("2024-03-01");
    enum class Kind { journal, mood, note, annotation, memory };
    struct Case {
        const char *name;
        Kind kind;
        bool everyDay;  // read by requests of every period
    };
    const Case kinds[] = {{"journal", Kind::journal, false},
                          {"mood", Kind::mood, false},
                          {"note", Kind::note, false},
                          {"annotation", Kind::annotation, false},
                          {"memory", Kind::memory, true}};
    enum class Path { written, imported, latePass };
    std::uint64_t phoneSequence = 0;
    int slot = 0;
    for (Path path : {Path::written, Path::imported, Path::latePass}) {
        for (const Case &kind : kinds) {
            for (bool sameDay : {true, false}) {
                const std::string name = std::to_string(static_cast<int>(path)) + "-" + kind.name +
                                         (sameDay ? "-same-day" : "-other-day");
                SCOPED_TRACE(name);
                // Three days per case: the report's day and the day after it.
                const Date reportDay = calendar.startOfDay(firstDay.addingSeconds(3 * 86400.0 * slot++ + 7200));
                const Date changedDay = sameDay ? reportDay : calendar.startOfDay(reportDay.addingSeconds(86400 + 7200));
                const Date moment = changedDay.addingSeconds(9 * 3600);
                const std::string dayKey = calendar.dayKey(changedDay);

                RawEvent note = event(moment.unixSeconds(), std::nullopt, 0);
                if (kind.kind == Kind::note) {
                    ASSERT_TRUE(store_->insertRawEvent(note));
                }
                std::optional<StateOperationDraft> draft;
                switch (kind.kind) {
                    case Kind::journal:
                        draft = Catalogue::sharedRecordDraft(*TavikSharedStateRecord::journalEntry(
                            TavikJournalEntryContent(dayKey, "另一台设备写的", std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, {}, std::nullopt, moment),
                            "current"));
                        break;
                    case Kind::mood:
                        draft = Catalogue::moodScoreSetDraft(dayKey, 70, moment, kPhone);
                        break;
                    case Kind::note:
                        draft = Catalogue::sharedRecordDraft(*TavikSharedStateRecord::quickCaptureMetadata(
                            TavikQuickCaptureMetadata(note.id, std::string("工作"), true, moment), "current"));
                        break;
                    case Kind::annotation:
                        draft = Catalogue::timelineAnnotationDraft(
                            std::to_string(static_cast<std::int64_t>(moment.unixSeconds())) + "|app.id|应用",
                            TavikTimelineAnnotation("标题", "备注", "", "", false, false, std::nullopt, moment));
                        break;
                    case Kind::memory:
                        draft = Catalogue::memoryConfirmationDraft(Uuid::random(), true, std::nullopt, moment);
                        break;
                }
                ASSERT_TRUE(draft);

                auto value = revision(name, "day:" + name);
                // Everything stored so far, the phone's operations included.
                value.inputFrontier = store_->currentInputFrontier();
                value.inputFrontier.operationSequences[kPhone.rawValue] = phoneSequence;
                value.dependencies = {range("time_range", value.logicalKey, reportDay.unixSeconds(),
                                            reportDay.unixSeconds() + 86340)};
                std::optional<Uuid> arriving;
                if (path == Path::imported) {
                    persist(value);
                    StateOperation operation;
                    operation.id = draft->id;
                    operation.actorDeviceID = kPhone;
                    operation.originSequence = ++phoneSequence;
                    operation.clock = HybridLogicalClock(1'700'000'000'000 + phoneSequence, 0, kPhone);
                    operation.causalFrontier = InputFrontier({}, {{kPhone.rawValue, phoneSequence}});
                    operation.targetID = draft->targetID;
                    operation.fieldKey = draft->fieldKey;
                    operation.operationType = draft->operationType;
                    operation.payload = draft->payload;
                    ASSERT_TRUE(store_->importStateOperationBatch(StateOperationBatch(std::nullopt, kPhone, 1, {operation}),
                                                                  "phone-" + name, "h"))
                        << store_->lastError().value_or("");
                    ASSERT_NO_THROW(store_->reconcileDerivedStateIfNeeded());
                    arriving = operation.id;
                } else {
                    if (path == Path::written) persist(value);
                    auto appended = store_->appendStateOperationsAtomically({*draft});
                    ASSERT_TRUE(appended && appended->size() == 1u) << store_->lastError().value_or("");
                    arriving = appended->front().id;
                    if (path == Path::latePass) {
                        persist(value);
                        ASSERT_TRUE(store_->reconcileLateArtifactOperations()) << store_->lastError().value_or("");
                    }
                }
                const bool stale = sameDay || kind.everyDay;
                EXPECT_EQ(causes(value.id), stale ? std::vector<std::string>{"operation:" + arriving->lowercaseString()}
                                                  : std::vector<std::string>{});
                EXPECT_EQ(store_->canonicalArtifactRevision(value.logicalKey, TavikArtifactKind::dailyReview)->status,
                          stale ? ArtifactStatus::stale : ArtifactStatus::current);
            }
        }
    }
}

TEST_F(V2StoreArtifactsTest, AnOperationInvalidatesEveryGeneratedRevisionThatHasNotSeenIt) {
    auto seen = revision("seen", "k1");  // has seen this Mac's operations only
    auto unseen = revision("unseen", "k2");
    unseen.dependencies.clear();  // tied to no period
    auto approved = revision("approved", "k3");
    approved.userState = ArtifactUserState::approved;
    for (const auto &value : {seen, unseen, approved}) persist(value);

    EXPECT_TRUE(store_->invalidateArtifacts(operation("artifact.stale", kPhone, 50)));
    EXPECT_EQ(store_->allStateOperations().size(), 0u);

    // A place's name reaches every period, so no time test applies.
    auto fromPhone = operation("place.identity.set", kPhone, 1);
    ASSERT_TRUE(store_->invalidateArtifacts(fromPhone));
    const std::vector<std::string> phoneCause{"operation:" + fromPhone.id.lowercaseString()};
    EXPECT_EQ(causes("seen"), phoneCause);
    EXPECT_EQ(causes("unseen"), phoneCause);
    EXPECT_TRUE(causes("approved").empty());

    // The stable id: the same invalidation raised again is stored once.
    const auto before = store_->allStateOperations();
    ASSERT_TRUE(store_->markArtifactsStale({seen}, phoneCause[0]));
    EXPECT_EQ(store_->allStateOperations(), before);
    auto id = Catalogue::stableOperationID("artifact-stale.", kMac, "seen|" + phoneCause[0]);
    EXPECT_EQ(single(db(), "SELECT COUNT(*) FROM state_operations WHERE operation_id = '" + id.uuidString() +
                               "' AND field_key = 'freshness'"),
              "1");

    // Within a fresh revision's own frontier nothing happens.
    persist(revision("fresh", "k4"));
    ASSERT_TRUE(store_->invalidateArtifacts(operation("place.identity.set", kMac, 2)));
    EXPECT_TRUE(causes("fresh").empty());
    EXPECT_TRUE(store_->markArtifactsStale({}, "anything"));
}

TEST_F(V2StoreArtifactsTest, RemovedInputsAndTheDiagnosticsCommandInvalidateGeneratedRevisions) {
    auto other = revision("other", "k2");
    other.dependencies = {range("event", "E1x", 100, 200), range("Event", "E1", 100, 200)};
    auto edited = revision("edited", "k3");
    edited.userState = ArtifactUserState::edited;
    for (const auto &value : {revision("match", "k1"), other, edited}) persist(value);

    ASSERT_TRUE(store_->invalidateArtifactsDependingOn("event", "E1"));
    EXPECT_EQ(causes("match"), std::vector<std::string>{"event:E1"});
    EXPECT_TRUE(causes("other").empty());
    EXPECT_TRUE(causes("edited").empty());

    // A revision stored as stale is no candidate of the diagnostics command.
    persist(revision("stored-stale", "k4"));
    exec(db(), "UPDATE artifacts SET status = 'stale' WHERE artifact_id = 'stored-stale'");
    EXPECT_EQ(store_->invalidateGeneratedArtifactsForDiagnostics(), 1);
    EXPECT_EQ(causes("other"), std::vector<std::string>{"developer-diagnostics.manual"});
    EXPECT_TRUE(causes("stored-stale").empty());
    EXPECT_EQ(store_->invalidateGeneratedArtifactsForDiagnostics(), 0);
}

TEST_F(V2StoreArtifactsTest, LatePassesInvalidateForStoredEventsAndWinningOperations) {
    // Stored before the revisions, outside their frontiers.
    auto inRange = event(150, std::nullopt, 0);
    ASSERT_TRUE(store_->insertRawEvent(event(500, std::nullopt, 0)));
    ASSERT_TRUE(store_->insertRawEvent(inRange));
    ASSERT_TRUE(store_->setMoodScore("2024-05-01", 60, Date::now()));
    const auto mood = store_->allStateOperations().back();

    auto seesAll = revision("sees-all", "k1");
    seesAll.inputFrontier = InputFrontier({{kMac.rawValue, 2}}, {{kMac.rawValue, mood.originSequence}});
    auto late = revision("late", "k2");
    late.inputFrontier = InputFrontier({{kMac.rawValue, 1}}, {{kMac.rawValue, mood.originSequence}});
    auto lateOperation = revision("late-operation", "k3");
    lateOperation.inputFrontier = InputFrontier({{kMac.rawValue, 2}}, {});
    // The mood's own day, so the mood is among its inputs.
    const auto calendar = ZurevEdavePlatform::Calendar::withTimeZone(ZazarEntry::dateFormatter().timeZoneIdentifier());
    const auto moodDay = calendar.dayInterval(*calendar.parseDayKey("2024-05-01"));
    lateOperation.dependencies.insert(
        lateOperation.dependencies.begin() + 1, range("time_range", "day:2024-05-01", moodDay.start.unixSeconds(), moodDay.end.unixSeconds()));
    for (const auto &value : {seesAll, late, lateOperation}) persist(value);

    ASSERT_TRUE(store_->reconcileLateArtifactEvents()) << store_->lastError().value_or("");
    const auto stored = store_->allRawEvents();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(causes("late"), std::vector<std::string>{"event:" + inRange.id.lowercaseString()});
    EXPECT_TRUE(causes("sees-all").empty());
    EXPECT_TRUE(causes("late-operation").empty());

    // The invalidations just appended do not change analytical state.
    ASSERT_TRUE(store_->reconcileLateArtifactOperations()) << store_->lastError().value_or("");
    EXPECT_EQ(causes("late-operation"), std::vector<std::string>{"operation:" + mood.id.lowercaseString()});
    EXPECT_TRUE(causes("sees-all").empty());
    EXPECT_EQ(causes("late").size(), 1u);
}

TEST_F(V2StoreArtifactsTest, ClosedStoreRefusesWritesAndReadsNothing) {
    const fs::path url = fs::path(ZurevEdaveTest::testHome()) / "v2-artifacts-closed" / "tavik-v2.db";
    fs::remove_all(url.parent_path());
    ASSERT_NO_FATAL_FAILURE(writeNewerStoreFile(url));
    V2Store closed(url, kMac);
    ASSERT_EQ(closed.db(), nullptr);
    EXPECT_FALSE(closed.persistArtifactRevision(revision("X", "k")));
    EXPECT_EQ(closed.lastError(), "Artifact 内容摘要或输入 frontier 无效");
    EXPECT_FALSE(closed.rebuildCanonicalArtifactPointers());
    EXPECT_TRUE(closed.canonicalArtifactRevisions().empty());
    EXPECT_EQ(closed.staleArtifactRevisionCount(), 0);
    EXPECT_EQ(closed.nextArtifactRevisionNumber("k", TavikArtifactKind::dailyReview), 1u);
}

// A year of daily results: a note written on one day, its event and its
// shared attributes, reads the results of that day and those tied to no
// period, not the year's, marks the ones it changes and rewrites only their
// keys' pointers.
TEST_F(V2StoreArtifactsTest, AChangeOnOneDayReadsOnlyTheResultsItsTimeMeets) {
    const double firstDay = 1'714'521'600;  // 2024-05-01T00:00:00Z
    for (int day = 0; day < 365; ++day) {
        auto daily = unseeing(revision("daily-" + std::to_string(day), "day-" + std::to_string(day)));
        daily.dependencies = {
            range("zazar", std::to_string(day), firstDay + 86400.0 * day, firstDay + 86400.0 * (day + 1))};
        persist(daily);
    }
    auto whole = unseeing(revision("whole", "whole"));
    whole.dependencies = {ArtifactDependency{"memory", "all", std::nullopt, std::nullopt}};
    persist(whole);

    const int noteDay = 200;
    // Marking the day's result and the result of no period rewrites their
    // keys' pointers, not the year's rows.
    const int changesBefore = sqlite3_total_changes(store_->db());
    const RawEvent first = writeNote(firstDay + 86400.0 * noteDay + 9 * 3600);
    EXPECT_LT(sqlite3_total_changes(store_->db()) - changesBefore, 40);
    const std::string daily = "daily-" + std::to_string(noteDay);
    EXPECT_EQ(causes(daily), std::vector<std::string>{"event:" + first.id.lowercaseString()});
    EXPECT_EQ(causes("whole").size(), 1u);
    EXPECT_TRUE(causes("daily-" + std::to_string(noteDay - 1)).empty());
    EXPECT_TRUE(causes("daily-" + std::to_string(noteDay + 1)).empty());

    // A second note that day marks nothing new: the event's check reads the
    // day's result, the attributes' check that one and the result of no
    // period.
    const std::uint64_t before = store_->artifactRevisionsReadCount();
    writeNote(firstDay + 86400.0 * noteDay + 10 * 3600);
    EXPECT_EQ(store_->artifactRevisionsReadCount() - before, 3u);
    EXPECT_EQ(causes(daily).size(), 1u);
}

// The results tied to no period are kept between changes: a result of no
// period added since (here or by another connection of the file) and a
// result whose new revision lost its range are all seen by the next change,
// however many there are.
TEST_F(V2StoreArtifactsTest, ResultsOfNoPeriodAddedOrChangedSinceTheLastChangeAreSeenByTheNext) {
    const double day = 1'714'521'600;  // 2024-05-01T00:00:00Z
    const auto ofNoPeriod = [&](const std::string &id) {
        auto value = unseeing(revision(id, id));
        value.dependencies = {ArtifactDependency{"memory", "all", std::nullopt, std::nullopt}};
        return value;
    };
    auto daily = unseeing(revision("daily", "daily"));
    daily.dependencies = {range("zazar", "2024-05-01", day, day + 86400)};
    persist(daily);
    persist(ofNoPeriod("first"));
    writeNote(day + 9 * 3600);
    EXPECT_EQ(causes("first").size(), 1u);

    // Six more of no period: one through this store, five through another
    // connection; and the daily result's range taken away.
    persist(ofNoPeriod("second"));
    {
        V2Store other(folder_ / "tavik-v2.db", kMac);
        for (const char *id : {"third", "fourth", "fifth", "sixth", "seventh"})
            ASSERT_TRUE(other.persistArtifactRevision(ofNoPeriod(id))) << other.lastError().value_or("");
        auto unranged = unseeing(revision("daily-2", "daily", 2));
        unranged.dependencies = {ArtifactDependency{"zazar", "2024-05-01", std::nullopt, std::nullopt}};
        ASSERT_TRUE(other.persistArtifactRevision(unranged)) << other.lastError().value_or("");
    }
    writeNote(day + 20 * 86400);
    for (const char *id : {"second", "third", "fourth", "fifth", "sixth", "seventh", "daily-2"})
        EXPECT_EQ(causes(id).size(), 1u) << id;
    EXPECT_EQ(causes("first").size(), 1u) << "stale already";
}
