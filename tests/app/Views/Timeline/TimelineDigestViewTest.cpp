// The AI digest view from plain values: its rows, day-part sections and
// overview texts, the figures of a segment card, and the drawn view's cards,
// sections and callbacks; with screenshots.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/Design/AppIconProvider.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/SharedUI.h"
#include "app/Presentation/DigestRowView.h"
#include "app/Views/Timeline/TimelineAIDigestView.h"
#include "app/Presentation/ScreenshotLooks.h"
#include "app/Presentation/TimelineViewsTestSupport.h"
#include "support/EventLoop.h"
#include "support/HeldThreadPool.h"

using namespace ZurevEdaveMac;
using namespace TimelineViewsTest;
namespace Layout = ZurevEdaveMac::TimelineDigestLayout;

namespace {

class DigestTest : public PinnedZone {};

std::vector<std::string> rowIDs(const std::vector<DigestRow> &rows) {
    std::vector<std::string> ids;
    for (const DigestRow &row : rows) ids.push_back(row.id());
    return ids;
}

TimelineDigestSegment segment(std::vector<std::string> ids, std::string title, std::string summary = "写代码") {
    TimelineDigestSegment value;
    value.candidateIDs = std::move(ids);
    value.title = std::move(title);
    value.summary = std::move(summary);
    return value;
}

// An item of one session per (app, minutes) pair, starting at `start`.
ActivityTimelineItem sessionsItem(std::string id, Date start, std::vector<std::pair<std::string, int>> apps, int serial,
                                  std::optional<std::string> title = std::nullopt) {
    std::vector<ActivitySession> sessions;
    Date from = start;
    for (const auto &[app, minutes] : apps) {
        sessions.push_back(
            session(serial++, from, from.addingSeconds(minutes * 60.0), "工作", app, title, "com.example." + app));
        from = from.addingSeconds(minutes * 60.0);
    }
    return item(Kind::activity, std::move(id), start, from, std::move(sessions));
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST_F(DigestTest, RowsGatherSegmentsAndKeepEveryItemTheModelLeftOut) {
    const auto a = activity("a", at(9), at(9, 40), 1, "Xcode", std::string("Row.cpp"));
    const auto b = activity("b", at(10), at(10, 20), 2, "Safari");
    const auto c = activity("c", at(11), at(11, 30), 3, "终端");
    const auto note = noteItem("note", 1, at(10, 10), "想法");
    const auto gap = gapItem("gap", at(12), at(13));
    const auto fragments =
        run("run", {activity("f1", at(14), at(14, 2), 11), activity("f2", at(14, 2), at(14, 4), 12)});
    const std::vector<ActivityTimelineItem> folded{c, b, a, note, gap, fragments};

    // Without a digest: a local segment per activity, items for the rest.
    EXPECT_EQ(
        rowIDs(Layout::rows(std::nullopt, folded)),
        (std::vector<std::string>{"segment-a", "segment-b", "item-note", "segment-c", "item-gap", "segment-run"}));
    const auto localRows = Layout::rows(std::nullopt, folded);
    EXPECT_EQ(localRows[1].segment.summary, "记录到 Safari 的使用") << "no evidence line: the applications";
    EXPECT_EQ(localRows[0].segment.summary, "Row.cpp");
    EXPECT_EQ(localRows[0].segment.title, a.title());
    // Segments that name nothing found change nothing; one naming only fragments of a run matches nothing.
    TimelineDigest nothing;
    nothing.segments = {segment({"missing"}, "无"), segment({"f1", "f2"}, "碎片")};
    EXPECT_EQ(rowIDs(Layout::rows(nothing, folded)), rowIDs(Layout::rows(std::nullopt, folded)));

    TimelineDigest digest;
    digest.segments = {segment({"b", "a", "note"}, "上午写代码"), segment({"c"}, "终端")};
    const auto rows = Layout::rows(digest, folded);
    EXPECT_EQ(rowIDs(rows),
              (std::vector<std::string>{"segment-b|a|note", "item-note", "segment-c", "item-gap", "segment-run"}));
    EXPECT_TRUE(rows[0].isAI);
    std::vector<std::string> sources;
    for (const auto &source : rows[0].sources) sources.push_back(source.id);
    EXPECT_EQ(sources, (std::vector<std::string>{"a", "b", "note"})) << "sources by start; the note also stands alone";
    EXPECT_FALSE(rows.back().isAI);

    // A local row's summary without an evidence line names its applications.
    auto plain = sessionsItem("p", at(16), {{"Xcode", 10}, {"Safari", 20}, {"Xcode", 15}}, 40);
    plain.end = plain.start.addingSeconds(45 * 60);
    const auto local = Layout::rows(std::nullopt, {plain});
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].segment.title, plain.title());
    EXPECT_EQ(local[0].segment.summary, plain.evidenceLine());
}

