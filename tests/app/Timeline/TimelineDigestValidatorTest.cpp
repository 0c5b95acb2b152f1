// The gate between the model's timeline-digest answer and the stored digest.

#include <gtest/gtest.h>

#include "app/Timeline/TimelineDigestValidator.h"
#include "platform/Json.h"

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::Uuid;
using Kind = TimelineDigestCandidate::Kind;

namespace {

Uuid uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", n);
    return *Uuid::parse(text);
}

ActivitySession session(int n, double start, double end) {
    ActivitySession value;
    value.id = uuid(n);
    value.appName = "Editor";
    value.bundleID = "editor";
    value.category = "工作";
    value.start = Date(start);
    value.end = Date(end);
    return value;
}

// An activity row of one session numbered like the row.
TimelineDigestCandidate activity(int n, double start, double end) {
    TimelineDigestCandidate row;
    row.id = "a" + std::to_string(n);
    row.kind = Kind::activity;
    row.start = Date(start);
    row.end = Date(end);
    row.sessions = {session(n, start, end)};
    row.annotationKey = std::to_string(static_cast<long long>(start)) + "|editor|Editor";
    return row;
}

std::string raw(int n) {
    return "raw:" + uuid(n).uuidString();
}

struct Day {
    std::vector<TimelineDigestCandidate> candidates;
    std::vector<QuickCapture> captures;
    std::vector<ZazarEntry> entries;
    std::vector<ChromeVisit> visits;
    std::vector<RawEvent> locations;

    std::optional<TimelineDigest> parse(std::string_view answer) const {
        return TimelineDigestValidator::parse(answer, "2026-03-07", "fp", candidates, captures, entries, visits,
                                              locations);
    }
};

// Rows a1…a6 an hour apart, each 10 minutes long, a capture and a diary day.
Day sampleDay() {
    Day day;
    for (int n = 1; n <= 6; ++n) day.candidates.push_back(activity(n, n * 3600.0, n * 3600.0 + 600));
    QuickCapture capture;
    capture.id = uuid(0xABC);
    capture.createdAt = Date(5000);
    day.captures = {capture};
    ZazarEntry entry;
    entry.date = "2026-03-07";
    day.entries = {entry};
    return day;
}

const std::string overviewText = "上午写代码，下午读了很多文档。";

Json segment(std::vector<std::string> ids, std::string title = "写代码", std::string summary = "专注开发") {
    return Json{{"candidateIDs", std::move(ids)}, {"title", std::move(title)}, {"summary", std::move(summary)}};
}

Json clarification(std::string id, std::string observation = "一段很长的编辑", std::string opening = "在写什么？") {
    return Json{
        {"candidateID", std::move(id)}, {"observation", std::move(observation)}, {"opening", std::move(opening)}};
}

std::string answer(Json segments, Json clarifications = Json::array(), std::string overview = overviewText,
                   Json candidateIDs = Json::array({"a1"})) {
    return ZurevEdavePlatform::encodeJson(Json{{"overview", std::move(overview)},
                                               {"overviewCandidateIDs", std::move(candidateIDs)},
                                               {"segments", std::move(segments)},
                                               {"clarifications", std::move(clarifications)}});
}

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += unit;
    return text;
}

}  // namespace

