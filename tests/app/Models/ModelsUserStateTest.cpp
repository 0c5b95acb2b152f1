#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Models/UserState.h"
#include "platform/Json.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"

using ZurevEdaveTest::fixture;

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
using ZurevEdavePlatform::JsonError;
using ZurevEdavePlatform::parseIso8601;
using ZurevEdavePlatform::parseJson;
using ZurevEdavePlatform::Uuid;

Date iso(const char *text) {
    return *parseIso8601(text);
}

TEST(UserStateDocument, StoreWrittenDocumentReadsAndWritesBackUnchanged) {
    std::string text = fixture("user-state.json");
    UserState state = UserState::decode(text);

    EXPECT_EQ(state.version, 4);
    ASSERT_EQ(state.entries.size(), 2u);
    const EntryOverride &local = state.entries.at("local-2024-03-07");
    EXPECT_EQ(local.preservesMetrics, false);
    EXPECT_EQ(local.writtenMood, 8);
    EXPECT_EQ(local.updatedAt, iso("2024-03-07T13:45:09Z"));
    EXPECT_FALSE(state.entries.at("p-20240306").category);

    const auto &notes = state.quickCaptures->at("2024-03-07");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].id, *Uuid::parse("5d3c1b2a-0f9e-4d8c-b7a6-112233445566"));
    EXPECT_EQ(notes[0].isPinned, false);
    EXPECT_EQ(notes[1].source, "iPhone 快记");
    EXPECT_FALSE(notes[1].isPinned);

    EXPECT_EQ(state.autoDraftPaused, false);
    EXPECT_EQ(state.draftPausedUntil, iso("2024-03-09T00:00:00Z"));
    EXPECT_EQ(state.dismissedDrafts->size(), 2u);
    EXPECT_TRUE(state.monthlyLetters->at("2024-02").isFavorite);
    EXPECT_EQ(state.savedQueries->at(0).lastUsedAt, iso("2024-03-07T12:00:00Z"));
    const TimelineAnnotation &annotation = state.timelineAnnotations->at("1709776800|com.apple.dt.Xcode|Xcode");
    EXPECT_EQ(annotation.reviewedAt, iso("2024-03-07T13:00:00Z"));
    EXPECT_EQ(state.journalDrafts->at("2024-03-07").text, "今天的风很大，\n但心里很安静。 ");
    EXPECT_FALSE(state.journalDrafts->at("2024-03-08").mood);
    EXPECT_EQ(state.letterDrafts->at("2024-02"), "二月写给自己：慢一点也没关系。");

    std::string written = encode(state);
    EXPECT_EQ(parseJson(written), parseJson(text));
    EXPECT_NE(written.find("\"createdAt\" : \"2024-03-07T02:15:00Z\""), std::string::npos) << written;
    EXPECT_NE(written.find("\n  \"version\" : 4\n}"), std::string::npos) << written;
}

TEST(UserStateDocument, OnlyVersionAndEntriesAreRequired) {
    for (const char *text : {R"({"version":4,"entries":{}})", R"({"version":1,"entries":{}})",
                             R"({"version":7,"entries":{},"quickCaptures":null,"unknown":[1]})"}) {
        UserState state = UserState::decode(text);
        EXPECT_TRUE(state.entries.empty());
        EXPECT_FALSE(state.quickCaptures);
        EXPECT_FALSE(state.savedQueries);
        EXPECT_FALSE(state.draftPausedUntil);
        Json written = toJson(state);
        EXPECT_EQ(written.size(), 2u) << text;
        EXPECT_EQ(written["entries"], Json::object());
    }
    for (const char *text : {R"({"entries":{}})", R"({"version":4})", R"({"version":4.5,"entries":{}})",
                             R"({"version":4,"entries":[]})", "[]", "{"}) {
        EXPECT_THROW(UserState::decode(text), JsonError) << text;
    }

    UserState made;
    EXPECT_EQ(made.version, 4);
    EXPECT_EQ(ZurevEdavePlatform::encodeJson(toJson(made)), R"({"entries":{},"version":4})");
}

TEST(UserStateDocument, AnyUnreadableRecordFailsTheWholeDocument) {
    const std::string note = R"("id":"5D3C1B2A-0F9E-4D8C-B7A6-112233445566","text":"t")";
    const std::string query = R"("id":"0F1E2D3C-4B5A-4697-8877-665544332211","name":"n","query":"q","days":7)";
    for (const std::string &member : std::vector<std::string>{
             // Required members have no defaults in the JSON form.
             R"("quickCaptures":{"2024-03-07":[{)" + note + R"(,"createdAt":"2024-03-07T02:15:00Z"}]})",
             R"("savedQueries":[{)" + query + R"(,"updatedAt":"2024-03-07T02:15:00Z"}])",
             // Dates only as whole-second UTC text.
             R"("draftPausedUntil":"2024-03-07T02:15:00.5Z")",
             R"("draftPausedUntil":731470500)",
             R"("draftPausedUntil":"2024-03-07T10:15:00+08:00")",
             R"("dismissedDrafts":{"a":"2024-03-07"})",
             // Wrong types anywhere.
             R"("autoDraftPaused":"no")",
             R"("quickCaptures":{"2024-03-07":[{)" + note +
                 R"(,"createdAt":"2024-03-07T02:15:00Z","source":"s","isPinned":0}]})",
             R"("dailyGoals":{"2024-03-07":{"title":"t","isCompleted":"yes","updatedAt":"2024-03-07T02:15:00Z"}})",
             R"("journalDrafts":{"2024-03-07":{"text":"t","mood":7.5,"updatedAt":"2024-03-07T02:15:00Z"}})",
             R"("monthlyLetters":{"2024-02":{"month":"2024-02","title":"t","body":"b","evidence":"e",)"
             R"("createdAt":"2024-03-01T20:00:00Z","updatedAt":"2024-03-01T20:00:00Z"}})",
             R"("timelineAnnotations":{"k":{"isFavorite":"true"}})",
             R"("letterDrafts":{"2024-02":1})",
             R"("letterDraftUpdatedAt":{"2024-02":null})",
         }) {
        std::string text = R"({"version":4,"entries":{},)" + member + "}";
        EXPECT_THROW(UserState::decode(text), JsonError) << member;
    }
    EXPECT_THROW(UserState::decode(R"({"version":4,"entries":{"d":{"overview":"x","mood":1,"energy":1,"focus":1,)"
                                   R"("updatedAt":"2024-03-07T02:15:00Z"}}})"),
                 JsonError);
}