TEST_F(DigestTest, EqualStartsPutTheDigestSegmentFirstAndSectionsFollowTheHour) {
    const auto a = activity("a", at(11, 40), at(12, 10), 1);
    const auto b = activity("b", at(13), at(13, 30), 2);
    const auto sameStart = activity("same", at(11, 40), at(11, 50), 3, "Safari");
    TimelineDigest digest;
    digest.segments = {segment({"a", "b"}, "跨午的工作")};
    const auto rows = Layout::rows(digest, {a, b, sameStart});
    EXPECT_EQ(rowIDs(rows), (std::vector<std::string>{"segment-a|b", "segment-same"}));
    const auto sections = Layout::sections(rows, calendar());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, QStringLiteral("上午")) << "a segment sits under its earliest source";

    struct Case {
        int hour, minute;
        const char *title;
    };
    for (const Case &c : std::vector<Case>{{4, 59, "凌晨"},
                                           {5, 0, "上午"},
                                           {11, 59, "上午"},
                                           {12, 0, "午后"},
                                           {17, 59, "午后"},
                                           {18, 0, "晚上"},
                                           {0, 0, "凌晨"},
                                           {23, 59, "晚上"}}) {
        EXPECT_EQ(Layout::sectionTitle(at(c.hour, c.minute), calendar()), QString::fromUtf8(c.title))
            << c.hour << ":" << c.minute;
    }
    const auto evening = Layout::sections(Layout::rows(std::nullopt, {activity("e", at(20), at(21), 9)}), calendar());
    ASSERT_EQ(evening.size(), 1u);
    EXPECT_EQ(evening[0].title, QStringLiteral("晚上"));
}

TEST_F(DigestTest, OverviewFallsBackToALocalSentenceWhenNothingDescribesTheDay) {
    const auto x1 = activity("x1", at(9), at(9, 30), 1, "Xcode");
    const auto x2 = activity("x2", at(10), at(10, 30), 2, "Safari");
    const auto x3 = activity("x3", at(11), at(11, 30), 3, "Xcode");
    const auto note = noteItem("note", 7, at(12), "记下");
    const std::vector<ActivityTimelineItem> folded{x1, x2, x3, note};
    TimelineDigest digest;
    digest.overview = "模型写的概览";
    digest.overviewCandidateIDs = {"x1", "x2", "x3"};
    EXPECT_EQ(Layout::visibleOverview(digest, folded),
              QStringLiteral("这一天记录了 3 段应用活动。主要涉及Xcode、Safari，具体内容暂时未知。"));
    digest.overviewCandidateIDs = {"missing"};
    EXPECT_EQ(Layout::visibleOverview(digest, folded), QStringLiteral("这一天还没有足够的活动记录。"));

    TimelineDigest dated = digest;
    dated.overviewZazarDates = {"2026-03-10"};
    EXPECT_EQ(Layout::visibleOverview(dated, folded), QStringLiteral("模型写的概览"));
    TimelineDigest lowerCase = digest;
    lowerCase.overviewCaptureIDs = {"capture:" +
                                    QString::fromStdString(note.capture->id.uuidString()).toLower().toStdString()};
    EXPECT_EQ(Layout::visibleOverview(lowerCase, folded), QStringLiteral("这一天还没有足够的活动记录。"));
    TimelineDigest upperCase = digest;
    upperCase.overviewCaptureIDs = {"capture:" + note.capture->id.uuidString()};
    EXPECT_EQ(Layout::visibleOverview(upperCase, folded), QStringLiteral("模型写的概览"));

    // Two candidate ids of which one matches, one matching note and one diary day: 3.
    TimelineDigest basis;
    basis.overviewCandidateIDs = {"x2", "missing"};
    basis.overviewCaptureIDs = {"capture:" + note.capture->id.uuidString(), "capture:nothing"};
    basis.overviewZazarDates = {"2026-03-09"};
    EXPECT_EQ(Layout::overviewBasisCount(basis, folded), 3);
    std::vector<std::string> ids;
    for (const auto &item : Layout::overviewItems(basis, folded)) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"x2", "note"}));
}

