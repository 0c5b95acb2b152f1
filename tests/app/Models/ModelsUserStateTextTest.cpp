// The user-state text written again after edits, reusing the text of
// unchanged records, must be exactly the document's own encoding.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Models/UserState.h"
#include "app/Models/UserStateText.h"
#include "platform/Date.h"
#include "support/TestHome.h"

namespace {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;

UserState fixtureState() {
    std::ifstream file(ZurevEdaveTest::fixtureDir() + "/user-state.json", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return UserState::decode(text.str());
}

template <class Map>
auto &firstOf(Map &map) {
    return map.begin()->second;
}

TEST(UserStateText, EveryEditReadsBackAsTheDocumentsOwnEncoding) {
    // Each edit is applied on top of the ones before; the kept texts of the
    // earlier writes must never leak into a later document.
    const std::vector<std::pair<const char *, std::function<void(UserState &)>>> edits = {
        {"journal text", [](UserState &s) { firstOf(s.entries).overview = "改过的一天"; }},
        // "é" composed, then decomposed: equal by the records' own comparison.
        {"composed text", [](UserState &s) { firstOf(s.entries).overview = "caf\xC3\xA9"; }},
        {"decomposed text", [](UserState &s) { firstOf(s.entries).overview = "cafe\xCC\x81"; }},
        {"journal mood", [](UserState &s) { firstOf(s.entries).mood = 3; }},
        {"journal energy", [](UserState &s) { firstOf(s.entries).energy = 2; }},
        {"journal focus", [](UserState &s) { firstOf(s.entries).focus = 1; }},
        {"journal output", [](UserState &s) { firstOf(s.entries).output = 9; }},
        {"journal category", [](UserState &s) { firstOf(s.entries).category = std::nullopt; }},
        {"journal tags", [](UserState &s) { firstOf(s.entries).tags = std::vector<std::string>{"新"}; }},
        {"journal time", [](UserState &s) { firstOf(s.entries).updatedAt = Date(800'000'000); }},
        {"journal metrics", [](UserState &s) { firstOf(s.entries).preservesMetrics = true; }},
        {"journal written mood", [](UserState &s) { firstOf(s.entries).writtenMood = 1; }},
        {"new journal day", [](UserState &s) { s.entries["a-first-key"] = firstOf(s.entries); }},
        {"journal day removed", [](UserState &s) { s.entries.erase(std::prev(s.entries.end())); }},
        {"quick note text", [](UserState &s) { firstOf(*s.quickCaptures).front().text = "快记"; }},
        {"quick note pin", [](UserState &s) { firstOf(*s.quickCaptures).front().isPinned = true; }},
        {"quick note tag", [](UserState &s) { firstOf(*s.quickCaptures).front().tag = "标签"; }},
        {"quick note source", [](UserState &s) { firstOf(*s.quickCaptures).front().source = "phone"; }},
        {"quick note time", [](UserState &s) { firstOf(*s.quickCaptures).front().createdAt = Date(1000); }},
        {"quick note id", [](UserState &s) { firstOf(*s.quickCaptures).front().id = ZurevEdavePlatform::Uuid::random(); }},
        {"quick note added",
         [](UserState &s) { firstOf(*s.quickCaptures).push_back(firstOf(*s.quickCaptures).front()); }},
        {"quick notes of a new day", [](UserState &s) { (*s.quickCaptures)["2030-01-01"] = {QuickCapture{}}; }},
        {"letter body", [](UserState &s) { firstOf(*s.monthlyLetters).body = "信"; }},
        {"letter favourite", [](UserState &s) { firstOf(*s.monthlyLetters).isFavorite ^= true; }},
        {"letter evidence", [](UserState &s) { firstOf(*s.monthlyLetters).evidence = "证据"; }},
        {"annotation note", [](UserState &s) { firstOf(*s.timelineAnnotations).note = "备注"; }},
        {"annotation review time", [](UserState &s) { firstOf(*s.timelineAnnotations).reviewedAt = Date(5); }},
        {"annotation place", [](UserState &s) { firstOf(*s.timelineAnnotations).placeName = "家"; }},
        {"annotation reviewed", [](UserState &s) { firstOf(*s.timelineAnnotations).isReviewed ^= true; }},
        {"goal done", [](UserState &s) { firstOf(*s.dailyGoals).isCompleted ^= true; }},
        {"draft mood", [](UserState &s) { firstOf(*s.journalDrafts).mood = std::nullopt; }},
        {"draft text", [](UserState &s) { firstOf(*s.journalDrafts).text = "草稿\n第二行"; }},
        {"letter draft", [](UserState &s) { firstOf(*s.letterDrafts) = "信的草稿"; }},
        {"saved query", [](UserState &s) { s.savedQueries->front().name = "查询"; }},
        {"dismissed draft", [](UserState &s) { (*s.dismissedDrafts)["draft-x"] = Date(7); }},
        {"annotations emptied", [](UserState &s) { s.timelineAnnotations->clear(); }},
        {"annotations absent", [](UserState &s) { s.timelineAnnotations = std::nullopt; }},
        {"annotations back", [](UserState &s) { s.timelineAnnotations = {{"k", TimelineAnnotation{}}}; }},
        {"quick notes absent", [](UserState &s) { s.quickCaptures = std::nullopt; }},
        {"journal emptied", [](UserState &s) { s.entries.clear(); }},
    };
    UserState state = fixtureState();
    UserStateText text;
    ASSERT_EQ(text.encode(state), encode(state));
    for (const auto &[name, edit] : edits) {
        edit(state);
        EXPECT_EQ(text.encode(state), encode(state)) << name;
    }
}

QuickCapture captureOf(const std::string &text) {
    QuickCapture capture;
    capture.text = text;
    capture.createdAt = Date(800'000'000);
    return capture;
}

TEST(UserStateText, AnEditEncodesOnlyTheMembersItChanged) {
    UserState state;
    state.quickCaptures.emplace();
    state.timelineAnnotations.emplace();
    for (int day = 0; day < 300; ++day) {
        const std::string key = "2024-" + std::to_string(1000 + day);
        state.entries[key].overview = "第" + std::to_string(day) + "天";
        (*state.quickCaptures)[key] = {captureOf("快记")};
        (*state.timelineAnnotations)[key].title = "标注";
    }
    UserStateText text;
    text.encode(state);
    EXPECT_EQ(text.encodedMembers(), 900u);
    text.encode(state);
    EXPECT_EQ(text.encodedMembers(), 0u);

    (*state.quickCaptures)["2024-1100"].push_back(captureOf("又一条"));
    (*state.timelineAnnotations)["2024-1200"].note = "备注";
    EXPECT_EQ(text.encode(state), encode(state));
    EXPECT_EQ(text.encodedMembers(), 2u);
}

}  // namespace
