#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Capture/ActivityDayFiles.h"
#include "app/Models/ZazarData.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/CrashStepChild.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"
#include "support/FileChecks.h"
#include "support/WorkSessions.h"

namespace fs = std::filesystem;
using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;
namespace Files = ZurevEdavePlatform::Files;

using ZurevEdaveTest::namesIn;
using ZurevEdaveTest::permissions;

namespace {

Date at(const char *iso) { return *ZurevEdavePlatform::parseIso8601(iso); }

ActivitySession session(const char *start, const char *end, const std::string &app) {
    return ZurevEdaveTest::workSession(app, at(start), at(end));
}

void writeSealedText(const fs::path &path, const std::string &json) {
    Files::atomicWrite(path, StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(json)));
}

class ActivityDayFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZazarEntry::resetDateFormatterForTesting();
        root_ = fs::path(ZurevEdaveTest::testHome()) / ("activity-" + Uuid::random().uuidString());
        folder_ = root_ / "Activity";
        fs::create_directories(folder_);
    }
    void TearDown() override {
        ZazarEntry::resetDateFormatterForTesting();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
    fs::path folder_;
    ZurevEdaveTest::ScopedEnv tz_{"TZ", std::string("Asia/Shanghai")};
};

TEST_F(ActivityDayFilesTest, DayFileIsCompactSortedIsoJsonSealedAndPrivate) {
    ActivitySession full = session("2024-03-05T08:15:30Z", "2024-03-05T09:00:00Z", "Safari");
    full.id = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000000f");
    full.windowTitle = "docs/index";
    full.originDeviceID = "iPhone";
    full.evidenceQuality = "inferred";
    full.endReason = "locked";
    ActivitySession plain = session("2024-03-05T10:00:00Z", "2024-03-05T10:00:00Z", "Mail");
    plain.id = *Uuid::parse("00000000-0000-0000-0000-000000000001");

    EXPECT_EQ(ActivityDayFiles::encodeSessions({full, plain}),
              R"([{"app":"Safari","bundle":"com.example.Safari","category":"工作","end":"2024-03-05T09:00:00Z",)"
              R"("endReason":"locked","evidenceQuality":"inferred","id":"0A1B2C3D-0000-4000-8000-00000000000F",)"
              R"("originDeviceID":"iPhone","start":"2024-03-05T08:15:30Z","title":"docs\/index"},)"
              R"({"app":"Mail","bundle":"com.example.Mail","category":"工作","end":"2024-03-05T10:00:00Z",)"
              R"("id":"00000000-0000-0000-0000-000000000001","start":"2024-03-05T10:00:00Z"}])");

    const fs::path file = ActivityDayFiles::dayFileURL(folder_, "2024-03-05");
    EXPECT_EQ(file.filename(), "2024-03-05.activity");
    ActivityDayFiles::writeDayFile({full, plain}, file);
    Bytes sealed = Files::readFile(file);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 8), "TKMACv1\n");
    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(ActivityDayFiles::readDayFile(file), (std::vector<ActivitySession>{full, plain}));
}

TEST_F(ActivityDayFilesTest, DayKeyIsTheLocalDayOfTheStart) {
    EXPECT_EQ(ActivityDayFiles::dayKey(at("2024-03-05T15:59:59Z")), "2024-03-05");
    EXPECT_EQ(ActivityDayFiles::dayKey(at("2024-03-05T16:00:00Z")), "2024-03-06");
}