TEST_F(DigestTest, SegmentFiguresTokensCaptionsAndProvenance) {
    const auto abcd = sessionsItem("s", at(9), {{"A", 40}, {"B", 25}, {"C", 10}, {"D", 5}}, 1);
    DigestRow ai = DigestRow::makeSegment(segment({"s"}, "模型的标题", "模型的摘要"), {abcd}, true);
    auto figures = DigestSegmentFigures::make(ai);
    EXPECT_EQ(appNamesCaption(figures.tokens), QStringLiteral("A · B · +2"));
    EXPECT_EQ(figures.title, QStringLiteral("A、B、C 的记录"));
    EXPECT_EQ(figures.summary, QStringLiteral("记录到这几个应用的连续使用；具体内容暂时未知。"));
    EXPECT_EQ(figures.badge, QStringLiteral("本机记录"));
    EXPECT_TRUE(figures.showsLimitedDetail);

    auto described = sessionsItem("d", at(9), {{"A", 40}}, 10, std::string("周报.md"));
    figures =
        DigestSegmentFigures::make(DigestRow::makeSegment(segment({"d"}, "写周报", "整理本周进展"), {described}, true));
    EXPECT_EQ(figures.title, QStringLiteral("写周报"));
    EXPECT_EQ(figures.badge, QStringLiteral("AI 整理"));
    EXPECT_TRUE(figures.badgeIsAI);
    EXPECT_FALSE(figures.showsLimitedDetail);
    figures =
        DigestSegmentFigures::make(DigestRow::makeSegment(segment({"d"}, "本地", "本地摘要"), {described}, false));
    EXPECT_EQ(figures.badge, QStringLiteral("本机记录"));
    EXPECT_EQ(figures.title, QStringLiteral("本地"));

    auto empty = item(Kind::activity, "e", at(9), at(9, 10));
    figures = DigestSegmentFigures::make(DigestRow::makeSegment(segment({"e"}, "模型"), {empty}, true));
    EXPECT_EQ(figures.title, QStringLiteral("一段应用记录"));

    // Two items of one session each: the range runs over both, the total is their time only.
    const auto first = sessionsItem("one", at(9), {{"A", 30}}, 20);
    const auto second = sessionsItem("two", at(10), {{"B", 20}}, 21);
    const auto note = noteItem("note", 3, at(10, 30));
    figures = DigestSegmentFigures::make(
        DigestRow::makeSegment(segment({"one", "two", "note"}, "t"), {first, second, note}, true));
    EXPECT_EQ(figures.start, at(9));
    EXPECT_EQ(figures.end, at(10, 30));
    EXPECT_EQ(figures.total, 50 * 60);
    EXPECT_EQ(figures.evidenceCount, 3);

    // One bundle under two names: two tokens; a session ending before it starts adds nothing.
    auto renamed = sessionsItem("r", at(9), {{"A", 10}}, 30);
    renamed.sessions.push_back(session(31, at(9, 10), at(9, 5), "工作", "A2", std::nullopt, "com.example.A"));
    const auto tokens = appTokens({renamed});
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].identity(), tokens[1].identity());
    EXPECT_EQ(tokens[1].duration, 0);
    EXPECT_EQ(appNamesCaption({tokens[0]}), QStringLiteral("A"));
    EXPECT_EQ(appNamesCaption(tokens), QStringLiteral("A · A2"));
}

