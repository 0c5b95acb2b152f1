#pragma once

// An AI store with a verified connection to the loopback chat server and a
// real fact store in the test's folder, days of sessions to analyse, and an
// answerer that replies as a model would: it reads the identifiers the prompt
// offers and cites them in the requested form.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AITestSupport.h"
#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIKeychain.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "support/FakeChatServer.h"
#include "support/HeavyDayFixture.h"
#include "support/TestHome.h"

namespace AITaskTest {

using ZurevEdaveMac::ActivitySession;
using ZurevEdaveMac::AIAssistantStore;
using ZurevEdaveMac::QuickCapture;
using ZurevEdaveMac::ZazarEntry;
using ZurevEdavePlatform::Date;

inline const ZurevEdaveCore::TavikDeviceID kMac("mac_7e7e7e7e-0000-4000-8000-000000000007");

// Every match of group 1 of the pattern, in order, without repeats.
inline std::vector<std::string> matches(const std::string &text, const std::string &pattern) {
    std::vector<std::string> found;
    std::set<std::string> seen;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
        std::string value = (*it)[1].str();
        if (seen.insert(value).second) found.push_back(value);
    }
    return found;
}

// The candidate ids a digest prompt lists.
inline std::vector<std::string> candidateIDs(const std::string &prompt) {
    return matches(prompt, R"(\{candidateID=([^;]+);)");
}

// A digest answer with one segment per group of `perSegment` candidates.
inline std::string digestAnswer(const std::vector<std::string> &ids, std::size_t perSegment = 1,
                                std::size_t segmentLimit = 48) {
    ZurevEdavePlatform::Json segments = ZurevEdavePlatform::Json::array();
    for (std::size_t at = 0; at < ids.size() && segments.size() < segmentLimit; at += perSegment) {
        ZurevEdavePlatform::Json group = ZurevEdavePlatform::Json::array();
        for (std::size_t i = at; i < std::min(ids.size(), at + perSegment); ++i) group.push_back(ids[i]);
        segments.push_back({{"candidateIDs", group}, {"title", "专注写作"}, {"summary", "在编辑器里写稿。"}});
    }
    ZurevEdavePlatform::Json answer = {{"overview", "这一天主要在电脑前写作和查资料。"},
                                       {"overviewCandidateIDs", ZurevEdavePlatform::Json::array({ids.front()})},
                                       {"overviewCaptureIDs", ZurevEdavePlatform::Json::array()},
                                       {"overviewZazarDates", ZurevEdavePlatform::Json::array()},
                                       {"segments", segments},
                                       {"clarifications", ZurevEdavePlatform::Json::array()}};
    return "好的，整理如下：\n" + ZurevEdavePlatform::encodeJson(answer);
}

// A daily report in the requested layout citing the first sessions offered.
inline std::string reportAnswer(const std::string &prompt) {
    std::vector<std::string> raw = matches(prompt, R"((raw:[0-9A-F-]{36}))");
    std::string cite = raw.empty() ? std::string() : " " + raw.front();
    return "**概览**\n这一天更像是工作日，记录显示上午在写作。" + cite + "\n\n**上午**\n使用编辑器写稿。" + cite +
           "\n\n<!-- digest: {\"headline\":\"写作的一天\",\"points\":[\"上午写稿\"]} -->";
}

// Answers digest prompts with a valid digest, daily reports with a cited
// report, memory candidates with none, and anything else with "OK".
inline std::string modelAnswer(const ZurevEdaveTest::CapturedChat &chat) {
    const std::string user = chat.content("user");
    if (user.find("{candidateID=") != std::string::npos) return digestAnswer(candidateIDs(user));
    if (user.find("今日评分与指标") != std::string::npos) return reportAnswer(user);
    if (user.find("提炼最多 3 条") != std::string::npos) return R"({"candidates":[]})";
    return "OK";
}

// Delayed actions on a clock the test advances by hand.
class ManualScheduler {
public:
    std::function<std::function<void()>(double, std::function<void()>)> hook() {
        return [this](double seconds, std::function<void()> action) {
            auto entry = std::make_shared<Entry>(Entry{now_ + seconds, std::move(action)});
            entries_.push_back(entry);
            return [entry] { entry->cancelled = true; };
        };
    }
    // Runs what falls due within the next `seconds`, earliest first.
    void advance(double seconds) {
        const double until = now_ + seconds;
        while (true) {
            std::shared_ptr<Entry> due;
            for (const auto &entry : entries_) {
                if (entry->cancelled || entry->ran || entry->at > until) continue;
                if (!due || entry->at < due->at) due = entry;
            }
            if (!due) break;
            now_ = due->at;
            due->ran = true;
            due->action();
        }
        now_ = until;
    }
    std::size_t waiting() const {
        return static_cast<std::size_t>(std::count_if(
            entries_.begin(), entries_.end(), [](const auto &entry) { return !entry->cancelled && !entry->ran; }));
    }

private:
    struct Entry {
        double at;
        std::function<void()> action;
        bool cancelled = false;
        bool ran = false;
    };
    double now_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

class TaskTest : public ZurevEdaveTest::IsolatedKeysTest {
protected:
    void SetUp() override {
        IsolatedKeysTest::SetUp();
        ZurevEdaveTest::ensureApplication();
        root = std::filesystem::path(ZurevEdaveTest::testHome()) / "tasks" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(root);
        ZurevEdaveMac::AIKeychain::saveKey("sk-test", "P1");
        ZurevEdaveMac::AIProfile profile{"P1", "测试", ZurevEdaveMac::AIProvider::openAICompatible, server.endpoint(),
                                         "test-model"};
        defaults->set(
            ZurevEdaveMac::AISettingsKeys::profiles,
            ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(ZurevEdaveMac::profilesToJson({profile}))));
        verifyConnection();
        server.setAnswerer(modelAnswer);
        dayStart = *ZazarEntry::dateFormatter().date(dayKey);
    }