TEST(TimelineDigestValidatorTest, AcceptsAnAnswerAndComputesItsEvidence) {
    Day day = sampleDay();
    ChromeVisit atEnd;
    atEnd.url = "https://example.com/";
    atEnd.visitedAt = Date(3 * 3600.0 + 600);  // exactly the end of a3
    ChromeVisit before;
    before.url = "https://example.com/early";
    before.visitedAt = Date(2 * 3600.0 - 1);
    day.visits = {atEnd, before};
    RawEvent inside;
    inside.id = uuid(700);
    inside.timestamp = Date(2 * 3600.0 + 1800);  // in the hole between a2 and a3
    RawEvent after;
    after.id = uuid(701);
    after.timestamp = Date(3 * 3600.0 + 601);
    day.locations = {inside, after};
    // a2 and a3 are 3000 s apart; make a3 start 1800 s after a2 ends.
    day.candidates[2] = activity(3, 2 * 3600.0 + 600 + 1800, 3 * 3600.0 + 600);

    std::string text = "好的，整理如下：\n```json\n" + answer(Json::array({segment({"a3", "a2"})})) + "\n```";
    std::optional<TimelineDigest> digest = day.parse(text);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->schemaVersion, 1);
    EXPECT_EQ(digest->dayKey, "2026-03-07");
    EXPECT_EQ(digest->sourceFingerprint, "fp");
    EXPECT_EQ(digest->overview, overviewText);
    ASSERT_EQ(digest->segments.size(), 1u);
    const TimelineDigestSegment &stored = digest->segments[0];
    EXPECT_EQ(stored.candidateIDs, (std::vector<std::string>{"a2", "a3"})) << "earliest first";
    EXPECT_EQ(stored.start, Date(2 * 3600.0));
    EXPECT_EQ(stored.end, Date(3 * 3600.0 + 600));
    EXPECT_EQ(stored.evidenceRefs, (std::vector<std::string>{"browser:" + atEnd.evidenceID().uuidString(),
                                                             "location:" + uuid(700).uuidString(), raw(2), raw(3)}));
    ASSERT_TRUE(digest->clarifications);
    EXPECT_TRUE(digest->clarifications->empty()) << "an empty list, not an absent one";
    EXPECT_EQ(day.parse(text), digest) << "the same inputs give an equal digest";

    // An answer that is an array around one object reads from the object's "{".
    EXPECT_TRUE(day.parse("[" + answer(Json::array({segment({"a1"})})) + "]"));
}

TEST(TimelineDigestValidatorTest, RejectsAnswersWhoseOverviewOrSizesFail) {
    Day day = sampleDay();
    Json one = Json::array({segment({"a1"})});
    std::string capture = "capture:" + uuid(0xABC).uuidString();
    std::string lowerCapture = "capture:" + uuid(0xABC).lowercaseString();
    auto withLists = [&](Json candidates, Json captures, Json dates) {
        Json object = ZurevEdavePlatform::parseJson(answer(one, Json::array(), overviewText, std::move(candidates)));
        object["overviewCaptureIDs"] = std::move(captures);
        object["overviewZazarDates"] = std::move(dates);
        return ZurevEdavePlatform::encodeJson(object);
    };
    Json none = Json::array();
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    Json many = Json::array();
    for (int index = 0; index < 48; ++index) many.push_back(segment({"zz"}));
    many[0] = segment({"a1"});
    Json tooMany = many;
    tooMany.push_back(segment({"a2"}));
    Json fiveClarifications = Json::array();
    for (int index = 0; index < 5; ++index) fiveClarifications.push_back(clarification("zz"));
    const std::vector<Case> cases = {
        {"11 characters", answer(one, none, " " + repeat("字", 11) + " "), false},
        {"12 characters", answer(one, none, " " + repeat("字", 12) + "\n"), true},
        {"220 characters", answer(one, none, repeat("字", 220)), true},
        {"221 characters", answer(one, none, repeat("字", 221)), false},
        {"capture only", withLists(none, Json::array({capture}), none), true},
        {"diary only", withLists(none, none, Json::array({"2026-03-07"})), true},
        {"three empty lists", withLists(none, none, none), false},
        {"unknown candidate", withLists(Json::array({"a9"}), none, none), false},
        {"repeated candidate", withLists(Json::array({"a1", "a1"}), none, none), false},
        {"lower-case capture", withLists(none, Json::array({lowerCapture}), none), false},
        {"capture not offered", withLists(none, Json::array({"capture:" + uuid(901).uuidString()}), none), false},
        {"day without diary", withLists(none, none, Json::array({"2026-03-06"})), false},
        {"48 segments", answer(many), true},
        {"49 segments", answer(tooMany), false},
        {"5 clarifications", answer(one, fiveClarifications), false},
        {"every segment dropped", answer(Json::array({segment({"a9"})}), Json::array({clarification("a1")})), false},
        {"no braces", "没有结果", false},
        {"braces reversed", "} 然后 {", false},
        {"two objects", answer(one) + "\n" + answer(one), false},
        {"overview missing", R"({"segments":[{"candidateIDs":["a1"],"title":"写代码","summary":"s"}]})", false},
    };
    for (const Case &sample : cases) EXPECT_EQ(day.parse(sample.text).has_value(), sample.accepted) << sample.name;
}