TEST_F(DigestTest, ViewWithoutADigestSaysWhyAndListsTheDay) {
    TimelineAIDigestView view;
    int settings = 0;
    std::vector<std::string> selected;
    view.setActions({[&](const ActivityTimelineItem &item) { selected.push_back(item.id); }, [&] { ++settings; }, {}});
    TimelineAIDigestView::Inputs inputs;
    inputs.foldedItems =
        shareRows({activity("a", at(9), at(9, 40), 1), noteItem("n", 1, at(13)), gapItem("g", at(19), at(20))});
    view.setInputs(inputs);
    EXPECT_EQ(view.cardVariant(), TimelineAIDigestView::CardVariant::message);
    EXPECT_EQ(view.cardTexts(),
              (QStringList{"先按本机记录展示；自动整理完成后会在这里出现。", "连接模型以启用自动整理"}));
    view.connectLink()->click();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(view.sectionTitles(), (std::vector<QString>{"上午", "午后", "晚上"}));
    ASSERT_EQ(view.rowViews().size(), 3u);
    view.rowViews()[0]->mainButton()->click();
    EXPECT_EQ(selected, std::vector<std::string>{"a"});
    EXPECT_TRUE(view.rowViews()[2]->visibleTexts().contains(QStringLiteral("这一段没有记录")));

    inputs.automaticAnalysisEnabled = false;
    inputs.hasVerifiedConnection = true;
    view.setInputs(inputs);
    EXPECT_EQ(view.cardTexts(), QStringList{"自动采集与 AI 整理已关闭，当前显示本机记录。"});
    EXPECT_EQ(view.connectLink(), nullptr);
    inputs.errorMessage = "连接超时";
    view.setInputs(inputs);
    EXPECT_EQ(view.cardTexts(), QStringList{"连接超时"});
    inputs.isGenerating = true;
    view.setInputs(inputs);
    EXPECT_EQ(view.cardVariant(), TimelineAIDigestView::CardVariant::generating);
    EXPECT_EQ(view.cardTexts(), (QStringList{"AI 正在整理这一天", "先显示已有记录，整理完成后会自动更新。"}));

    inputs.foldedItems = shareRows({});
    view.setInputs(inputs);
    ASSERT_NE(view.emptyState(), nullptr);
    EXPECT_EQ(shownTexts(*view.emptyState()),
              (QStringList{"这一天还没有可整理的应用记录。", "有快记时会在下方显示；未记录的时段不会被补成活动。"}));
    EXPECT_TRUE(view.rowViews().empty());
}

TEST_F(DigestTest, TheSameInputsKeepTheRowsAndALongDayMakesItsRowsAsTheyComeNear) {
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(680, 420);
    auto *view = new TimelineAIDigestView;
    area.setWidget(view);
    TimelineAIDigestView::Inputs inputs;
    // Sixty activities of a morning: one section, far taller than the area.
    std::vector<ActivityTimelineItem> morning;
    for (int i = 0; i < 60; ++i)
        morning.push_back(activity("a" + std::to_string(i), at(5, i * 5), at(5, i * 5 + 4), i + 1));
    inputs.foldedItems = shareRows(morning);
    view->setInputs(inputs);
    area.show();
    settle();
    const std::vector<DigestRowView *> first = view->rowViews();
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first.size(), 30u);

    // Handed the same inputs again (a selection change does), nothing is made
    // anew; nor from another evaluation that gave the same rows.
    const QPointer<DigestClickArea> card = view->connectLink();
    ASSERT_FALSE(card.isNull());
    view->setInputs(inputs);
    settle();
    EXPECT_EQ(view->rowViews(), first);
    inputs.foldedItems = shareRows(morning);
    view->setInputs(inputs);
    settle();
    EXPECT_EQ(view->rowViews(), first);
    EXPECT_EQ(view->connectLink(), card.data()) << "the same rows made the view again";

    // Read down the day a screen at a time: every row is made on the way.
    QScrollBar *bar = area.verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + area.viewport()->height());
        settle();
    }
    EXPECT_EQ(view->rowViews().size(), 60u);

    // A changed day makes its rows again.
    morning.pop_back();
    inputs.foldedItems = shareRows(morning);
    view->setInputs(inputs);
    settle();
    EXPECT_NE(view->rowViews().front(), first.front());
}

