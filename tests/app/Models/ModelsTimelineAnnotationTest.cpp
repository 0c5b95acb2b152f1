#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "app/Models/ActivitySession.h"
#include "app/Models/TimelineAnnotation.h"
#include "platform/Json.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::encodeJson;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseJson;

TimelineAnnotation annotation(std::string title, bool favorite = false, bool reviewed = false) {
    TimelineAnnotation value;
    value.title = std::move(title);
    value.isFavorite = favorite;
    value.isReviewed = reviewed;
    value.updatedAt = Date(700'000'000);
    return value;
}

TEST(TimelineAnnotationTest, EmptinessJudgesTrimmedTextsAndMarksOnly) {
    TimelineAnnotation blank = annotation(" \t\n");
    blank.note = "\u3000";
    blank.placeName = "\r\n";
    blank.activityLabel = "\u2028";
    EXPECT_TRUE(blank.isEmpty());
    blank.reviewedAt = Date(1);
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_FALSE(annotation("", false, true).isEmpty());
    EXPECT_FALSE(annotation("", true, false).isEmpty());
    EXPECT_FALSE(annotation(" 午饭 ").isEmpty());
}

TEST(TimelineAnnotationTest, UpdatingStoresNormalizedCopiesAndRemovesEmptyOnes) {
    std::map<std::string, TimelineAnnotation> map{{"1|a|A", annotation("old")}};

    auto stored = TimelineAnnotation::updating(map, "2|b|B", annotation("  和 朋友 吃饭 \n"));
    EXPECT_EQ(map.size(), 1u);
    ASSERT_EQ(stored.count("2|b|B"), 1u);
    EXPECT_EQ(stored.at("2|b|B").title, "和 朋友 吃饭");
    EXPECT_EQ(stored.at("2|b|B").updatedAt, Date(700'000'000));

    auto fullWidth = TimelineAnnotation::updating(map, "1|a|A", annotation("\u3000复盘\u3000"));
    EXPECT_EQ(fullWidth.at("1|a|A").title, "复盘");

    auto reviewedOnly = TimelineAnnotation::updating(map, "3|c|C", annotation("", false, true));
    EXPECT_EQ(reviewedOnly.count("3|c|C"), 1u);

    auto removed = TimelineAnnotation::updating(map, "1|a|A", annotation("  \n"));
    EXPECT_TRUE(removed.empty());
    auto unchanged = TimelineAnnotation::updating(map, "9|z|Z", annotation(" "));
    EXPECT_EQ(unchanged, map);
}

TEST(TimelineAnnotationTest, KeyTruncatesTheStartTowardZero) {
    ActivitySession session;
    session.bundleID = "com.a|b";
    session.appName = "终端";
    for (const auto &[unix, prefix] : std::vector<std::pair<double, std::string>>{
             {100.9, "100|"}, {-0.5, "0|"}, {-1.5, "-1|"}, {1709778000.0, "1709778000|"}}) {
        session.start = Date::fromUnix(unix);
        std::optional<std::string> key = TimelineAnnotation::key(session);
        ASSERT_TRUE(key) << unix;
        EXPECT_EQ(*key, prefix + "com.a|b|终端") << unix;
    }
    session.start = Date(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(TimelineAnnotation::key(session));
    session.start = Date(1e19);
    EXPECT_FALSE(TimelineAnnotation::key(session));
}

TEST(TimelineAnnotationTest, JsonReadsMissingKeysAsANewAnnotation) {
    Date readingTime(720'000'000);
    TimelineAnnotation read =
        TimelineAnnotation::fromJson(parseJson("{}"), JsonDateCoding::secondsSince2001, readingTime);
    EXPECT_TRUE(read.isEmpty());
    EXPECT_FALSE(read.reviewedAt);
    EXPECT_EQ(read.updatedAt, readingTime);
    EXPECT_NE(TimelineAnnotation::fromJson(parseJson("{}"), JsonDateCoding::secondsSince2001, Date(1)), read);

    TimelineAnnotation nulls = TimelineAnnotation::fromJson(
        parseJson(R"({"title":null,"reviewedAt":null,"isFavorite":null,"updatedAt":5.5,"other":1})"));
    EXPECT_EQ(nulls.title, "");
    EXPECT_FALSE(nulls.reviewedAt);
    EXPECT_EQ(nulls.updatedAt, Date(5.5));

    for (const char *bad :
         {R"({"isFavorite":"true"})", R"({"title":3})", R"({"updatedAt":"2024-03-07T10:00:00Z"})", R"([])"}) {
        EXPECT_THROW(TimelineAnnotation::fromJson(parseJson(bad)), JsonError) << bad;
    }
}

TEST(TimelineAnnotationTest, JsonWritesUntrimmedTextsInTheDocumentsCoding) {
    TimelineAnnotation value = annotation(" 专注 ");
    EXPECT_EQ(encodeJson(toJson(value)), R"({"activityLabel":"","isFavorite":false,"isReviewed":false,"note":"",)"
                                         R"("placeName":"","title":" 专注 ","updatedAt":700000000})");
    value.reviewedAt = Date(700'000'060.25);
    EXPECT_EQ(TimelineAnnotation::fromJson(toJson(value)), value);
    EXPECT_EQ(hashValue(TimelineAnnotation::fromJson(toJson(value))), hashValue(value));

    value.reviewedAt = Date(700'000'060);
    Json iso = toJson(value, JsonDateCoding::iso8601);
    EXPECT_EQ(iso["reviewedAt"], "2023-03-08T20:27:40Z");
    EXPECT_EQ(TimelineAnnotation::fromJson(iso, JsonDateCoding::iso8601), value);

    TimelineAnnotation later = value;
    later.updatedAt = Date(700'000'001);
    EXPECT_NE(later, value);
}

}  // namespace
