// The day overview: its texts from plain timelines (empty days, gaps only,
// sessions without length or beyond the day, folded runs of each shape) and
// the panel on screen in both densities.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "app/Design/SharedUI.h"
#include "app/Views/Timeline/TimelineDayOverview.h"
#include "support/ScopedEnv.h"
#include "app/Presentation/RibbonTestSupport.h"

using namespace ZurevEdaveMac;
using namespace RibbonTest;
using ZurevEdaveTest::ScopedEnv;

namespace {

const Calendar shanghai = Calendar::withTimeZone("Asia/Shanghai");
const char *const noFootprint = "这一天还没有实时足迹。未记录不等于没有发生，也不按零计算。";

Date sh(int hour, int minute = 0, int second = 0) {
    return local(shanghai, 2026, 12, 12, hour, minute, second);
}

ActivityTimeline emptyDay() {
    ActivityTimeline timeline;
    timeline.date = sh(12);
    timeline.dayInterval = shanghai.dayInterval(sh(12));
    return timeline;
}

// A timeline of the items, with their sessions as the day's sessions.
ActivityTimeline dayOf(std::vector<ActivityTimelineItem> items, std::vector<ActivityTimelineItem> folded = {}) {
    ActivityTimeline timeline = emptyDay();
    for (const auto &item : items)
        timeline.sessions.insert(timeline.sessions.end(), item.sessions.begin(), item.sessions.end());
    timeline.items = std::move(items);
    timeline.foldedItems = folded.empty() ? timeline.items : std::move(folded);
    return timeline;
}

// A folded run whose fragments use the applications with these seconds, in order.
ActivityTimelineItem run(const std::string &id, const std::vector<std::pair<std::string, int>> &uses) {
    ActivityTimelineItem item;
    item.id = id;
    Date at = sh(10);
    for (std::size_t i = 0; i < uses.size(); ++i) {
        item.fragments.push_back(
            activity(id + std::to_string(i), at, at.addingSeconds(uses[i].second), "娱乐", uses[i].first));
        at = at.addingSeconds(uses[i].second);
    }
    item.start = item.fragments.front().start;
    item.end = at;
    return item;
}

std::string tooltipText(QWidget *widget) {
    QTextDocument document;
    document.setHtml(widget->toolTip());
    return document.toPlainText().toStdString();
}

int panelHeight(QWidget &panel) {
    const int forWidth = panel.heightForWidth(640);
    return forWidth > 0 ? forWidth : panel.sizeHint().height();
}

class TimelineDayOverviewTest : public ::testing::Test {
protected:
    ScopedEnv locale_{"LC_ALL", std::string("zh_CN.UTF-8")};
};

}  // namespace

TEST_F(TimelineDayOverviewTest, EmptyDayWithWriting) {
    const auto texts = TimelineDayOverviewTexts::make(sh(12), false, emptyDay(), true, shanghai);
    EXPECT_EQ(texts.title.toStdString(), "12月12日");
    EXPECT_FALSE(texts.recordedSpan);
    EXPECT_EQ(texts.panelDetail.toStdString(), "已写日记");
    const char *values[] = {"0 分钟", "0 分钟", "—", "—"};
    const char *titles[] = {"已记录", "专注", "最长专注", "短切换"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texts.figures[i].title.toStdString(), titles[i]);
        EXPECT_EQ(texts.figures[i].value.toStdString(), values[i]);
    }
    EXPECT_EQ(texts.figures[0].explanation.toStdString(), "本机实时片段");
    EXPECT_EQ(texts.figures[1].explanation.toStdString(), "工作 · 学习 · 创作");
    EXPECT_EQ(texts.figures[2].explanation.toStdString(), "单段最长的一次");
    EXPECT_EQ(texts.figures[3].explanation.toStdString(), "不足 3 分钟的切屏折进碎片带；这一天没有");
    EXPECT_EQ(texts.coverageNote.toStdString(), noFootprint);
    // Today is named so whatever the date.
    EXPECT_EQ(TimelineDayOverviewTexts::make(sh(12).addingSeconds(-86400 * 40), true, emptyDay(), false, shanghai)
                  .title.toStdString(),
              "今天");
}