TEST_F(ActivityDayFilesTest, UnusableContentFailsTheWholeFile) {
    const std::string good = R"("app":"A","category":"c","end":"2024-03-05T08:15:30Z","id":"00000000-0000-0000-0000-000000000001","start":"2024-03-05T08:15:30Z")";
    EXPECT_EQ(ActivityDayFiles::decodeSessions("[]"), std::vector<ActivitySession>{});
    EXPECT_EQ(ActivityDayFiles::decodeSessions(R"([{"bundle":"b",)" + good + "}]").size(), 1u);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing bundle", "[{" + good + "}]"},
        {"fractional date", R"([{"bundle":"b","app":"A","category":"c","end":"2024-03-05T08:15:30.5Z","id":"00000000-0000-0000-0000-000000000001","start":"2024-03-05T08:15:30Z"}])"},
        {"date as number", R"([{"bundle":"b","app":"A","category":"c","end":1,"id":"00000000-0000-0000-0000-000000000001","start":"2024-03-05T08:15:30Z"}])"},
        {"not an array", R"({"bundle":"b",)" + good + "}"},
    };
    for (const auto &[name, json] : cases) {
        EXPECT_THROW(ActivityDayFiles::decodeSessions(json), ZurevEdavePlatform::JsonError) << name;
    }
    Files::atomicWrite(folder_ / "plain.activity", ZurevEdavePlatform::bytesOf("[]"));
    EXPECT_ANY_THROW(ActivityDayFiles::readDayFile(folder_ / "plain.activity")) << "an unsealed file does not open";
}

TEST_F(ActivityDayFilesTest, QuarantineTakesTheFirstFreeName) {
    const fs::path file = folder_ / "2024-03-05.activity";
    const std::vector<std::string> expected = {"2024-03-05.activity.corrupt", "2024-03-05.activity.corrupt-1",
                                               "2024-03-05.activity.corrupt-2"};
    for (const std::string &name : expected) {
        Files::atomicWrite(file, Bytes{1, 2, 3});
        ::chmod(file.c_str(), 0644);
        EXPECT_EQ(ActivityDayFiles::quarantineCorruptFile(file), name);
        EXPECT_EQ(Files::readFile(folder_ / name), (Bytes{1, 2, 3}));
        EXPECT_EQ(permissions(folder_ / name), 0600u);
    }
    EXPECT_FALSE(Files::fileExists(file));
    EXPECT_EQ(ActivityDayFiles::quarantineCorruptFile(folder_ / "missing.activity"), "missing.activity")
        << "a failed move reports the old name";
}

TEST_F(ActivityDayFilesTest, PersistMergesByIdAndKeepsStartOrder) {
    ActivitySession morning = session("2024-03-05T01:00:00Z", "2024-03-05T01:05:00Z", "Notes");
    ActivitySession noon = session("2024-03-05T04:00:00Z", "2024-03-05T04:30:00Z", "Mail");
    for (const ActivitySession &stored : {noon, morning}) EXPECT_TRUE(ActivityDayFiles::persist(folder_, stored).written);

    ActivitySession longerMorning = morning;
    longerMorning.end = at("2024-03-05T02:00:00Z");
    ActivitySession sameStartAsNoon = session("2024-03-05T04:00:00Z", "2024-03-05T04:01:00Z", "Xcode");
    ActivityDayFiles::PersistOutcome outcome = ActivityDayFiles::persist(folder_, longerMorning);
    EXPECT_TRUE(outcome.written);
    EXPECT_FALSE(outcome.storageSummary);
    EXPECT_TRUE(ActivityDayFiles::persist(folder_, sameStartAsNoon).written);

    EXPECT_EQ(ActivityDayFiles::readDayFile(folder_ / "2024-03-05.activity"),
              (std::vector<ActivitySession>{longerMorning, noon, sameStartAsNoon}));

    ActivitySession nextDay = session("2024-03-05T16:30:00Z", "2024-03-05T17:00:00Z", "Late");
    fs::remove_all(folder_);
    EXPECT_TRUE(ActivityDayFiles::persist(folder_, nextDay).written) << "a missing folder is created";
    EXPECT_EQ(namesIn(folder_), std::vector<std::string>{"2024-03-06.activity"});
}

