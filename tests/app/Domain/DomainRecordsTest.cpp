#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/Domain/Activity.h"
#include "app/Domain/AnalysisRun.h"
#include "app/Domain/Episode.h"
#include "app/Domain/Memory.h"
#include "platform/Json.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;
using ZurevEdavePlatform::Uuid;

const char *const lowerId = "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9";
const char *const upperId = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
const char *const otherId = "F0E1D2C3-B4A5-4697-8879-6A5B4C3D2E1F";

Json activityJson() {
    return parseJson(std::string(R"({"id":")") + lowerId +
                     R"(","startTime":60,"endTime":-978307200,"groupKey":"com.apple.Safari",)"
                     R"("category":"idle","evidenceIDs":[")" +
                     otherId + R"("],"futureKey":1})");
}

Json episodeJson() {
    return parseJson(std::string(R"({"id":")") + upperId +
                     R"(","startTime":700000000.5,"endTime":700003600,"title":"写代码","summary":"",)"
                     R"("category":"work","confidence":-3,"confidenceFactors":[{"name":"a","value":1}],)"
                     R"("activityIDs":[],"evidenceIDs":[")" +
                     otherId + R"("]})");
}

Json memoryJson() {
    return parseJson(std::string(R"({"id":")") + lowerId +
                     R"(","title":"晨跑","body":"","kind":"habit","confidence":40,"sourceEpisodeIDs":[")" + otherId +
                     R"("],"createdAt":7.5e8,"isUserConfirmed":false,"lastConfirmedAt":null,"extra":"kept out"})");
}

Json runJson() {
    return parseJson(std::string(R"({"id":")") + upperId +
                     R"(","task":"memoryCandidate","outputText":"","evidenceIDs":[],"model":"",)"
                     R"("createdAt":12.25,"inputContextReference":null})");
}

// Each mutation of a valid object must make it unreadable.
template <class Record>
void expectEachUnreadable(const Json &valid, const std::vector<std::pair<std::string, Json>> &changes) {
    for (const auto &[key, value] : changes) {
        Json changed = valid;
        if (value.is_discarded())
            changed.erase(key);
        else
            changed[key] = value;
        EXPECT_THROW(Record::fromJson(changed), JsonError) << key << " = " << value.dump();
    }
}

const Json removed = Json(Json::value_t::discarded);

TEST(ActivityRecord, ReadsWritesAndRejects) {
    Activity activity = Activity::fromJson(activityJson());
    EXPECT_EQ(activity.id.uuidString(), upperId);
    EXPECT_EQ(activity.startTime, Date(60));
    EXPECT_EQ(activity.endTime.unixSeconds(), 0.0);
    EXPECT_EQ(activity.category, ActivityCategory::idle);
    EXPECT_FALSE(activity.primaryApp);

    Json written = toJson(activity);
    EXPECT_EQ(written["id"], upperId);
    EXPECT_FALSE(written.contains("primaryApp"));
    EXPECT_FALSE(written.contains("futureKey"));
    EXPECT_EQ(Activity::fromJson(parseJson(encodeJson(written))), activity);

    Json nullName = activityJson();
    nullName["primaryApp"] = nullptr;
    EXPECT_EQ(Activity::fromJson(nullName), activity);
    Json emptyName = activityJson();
    emptyName["primaryApp"] = "";
    Activity named = Activity::fromJson(emptyName);
    EXPECT_EQ(named.primaryApp, "");
    EXPECT_NE(named, activity);

    expectEachUnreadable<Activity>(activityJson(), {{"category", "Focused"},
                                                    {"category", " focused"},
                                                    {"category", "work"},
                                                    {"primaryApp", 3},
                                                    {"id", "not-a-uuid"},
                                                    {"startTime", "2001-01-01T00:01:00Z"},
                                                    {"evidenceIDs", Json::array({"x"})},
                                                    {"evidenceIDs", nullptr},
                                                    {"groupKey", removed},
                                                    {"endTime", removed}});
}

TEST(ActivityRecord, EqualityCoversEveryMember) {
    Activity a = Activity::fromJson(activityJson());
    Activity b = a;
    EXPECT_EQ(hashValue(a), hashValue(b));
    b.endTime = Date(61);
    EXPECT_NE(a, b);
    b = a;
    b.evidenceIDs.push_back(a.id);
    EXPECT_NE(a, b);
}

