// What a capture run takes from files that others put where it reads: the
// phone export (where it is looked for, read off the main thread, hostile
// files refused with a Chinese error naming the file) and the browser
// history (a row it cannot decode never fails the capture; its visits get
// the same moments, evidence ids and fingerprint in the capture and in the
// pages that read them back).

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>

#include "BrowserFixtures.h"
#include "IngestionStoreHarness.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/TimelineDigestInputs.h"
#include "app/Diary/ZazarStore.h"
#include "app/Sync/SyncSettingsStore.h"
#include "platform/Bookmark.h"
#include "platform/Calendar.h"
#include "support/LateFifoWriter.h"

using namespace ZurevEdaveMac;
using namespace IngestionTest;
using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

namespace {

constexpr const char *unreadableExport = "旧版 iOS 快照无法读取；继续使用加密同步事件和本机采集：";

// Records the evidence of the day's tasks and answers each at once.
class EvidenceRecorder : public QObject, public DailyAnalysisRunner {
public:
    bool hasVerifiedConnection() const override { return true; }
    std::optional<std::string> lastAutomaticAnalysisDate() const override { return std::nullopt; }
    void setLastAutomaticAnalysisDate(const std::string &) override {}
    void organizeTimeline(const DailyAnalysisEvidence &given, Done done) override { answer(given, std::move(done)); }
    void runAnalysisDaily(const DailyAnalysisEvidence &given, Done done) override { answer(given, std::move(done)); }
    void generateMemoryCandidates(const DailyAnalysisEvidence &given, Done done) override {
        answer(given, std::move(done));
    }
    std::vector<DailyAnalysisEvidence> evidence;

private:
    void answer(const DailyAnalysisEvidence &given, Done done) {
        evidence.push_back(given);
        QTimer::singleShot(0, [done = std::move(done)] { done(true); });
    }
};

class CaptureSourcesTest : public StoreTest {
protected:
    CaptureSourcesTest() {
        ZazarStore::setBundledSnapshotPath(folder / "no-bundled-data.json");
        exportFile = folder / "phone" / "tavik-diary-user-data.json";
    }
    ~CaptureSourcesTest() override { ZazarStore::setBundledSnapshotPath(std::nullopt); }

    // The shared replication folder the user chose for sync, as the sync
    // controller keeps it.
    fs::path chooseSyncFolder() {
        const fs::path sync = freshFolder("sync");
        defaults->set(SyncSettingsStore::bookmarkKey, ZurevEdavePlatform::Bookmark::create(sync));
        return sync;
    }

    fs::path exportFile;
};

// MARK: The phone export

TEST_F(CaptureSourcesTest, ARefusedExportIsNamedByTheEndOfTheRun) {
    std::optional<ZurevEdaveTest::LateFifoWriter> fifo;
    struct Case {
        const char *name;
        std::function<void()> plant;
        // The whole error, or its beginning where the reason is the parser's.
        std::string error;
    };
    const std::string notRegular = std::string(unreadableExport) +
                                   "文件“tavik-diary-user-data.json”不是普通文件（可能是管道、设备或套接字），已拒绝读取。";
    const std::string deep = "{\"moodScores\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    const Case cases[] = {
        {"a FIFO",
         [&] {
             fs::create_directories(exportFile.parent_path());
             fifo.emplace(exportFile, "{}", std::chrono::seconds(3));
         },
         notRegular},
        {"a link to /dev/zero",
         [&] {
             fs::create_directories(exportFile.parent_path());
             fs::create_symlink("/dev/zero", exportFile);
         },
         notRegular},
        {"a folder", [&] { fs::create_directories(exportFile); }, unreadableExport},
        {"a 500 MB file",
         [&] {
             writeExport(exportFile, "{}");
             fs::resize_file(exportFile, 500u << 20);
         },
         std::string(unreadableExport) + "文件“tavik-diary-user-data.json”超过 64 MiB 的大小上限，已拒绝读取。"},
        {"invalid UTF-8", [&] { writeExport(exportFile, "{\"moodScores\": {\"\xff\xfe\": 50}}"); }, unreadableExport},
        {"no object", [&] { writeExport(exportFile, "[1, 2]"); }, "旧版 iOS 快照不是 JSON 对象；继续使用加密同步事件和本机采集。"},
        {"too deep", [&] { writeExport(exportFile, deep); }, unreadableExport},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fifo.reset();
        fs::remove_all(exportFile);
        c.plant();
        defaults->set("ingestion.sourcePath", exportFile.string());
        const auto store = makeStore();
        const auto started = std::chrono::steady_clock::now();
        captureAndWait(*store);
        // Refused, not waited on: the FIFO's writer has not come yet.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        // The rest of the capture stands, and the refusal is still told when
        // the run has ended.
        ASSERT_TRUE(store->dailyRecord());
        ASSERT_TRUE(store->lastError());
        EXPECT_EQ(store->lastError()->rfind(c.error, 0), 0u) << *store->lastError();
        EXPECT_GT(store->lastError()->size(), std::string(unreadableExport).size()) << "the reason is named";
        EXPECT_EQ(store->lastStatus(), "采集完成 · " + *store->lastError());
    }
}