TEST_F(DigestTest, NewInputsKeepTheViewsOfUnchangedRowsAndMakeChangedRowsAgain) {
    TimelineAIDigestView view;
    TimelineAIDigestView::Inputs inputs;
    // Few enough rows for the first block, which a view outside a scroll area makes at once.
    static_assert(TimelineAIDigestView::rowBlockSize >= 4);
    std::vector<ActivityTimelineItem> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(activity("a" + std::to_string(i), at(9, i * 10), at(9, i * 10 + 8), i + 1));
    inputs.foldedItems = shareRows(rows);
    view.resize(680, 900);
    view.show();
    view.setInputs(inputs);
    settle();
    const std::vector<DigestRowView *> first = view.rowViews();
    ASSERT_EQ(first.size(), 3u);

    // A switch: the last stretch turns out to be another application's, and a new one begins.
    rows[2] = activity("a2", at(9, 20), at(9, 28), 3, "Safari");
    rows.push_back(activity("a3", at(9, 30), at(9, 38), 4, "Mail"));
    inputs.foldedItems = shareRows(rows);
    view.setInputs(inputs);
    settle();
    const std::vector<DigestRowView *> second = view.rowViews();
    ASSERT_EQ(second.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(second[i], first[i]) << "unchanged row " << i << " keeps its view";
    EXPECT_EQ(std::find(first.begin(), first.end(), second[2]), first.end()) << "a changed row is made again";
    EXPECT_TRUE(second[2]->visibleTexts().join(" ").contains("Safari"))
        << second[2]->visibleTexts().join(" ").toStdString();
    EXPECT_TRUE(second[3]->visibleTexts().join(" ").contains("Mail"));
    for (DigestRowView *row : second) EXPECT_TRUE(row->isVisible()) << row->row().id();
}

// Rows made ahead with the day's build are the view's rows only while they
// were made of the digest and the items the view shows: a digest that came
// since, or other items, have their rows made by the view.
TEST_F(DigestTest, RowsMadeAheadAreShownOnlyForTheDigestAndItemsTheyWereMadeOf) {
    const auto a = activity("a", at(9), at(9, 40), 1);
    const auto b = activity("b", at(14), at(14, 30), 2, "Safari");
    const SharedTimelineItems day = shareRows({a, b});
    const SharedTimelineItems other = shareRows({a});
    TimelineDigest digest;
    digest.segments = {segment({"a", "b"}, "全天的工作")};
    const auto zone = ZurevEdavePlatform::Calendar::current();
    struct Case {
        const char *name;
        std::optional<TimelineDigest> shown;
        SharedTimelineItems items;
        std::optional<TimelineDigest> madeWith;
        SharedTimelineItems madeOf;
        bool madeAheadShown;
    };
    const std::vector<Case> cases{
        {"made of what is shown", digest, day, digest, day, true},
        {"a digest arrived after the build", digest, day, std::nullopt, day, false},
        {"the digest went after the build", std::nullopt, day, digest, day, false},
        {"another build's items", std::nullopt, other, std::nullopt, day, false},
    };
    const auto shownIDs = [](const TimelineAIDigestView &view) {
        std::vector<std::string> ids;
        for (DigestRowView *row : view.rowViews()) ids.push_back(row->row().id());
        return ids;
    };
    for (const Case &c : cases) {
        TimelineAIDigestView view;
        view.resize(680, 900);
        view.show();
        TimelineAIDigestView::Inputs inputs;
        inputs.digest = c.shown;
        inputs.foldedItems = c.items;
        inputs.layout = Layout::layout(c.madeWith, c.madeOf, zone);
        const int before = Layout::layouts();
        view.setInputs(inputs);
        settle();
        EXPECT_EQ(Layout::layouts() - before, c.madeAheadShown ? 0 : 1) << c.name;
        EXPECT_EQ(shownIDs(view), rowIDs(Layout::rows(c.shown, rowsOf(c.items)))) << c.name;

        // A change of the card alone shows the same rows without making them again.
        inputs.isStale = true;
        const int rebuilt = Layout::layouts();
        view.setInputs(inputs);
        settle();
        EXPECT_EQ(Layout::layouts(), rebuilt) << c.name;
        EXPECT_EQ(shownIDs(view), rowIDs(Layout::rows(c.shown, rowsOf(c.items)))) << c.name;
    }
}

// The rows and items the view lets go of are freed on a worker: a busy
// day's take a while to free.
TEST_F(DigestTest, RowsTheViewLetsGoOfAreFreedOnAWorker) {
    TimelineAIDigestView view;
    TimelineAIDigestView::Inputs inputs;
    inputs.foldedItems = shareRows({activity("a", at(9), at(9, 40), 1)});
    inputs.layout = Layout::layout(std::nullopt, inputs.foldedItems, ZurevEdavePlatform::Calendar::current());
    const std::weak_ptr<const DigestLayout> rows = inputs.layout;
    const std::weak_ptr<const std::vector<ActivityTimelineItem>> items = inputs.foldedItems;
    view.setInputs(std::move(inputs));
    {
        ZurevEdaveTest::HeldThreadPool held;
        TimelineAIDigestView::Inputs next;
        next.foldedItems = shareRows({activity("b", at(10), at(10, 30), 2)});
        view.setInputs(std::move(next));
        settle();
        EXPECT_FALSE(rows.expired()) << "freed on the window's thread";
        EXPECT_FALSE(items.expired()) << "freed on the window's thread";
    }
    EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return rows.expired() && items.expired(); }));
}