    // A successful last request against the profile: the connection counts as verified.
    void verifyConnection() {
        ZurevEdaveMac::AIRequestRecord record{
            clock, std::string(ZurevEdaveMac::AIProviders::label(ZurevEdaveMac::AIProvider::openAICompatible)),
            "test-model", true, "连接成功"};
        defaults->set(ZurevEdaveMac::AISettingsKeys::lastRequest,
                      ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(record.toJson())));
    }

    ZurevEdaveMac::V2Store &facts() {
        if (!factStore) factStore = std::make_unique<ZurevEdaveMac::V2Store>(root / "tavik-v2.db", kMac);
        return *factStore;
    }

    std::unique_ptr<AIAssistantStore> makeStore() {
        AIAssistantStore::Environment environment;
        environment.userDefaults = defaults;
        environment.v2Store = &facts();
        environment.clock = [this] { return clock; };
        environment.schedule = schedule;
        if (!legacy) legacy = std::make_unique<ZurevEdaveMac::AppDatabase>(root / "legacy.db");
        environment.legacyDatabase = legacy.get();
        return std::make_unique<AIAssistantStore>(std::move(environment));
    }

    // `count` sessions of four minutes back to back from 08:00, categories
    // alternating so that each is a timeline row of its own.
    std::vector<ActivitySession> sessions(int count, int serialBase = 0) const {
        std::vector<ActivitySession> list;
        for (int i = 0; i < count; ++i) {
            ActivitySession session;
            session.id = ZurevEdaveTest::fixtureUuid(0xA1, static_cast<std::uint64_t>(serialBase + i));
            session.appName = i % 2 ? "Safari" : "Xcode";
            session.bundleID = i % 2 ? "com.apple.Safari" : "com.apple.dt.Xcode";
            session.category = i % 2 ? "学习" : "工作";
            session.windowTitle = "文稿 " + std::to_string(i);
            session.start = dayStart.addingSeconds(8 * 3600 + i * 240.0);
            session.end = session.start.addingSeconds(240);
            list.push_back(session);
        }
        return list;
    }

    AIAssistantStore::DayRecords records(int sessionCount) const {
        AIAssistantStore::DayRecords day;
        day.sessions = sessions(sessionCount);
        return day;
    }

    // Serves the loop until `finished`, then lets the recovery pass after a run end.
    void waitFor(AIAssistantStore &store, const bool &finished) {
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return finished; }));
        ASSERT_TRUE(ZurevEdaveTest::serveHandedOver());
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !store.isResumingAnalysisJobs(); }));
    }

    // An open job of today's report at the current input, as a sync run that
    // brought newer events leaves it: the day's report is out of date.
    void leaveReportOutOfDate() {
        ZurevEdaveCore::TavikAnalysisJob open;
        open.id = ZurevEdavePlatform::Uuid::random();
        open.logicalKey = "daily-review:" + dayKey;
        open.artifactType = ZurevEdaveCore::TavikArtifactKind::dailyReview;
        open.inputFrontier = facts().currentInputFrontier();
        open.status = ZurevEdaveCore::TavikAnalysisJobStatus::queued;
        open.createdAt = clock;
        open.originDeviceID = kMac;
        open.pipelineVersion = "1.0|x|y|z";
        open.promptVersion = "1";
        ASSERT_TRUE(facts().saveAnalysisJob(open));
    }

    bool organize(AIAssistantStore &store, const AIAssistantStore::DayRecords &day) {
        bool finished = false;
        bool result = false;
        store.organizeTimeline(dayStart.addingSeconds(12 * 3600), day, std::nullopt, [&](bool ok) {
            finished = true;
            result = ok;
        });
        waitFor(store, finished);
        return result;
    }

    bool report(AIAssistantStore &store, const AIAssistantStore::DayRecords &day) {
        bool finished = false;
        bool result = false;
        store.runAnalysisDaily(day, dayKey, dayKey, std::nullopt, [&](bool ok) {
            finished = true;
            result = ok;
        });
        waitFor(store, finished);
        return result;
    }

    bool proposeMemories(AIAssistantStore &store, const AIAssistantStore::DayRecords &day) {
        bool finished = false;
        bool result = false;
        store.generateMemoryCandidates(dayStart.addingSeconds(12 * 3600), day, [&](bool ok) {
            finished = true;
            result = ok;
        });
        waitFor(store, finished);
        return result;
    }

    std::filesystem::path root;
    std::string dayKey = "2026-03-01";
    Date dayStart;
    Date clock = Date::fromUnix(1772442000.0);  // 2026-03-02 in every zone near UTC+8
    // The stores' delayed work; the event loop's timers when empty.
    std::function<std::function<void()>(double, std::function<void()>)> schedule;
    ZurevEdaveTest::FakeChatServer server;
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    std::unique_ptr<ZurevEdaveMac::V2Store> factStore;
    std::unique_ptr<ZurevEdaveMac::AppDatabase> legacy;
};

}  // namespace AITaskTest
