#pragma once

// The timeline page's world in a temporary folder: the real diary, activity,
// ingestion, AI and journal editor stores, a scripted workspace, an AI store
// whose connection counts as verified, and an organiser that records every
// day it is asked to organise (answering at once or when the test says).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIKeychain.h"
#include "app/Capture/ActivityStore.h"
#include "app/Capture/ScriptedWorkspace.h"
#include "app/Diary/ZazarStore.h"
#include "app/Domain/AnalysisRun.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Library/JournalEditorStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Views/Timeline/TimelinePageModel.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"
#include "support/WidgetTests.h"

namespace TimelinePageTest {

using ZurevEdavePlatform::Date;
namespace fs = std::filesystem;

inline QApplication &application() {
    return ZurevEdaveTest::widgetApplication();
}

using ZurevEdaveTest::waitUntil;

// Serves the event loop for about `ms` milliseconds.
inline void serve(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

using ZurevEdaveTest::saveScreenshot;

// Local wall time in Asia/Shanghai (the fixture's zone): "2026-03-02 09:00".
inline Date local(const std::string &text) {
    const auto calendar = ZurevEdavePlatform::Calendar::withTimeZone("Asia/Shanghai");
    const Date day = *calendar.parseDayKey(text.substr(0, 10));
    const int hour = std::stoi(text.substr(11, 2));
    const int minute = std::stoi(text.substr(14, 2));
    const int second = text.size() >= 19 ? std::stoi(text.substr(17, 2)) : 0;
    return Date(day.secondsSince2001() + hour * 3600 + minute * 60 + second);
}

inline ZurevEdaveMac::ActivitySession session(const std::string &app, Date start, double seconds,
                                              std::optional<std::string> title = std::nullopt) {
    ZurevEdaveMac::ActivitySession made;
    made.id = ZurevEdavePlatform::Uuid::random();
    made.appName = app;
    made.bundleID = "com.example." + app;
    made.windowTitle = std::move(title);
    made.category = "工作";
    made.start = start;
    made.end = Date(start.secondsSince2001() + seconds);
    return made;
}

class PageFixture : public ::testing::Test {
protected:
    struct OrganiseCall {
        ZurevEdaveMac::DailyAnalysisEvidence inputs;
        std::function<void(bool)> done;
    };

    void SetUp() override {
        application();
        ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting();
        root = fs::path(ZurevEdaveTest::testHome()) / "timeline-page";
        fs::create_directories(root / "diary");
        ZurevEdavePlatform::Keychain::setShared(keychain);
        ZurevEdavePlatform::UserDefaults::setStandard(defaults);
        ZurevEdaveMac::ZazarStore::setBundledSnapshotPath(root / "no-bundled-data.json");
        if (unreadableDiary)
            ZurevEdavePlatform::Files::atomicWrite(root / "diary" / "journal.state",
                                                   ZurevEdavePlatform::bytesOf("not a sealed state"));
        facts = std::make_unique<ZurevEdaveMac::V2Store>(
            root / "tavik-v2.db", ZurevEdaveCore::TavikDeviceID("mac_5a5a5a5a-0000-4000-8000-000000000001"));
        legacy = std::make_unique<ZurevEdaveMac::AppDatabase>(root / "legacy.db");
        diary = std::make_unique<ZurevEdaveMac::ZazarStore>(root / "diary");

        ZurevEdaveMac::ActivityStore::Environment activityEnvironment;
        activityEnvironment.activityDirectory = root / "Activity";
        activityEnvironment.preferences = defaults;
        activityEnvironment.v2Store = facts.get();
        activityEnvironment.workspace = &workspace;
        activityEnvironment.clock = [this] { return clock; };
        activity = std::make_unique<ZurevEdaveMac::ActivityStore>(std::move(activityEnvironment));

        ZurevEdaveMac::DataIngestionStore::Environment ingestionEnvironment;
        ingestionEnvironment.v2Store = facts.get();
        ingestionEnvironment.database = legacy.get();
        ingestionEnvironment.defaults = defaults;
        ingestionEnvironment.applicationSupport = root / "support";
        ingestionEnvironment.clock = [this] { return clock; };
        ingestion = std::make_unique<ZurevEdaveMac::DataIngestionStore>(std::move(ingestionEnvironment));
        ingestion->setEnabled(true);

        ZurevEdaveMac::AIKeychain::saveKey("sk-test", "P1");
        ZurevEdaveMac::AIProfile profile{"P1", "测试", ZurevEdaveMac::AIProvider::openAICompatible,
                                         "http://127.0.0.1:9/v1", "test-model"};
        defaults->set(
            ZurevEdaveMac::AISettingsKeys::profiles,
            ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(ZurevEdaveMac::profilesToJson({profile}))));
        ZurevEdaveMac::AIAssistantStore::Environment aiEnvironment;
        aiEnvironment.userDefaults = defaults;
        aiEnvironment.v2Store = facts.get();
        aiEnvironment.legacyDatabase = legacy.get();
        aiEnvironment.clock = [this] { return clock; };
        ai = std::make_unique<ZurevEdaveMac::AIAssistantStore>(std::move(aiEnvironment));
        ai->recordRequest(true, "ok");
        ASSERT_TRUE(ai->hasVerifiedConnection());

        editor = std::make_unique<ZurevEdaveMac::JournalEditorStore>();
        editor->attach(diary.get());
        feedback = std::make_unique<ZurevEdaveMac::FeedbackCenter>();
    }

    void TearDown() override {
        model.reset();
        editor.reset();
        ai.reset();
        ingestion.reset();
        activity.reset();
        diary.reset();
        legacy.reset();
        facts.reset();
        ZurevEdaveMac::ZazarStore::setBundledSnapshotPath(std::nullopt);
        ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
        ZurevEdavePlatform::Keychain::setShared(nullptr);
        ZurevEdaveMac::ZazarEntry::resetDateFormatterForTesting();
    }

    ZurevEdaveMac::TimelinePageModel::Environment environment() {
        ZurevEdaveMac::TimelinePageModel::Environment environment;
        environment.store = diary.get();
        environment.activity = activity.get();
        environment.ingestion = ingestion.get();
        environment.ai = ai.get();
        environment.editor = editor.get();
        environment.feedback = feedback.get();
        environment.legacy = legacy.get();
        environment.defaults = defaults;
        environment.clock = [this] { return clock; };
        environment.timing = timing;
        environment.organize = [this](const ZurevEdaveMac::DailyAnalysisEvidence &inputs,
                                      std::function<void(bool)> done) {
            organised.push_back({inputs, nullptr});
            if (holdOrganise)
                organised.back().done = std::move(done);
            else
                done(organiseResult);
        };
        environment.setRequestedFocusItemID = [this](std::optional<std::string> id) { requestBinding = id; };
        environment.setShouldExpandJournalEditor = [this](bool value) { journalRequestBinding = value; };
        environment.setInspectorSourceFocusID = [this](std::optional<std::string> id) { inspectorFocus = id; };
        environment.onSelectTimelineItem = [this](const ZurevEdaveMac::ActivityTimelineItem &item,
                                                  const std::string &focusID) {
            inspected.emplace_back(item.id, focusID);
        };
        return environment;
    }

    ZurevEdaveMac::TimelinePageModel &makeModel(Date day) {
        model = std::make_unique<ZurevEdaveMac::TimelinePageModel>(environment(), day);
        model->setScroller([this](const ZurevEdaveMac::TimelineScrollTarget &target, bool animated) {
            scrolls.push_back(target);
            scrollAnimations.push_back(animated);
        });
        return *model;
    }

    // Files a digest of the day with the given fingerprint.
    void storeDigest(const std::string &day, const std::string &fingerprint) {
        ZurevEdaveMac::TimelineDigest digest;
        digest.dayKey = day;
        digest.overview = "这一天主要在写作";
        digest.sourceFingerprint = fingerprint;
        storeDigest(digest);
    }

    // Files the digest for its day.
    void storeDigest(const ZurevEdaveMac::TimelineDigest &digest) {
        const std::string &day = digest.dayKey;
        ZurevEdaveMac::AnalysisRun stored;
        stored.id = ZurevEdavePlatform::Uuid::random();
        stored.task = ZurevEdaveMac::TavikTaskKind::timelineDigest;
        stored.outputText = *digest.encodedJSON();
        stored.createdAt = clock;
        ASSERT_TRUE(facts->storeAnalysisRun(stored, "timelineDigest|d-" + day, "d-" + day, {}, std::nullopt));
    }

    void recordSessions(std::vector<ZurevEdaveMac::ActivitySession> sessions) {
        activity->restoreBackup(std::move(sessions));
    }

    ZurevEdaveTest::ScopedEnv tz{"TZ", std::string("Asia/Shanghai")};
    bool unreadableDiary = false;
    fs::path root;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> keychain =
        std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    Date clock = local("2026-03-02 15:00");
    ZurevEdaveMac::ScriptedWorkspace workspace;
    std::unique_ptr<ZurevEdaveMac::V2Store> facts;
    std::unique_ptr<ZurevEdaveMac::AppDatabase> legacy;
    std::unique_ptr<ZurevEdaveMac::ZazarStore> diary;
    std::unique_ptr<ZurevEdaveMac::ActivityStore> activity;
    std::unique_ptr<ZurevEdaveMac::DataIngestionStore> ingestion;
    std::unique_ptr<ZurevEdaveMac::AIAssistantStore> ai;
    std::unique_ptr<ZurevEdaveMac::JournalEditorStore> editor;
    std::unique_ptr<ZurevEdaveMac::FeedbackCenter> feedback;
    std::unique_ptr<ZurevEdaveMac::TimelinePageModel> model;

    ZurevEdaveMac::TimelinePageTiming timing{20, 60, 10, 60'000};
    bool holdOrganise = false;
    bool organiseResult = true;
    std::vector<OrganiseCall> organised;
    std::optional<std::string> requestBinding;
    std::optional<bool> journalRequestBinding;
    std::optional<std::string> inspectorFocus;
    std::vector<std::pair<std::string, std::string>> inspected;
    std::vector<ZurevEdaveMac::TimelineScrollTarget> scrolls;
    std::vector<bool> scrollAnimations;
};

}  // namespace TimelinePageTest