TEST(EpisodeRecord, ReadsWritesAndRejects) {
    Episode episode = Episode::fromJson(episodeJson());
    ASSERT_EQ(episode.confidenceFactors.size(), 1u);
    EXPECT_EQ(episode.confidenceFactors[0], (ConfidenceFactor{"a", 1.0}));
    EXPECT_EQ(episode.confidence, -3);
    EXPECT_EQ(episode.category, EpisodeCategory::work);
    EXPECT_EQ(Episode::fromJson(parseJson(encodeJson(toJson(episode)))), episode);

    Episode noFactors = episode;
    noFactors.confidenceFactors.clear();
    Json written = toJson(noFactors);
    EXPECT_EQ(written["confidenceFactors"], Json::array());
    EXPECT_EQ(Episode::fromJson(written), noFactors);

    expectEachUnreadable<Episode>(episodeJson(),
                                  {{"confidenceFactors", removed},
                                   {"summary", removed},
                                   {"confidence", removed},
                                   {"confidence", 2.5},
                                   {"category", "focused"},
                                   {"category", "Work"},
                                   {"confidenceFactors", parseJson(R"([{"name":"a","value":"1"}])")},
                                   {"confidenceFactors", parseJson(R"([{"name":"a","value":1},{"name":"b"}])")},
                                   {"activityIDs", nullptr}});
}

TEST(EpisodeRecord, FactorsCompareNumericallyAndRefuseNonFiniteValues) {
    ConfidenceFactor zero{"时长", 0.0};
    ConfidenceFactor negativeZero{"时长", -0.0};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(hashValue(zero), hashValue(negativeZero));
    ConfidenceFactor nan{"x", std::numeric_limits<double>::quiet_NaN()};
    EXPECT_NE(nan, nan);

    Episode episode = Episode::fromJson(episodeJson());
    episode.confidenceFactors.push_back(nan);
    EXPECT_THROW(toJson(episode), JsonError);
    EXPECT_THROW(toJson(std::vector<ConfidenceFactor>{{"inf", std::numeric_limits<double>::infinity()}}), JsonError);

    std::vector<ConfidenceFactor> list = confidenceFactorsFromJson(parseJson(R"([{"name":"a","value":1}])"));
    EXPECT_EQ(encodeJson(toJson(list)), R"([{"name":"a","value":1}])");
}

TEST(DomainEnumerations, CaseListsAndTextsAreExact) {
    auto texts = [](const auto &cases) {
        std::vector<std::string> result;
        for (auto value : cases) result.emplace_back(toString(value));
        return result;
    };
    EXPECT_EQ(texts(allActivityCategories),
              (std::vector<std::string>{"focused", "exploring", "communication", "admin", "leisure", "idle", "other"}));
    EXPECT_EQ(texts(allEpisodeCategories),
              (std::vector<std::string>{"work", "study", "communication", "admin", "leisure", "personal", "other"}));
    EXPECT_EQ(texts(allMemoryKinds), (std::vector<std::string>{"longTermFact", "habit", "projectTrajectory",
                                                               "interpersonal", "journey", "other"}));
    EXPECT_EQ(texts(allTavikTaskKinds),
              (std::vector<std::string>{"summarize", "memoryCandidate", "weeklyReview", "query", "monthlyLetter",
                                        "namingProposal", "dailyOverview", "footprintQuestion", "insightReading",
                                        "memorySearch", "tavikReading", "noteThemes", "timelineDigest", "habitReview",
                                        "analysis"}));

    for (auto kind : allTavikTaskKinds) EXPECT_EQ(parseTavikTaskKind(toString(kind)), kind);
    EXPECT_EQ(parseTavikTaskKind("memoryCandidate"), TavikTaskKind::memoryCandidate);
    for (const char *text : {"MemoryCandidate", "memory_candidate", "", "memoryCandidate "}) {
        EXPECT_FALSE(parseTavikTaskKind(text)) << text;
    }
    EXPECT_FALSE(parseMemoryKind("Habit"));
    EXPECT_FALSE(parseActivityCategory("work"));
    EXPECT_EQ(parseEpisodeCategory("work"), EpisodeCategory::work);
}

