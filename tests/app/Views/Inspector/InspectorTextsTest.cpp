// What the timeline item inspector says about an item's evidence and about a
// folded run, worked out from the item alone.

#include <gtest/gtest.h>

#include "app/Timeline/FragmentRunShape.h"
#include "app/Views/Inspector/InspectorTexts.h"
#include "app/Views/Today/TodayTestSupport.h"

using namespace ZurevEdaveMac;
using namespace ZurevEdaveTest::Today;

namespace {

ActivityTimelineItem folded(int count, double span) {
    ActivityTimelineItem run;
    run.id = "run";
    run.kind = ActivityTimelineItem::Kind::activity;
    run.start = at(9);
    for (int i = 0; i < count; ++i) {
        ActivityTimelineItem piece = item("f" + std::to_string(i), {session(100 + i, i % 2 ? "Safari" : "Xcode", "工作",
                                                                             at(9, i * 3), span)});
        piece.end = piece.start.addingSeconds(span);
        run.fragments.push_back(piece);
        run.sessions.push_back(piece.sessions.front());
    }
    run.end = at(9, count * 3);
    return run;
}

}  // namespace

TEST(InspectorTexts, EvidenceQualityIsClassifiedFromTheTopOfItsTable) {
    const std::string titled = "包含应用名和窗口标题；这些信息仍不能证明完成了什么。";
    // Two applications, only the longer one titled.
    ActivityTimelineItem two = item("a", {session(1, "Xcode", "工作", at(9), 1800, "main.cpp"),
                                          session(2, "Safari", "工作", at(9, 30), 600)});
    EXPECT_EQ(InspectorTexts::explanationText(two),
              "系统记录到前台应用 Xcode、Safari及窗口标题。标题说明屏幕上显示的内容，不自动证明完成了某项工作。");
    EXPECT_EQ(InspectorTexts::confidenceBadge(two), "部分片段包含窗口标题，其余只有应用名。");

    // Three applications: only the two longest are named; all titled.
    ActivityTimelineItem three = item("b", {session(3, "Notes", "工作", at(10), 300, "清单"),
                                            session(4, "Xcode", "工作", at(10, 5), 900, "a.cpp"),
                                            session(5, "Safari", "工作", at(10, 20), 600, "文档")});
    EXPECT_EQ(InspectorTexts::explanationText(three),
              "系统记录到前台应用 Xcode、Safari及窗口标题。标题说明屏幕上显示的内容，不自动证明完成了某项工作。");
    EXPECT_EQ(InspectorTexts::confidenceBadge(three), titled);

    // A title of spaces does not count as a title.
    ActivityTimelineItem blank = item("c", {session(6, "Xcode", "工作", at(11), 600, "   ")});
    EXPECT_EQ(InspectorTexts::explanationText(blank), "系统只记录到前台应用 Xcode和时长；具体做了什么仍未知。");
    EXPECT_EQ(InspectorTexts::confidenceBadge(blank), "只有应用名和时长，无法得知具体目标。");

    // No sessions at all.
    ActivityTimelineItem empty;
    empty.id = "d";
    empty.start = at(12);
    empty.end = at(13);
    EXPECT_EQ(InspectorTexts::explanationText(empty), "系统只记录到前台应用和时长；具体做了什么仍未知。");
    EXPECT_EQ(InspectorTexts::confidenceBadge(empty), "没有可读取的原始活动片段。");

    // An annotation of flags only does not make the item annotated.
    ActivityTimelineItem flagged = blank;
    flagged.annotation = TimelineAnnotation{};
    flagged.annotation->isFavorite = true;
    EXPECT_FALSE(InspectorTexts::hasAnnotationText(flagged));
    flagged.annotation->placeName = " 图书馆 ";
    EXPECT_TRUE(InspectorTexts::hasAnnotationText(flagged));
    EXPECT_EQ(InspectorTexts::confidenceBadge(flagged), "包含你添加的标题、活动或地点说明；原始片段仍可在下方核对。");

    // A place marker wins whatever the kind.
    ActivityTimelineItem place = two;
    place.placeMarker = ActivityTimelinePlaceMarker{};
    place.placeMarker->originDeviceID = "mac_1";
    EXPECT_EQ(InspectorTexts::confidenceBadge(place),
              "系统记录到地点到访或移动；显示名称来自地图线索或已同步的地点确认。来源设备：mac_1。");

    // A folded run that is annotated: the fold explains, the annotation grades.
    ActivityTimelineItem run = folded(3, 60);
    run.annotation = TimelineAnnotation{};
    run.annotation->title = "整理资料";
    EXPECT_EQ(InspectorTexts::explanationText(run),
              "这是一组短片段的展示折叠。展开后能逐条查看；折叠不会改变时长和来源记录。");
    EXPECT_EQ(InspectorTexts::confidenceBadge(run), "包含你添加的标题、活动或地点说明；原始片段仍可在下方核对。");
}

TEST(InspectorTexts, FoldNoteCountsTheFragmentsAndLeavesOutAnAverageOfZero) {
    const ActivityTimelineItem five = folded(5, 90);
    std::string expected = "这 5 段记录都不到 3 分钟，在时间线里折成了一条。";
    if (const auto phrase = FragmentRunShape::classify(five).phrase()) expected += *phrase + "。";
    expected += "平均每段 1 分钟，最短 1 分钟。展开这一行可以逐条查看，每一段都能单独整理。";
    EXPECT_EQ(InspectorTexts::fragmentRunNote(five), expected);

    const std::string zero = InspectorTexts::fragmentRunNote(folded(4, 0));
    EXPECT_EQ(zero.find("平均每段"), std::string::npos);
    EXPECT_EQ(zero.rfind("这 4 段记录都不到 3 分钟", 0), 0u);
}