TEST(TimelineDigestValidatorTest, DropsSegmentsOneByOne) {
    Day day = sampleDay();
    for (int n = 7; n <= 31; ++n) day.candidates.push_back(activity(n, 30000.0 + n * 60, 30000.0 + n * 60 + 30));
    // a7 runs 30420–30450: a40 starts 1800 s and a41 1801 s after its end;
    // a42 starts earlier and still runs when a7 begins.
    day.candidates.push_back(activity(40, 30450.0 + 1800, 30450.0 + 1900));
    day.candidates.push_back(activity(41, 30450.0 + 1801, 30450.0 + 1900));
    day.candidates.push_back(activity(42, 30400.0, 30440.0));
    std::vector<std::string> twentyFive;
    for (int n = 7; n <= 31; ++n) twentyFive.push_back("a" + std::to_string(n));
    std::vector<std::string> twentyFour(twentyFive.begin(), twentyFive.end() - 1);

    struct Case {
        std::string name;
        Json segment;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"25 ids", segment(twentyFive), false},
        {"24 ids", segment(twentyFour), true},
        {"an id twice", segment({"a1", "a1"}), false},
        {"no ids", segment({}), false},
        {"title of 1", segment({"a1"}, " 写 "), false},
        {"title of 2", segment({"a1"}, "写作"), true},
        {"title of 24", segment({"a1"}, repeat("写", 24)), true},
        {"title of 25", segment({"a1"}, repeat("写", 25)), false},
        {"blank summary", segment({"a1"}, "写作", "   "), false},
        {"summary of 80", segment({"a1"}, "写作", repeat("写", 80)), true},
        {"summary of 81", segment({"a1"}, "写作", repeat("写", 81)), false},
        {"gap of 1800", segment({"a7", "a40"}), true},
        {"gap of 1801", segment({"a7", "a41"}), false},
        {"overlapping", segment({"a7", "a42"}), true},
    };
    for (const Case &sample : cases) {
        Json segments = Json::array({segment({"a2"}), sample.segment});
        std::optional<TimelineDigest> digest = day.parse(answer(segments));
        ASSERT_TRUE(digest) << sample.name;
        EXPECT_EQ(digest->segments.size(), sample.kept ? 2u : 1u) << sample.name;
    }

    // Ids of an accepted segment are taken; ids of a dropped one are not.
    Json reuse = Json::array({segment({"a1"}), segment({"a1", "a2"}), segment({"a3", "a4"}, "x"), segment({"a3"})});
    std::optional<TimelineDigest> digest = day.parse(answer(reuse));
    ASSERT_TRUE(digest);
    ASSERT_EQ(digest->segments.size(), 2u);
    EXPECT_EQ(digest->segments[1].candidateIDs, std::vector<std::string>{"a3"});
}

TEST(TimelineDigestValidatorTest, FoldedRowsCiteTheirFragmentsSessions) {
    Day day = sampleDay();
    TimelineDigestCandidate folded = activity(50, 50000, 50100);
    folded.sessions = {session(51, 50000, 50050), session(52, 50050, 50100)};
    folded.fragmentSessions = {{session(53, 50000, 50050)}, {session(54, 50050, 50100)}};
    folded.annotationKey.reset();
    day.candidates.push_back(folded);
    std::optional<TimelineDigest> digest = day.parse(answer(Json::array({segment({"a50"})})));
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->segments[0].evidenceRefs, (std::vector<std::string>{raw(53), raw(54)}));
}