// A switch merges into the day it wrote last without reading the file again:
// the bytes are those a full rewrite makes, and a file another writer
// replaced is read again, whatever the kept sessions say.
TEST_F(ActivityDayFilesTest, PersistMergesIntoTheDayItWroteUnlessTheFileChanged) {
    const fs::path file = folder_ / "2024-03-05.activity";
    auto plainText = [&] {
        return ZurevEdavePlatform::stringOf(
            StateEncryption::decrypt(Files::readRegularFile(file, StateEncryption::stateFileByteLimit)));
    };
    std::optional<ActivityDayFiles::WrittenDay> written;
    ActivitySession noon = session("2024-03-05T04:00:00Z", "2024-03-05T04:30:00Z", "Mail");
    noon.windowTitle = "收件箱 \"重要\" / 周报";
    ActivitySession morning = session("2024-03-05T01:00:00Z", "2024-03-05T01:05:00Z", "Notes");
    ActivitySession sameStartAsNoon = session("2024-03-05T04:00:00Z", "2024-03-05T04:01:00Z", "Xcode");
    for (const ActivitySession &each : {noon, morning, sameStartAsNoon})
        ASSERT_TRUE(ActivityDayFiles::persist(folder_, each, &written).written);
    ActivitySession longerMorning = morning;
    longerMorning.end = at("2024-03-05T02:00:00Z");
    ASSERT_TRUE(ActivityDayFiles::persist(folder_, longerMorning, &written).written);
    const std::vector<ActivitySession> expected{longerMorning, noon, sameStartAsNoon};
    EXPECT_EQ(ActivityDayFiles::readDayFile(file), expected);
    EXPECT_EQ(plainText(), ActivityDayFiles::encodeSessions(expected)) << "the same bytes as a full rewrite";
    ASSERT_TRUE(written);
    EXPECT_EQ(written->sessions, expected);

    // Another writer (a restore, a peer's copy) replaces the file.
    ActivitySession restored = session("2024-03-05T06:00:00Z", "2024-03-05T07:00:00Z", "Restored");
    ActivityDayFiles::writeDayFile({restored}, file);
    ActivitySession evening = session("2024-03-05T10:00:00Z", "2024-03-05T11:00:00Z", "Music");
    ASSERT_TRUE(ActivityDayFiles::persist(folder_, evening, &written).written);
    EXPECT_EQ(ActivityDayFiles::readDayFile(file), (std::vector<ActivitySession>{restored, evening}));

    // A session of another day is merged into that day's own file.
    ActivitySession nextDay = session("2024-03-05T16:30:00Z", "2024-03-05T17:00:00Z", "Late");
    ASSERT_TRUE(ActivityDayFiles::persist(folder_, nextDay, &written).written);
    ActivitySession night = session("2024-03-05T12:00:00Z", "2024-03-05T12:30:00Z", "Night");
    ASSERT_TRUE(ActivityDayFiles::persist(folder_, night, &written).written);
    EXPECT_EQ(ActivityDayFiles::readDayFile(file), (std::vector<ActivitySession>{restored, evening, night}));
    EXPECT_EQ(ActivityDayFiles::readDayFile(folder_ / "2024-03-06.activity"), std::vector<ActivitySession>{nextDay});
}

TEST_F(ActivityDayFilesTest, PersistQuarantinesAnUnusableFileAndWritesNothing) {
    const fs::path file = folder_ / "2024-03-05.activity";
    Files::atomicWrite(file, ZurevEdavePlatform::bytesOf("TKMACv1\n sealed under some other key entirely ....."));
    Files::atomicWrite(folder_ / "2024-03-05.activity.corrupt", Bytes{});
    ActivityDayFiles::PersistOutcome outcome =
        ActivityDayFiles::persist(folder_, session("2024-03-05T01:00:00Z", "2024-03-05T02:00:00Z", "Notes"));
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.storageSummary, "实时足迹文件无法解密，已隔离为 2024-03-05.activity.corrupt-1；本段仅保留在内存中。");
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"2024-03-05.activity.corrupt", "2024-03-05.activity.corrupt-1"}));

    outcome = ActivityDayFiles::persist(std::nullopt, session("2024-03-05T01:00:00Z", "2024-03-05T02:00:00Z", "Notes"));
    EXPECT_FALSE(outcome.written);
    EXPECT_FALSE(outcome.storageSummary) << "no folder: no text";
}