TEST_F(DigestTest, ViewWithADigestShowsItsStateOverviewAndBasis) {
    const auto a = activity("a", at(9), at(9, 40), 1, "Xcode", std::string("周报.md"));
    const auto note = noteItem("n", 1, at(10));
    TimelineAIDigestView view;
    std::vector<std::string> selected;
    int journal = 0;
    view.setActions({[&](const ActivityTimelineItem &item) { selected.push_back(item.id); }, {}, [&] { ++journal; }});
    TimelineAIDigestView::Inputs inputs;
    TimelineDigest digest;
    digest.overview = "上午写了周报。";
    digest.overviewCandidateIDs = {"a"};
    digest.overviewCaptureIDs = {"capture:" + note.capture->id.uuidString()};
    digest.overviewZazarDates = {"2026-03-10"};
    digest.segments = {segment({"a"}, "写周报", "整理本周")};
    inputs.digest = digest;
    inputs.foldedItems = shareRows({a, note});
    inputs.isGenerating = true;
    inputs.isStale = true;
    inputs.lastUpdated = at(8, 5);
    inputs.errorMessage = "不应显示";
    view.setInputs(inputs);
    EXPECT_EQ(view.cardTexts(), (QStringList{"AI 整理的一天", "正在更新", "依据旧记录 · 08:05", "上午写了周报。",
                                             "查看概览依据 · 3 条"}));
    ASSERT_EQ(view.basisEntries().size(), 3u);
    EXPECT_EQ(view.basisEntries()[0]->objectName(), QStringLiteral("活动 · 09:00"));
    EXPECT_EQ(view.basisEntries()[1]->objectName(), QStringLiteral("快记 · 10:00"));
    EXPECT_EQ(view.basisEntries()[2]->objectName(), QStringLiteral("日记 · 2026-03-10"));
    view.basisEntries()[1]->click();
    view.basisEntries()[2]->click();
    EXPECT_EQ(selected, std::vector<std::string>{"n"});
    EXPECT_EQ(journal, 1);

    inputs.isGenerating = false;
    inputs.isStale = false;
    view.setInputs(inputs);
    EXPECT_EQ(view.cardTexts()[1], QStringLiteral("更新于 08:05"));
}