TEST(TimelineDigestValidatorTest, KeepsOnlyClarificationsAboutLongUnreviewedActivity) {
    Day day = sampleDay();
    auto add = [&](TimelineDigestCandidate row) { day.candidates.push_back(std::move(row)); };
    add(activity(10, 100000, 101199));
    add(activity(11, 110000, 111200));
    TimelineDigestCandidate spanLong = activity(12, 120000, 121300);
    spanLong.sessions = {session(12, 120000, 121000)};
    add(spanLong);
    TimelineDigestCandidate sessionsLong = activity(13, 130000, 130600);
    sessionsLong.sessions = {session(13, 130000, 131300)};
    add(sessionsLong);
    TimelineDigestCandidate gap = activity(14, 140000, 142000);
    gap.kind = Kind::gap;
    add(gap);
    TimelineDigestCandidate noKey = activity(15, 150000, 152000);
    noKey.annotationKey.reset();
    add(noKey);
    TimelineDigestCandidate reviewed = activity(16, 160000, 162000);
    reviewed.annotationIsReviewed = true;
    add(reviewed);
    TimelineDigestCandidate unreviewed = activity(17, 170000, 172000);
    unreviewed.annotationIsReviewed = false;
    add(unreviewed);
    TimelineDigestCandidate place = activity(18, 180000, 182000);
    place.kind = Kind::place;
    add(place);

    struct Case {
        std::string id;
        bool kept;
    };
    const std::vector<Case> cases = {{"a10", false}, {"a11", true},  {"a12", true}, {"a13", true},  {"a14", false},
                                     {"a15", false}, {"a16", false}, {"a17", true}, {"a18", false}, {"a99", false}};
    for (const Case &sample : cases) {
        std::optional<TimelineDigest> digest =
            day.parse(answer(Json::array({segment({"a1"})}), Json::array({clarification(sample.id)})));
        ASSERT_TRUE(digest) << sample.id;
        EXPECT_EQ(digest->clarifications->size(), sample.kept ? 1u : 0u) << sample.id;
    }

    std::optional<TimelineDigest> cut =
        day.parse(answer(Json::array({segment({"a11"})}),
                         Json::array({clarification("a11", " " + repeat("看", 400), repeat("问", 360)),
                                      clarification("a11"), clarification("a12", "观察", ""), clarification("a12")})));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->clarifications->size(), 1u) << "a repeat is dropped, and an empty first one takes its repeat along";
    const TimelineDigestClarification &kept = cut->clarifications->front();
    EXPECT_EQ(kept.candidateID, "a11");
    EXPECT_EQ(kept.annotationKey, "110000|editor|Editor");
    EXPECT_EQ(kept.observation, repeat("看", 300));
    EXPECT_EQ(kept.opening, repeat("问", 360));
    EXPECT_EQ(kept.evidenceRefs, std::vector<std::string>{raw(11)});
}

TEST(TimelineDigestValidatorTest, EqualStartsKeepTheAnswersOrderAndRepeatedIdsTakeTheFirstRow) {
    Day day = sampleDay();
    day.candidates.push_back(activity(60, 60000, 60500));
    day.candidates.push_back(activity(61, 60000, 61000));
    std::optional<TimelineDigest> digest = day.parse(answer(Json::array({segment({"a61", "a60"})})));
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->segments[0].candidateIDs, (std::vector<std::string>{"a61", "a60"}));
    EXPECT_EQ(digest->segments[0].end, Date(60500)) << "the end of the row that comes last, not the latest end";

    TimelineDigestCandidate twin = activity(1, 90000, 99000);  // a second row with the id "a1"
    day.candidates.push_back(twin);
    std::optional<TimelineDigest> first = day.parse(answer(Json::array({segment({"a1"})})));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->segments[0].start, Date(3600));
    EXPECT_EQ(day.parse(answer(Json::array({segment({"a1"})}))), first);
}