TEST(UserStateDocument, DatesLoseTheirFractionWhenWritten) {
    UserState state;
    state.draftPausedUntil = Date(731'470'500.75);
    state.dailyGoals = std::map<std::string, DailyGoal>{{"2024-03-07", DailyGoal{"读完一章", false, Date(-0.25)}}};
    UserState read = UserState::decode(encode(state));
    EXPECT_EQ(read.draftPausedUntil, Date(731'470'500));
    EXPECT_EQ(read.dailyGoals->at("2024-03-07").updatedAt, Date(-1));
    EXPECT_EQ(toJson(state)["dailyGoals"]["2024-03-07"]["updatedAt"], "2000-12-31T23:59:59Z");
}

TEST(UserStateRecords, FalseFlagsAreWrittenAndDifferFromAbsent) {
    QuickCapture note{.id = *Uuid::parse("5D3C1B2A-0F9E-4D8C-B7A6-112233445566"),
                      .text = "t",
                      .createdAt = Date(0),
                      .source = "菜单栏快记",
                      .isPinned = false,
                      .tag = std::nullopt};
    Json json = toJson(note, JsonDateCoding::iso8601);
    EXPECT_EQ(json["isPinned"], false);
    EXPECT_FALSE(json.contains("tag"));
    EXPECT_EQ(QuickCapture::fromJson(json, JsonDateCoding::iso8601), note);
    QuickCapture unpinned = note;
    unpinned.isPinned.reset();
    EXPECT_NE(unpinned, note);
    EXPECT_NE(hashValue(unpinned), hashValue(note));

    EntryOverride entry{.overview = "o",
                        .mood = 1,
                        .energy = 2,
                        .focus = 3,
                        .output = 4,
                        .updatedAt = Date(60),
                        .preservesMetrics = false};
    EXPECT_EQ(toJson(entry)["preservesMetrics"], false);
    EXPECT_EQ(toJson(entry)["updatedAt"], 60);
    EXPECT_EQ(EntryOverride::fromJson(toJson(entry)), entry);
    EntryOverride unset = entry;
    unset.preservesMetrics.reset();
    EXPECT_NE(unset, entry);
    EXPECT_FALSE(toJson(unset).contains("preservesMetrics"));
}

TEST(UserStateRecords, DefaultsApplyOnlyInCode) {
    Date before = Date::now();
    QuickCapture a{.text = "a", .createdAt = before};
    QuickCapture b{.text = "b", .createdAt = before};
    EXPECT_EQ(a.source, "菜单栏快记");
    EXPECT_NE(a.id, b.id);
    DailyGoal goal{.title = "跑步"};
    SavedQuery query{.name = "n", .query = "q", .days = 7};
    EXPECT_GE(goal.updatedAt, before);
    EXPECT_GE(query.createdAt, before);
    EXPECT_GE(query.updatedAt, query.createdAt);
    EXPECT_NE(query.id, SavedQuery{}.id);

    Json withoutSource = toJson(a);
    withoutSource.erase("source");
    EXPECT_THROW(QuickCapture::fromJson(withoutSource), JsonError);
    Json withoutUpdated = toJson(goal);
    withoutUpdated.erase("updatedAt");
    EXPECT_THROW(DailyGoal::fromJson(withoutUpdated), JsonError);
    Json withoutCreated = toJson(query);
    withoutCreated.erase("createdAt");
    EXPECT_THROW(SavedQuery::fromJson(withoutCreated), JsonError);
}

TEST(UserStateRecords, SavedQueriesSortNewestFirstKeepingTiesInOrder) {
    auto make = [](const char *name, double updated, std::optional<double> used) {
        SavedQuery query{.name = name, .query = "q", .days = 7, .createdAt = Date(0), .updatedAt = Date(updated)};
        if (used) query.lastUsedAt = Date(*used);
        return query;
    };
    std::vector<SavedQuery> queries{make("a", 10, std::nullopt), make("b", 1, 30), make("c", 30, std::nullopt),
                                    make("d", 5, 10), make("e", 50, 20)};
    SavedQuery::sortNewestFirst(queries);
    std::string order;
    for (const SavedQuery &query : queries) order += query.name;
    EXPECT_EQ(order, "bcead");
}

}  // namespace
