#pragma once

// A habit review store over a real fact store in a temporary folder, the AI
// store against the loopback chat server, a settable clock, and small makers
// of cards, batches and stored timeline digests.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <cstdio>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIKeychain.h"
#include "app/Habits/HabitReviewStore.h"
#include "app/Storage/V2Store.h"
#include "core/SyncCoordinator.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeChatServer.h"
#include "support/TestHome.h"

namespace ZurevEdaveTest {

inline ZurevEdavePlatform::Date at(const char *iso) {
    return *ZurevEdavePlatform::parseIso8601(iso);
}

inline const ZurevEdaveCore::TavikDeviceID kHabitMacA("mac_5a5a5a5a-0000-4000-8000-0000000000a1");
inline const ZurevEdaveCore::TavikDeviceID kHabitMacB("mac_5b5b5b5b-0000-4000-8000-0000000000b2");

// The review conversations' clock.
inline const ZurevEdavePlatform::Date kNow = at("2026-03-01T12:00:00Z");

// The model's answer to a card's conversation, as the chat server returns it.
inline std::string replyJSON(const std::string &reply, const std::string &suggestion, bool resolved,
                             const std::string &replies = "[]") {
    return R"({"reply":")" + reply + R"(","suggestedReplies":)" + replies + R"(,"ruleSuggestion":)" + suggestion +
           R"(,"resolved":)" + (resolved ? "true" : "false") + "}";
}

class HabitStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ZurevEdavePlatform::Keychain::setShared(keychain);
        root = std::filesystem::path(testHome()) / "habits" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(root);
        ZurevEdaveMac::AIKeychain::saveKey("sk-test", "P1");
        connectModel();
    }
    void TearDown() override {
        habits.reset();
        ai.reset();
        factsStore.reset();
        ZurevEdavePlatform::Keychain::setShared(nullptr);
    }

    void connectModel(const std::string &model = "test-model") {
        ZurevEdaveMac::AIProfile profile{"P1", "测试", ZurevEdaveMac::AIProvider::openAICompatible, server.endpoint(),
                                         model};
        defaults->set(
            ZurevEdaveMac::AISettingsKeys::profiles,
            ZurevEdavePlatform::bytesOf(ZurevEdavePlatform::encodeJson(ZurevEdaveMac::profilesToJson({profile}))));
    }
    // A profile without a model: not configured.
    void disconnectModel() { connectModel(""); }

    ZurevEdaveMac::V2Store &facts() {
        if (!factsStore) factsStore = std::make_unique<ZurevEdaveMac::V2Store>(root / "tavik-v2.db", kHabitMacA);
        return *factsStore;
    }

    ZurevEdaveMac::AIAssistantStore &assistant() {
        if (!ai) {
            ZurevEdaveMac::AIAssistantStore::Environment environment;
            environment.userDefaults = defaults;
            environment.v2Store = &facts();
            environment.clock = [this] { return clock; };
            ai = std::make_unique<ZurevEdaveMac::AIAssistantStore>(std::move(environment));
        }
        return *ai;
    }

    ZurevEdaveMac::HabitReviewStore &store() {
        if (!habits) reopen();
        return *habits;
    }
    // A fresh store over the same fact store: what the next launch sees.
    ZurevEdaveMac::HabitReviewStore &reopen() {
        habits.reset();
        habits = std::make_unique<ZurevEdaveMac::HabitReviewStore>(
            facts(), ZurevEdavePlatform::Calendar::withTimeZone("UTC"), [this] { return clock; });
        return *habits;
    }

    // For checking the store as published now and as the next launch reads
    // it: the reopened store once, then nothing.
    ZurevEdaveMac::HabitReviewStore *nextLaunch() {
        reopenedInLoop = !reopenedInLoop;
        return reopenedInLoop ? &reopen() : nullptr;
    }

    void evaluate(ZurevEdavePlatform::Date now, bool manual = false) {
        bool finished = false;
        store().evaluateWithAIIfNeeded(assistant(), now, manual, [&] { finished = true; });
        ASSERT_TRUE(spinUntil([&] { return finished; }));
    }

    void send(const std::string &text, const ZurevEdaveMac::HabitReviewCard &card, ZurevEdavePlatform::Date now) {
        bool finished = false;
        store().sendMessage(text, card, assistant(), now, [&] { finished = true; });
        ASSERT_TRUE(spinUntil([&] { return finished; }));
    }

    // A review's card with two context examples.
    static ZurevEdaveMac::HabitReviewCard reviewCard(const std::string &dedupKey, ZurevEdavePlatform::Date createdAt) {
        ZurevEdaveMac::HabitReviewCard card;
        card.dedupKey = dedupKey;
        card.question = "晚上在家写作是固定安排吗？";
        card.lead = "最近几个晚上都在家写作。";
        card.contextExamples = std::vector<ZurevEdaveMac::HabitContextExample>{
            {"2026-02-20", "2/20", "2026-02-20 21:00", "写作", "在家写小说", {"raw:" + std::string(kRawA)}},
            {"2026-02-22", "2/22", "2026-02-22 21:10", "写作", "继续写小说", {"raw:" + std::string(kRawB)}},
        };
        card.evidenceRefs = std::vector<std::string>{"raw:" + std::string(kRawA), "raw:" + std::string(kRawB)};
        card.suggestedReplies = std::vector<std::string>{"是的"};
        card.conversation = std::vector<ZurevEdaveMac::HabitReviewTurn>{};
        card.modelName = "test-model";
        card.createdAt = createdAt;
        return card;
    }

    static ZurevEdaveMac::HabitReviewBatch batchOf(const std::string &periodKey,
                                                   const std::vector<ZurevEdaveMac::HabitReviewCard> &cards,
                                                   ZurevEdavePlatform::Date createdAt) {
        ZurevEdaveMac::HabitReviewBatch batch;
        batch.periodKey = periodKey;
        batch.createdAt = createdAt;
        for (const auto &card : cards) batch.cardIDs.push_back(card.id);
        batch.introTitle = "我最近留意到一些和你有关的事";
        batch.introDetail = "细节";
        batch.estimatedSeconds = 30 * static_cast<std::int64_t>(cards.size());
        return batch;
    }

    // Writes the card row (and its record) as another device's sync would.
    void storeCardRow(const ZurevEdaveMac::HabitReviewCard &card, std::optional<ZurevEdavePlatform::Uuid> batchID) {
        ASSERT_TRUE(facts().upsertHabitCard(card.id, batchID, card.dedupKey, std::string(toString(card.status)),
                                            ZurevEdaveMac::HabitJson::encode(card), card.createdAt));
    }
    void storeBatchRow(const ZurevEdaveMac::HabitReviewBatch &batch) {
        ASSERT_TRUE(facts().upsertHabitBatch(batch.id, batch.periodKey, ZurevEdaveMac::HabitJson::encode(batch),
                                             batch.createdAt, batch.shownAt));
    }

    // A stored timeline digest of the day whose segments cite the references.
    void storeDigest(const std::string &day, const std::vector<ZurevEdaveMac::TimelineDigestSegment> &segments) {
        ZurevEdaveMac::TimelineDigest digest;
        digest.dayKey = day;
        digest.overview = day + " 的概览";
        digest.segments = segments;
        ZurevEdaveMac::AnalysisRun stored;
        stored.id = ZurevEdavePlatform::Uuid::random();
        stored.task = ZurevEdaveMac::TavikTaskKind::timelineDigest;
        stored.outputText = *digest.encodedJSON();
        stored.createdAt = clock;
        ASSERT_TRUE(facts().storeAnalysisRun(stored, "timelineDigest|d-" + day, "d-" + day, {}, std::nullopt));
    }
    static ZurevEdaveMac::TimelineDigestSegment segment(const std::string &title, std::vector<std::string> references,
                                                        std::optional<ZurevEdavePlatform::Date> start = std::nullopt) {
        ZurevEdaveMac::TimelineDigestSegment segment;
        segment.candidateIDs = {"c-" + title};
        segment.title = title;
        segment.summary = title + "的摘要";
        segment.evidenceRefs = std::move(references);
        segment.start = start;
        return segment;
    }
    static std::string raw(int n) {
        char text[64];
        std::snprintf(text, sizeof text, "raw:00000000-0000-4000-8000-%012d", n);
        return text;
    }
    // Digests of 2026-02-20, 02-22 and 02-24, each with one writing segment
    // citing raw(20), raw(22), raw(24).
    void storeWritingEvidence() {
        for (int day : {20, 22, 24})
            storeDigest("2026-02-" + std::to_string(day), {segment("写作" + std::to_string(day), {raw(day)})});
    }

    static constexpr const char *kRawA = "00000000-0000-4000-8000-00000000000A";
    static constexpr const char *kRawB = "00000000-0000-4000-8000-00000000000B";

    std::filesystem::path root;
    ZurevEdavePlatform::Date clock = at("2026-03-01T12:00:00Z");
    FakeChatServer server;
    std::shared_ptr<ZurevEdavePlatform::InMemoryKeychain> keychain =
        std::make_shared<ZurevEdavePlatform::InMemoryKeychain>();
    std::shared_ptr<ZurevEdavePlatform::InMemoryUserDefaults> defaults =
        std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    std::unique_ptr<ZurevEdaveMac::V2Store> factsStore;
    std::unique_ptr<ZurevEdaveMac::AIAssistantStore> ai;
    std::unique_ptr<ZurevEdaveMac::HabitReviewStore> habits;
    bool reopenedInLoop = false;
};

}  // namespace ZurevEdaveTest