TEST_F(ActivityDayFilesTest, PersistReportsAFailedWrite) {
    Files::FaultInjection::setFailurePoint([](std::string_view step, const fs::path &) { return step == "rename"; });
    ActivityDayFiles::PersistOutcome outcome =
        ActivityDayFiles::persist(folder_, session("2024-03-05T01:00:00Z", "2024-03-05T02:00:00Z", "Notes"));
    Files::FaultInjection::setFailurePoint({});
    EXPECT_FALSE(outcome.written);
    ASSERT_TRUE(outcome.storageSummary);
    EXPECT_TRUE(outcome.storageSummary->starts_with("实时足迹保存失败：")) << *outcome.storageSummary;
    EXPECT_TRUE(namesIn(folder_).empty());
}

TEST_F(ActivityDayFilesTest, LoadPrunesExpiredSessionsAndQuarantinesUnusableFiles) {
    const Date now = at("2025-03-05T12:00:00Z");
    const Date cutoff = at("2024-03-05T12:00:00Z");  // 365 days earlier (2024 is a leap year)
    ActivitySession expired = session("2024-03-05T10:00:00Z", "2024-03-05T11:59:59Z", "Old");
    ActivitySession atCutoff = session("2024-03-05T11:00:00Z", "2024-03-05T12:00:00Z", "Edge");
    ASSERT_EQ(atCutoff.end, cutoff);
    ActivitySession onlyExpired = session("2024-01-01T01:00:00Z", "2024-01-01T02:00:00Z", "Gone");
    ActivitySession recent = session("2025-03-05T01:00:00Z", "2025-03-05T02:00:00Z", "Recent");
    ActivitySession inNotes = session("2025-03-04T01:00:00Z", "2025-03-04T02:00:00Z", "Notes");

    ActivityDayFiles::writeDayFile({expired, atCutoff}, folder_ / "2024-03-05.activity");
    ActivityDayFiles::writeDayFile({onlyExpired}, folder_ / "2024-01-01.activity");
    ActivityDayFiles::writeDayFile({recent}, folder_ / "2025-03-05.activity");
    ActivityDayFiles::writeDayFile({inNotes}, folder_ / "notes.activity");
    ActivityDayFiles::writeDayFile({recent}, folder_ / "2025-03-01.activity.corrupt");
    writeSealedText(folder_ / "2025-02-01.activity", "[]");
    const Bytes emptyDay = Files::readFile(folder_ / "2025-02-01.activity");
    writeSealedText(folder_ / "2025-02-02.activity", R"([{"app":"A"}])");

    std::optional<ActivityDayFiles::LoadedSessions> loaded = ActivityDayFiles::loadStoredSessions(folder_, now);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sessions, (std::vector<ActivitySession>{atCutoff, inNotes, recent}));
    EXPECT_EQ(loaded->quarantinedFiles, 1u);
    EXPECT_EQ(ActivityDayFiles::readDayFile(folder_ / "2024-03-05.activity"), std::vector<ActivitySession>{atCutoff});
    EXPECT_EQ(Files::readFile(folder_ / "2025-02-01.activity"), emptyDay) << "an empty day is left as it is";
    EXPECT_EQ(namesIn(folder_),
              (std::vector<std::string>{"2024-03-05.activity", "2025-02-01.activity", "2025-02-02.activity.corrupt",
                                        "2025-03-01.activity.corrupt", "2025-03-05.activity", "notes.activity"}));

    EXPECT_FALSE(ActivityDayFiles::loadStoredSessions(std::nullopt, now));
    EXPECT_FALSE(ActivityDayFiles::loadStoredSessions(root_ / "missing", now)) << "an unlistable folder loads nothing";
}