TEST_F(DigestTest, SegmentCardSelectsItsFirstSourceAndListsItsEvidence) {
    ScriptedAppIconProvider icons;
    QImage pixels(21, 21, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    icons.setIcon(QStringLiteral("com.example.A"), QIcon(QPixmap::fromImage(pixels)));
    AppIconProvider::setCurrent(&icons);
    const auto first = sessionsItem("one", at(9), {{"A", 30}, {"B", 10}, {"C", 5}}, 1);
    const auto second = sessionsItem("two", at(10), {{"D", 20}}, 10);
    std::vector<std::string> selected;
    DigestRowView row(DigestRow::makeSegment(segment({"one", "two"}, "<b>x</b>", "摘要"), {first, second}, false),
                      [&](const ActivityTimelineItem &item) { selected.push_back(item.id); });
    row.resize(620, row.heightForWidth(620));
    row.show();
    settle();
    EXPECT_TRUE(row.visibleTexts().contains(QStringLiteral("<b>x</b>")));
    EXPECT_TRUE(row.visibleTexts().contains(QStringLiteral("本机记录")));
    EXPECT_TRUE(row.visibleTexts().contains(QStringLiteral("查看依据 · 4 条")));
    EXPECT_TRUE(row.visibleTexts().contains(QStringLiteral("+2")));
    ASSERT_EQ(row.logos().size(), 2u);
    EXPECT_TRUE(row.logos()[0]->hasImage());
    EXPECT_FALSE(row.logos()[1]->hasImage()) << "an application without an icon shows the fallback";
    EXPECT_EQ(icons.lookups(), (QStringList{"com.example.A", "com.example.D"}));

    row.mainButton()->click();
    EXPECT_FALSE(row.isEvidenceExpanded());
    row.evidenceToggle()->click();
    EXPECT_TRUE(row.isEvidenceExpanded());
    EXPECT_EQ(selected, std::vector<std::string>{"one"}) << "the label only opens the list";
    ASSERT_EQ(row.evidenceLines().size(), 2u);
    row.evidenceLines()[1]->click();
    EXPECT_EQ(selected, (std::vector<std::string>{"one", "two"}));
    AppIconProvider::setCurrent(nullptr);
}

// The first frame of a logo shows the fallback; the icon is asked for once
// that frame is out, only by a logo that was painted and still lives.
TEST_F(DigestTest, LogoAsksForItsIconAfterItsFirstFrame) {
    ScriptedAppIconProvider icons;
    QImage pixels(21, 21, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    icons.setIcon(QStringLiteral("com.example.A"), QIcon(QPixmap::fromImage(pixels)));
    icons.setIcon(QStringLiteral("com.example.B"), QIcon(QPixmap::fromImage(pixels)));
    AppIconProvider::setCurrent(&icons);

    TimelineAppLogo logo({"com.example.A", "A", 60});
    logo.show();
    logo.repaint();
    EXPECT_FALSE(logo.hasImage()) << "the first frame shows the fallback";
    EXPECT_TRUE(icons.lookups().isEmpty()) << "no lookup before the frame is out";
    settle();
    EXPECT_TRUE(logo.hasImage());
    EXPECT_EQ(icons.lookups(), QStringList{"com.example.A"});
    logo.repaint();
    settle();
    EXPECT_EQ(icons.lookups(), QStringList{"com.example.A"}) << "one lookup per application";

    logo.setToken({"com.example.B", "B", 60});
    EXPECT_EQ(icons.lookups(), QStringList{"com.example.A"});
    logo.repaint();
    settle();
    EXPECT_EQ(icons.lookups(), (QStringList{"com.example.A", "com.example.B"}));

    {
        TimelineAppLogo unpainted({"com.example.C", "C", 60});
        settle();
        TimelineAppLogo gone({"com.example.D", "D", 60});
        gone.show();
        gone.repaint();
    }
    settle();
    EXPECT_EQ(icons.lookups(), (QStringList{"com.example.A", "com.example.B"}))
        << "a logo never painted or gone before its lookup asks nothing";
    AppIconProvider::setCurrent(nullptr);
}

TEST_F(DigestTest, ClickAreasReadAsButtonsAndDisclosureLabelsSayWhetherTheyAreOpen) {
    const auto first = sessionsItem("one", at(9), {{"A", 30}, {"B", 10}, {"C", 5}}, 1);
    const auto second = sessionsItem("two", at(10), {{"D", 20}}, 10);
    std::vector<std::string> selected;
    DigestRowView row(DigestRow::makeSegment(segment({"one", "two"}, "写周报", "整理本周"), {first, second}, false),
                      [&](const ActivityTimelineItem &item) { selected.push_back(item.id); });
    row.resize(620, row.heightForWidth(620));
    row.show();
    settle();

    QAccessibleInterface *main = QAccessible::queryAccessibleInterface(row.mainButton());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->role(), QAccessible::Button);
    EXPECT_EQ(main->text(QAccessible::Name), QStringLiteral("写周报，整理本周，09:00–10:20，1 小时 5 分"))
        << "title, summary and figures, without the icon strip's count";
    main->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected, std::vector<std::string>{"one"});

    // The evidence label: a button that opens and closes the list, its
    // chevron turned down while open.
    DigestClickArea *toggle = row.evidenceToggle();
    auto *chevron = toggle->findChild<TavikSymbol *>();
    ASSERT_NE(chevron, nullptr);
    QAccessibleInterface *label = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_EQ(label->role(), QAccessible::Button);
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("查看依据 · 4 条"));
    EXPECT_EQ(label->childCount(), 0);
    EXPECT_TRUE(label->state().expandable);
    EXPECT_FALSE(label->state().expanded);
    EXPECT_EQ(chevron->symbol(), iconNamed("chevron.right"));
    label->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(row.isEvidenceExpanded());
    EXPECT_TRUE(label->state().expanded);
    EXPECT_EQ(chevron->symbol(), iconNamed("chevron.down"));
    EXPECT_EQ(selected, std::vector<std::string>{"one"}) << "the label selects nothing";
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(row.isEvidenceExpanded());
    EXPECT_EQ(chevron->symbol(), iconNamed("chevron.right"));

    // An evidence line reads its time and applications.
    ASSERT_EQ(row.evidenceLines().size(), 2u);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row.evidenceLines()[1])->text(QAccessible::Name),
              QStringLiteral("10:00，D"));

    // Keyboard focus shows a ring; a click's focus does not.
    row.activateWindow();
    toggle->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(toggle->hasFocus());
    EXPECT_TRUE(toggle->showsFocusRing());
    QTest::mouseClick(row.mainButton(), Qt::LeftButton);
    EXPECT_TRUE(row.mainButton()->hasFocus());
    EXPECT_FALSE(row.mainButton()->showsFocusRing());
}

