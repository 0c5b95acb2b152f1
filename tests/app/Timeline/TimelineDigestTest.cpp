// The stored timeline digest and the model's answer form in JSON.

#include <gtest/gtest.h>

#include <limits>

#include "app/Timeline/TimelineDigest.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::JsonError;

namespace {

TimelineDigest sampleDigest() {
    TimelineDigest digest;
    digest.dayKey = "2026-03-07";
    digest.sourceFingerprint = "abc";
    digest.overview = "上午写代码，下午读文档。";
    digest.overviewCandidateIDs = {"activity-1"};
    digest.segments = {{{"activity-1"}, "写代码", "专注开发", {"raw:A"}, Date(0), Date(90)},
                       {{"activity-2"}, "读文档", "查资料", {}, Date(-60), std::nullopt}};
    return digest;
}

}  // namespace

TEST(TimelineDigestTest, WritesSortedKeysAndSecondsSince2001) {
    TimelineDigest digest = sampleDigest();
    std::string json = *digest.encodedJSON();
    EXPECT_EQ(json.rfind("{\"dayKey\":", 0), 0u) << json;
    EXPECT_EQ(json.find("clarifications"), std::string::npos);
    EXPECT_NE(json.find("\"end\":90,\"evidenceRefs\":[\"raw:A\"],\"start\":0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"start\":-60,"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"end\":null"), std::string::npos);
    EXPECT_NE(json.find("\"sourceFingerprint\":\"abc\"}"), std::string::npos) << "the last key";
    EXPECT_NE(json.find("上午写代码"), std::string::npos) << "non-ASCII as it is";
    EXPECT_EQ(TimelineDigest::decode(json), digest);

    digest.clarifications = std::vector<TimelineDigestClarification>{};
    json = *digest.encodedJSON();
    EXPECT_EQ(json.rfind("{\"clarifications\":[],\"dayKey\":", 0), 0u) << json;
    EXPECT_EQ(TimelineDigest::decode(json), digest);

    digest.clarifications = {{"activity-1", "100|app|App", "一个小时没有说明", "这段时间在做什么？", {}}};
    EXPECT_EQ(TimelineDigest::decode(*digest.encodedJSON()), digest);

    digest.segments[0].start = Date(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(digest.encodedJSON());
}

TEST(TimelineDigestTest, ReadingIsStrictAboutRequiredKeys) {
    std::string base =
        R"({"schemaVersion":2,"dayKey":"d","sourceFingerprint":"f","overview":"o","overviewCandidateIDs":[],)"
        R"("overviewCaptureIDs":[],"overviewZazarDates":[],)";
    TimelineDigest read =
        TimelineDigest::decode(base + R"("segments":[{"candidateIDs":["a"],"title":"t","summary":"s","extra":1}]})");
    EXPECT_EQ(read.schemaVersion, 2);
    EXPECT_TRUE(read.segments[0].evidenceRefs.empty());
    EXPECT_FALSE(read.segments[0].start);
    EXPECT_FALSE(read.clarifications);

    EXPECT_THROW(TimelineDigest::decode(base + R"("segments":[],"clarifications":[{"candidateID":"a",)"
                                               R"("observation":"o","opening":"p"}]})"),
                 JsonError)
        << "a clarification needs its evidence list";
    EXPECT_THROW(TimelineDigest::decode(base + R"("segments":[{"candidateIDs":["a"],"title":1,"summary":"s"}]})"),
                 JsonError);
    EXPECT_THROW(TimelineDigest::decode(base + "}"), JsonError);
}

TEST(TimelineDigestTest, AnswerFormDefaultsListsButNotOverview) {
    TimelineDigestAIResponse onlyOverview = TimelineDigestAIResponse::decode(R"({"overview":"  x  "})");
    EXPECT_EQ(onlyOverview, (TimelineDigestAIResponse{"  x  ", {}, {}, {}, {}, {}}));
    EXPECT_TRUE(TimelineDigestAIResponse::decode(R"({"overview":"x","segments":null})").segments.empty());
    EXPECT_THROW(TimelineDigestAIResponse::decode(R"({"segments":[]})"), JsonError);
    EXPECT_THROW(TimelineDigestAIResponse::decode(
                     R"({"overview":"x","segments":[{"candidateIDs":["a"],"title":"t","summary":"s"},)"
                     R"({"candidateIDs":["b"],"title":"t"}]})"),
                 JsonError);
    EXPECT_THROW(TimelineDigestAIResponse::decode(R"({"overview":"x","overviewCaptureIDs":"capture:A"})"), JsonError);
}