TEST_F(ActivityDayFilesTest, ReadOnSeveralThreadsKeepsDayOrderAndNamesWhatToPruneOrSetAside) {
    // Enough files for the decoding to be shared between threads: days of
    // 2024-02, the cutoff falling on 2024-02-20, a corrupt day among them.
    const Date now = at("2025-02-19T12:00:00Z");
    std::vector<fs::path> files;
    std::vector<ActivitySession> expected;
    std::vector<std::pair<fs::path, std::vector<ActivitySession>>> expectedPruned;
    for (int day = 10; day <= 29; ++day) {
        const std::string date = "2024-02-" + std::to_string(day);
        const fs::path url = folder_ / (date + ".activity");
        files.push_back(url);
        if (day == 25) {
            writeSealedText(url, R"([{"app":"A"}])");
            continue;
        }
        const std::string first = date + "T02:00:00Z";
        const std::string second = date + "T13:00:00Z";
        std::vector<ActivitySession> sessions{
            session(first.c_str(), (date + "T03:00:00Z").c_str(), "Early" + std::to_string(day)),
            session(second.c_str(), (date + "T14:00:00Z").c_str(), "Late" + std::to_string(day))};
        ActivityDayFiles::writeDayFile(sessions, url);
        std::vector<ActivitySession> kept;
        for (const ActivitySession &held : sessions)
            if (!(held.end < at("2024-02-20T12:00:00Z"))) kept.push_back(held);
        if (kept.size() != sessions.size()) expectedPruned.emplace_back(url, kept);
        expected.insert(expected.end(), kept.begin(), kept.end());
    }

    const ActivityDayFiles::DayFilesRead read = ActivityDayFiles::readDayFiles(files, now, 64);
    EXPECT_EQ(read.sessions, expected);
    EXPECT_GE(read.sessions.capacity(), expected.size() + 64);
    EXPECT_EQ(read.prunedFiles, expectedPruned) << "days before the cutoff go, the cutoff's day keeps its afternoon";
    EXPECT_EQ(read.unusableFiles, std::vector<fs::path>{folder_ / "2024-02-25.activity"});

    // Called off (a quit during the launch's read): the files not reached
    // are neither unusable nor pruned, and nothing is handed on to tidy.
    const std::atomic<bool> stop{true};
    const ActivityDayFiles::DayFilesRead stopped = ActivityDayFiles::readDayFiles(files, now, 64, &stop);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.sessions.empty());
    EXPECT_TRUE(stopped.prunedFiles.empty());
    EXPECT_TRUE(stopped.unusableFiles.empty());
    EXPECT_EQ(ActivityDayFiles::tidyDayFiles(stopped), 0u);
    EXPECT_TRUE(fs::exists(folder_ / "2024-02-25.activity"));
}