TEST(MemoryRecord, ReadsWritesAndKeepsAbsentApartFromEmpty) {
    Memory memory = Memory::fromJson(memoryJson());
    EXPECT_EQ(memory.kind, MemoryKind::habit);
    EXPECT_EQ(memory.createdAt, Date(7.5e8));
    EXPECT_FALSE(memory.lastConfirmedAt);
    EXPECT_FALSE(memory.evidenceRefs);

    Json written = toJson(memory);
    EXPECT_EQ(written["id"], upperId);
    EXPECT_FALSE(written.contains("evidenceRefs"));
    EXPECT_FALSE(written.contains("lastConfirmedAt"));
    EXPECT_FALSE(written.contains("extra"));
    EXPECT_EQ(Memory::fromJson(parseJson(encodeJson(written))), memory);

    Memory withEmptyRefs = memory;
    withEmptyRefs.evidenceRefs = std::vector<std::string>{};
    Json emptyRefs = toJson(withEmptyRefs);
    EXPECT_EQ(emptyRefs["evidenceRefs"], Json::array());
    EXPECT_EQ(Memory::fromJson(emptyRefs), withEmptyRefs);
    EXPECT_NE(withEmptyRefs, memory);
    EXPECT_NE(hashValue(withEmptyRefs), hashValue(memory));

    Memory full = memory;
    full.evidenceRefs = std::vector<std::string>{"raw:" + std::string(upperId), "zazar:2024-03-07"};
    full.lastConfirmedAt = Date(-0.5);
    full.isUserConfirmed = true;
    EXPECT_EQ(Memory::fromJson(parseJson(encodeJson(toJson(full)))), full);

    Memory confirmed = memory;
    confirmed.isUserConfirmed = true;
    EXPECT_NE(confirmed, memory);
}

TEST(MemoryRecord, StrictReading) {
    expectEachUnreadable<Memory>(memoryJson(), {{"kind", "Habit"},
                                                {"kind", ""},
                                                {"kind", "routine"},
                                                {"confidence", 40.5},
                                                {"confidence", "40"},
                                                {"createdAt", "2024-03-07T10:00:00Z"},
                                                {"isUserConfirmed", removed},
                                                {"sourceEpisodeIDs", removed},
                                                {"body", removed},
                                                {"body", nullptr},
                                                {"sourceEpisodeIDs", Json::array({"nope"})},
                                                {"evidenceRefs", Json::array({"raw:x", 1})},
                                                {"evidenceRefs", "raw:x"},
                                                {"lastConfirmedAt", "yesterday"},
                                                {"id", "0A1B2C3D4E5F40618293A4B5C6D7E8F9"}});
}

TEST(AnalysisRunRecord, ReadsWritesAndRejects) {
    AnalysisRun run = AnalysisRun::fromJson(runJson());
    EXPECT_EQ(run.task, TavikTaskKind::memoryCandidate);
    EXPECT_FALSE(run.inputContextReference);

    Json written = toJson(run);
    EXPECT_FALSE(written.contains("inputContextReference"));
    EXPECT_EQ(written["outputText"], "");
    EXPECT_EQ(written["evidenceIDs"], Json::array());
    EXPECT_EQ(AnalysisRun::fromJson(written), run);

    AnalysisRun full = run;
    full.inputContextReference = Uuid::parse(lowerId);
    full.evidenceIDs = {*Uuid::parse(otherId), *Uuid::parse(otherId)};
    full.outputText = "今天写了很多代码。<!-- evidence: raw:x -->";
    full.model = "gpt-4o-mini";
    Json fullJson = toJson(full);
    EXPECT_EQ(fullJson["inputContextReference"], upperId);
    EXPECT_EQ(AnalysisRun::fromJson(parseJson(encodeJson(fullJson))), full);
    EXPECT_NE(full, run);

    expectEachUnreadable<AnalysisRun>(runJson(), {{"model", removed},
                                                  {"task", "MemoryCandidate"},
                                                  {"task", "memory_candidate"},
                                                  {"task", ""},
                                                  {"inputContextReference", "abc"},
                                                  {"inputContextReference", 1},
                                                  {"evidenceIDs", Json::array({"abc"})},
                                                  {"createdAt", "2024-03-07T10:00:00Z"},
                                                  {"outputText", nullptr}});
}

}  // namespace