TEST_F(CaptureSourcesTest, TheExportIsReadOffTheMainThread) {
    writeExport(exportFile, R"({"moodScores": {"2025-03-08": 61}})");
    defaults->set("ingestion.sourcePath", exportFile.string());
    DataIngestionStore::Environment environment = this->environment();
    QThread *readOn = nullptr;
    environment.readExport = [&](const std::optional<fs::path> &source, Date syncedAt) {
        readOn = QThread::currentThread();
        return DataIngestionStore::readIOSExport(source, syncedAt);
    };
    DataIngestionStore store(environment);
    captureAndWait(store);
    ASSERT_NE(readOn, nullptr);
    EXPECT_NE(readOn, QCoreApplication::instance()->thread());
    ASSERT_TRUE(store.dailyRecord());
    EXPECT_EQ(store.dailyRecord()->moodScore, 61);
}

TEST_F(CaptureSourcesTest, TheExportIsLookedForInTheSyncFolderAndTheUsersChoiceWins) {
    static_assert(DataIngestionStore::syncFolderBookmarkKey == std::string_view(SyncSettingsStore::bookmarkKey));

    // No sync folder and no choice: nothing is looked for, anywhere.
    auto store = makeStore();
    EXPECT_FALSE(store->sourceURL());
    captureAndWait(*store);
    EXPECT_FALSE(store->sourceURL());
    EXPECT_FALSE(store->dailyRecord()->moodScore);

    // A sync folder chosen while the store runs is followed by the next capture.
    const fs::path sync = chooseSyncFolder();
    writeExport(sync / "tavik-diary-user-data.json", R"({"moodScores": {"2025-03-08": 64}})");
    captureAndWait(*store);
    EXPECT_EQ(store->sourceURL(), sync / "tavik-diary-user-data.json");
    EXPECT_EQ(store->dailyRecord()->moodScore, 64);
    // And taken at creation.
    store = makeStore();
    EXPECT_EQ(store->sourceURL(), sync / "tavik-diary-user-data.json");

    // The user's own file wins while it is there.
    writeExport(exportFile, R"({"moodScores": {"2025-03-08": 80}})");
    store->connectSource(exportFile);
    ASSERT_TRUE(spinUntil([&] { return !store->isRunning() && store->dailyRecord()->moodScore == 80; }));
    captureAndWait(*store);
    EXPECT_EQ(store->sourceURL(), exportFile);
    EXPECT_EQ(makeStore()->sourceURL(), exportFile);
    fs::remove(exportFile);
    EXPECT_EQ(makeStore()->sourceURL(), sync / "tavik-diary-user-data.json");
}

// MARK: The browser history

class CaptureBrowserTest : public CaptureSourcesTest {
protected:
    CaptureBrowserTest() {
        history = freshFolder("chrome") / "History";
        copies = freshFolder("copies");
        readChrome = [this] {
            return ChromeHistoryReader::readVisits(history, clock, ZurevEdavePlatform::Calendar::current(), copies);
        };
    }
    // The store reading the real history file.
    std::unique_ptr<DataIngestionStore> storeReadingHistory() {
        DataIngestionStore::Environment environment = this->environment();
        environment.readChrome = readChrome;
        return std::make_unique<DataIngestionStore>(environment);
    }

    fs::path history;
    fs::path copies;
    std::function<ChromeHistoryReader::ReadResult()> readChrome;
};