TEST_F(ActivityDayFilesTest, ResolvingTakesBackTheNewestSetAsideFolder) {
    const fs::path activity = root_ / "Support" / "Activity";
    const fs::path parent = activity.parent_path();
    fs::create_directories(parent / "Activity-previous-A");
    fs::create_directories(parent / "Activity-previous-B");
    Files::atomicWrite(parent / "Activity-previous-B" / "2024-03-05.activity", Bytes{1});
    Files::atomicWrite(parent / "Activity-previous-C", Bytes{1});  // a file, not a folder
    struct utimbuf older {1000000000, 1000000000}, newer {1700000000, 1700000000};
    ::utime((parent / "Activity-previous-A").c_str(), &older);
    ::utime((parent / "Activity-previous-B").c_str(), &newer);

    ActivityDayFiles::DirectoryResolution resolved = ActivityDayFiles::resolveActivityDirectory(activity);
    ASSERT_EQ(resolved.folder, activity);
    EXPECT_FALSE(resolved.storageSummary);
    EXPECT_EQ(namesIn(activity), std::vector<std::string>{"2024-03-05.activity"});
    EXPECT_EQ(namesIn(parent), (std::vector<std::string>{"Activity", "Activity-previous-A", "Activity-previous-C"}));
    EXPECT_EQ(permissions(activity), 0700u);
    EXPECT_EQ(permissions(parent), 0700u);

    Files::atomicWrite(root_ / "blocked", Bytes{1});
    resolved = ActivityDayFiles::resolveActivityDirectory(root_ / "blocked" / "Activity");
    EXPECT_FALSE(resolved.folder);
    ASSERT_TRUE(resolved.storageSummary);
    EXPECT_TRUE(resolved.storageSummary->starts_with("实时足迹目录权限设置失败：")) << *resolved.storageSummary;

    resolved = ActivityDayFiles::resolveActivityDirectory(std::nullopt);
    ASSERT_TRUE(resolved.folder);
    EXPECT_EQ(resolved.folder->filename(), "Activity");
    EXPECT_EQ(resolved.folder->parent_path().filename(), "ZurevEdaveMac");
    EXPECT_TRUE(resolved.folder->string().starts_with(ZurevEdaveTest::testHome()));
}

TEST_F(ActivityDayFilesTest, TheTemporariesOfKilledDayWritesGoAtTheNextStart) {
    const fs::path activity = root_ / "Support" / "Activity";
    ASSERT_EQ(ActivityDayFiles::resolveActivityDirectory(activity).folder, activity);
    const fs::path day = ActivityDayFiles::dayFileURL(activity, "2024-03-05");
    ActivityDayFiles::writeDayFile({session("2024-03-05T09:00:00Z", "2024-03-05T09:30:00Z", "Xcode")}, day);
    // Three writes killed after their bytes were written, before the rename.
    for (int kill = 0; kill < 3; ++kill) {
        const auto outcome = ZurevEdaveTest::runInChild([&] {
            Files::FaultInjection::setFailurePoint([](std::string_view step, const fs::path &) {
                if (step == "fsync") ZurevEdaveTest::stopChildNow();
                return false;
            });
            ActivityDayFiles::writeDayFile({session("2024-03-05T10:00:00Z", "2024-03-05T10:30:00Z", "Safari")}, day);
        });
        ASSERT_EQ(outcome, ZurevEdaveTest::ChildOutcome::stoppedAtStep);
    }
    // Files that are not a day write's temporaries stay.
    Files::atomicWrite(activity / ".keep", Bytes{1});
    Files::atomicWrite(activity / ".notes.txt.Ab12Cd", Bytes{1});
    ASSERT_EQ(namesIn(activity).size(), 6u);

    ASSERT_EQ(ActivityDayFiles::resolveActivityDirectory(activity).folder, activity);
    EXPECT_EQ(namesIn(activity), (std::vector<std::string>{".keep", ".notes.txt.Ab12Cd", "2024-03-05.activity"}));
    EXPECT_EQ(ActivityDayFiles::readDayFile(day).front().appName, "Xcode");
}

TEST(ActivityDayFilesSummaryTest, StatusLines) {
    const std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::string>> cases = {
        {12, 0, 0, "已加密保存 12 段实时活动（最近 365 天）"},
        {0, 0, 0, "尚未开始 macOS 实时记录"},
        {1200, 2, 0, "有 2 个实时足迹文件无法解密，已隔离保留在磁盘上；其余 1200 段记录已加载。"},
        {3, 0, 4, "已加密保存 3 段实时活动（最近 365 天）；4 天的 V2 投影写入失败。"},
        {0, 1, 1, "有 1 个实时足迹文件无法解密，已隔离保留在磁盘上；其余 0 段记录已加载。；1 天的 V2 投影写入失败。"},
    };
    for (const auto &[sessions, quarantined, failed, text] : cases) {
        EXPECT_EQ(ActivityDayFiles::loadSummary(sessions, quarantined, failed), text);
    }
}

}  // namespace