TEST_F(DigestTest, OverviewBasisLabelOpensItsListAsADisclosure) {
    const auto a = activity("a", at(9), at(9, 40), 1, "Xcode", std::string("周报.md"));
    TimelineAIDigestView view;
    TimelineAIDigestView::Inputs inputs;
    TimelineDigest digest;
    digest.overview = "上午写了周报。";
    digest.overviewCandidateIDs = {"a"};
    inputs.digest = digest;
    inputs.foldedItems = shareRows({a});
    view.setInputs(inputs);
    view.resize(620, view.heightForWidth(620));
    view.show();
    settle();
    ASSERT_NE(view.basisToggle(), nullptr);
    QAccessibleInterface *label = QAccessible::queryAccessibleInterface(view.basisToggle());
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("查看概览依据 · 1 条"));
    EXPECT_TRUE(label->state().collapsed);
    ASSERT_EQ(view.basisEntries().size(), 1u);
    EXPECT_FALSE(view.basisEntries()[0]->isVisible());
    view.basisToggle()->click();
    EXPECT_TRUE(view.basisEntries()[0]->isVisible());
    EXPECT_TRUE(label->state().expanded);
    EXPECT_EQ(view.basisToggle()->findChild<TavikSymbol *>()->symbol(), iconNamed("chevron.down"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view.basisEntries()[0])->text(QAccessible::Name),
              QStringLiteral("活动 · 09:00"));
}

TEST_F(DigestTest, ScreenshotsInBothDensitiesAndDark) {
    ScriptedAppIconProvider icons;
    AppIconProvider::setCurrent(&icons);
    for (const ScreenshotLook &look : screenshotLooks) {
        SCOPED_TRACE(look.suffix);
        QWidget root;
        TavikAppEnvironment::apply(&root, look.density, false, TavikPalette::seafoam, look.scheme);
        auto *stack = new TavikStack(TavikStack::Axis::vertical, &root);
        stack->setAlign(TavikStack::Align::fill);
        auto *view = new TimelineAIDigestView(&root);
        TimelineAIDigestView::Inputs inputs;
        const auto a =
            sessionsItem("a", at(4, 30), {{"Xcode", 40}, {"Safari", 12}, {"终端", 8}}, 1, std::string("周报.md"));
        const auto b = sessionsItem("b", at(9), {{"微信", 25}}, 10);
        const auto note = noteItem("n", 1, at(13), "午饭后散步二十分钟，想清楚了周报的结构");
        const auto place = placeItem("p", 1, at(15), "图书馆");
        const auto gap = gapItem("g", at(19), at(21));
        TimelineDigest digest;
        digest.overview = "凌晨写完周报，上午处理消息，下午去了图书馆。";
        digest.overviewCandidateIDs = {"a"};
        digest.overviewZazarDates = {"2026-03-10"};
        digest.segments = {segment({"a"}, "写周报", "把本周进展整理成文")};
        inputs.digest = digest;
        inputs.foldedItems = shareRows({a, b, note, place, gap});
        inputs.lastUpdated = at(21, 30);
        view->setInputs(inputs);
        stack->addWidget(view);
        root.resize(680, root.heightForWidth(680) > 0 ? root.heightForWidth(680) : 900);
        root.show();
        settle();
        root.resize(680, std::max(root.height(), view->heightForWidth(680)));
        settle();
        ZurevEdaveTest::saveScreenshot(root, QStringLiteral("timeline-digest-") + QLatin1String(look.suffix));
        EXPECT_EQ(view->sectionTitles(), (std::vector<QString>{"凌晨", "上午", "午后", "晚上"}));

        // A card taller than the day (the page's timeline card has a minimum
        // height): the extra stays below the rows, no row is stretched.
        root.resize(680, root.height() + 600);
        settle();
        for (DigestRowView *row : view->rowViews()) EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
    }
    AppIconProvider::setCurrent(nullptr);
}