TEST_F(CaptureBrowserTest, ARowThatCannotBeDecodedNeverFailsTheCapture) {
    const std::int64_t evening = static_cast<std::int64_t>(local("2025-03-08 20:00:00").unixSeconds());
    makeChromeHistory(history, {
                                   {"https://example.com/kept", "保留", chromeTime(evening)},
                                   {"https://example.com/\xff", "not UTF-8", chromeTime(evening + 60)},
                               });
    const auto store = storeReadingHistory();
    const Trace trace = captureTracing(*store);
    EXPECT_EQ(store->lastStatus(), "采集完成 · 浏览 1 页 · 浏览记录中有 1 条无法识别，已跳过；其余已照常采集。");
    EXPECT_EQ(store->lastError(), "浏览记录中有 1 条无法识别，已跳过；其余已照常采集。");
    ASSERT_TRUE(store->dailyRecord());
    ASSERT_EQ(store->dailyRecord()->chromeVisits.size(), 1u);
    EXPECT_EQ(store->dailyRecord()->chromeVisits[0].url, "https://example.com/kept");
    // The record file was written and reads back.
    const auto next = makeStore();
    ASSERT_TRUE(next->dailyRecord());
    EXPECT_EQ(next->dailyRecord()->chromeVisits.size(), 1u);
}

TEST_F(CaptureBrowserTest, EverySourceThatRefusedIsNamedWhateverLaterStepsSay) {
    const std::int64_t evening = static_cast<std::int64_t>(local("2025-03-08 20:00:00").unixSeconds());
    makeChromeHistory(history, {{"https://example.com/\xff", "not UTF-8", chromeTime(evening)}});
    writeExport(exportFile, "42");
    defaults->set("ingestion.sourcePath", exportFile.string());
    ZazarStore diary(folder / "diary");
    EvidenceRecorder runner;
    const auto store = storeReadingHistory();
    store->attach(&diary, nullptr, &runner);
    // The day's analysis runs after the capture and sets a status of its own.
    captureAndWait(*store, true);
    ASSERT_FALSE(runner.evidence.empty());
    const std::string exportRefused = "旧版 iOS 快照不是 JSON 对象；继续使用加密同步事件和本机采集。";
    const std::string rowsSkipped = "浏览记录中有 1 条无法识别，已跳过；其余已照常采集。";
    EXPECT_EQ(store->lastError(), exportRefused + "\n" + rowsSkipped);
    EXPECT_EQ(store->lastStatus(), "采集完成 · AI 已理解当天活动 · 记忆候选已更新 · " + exportRefused + " · " + rowsSkipped);
}

TEST_F(CaptureBrowserTest, TheCaptureAndThePagesGiveTheDaysVisitsTheSameIdsAndFingerprint) {
    // Visits with fractions of a second, two of them within one second.
    const std::int64_t evening = static_cast<std::int64_t>(local("2025-03-08 20:00:00").unixSeconds());
    makeChromeHistory(history, {
                                   {"https://example.com/a", "A", chromeTime(evening, 250'000)},
                                   {"https://example.com/b", "B", chromeTime(evening + 30, 100'000)},
                                   {"https://docs.example.org/c", "C", chromeTime(evening + 30, 900'000)},
                                   {"https://example.com/d", "D", chromeTime(evening + 95, 999'999)},
                               });
    ZazarStore diary(folder / "diary");
    EvidenceRecorder runner;
    AIAssistantStore::Environment aiEnvironment;
    aiEnvironment.v2Store = facts.get();
    aiEnvironment.userDefaults = defaults;
    aiEnvironment.legacyDatabase = legacy.get();
    aiEnvironment.clock = [this] { return clock; };
    AIAssistantStore ai(std::move(aiEnvironment));
    ai.setIncludeBrowserHistory(true);

    const auto store = storeReadingHistory();
    store->attach(&diary, nullptr, &runner);
    captureAndWait(*store, true);
    ASSERT_FALSE(runner.evidence.empty());
    const DailyAnalysisEvidence &captured = runner.evidence.front();
    ASSERT_EQ(captured.browserVisits.size(), 4u);

    auto ids = [](const std::vector<ChromeVisit> &visits) {
        std::set<std::string> set;
        for (const ChromeVisit &visit : visits) set.insert(visit.evidenceID().uuidString());
        return set;
    };
    const DailyAnalysisEvidence shown =
        TimelineDigestInputs::gather(diary, nullptr, legacy.get(), local("2025-03-08 12:00:00"));
    EXPECT_EQ(ids(shown.browserVisits), ids(captured.browserVisits));
    EXPECT_EQ(ids(makeStore()->dailyRecord()->chromeVisits), ids(captured.browserVisits));
    EXPECT_EQ(TimelineDigestInputs::fingerprint(ai, shown), TimelineDigestInputs::fingerprint(ai, captured));
    for (const ChromeVisit &visit : captured.browserVisits)
        EXPECT_EQ(visit.visitedAt.t2001, std::floor(visit.visitedAt.t2001)) << visit.url;
}

}  // namespace