TEST_F(TimelineDayOverviewTest, SpanAndWritingStatusInTheDetail) {
    struct Case {
        const char *name;
        const char *locale;
        ActivityTimeline timeline;
        bool hasWriting;
        const char *detail;
    };
    const Case cases[] = {
        {"span", "zh_CN.UTF-8",
         dayOf({gap("g", sh(0), sh(9, 5)), activity("a", sh(9, 5), sh(12), "工作"),
                pointItem("n", Kind::capture, sh(17, 40), 0)}),
         false, "09:05 – 17:40 · 未写日记"},
        {"span in English", "en_US.UTF-8", dayOf({activity("a", sh(9, 5), sh(13, 30), "工作")}), true,
         "9:05\u202FAM – 1:30\u202FPM · 已写日记"},
        {"gaps only", "zh_CN.UTF-8", dayOf({gap("g", sh(0), sh(23))}), false, "未写日记"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv locale("LC_ALL", std::string(c.locale));
        EXPECT_EQ(
            TimelineDayOverviewTexts::make(sh(12), false, c.timeline, c.hasWriting, shanghai).panelDetail.toStdString(),
            c.detail);
    }
}

TEST_F(TimelineDayOverviewTest, FiguresAndFootnoteFromTheSessions) {
    struct Case {
        const char *name;
        ActivityTimeline timeline;
        const char *recorded, *focus, *longest, *note;
    };
    ActivityTimeline zeroLength = dayOf({activity("a", sh(9), sh(9), "工作")});
    ActivityTimeline reversed = dayOf({activity("a", sh(9), sh(9))});
    reversed.sessions = {session(sh(10), sh(9))};
    // Sessions that overlap add up to more than the day.
    ActivityTimeline overfull = dayOf({activity("a", sh(0), sh(23, 59), "娱乐"), activity("b", sh(1), sh(23), "娱乐")});
    const Case cases[] = {
        {"zero-length sessions", zeroLength, "0 分钟", "0 分钟", "—", noFootprint},
        {"negative sessions", reversed, "0 分钟", "0 分钟", "—", noFootprint},
        {"focus", dayOf({activity("a", sh(9), sh(10, 30), "工作"), activity("b", sh(11), sh(11, 20), "学习")}),
         "1 小时 50 分", "1 小时 50 分", "1 小时 30 分",
         "灰色区间没有实时足迹：这一天有 22 小时 10 分 未被记录，不按零计算。"},
        {"no focus", dayOf({activity("a", sh(9), sh(11), "娱乐")}), "2 小时", "0 分钟", "—",
         "灰色区间没有实时足迹：这一天有 22 小时 未被记录，不按零计算。"},
        {"beyond the day", overfull, "45 小时 59 分", "0 分钟", "—",
         "灰色区间没有实时足迹：这一天有 0 分钟 未被记录，不按零计算。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = TimelineDayOverviewTexts::make(sh(12), false, c.timeline, false, shanghai);
        EXPECT_EQ(texts.figures[0].value.toStdString(), c.recorded);
        EXPECT_EQ(texts.figures[1].value.toStdString(), c.focus);
        EXPECT_EQ(texts.figures[2].value.toStdString(), c.longest);
        EXPECT_EQ(texts.coverageNote.toStdString(), c.note);
    }
}

TEST_F(TimelineDayOverviewTest, ShortSwitchesExplainTheirRuns) {
    const auto composed = [](const std::string &id) {
        return run(id, {{"Editor", 100}, {"Terminal", 10}, {"Editor", 100}});
    };
    const auto wandering = run("w", {{"Video", 10}, {"Chat", 10}, {"Mail", 10}});
    const auto intraApp = run("i", {{"Editor", 20}, {"Editor", 20}});
    const auto mixed = run("m", {{"Editor", 50}, {"Chat", 50}});
    const auto fragment = activity("f", sh(13), sh(13, 1), "娱乐");
    struct Case {
        const char *name;
        std::vector<ActivityTimelineItem> folded;
        const char *value;
        const char *detail;
    };
    const Case cases[] = {
        // One short switch that stayed an item of its own: no run.
        {"single", {fragment}, "1 段", "不足 3 分钟，折进 0 条碎片带"},
        {"half composed",
         {composed("c1"), composed("c2"), wandering, intraApp},
         "1 段",
         "不足 3 分钟，折进 4 条碎片带，部分分散在多个应用之间"},
        {"mostly composed",
         {composed("c1"), composed("c2"), wandering},
         "1 段",
         "不足 3 分钟，折进 3 条碎片带，多为多工具组合工作"},
        {"inside one app and mixed", {intraApp, mixed}, "1 段", "不足 3 分钟，折进 2 条碎片带"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = TimelineDayOverviewTexts::make(sh(12), false, dayOf({fragment}, c.folded), false, shanghai);
        EXPECT_EQ(texts.figures[3].value.toStdString(), c.value);
        EXPECT_EQ(texts.figures[3].explanation.toStdString(), c.detail);
    }
    ActivityTimeline three =
        dayOf({fragment, activity("g", sh(14), sh(14, 2), "娱乐"), activity("h", sh(15), sh(15, 2))});
    EXPECT_EQ(TimelineDayOverviewTexts::make(sh(12), false, three, false, shanghai).figures[3].value.toStdString(),
              "3 段");
}

TEST_F(TimelineDayOverviewTest, TooltipsShowTheirTextAsWritten) {
    app();
    std::unique_ptr<TavikStat> stat(TimelineDayOverview::metric(
        QStringLiteral("<b>已记录</b>"), QStringLiteral("1 分钟"), QStringLiteral("a < b & <i>c</i>")));
    EXPECT_EQ(tooltipText(stat.get()), "<b>已记录</b>：a < b & <i>c</i>");
}

TEST_F(TimelineDayOverviewTest, PanelInBothDensities) {
    app();
    struct Case {
        TavikDensity density;
        const char *name;
        double spacing;
        ColorScheme scheme = ColorScheme::light;
    };
    const Case cases[] = {{TavikDensity::standard, "standard", 12},
                          {TavikDensity::compact, "compact", 10.08},
                          {TavikDensity::standard, "dark", 12, ColorScheme::dark}};
    const ActivityTimeline timeline =
        dayOf({activity("a", sh(9), sh(10, 30), "工作"), activity("f", sh(13), sh(13, 1), "娱乐"),
               pointItem("n", Kind::capture, sh(18), 0)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget root;
        root.resize(640, 240);
        TavikAppEnvironment::apply(&root, c.density, false, TavikPalette::seafoam, c.scheme);
        auto *overview = new TimelineDayOverview(sh(12), false, timeline, true, &root, shanghai);
        overview->setGeometry(0, 0, 640, panelHeight(*overview));
        root.show();
        settle();
        EXPECT_DOUBLE_EQ(overview->contentColumnStack()->stackSpacing(), c.spacing);
        EXPECT_EQ(overview->texts().panelDetail.toStdString(), "09:00 – 18:00 · 已写日记");
        const char *values[] = {"1 小时 31 分", "1 小时 30 分", "1 小时 30 分", "1 段"};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(overview->figure(i)->valueText()->text().toStdString(), values[i]);
        EXPECT_EQ(tooltipText(overview->figure(1)), "专注：工作 · 学习 · 创作");
        EXPECT_EQ(overview->footnote()->text().toStdString(),
                  "灰色区间没有实时足迹：这一天有 22 小时 29 分 未被记录，不按零计算。");
        saveScreenshot(root, QStringLiteral("timeline-overview-%1").arg(QLatin1String(c.name)));
    }
}

TEST_F(TimelineDayOverviewTest, EmptyPanelOnScreen) {
    app();
    QWidget root;
    root.resize(640, 240);
    TavikAppEnvironment::apply(&root, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    auto *overview = new TimelineDayOverview(sh(12), true, emptyDay(), true, &root, shanghai);
    overview->setGeometry(0, 0, 640, panelHeight(*overview));
    root.show();
    settle();
    const char *values[] = {"0 分钟", "0 分钟", "—", "—"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(overview->figure(i)->valueText()->text().toStdString(), values[i]);
    EXPECT_EQ(tooltipText(overview->figure(3)), "短切换：不足 3 分钟的切屏折进碎片带；这一天没有");
    EXPECT_EQ(overview->footnote()->text().toStdString(), noFootprint);
    saveScreenshot(root, QStringLiteral("timeline-overview-empty"));
}
