#include <gtest/gtest.h>

#include "TimelineTestSupport.h"
#include "app/Timeline/FragmentRunShape.h"

using namespace TimelineTest;
using namespace ZurevEdaveMac;

namespace {

struct Piece {
    std::string app;
    double seconds;
};

// One fragment per entry, each of its pieces a session; applications named
// "A", "B"… get bundle identifiers of their own unless `bundle` says otherwise.
ActivityTimelineItem run(const std::vector<std::vector<Piece>> &fragments,
                         const std::map<std::string, std::string> &bundle = {}) {
    ActivityTimelineItem item;
    int serial = 0;
    Date cursor = at(8);
    for (const auto &pieces : fragments) {
        std::vector<ActivitySession> sessions;
        for (const Piece &piece : pieces) {
            auto it = bundle.find(piece.app);
            sessions.push_back(session(serial++, cursor, cursor.addingSeconds(piece.seconds), "工作", piece.app,
                                       std::nullopt, it == bundle.end() ? "" : it->second));
            cursor = cursor.addingSeconds(std::max(piece.seconds, 0.0) + 1);
        }
        ActivityTimelineItem fragment = sessions.empty() ? ActivityTimelineItem{} : activityItem(sessions);
        item.fragments.push_back(fragment);
        item.sessions.insert(item.sessions.end(), sessions.begin(), sessions.end());
    }
    return item;
}

}  // namespace

TEST(FragmentRunShapeTest, ClassifiesRunsByTheirApplications) {
    const std::string nfd = "Cafe\xCC\x81";  // "Café" decomposed
    struct Case {
        const char *what;
        ActivityTimelineItem item;
        FragmentRunShape shape;
    };
    const Case cases[] = {
        {"no fragments", ActivityTimelineItem{}, FragmentRunShape::mixed()},
        {"fragments without sessions", run({{}, {}}), FragmentRunShape::mixed()},
        {"one application", run({{{"A", 30}}, {{"A", 20}}, {{"A", 10}}, {{"A", 5}}, {{"A", 5}}}),
         FragmentRunShape::intraApp("A", 5)},
        {"two names, one bundle", run({{{"Zed", 30}}, {{"Atom", 20}}}, {{"Zed", "x.editor"}, {"Atom", "x.editor"}}),
         FragmentRunShape::intraApp("Atom", 2)},
        {"canonically equal names", run({{{nfd, 30}}, {{"Café", 20}}, {{"B", 100}}}), FragmentRunShape::mixed()},
        {"A B A B, A 70 %", run({{{"A", 40}}, {{"B", 20}}, {{"A", 30}}, {{"B", 10}}}),
         FragmentRunShape::composedWork("A", "B", 2)},
        {"A A B, one stretch", run({{{"A", 40}}, {{"A", 30}}, {{"B", 30}}}), FragmentRunShape::mixed()},
        {"two fragments are never composed", run({{{"A", 90}, {"B", 10}}, {{"A", 60}}}), FragmentRunShape::mixed()},
        {"weights 2 2 1: share exactly 0.4", run({{{"A", 2}}, {{"B", 2}}, {{"C", 1}}}), FragmentRunShape::mixed()},
        {"weights 30 25 25 20", run({{{"A", 30}}, {{"B", 25}}, {{"C", 25}}, {{"D", 20}}}),
         FragmentRunShape::wandering(4)},
        {"wandering whatever the returns", run({{{"A", 30}}, {{"B", 25}}, {{"A", 5}}, {{"C", 25}}, {{"D", 20}}}),
         FragmentRunShape::wandering(4)},
        {"zero lengths: counts weigh, A 0.75", run({{{"A", 0}}, {{"B", 0}}, {{"A", 0}}, {{"A", -5}}}),
         FragmentRunShape::composedWork("A", "B", 2)},
        {"equal weights: by name", run({{{"A", 35}}, {{"C", 15}}, {{"A", 35}}, {{"B", 15}}}),
         FragmentRunShape::composedWork("A", "B", 2)},
        {"an empty fragment ends a stretch", run({{{"A", 50}}, {}, {{"A", 50}}, {{"B", 20}}}),
         FragmentRunShape::composedWork("A", "B", 2)},
    };
    for (const Case &c : cases) EXPECT_EQ(FragmentRunShape::classify(c.item), c.shape) << c.what;

    // Canonically equal names weigh together and count as one application when returning.
    const auto cafe = FragmentRunShape::classify(run({{{nfd, 30}}, {{"B", 10}}, {{"Café", 60}}}));
    EXPECT_EQ(cafe.kind, FragmentRunShape::Case::composedWork);
    EXPECT_EQ(cafe.app, nfd) << "the name as first seen";
}

TEST(FragmentRunShapeTest, PhrasesAndRowTitles) {
    struct Case {
        FragmentRunShape shape;
        std::optional<std::string> phrase;
        std::string title;
    };
    const Case cases[] = {
        {FragmentRunShape::intraApp("Xcode", 5), "Xcode 里的 5 段短切换", "Xcode 里的 5 段短切换"},
        {FragmentRunShape::composedWork("Xcode", "终端", 3), "在 Xcode 与 终端 之间来回 3 次", "组合工作 · 4 段"},
        {FragmentRunShape::wandering(4), "分散在 4 个应用之间", "4 段碎片"},
        {FragmentRunShape::mixed(), std::nullopt, "4 段碎片"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.shape.phrase(), c.phrase);
        EXPECT_EQ(c.shape.rowTitle(4), c.title);
    }
}
