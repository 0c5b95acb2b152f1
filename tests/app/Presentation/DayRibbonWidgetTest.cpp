// The ribbon on screen (offscreen platform): scrubbing with the pointer, the
// crosshair, the accessible element, the committed position announced, the
// compact density and screenshots of an ordinary and a 25-hour day.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "app/Presentation/Announcer.h"
#include "app/Presentation/TavikDayRibbon.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"
#include "RibbonTestSupport.h"

using namespace ZurevEdaveMac;
using namespace RibbonTest;
using ZurevEdaveTest::ScopedEnv;

namespace {

const Calendar shanghai = Calendar::withTimeZone("Asia/Shanghai");

Date sh(int hour, int minute = 0) {
    return local(shanghai, 2026, 12, 12, hour, minute);
}

std::vector<ActivityTimelineItem> busyDay() {
    return {gap("g0", sh(0), sh(8, 30)),
            activity("mail", sh(8, 30), sh(9, 10), "沟通", "Mail"),
            activity("write", sh(9, 10), sh(11, 40), "创作", "Writer"),
            pointItem("note", Kind::capture, sh(11, 50)),
            activity("f1", sh(13, 0), sh(13, 2), "娱乐", "Video"),
            activity("f2", sh(13, 2), sh(13, 4), "娱乐", "Chat"),
            pointItem("home", Kind::place, sh(18), 5400),
            activity("code", sh(14), sh(17), "工作", "Editor")};
}

// One mouse event at x in the band, delivered synchronously.
void send(QWidget *band, QEvent::Type type, double x, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    const QPointF at(x, 20);
    QMouseEvent event(type, at, band->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(band, &event);
}

void hover(QWidget *band, double x) {
    const QPointF at(x, 20);
    QMouseEvent event(QEvent::MouseMove, at, band->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(band, &event);
}

class DayRibbonWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.resize(320, 120);
        ribbon_ = new TavikDayRibbon({sh(12), shareRows(busyDay()), sh(15, 30), {}}, &root_, shanghai);
        ribbon_->setGeometry(16, 16, 288, ribbon_->sizeHint().height());
        root_.show();
        settle();
    }

    void record() {
        ribbon_->setOnScrub([this](Date d) { scrubs_.push_back(d); });
        ribbon_->setOnScrubCommit([this](Date d) { commits_.push_back(d); });
    }

    ScopedEnv locale_{"LC_ALL", std::string("zh_CN.UTF-8")};
    QApplication &app_ = app();
    QWidget root_;
    TavikDayRibbon *ribbon_ = nullptr;
    std::vector<Date> scrubs_;
    std::vector<Date> commits_;
};

}  // namespace

TEST_F(DayRibbonWidgetTest, AClickWithoutMovementGivesOneScrubAndOneCommit) {
    record();
    QWidget *band = ribbon_->band();
    ASSERT_EQ(band->width(), 288);
    send(band, QEvent::MouseButtonPress, 72);
    send(band, QEvent::MouseButtonRelease, 72);
    ASSERT_EQ(scrubs_.size(), 1u);
    ASSERT_EQ(commits_.size(), 1u);
    EXPECT_EQ(scrubs_[0], sh(6));
    EXPECT_EQ(commits_[0], sh(6));
    // The crosshair stays where the pointer was released, in its hover style.
    EXPECT_FALSE(ribbon_->dragFraction());
    EXPECT_EQ(ribbon_->hoverFraction(), 0.25);
}

TEST_F(DayRibbonWidgetTest, DragJumpsWithThePointerAndCommitsOnceAtTheEnd) {
    record();
    QWidget *band = ribbon_->band();
    send(band, QEvent::MouseButtonPress, 144);
    // Each step is reported inside its own event and the crosshair is already
    // there: no animation runs between the pointer and the report.
    const double steps[] = {150, 216, 400, -30, 36};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        send(band, QEvent::MouseMove, steps[i]);
        ASSERT_EQ(scrubs_.size(), i + 2);
        EXPECT_EQ(ribbon_->dragFraction(), TavikDayRibbonModel::pointerFraction(steps[i], 288));
        EXPECT_TRUE(commits_.empty());
        if (steps[i] == 400) {
            // Beyond the right edge: the day's end, labelled "24:00".
            EXPECT_EQ(scrubs_.back(), ribbon_->model().interval().end);
            EXPECT_TRUE(ribbon_->band()->crosshairLabelRect().isValid());
        }
        if (steps[i] == -30) {
            EXPECT_EQ(scrubs_.back(), ribbon_->model().interval().start);
        }
    }
    EXPECT_EQ(scrubs_[0], sh(12));
    EXPECT_EQ(scrubs_[2], sh(18));
    send(band, QEvent::MouseButtonRelease, 36);
    ASSERT_EQ(commits_.size(), 1u);
    EXPECT_EQ(commits_[0], sh(3));
    EXPECT_EQ(scrubs_.size(), 6u);
    EXPECT_FALSE(ribbon_->dragFraction());
    EXPECT_EQ(ribbon_->hoverFraction(), 0.125);
}

TEST_F(DayRibbonWidgetTest, WithoutScrubCallbackOnlyTheHoverCrosshairShows) {
    ribbon_->setOnScrubCommit([this](Date d) { commits_.push_back(d); });
    TavikDayRibbonBand *band = ribbon_->band();
    hover(band, 100);
    ASSERT_TRUE(ribbon_->hoverFraction());
    EXPECT_DOUBLE_EQ(*ribbon_->hoverFraction(), 100.0 / 288);
    send(band, QEvent::MouseButtonPress, 100);
    EXPECT_FALSE(ribbon_->dragFraction());
    send(band, QEvent::MouseButtonRelease, 120);
    EXPECT_TRUE(commits_.empty());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(band, &leave);
    EXPECT_FALSE(ribbon_->hoverFraction());
    EXPECT_FALSE(band->crosshairLabelRect().isValid());
}

TEST_F(DayRibbonWidgetTest, BandIsOneAccessibleElementWhoseValueIsTheSummary) {
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(ribbon_->band());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name).toStdString(), "一天的时间带");
    EXPECT_EQ(element->text(QAccessible::Value).toStdString(),
              "08:30 到 19:30 之间共记录 6 小时 14 分，其中专注 5 小时 30 分，其余时间没有记录");
    EXPECT_EQ(element->childCount(), 0);
    // The hour scale stays outside the element.
    EXPECT_EQ(element->childAt(10, 10), nullptr);

    ribbon_->setInputs({sh(12), shareRows({gap("g", sh(0), sh(23))}), std::nullopt, {}});
    EXPECT_EQ(element->text(QAccessible::Value).toStdString(), "这一天还没有记录的时间带");
}

TEST_F(DayRibbonWidgetTest, CommittedPositionIsAnnounced) {
    record();
    RecordingAnnouncer announcer;
    ribbon_->setAnnouncer(&announcer);
    QWidget *band = ribbon_->band();
    send(band, QEvent::MouseButtonPress, 144);
    send(band, QEvent::MouseMove, 180);
    EXPECT_TRUE(announcer.texts.isEmpty());
    send(band, QEvent::MouseButtonRelease, 180);  // 15:00, inside "code"
    send(band, QEvent::MouseButtonPress, 144);
    send(band, QEvent::MouseButtonRelease, 144);  // 12:00, nothing there
    ASSERT_EQ(announcer.texts.size(), 2);
    EXPECT_EQ(announcer.texts[0].toStdString(), "15:00");
    EXPECT_EQ(announcer.texts[1].toStdString(), "12:00 · 未记录");
}

TEST_F(DayRibbonWidgetTest, CompactDensityShrinksGapsAndMarginsNotFonts) {
    struct Case {
        TavikDensity density;
        const char *name;
        double spacing, nowPadH, nowPadV;
        ColorScheme scheme = ColorScheme::light;
    };
    const Case cases[] = {{TavikDensity::standard, "standard", 4, 5, 1},
                          {TavikDensity::compact, "compact", 3.36, 4.2, 0.84},
                          {TavikDensity::standard, "dark", 4, 5, 1, ColorScheme::dark}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TavikAppEnvironment::apply(&root_, c.density, false, TavikPalette::seafoam, c.scheme);
        settle();
        EXPECT_DOUBLE_EQ(ribbon_->columnSpacing(), c.spacing);
        const QRectF now = ribbon_->band()->nowLabelRect();
        EXPECT_NEAR(now.height(), lineHeight(10) + 2 * c.nowPadV, 1e-9);
        // The label sits 16 pt left of the mark and 28 pt down.
        EXPECT_NEAR(now.left(), 288 * ribbon_->model().fraction(sh(15, 30)) - 16, 1e-9);
        EXPECT_EQ(now.top(), 28);
        const double textWidth = now.width() - 2 * c.nowPadH;
        EXPECT_GT(textWidth, 15);  // the font keeps its size
        EXPECT_LT(textWidth, 25);
        EXPECT_EQ(ribbon_->axis()->height(), 14);

        hover(ribbon_->band(), 200);
        ribbon_->repaint();
        saveScreenshot(root_, QStringLiteral("timeline-ribbon-%1").arg(QLatin1String(c.name)));
    }
}

TEST_F(DayRibbonWidgetTest, DrawsBlocksGuidesAndNowMarkWhereTheModelPutsThem) {
    TavikAppEnvironment::apply(&root_, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    settle();
    const QImage shot = ribbon_->band()->grab().toImage();
    const double dpr = shot.devicePixelRatio();
    auto pixel = [&](double x, double y) { return shot.pixelColor(QPoint(qRound(x * dpr), qRound(y * dpr))); };
    // Inside the focus block "write" (09:10–11:40): opaque accent.
    EXPECT_EQ(pixel(288 * 10.0 / 24, 21).name(), AppTheme::accent().qcolor(false).name());
    // Above it (a 30 pt block starts at y = 6): the editor surface.
    EXPECT_EQ(pixel(288 * 10.0 / 24, 3).name(), Color::editor().qcolor(false).name());
    // An empty stretch at 03:00 shows the surface too.
    EXPECT_EQ(pixel(36, 21).name(), Color::editor().qcolor(false).name());
}

TEST_F(DayRibbonWidgetTest, ClockChangeDayShowsItsRealLengthUnderTheScale) {
    const Calendar newYork = Calendar::withTimeZone("America/New_York");
    ribbon_->setInputs({local(newYork, 2024, 11, 3, 12), {}, std::nullopt, {}}, newYork);
    ribbon_->setGeometry(16, 16, 288, ribbon_->sizeHint().height());
    settle();
    EXPECT_EQ(ribbon_->axis()->scaleHeight(), 26);
    EXPECT_EQ(ribbon_->axis()->height(), 26);
    const auto labels = ribbon_->axis()->labelPositions();
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[1].first.toStdString(), "06");
    EXPECT_NEAR(labels[1].second, 288 * 7.0 / 25 - 17, 1e-9);
    EXPECT_EQ(ribbon_->model().clockChangeNote().value_or(QString()).toStdString(), "本地时钟调整日 · 实际 25 小时");
    saveScreenshot(root_, QStringLiteral("timeline-ribbon-25-hour-day"));
}

TEST_F(DayRibbonWidgetTest, CrosshairBarAndLabelFollowThePositionInsideTheBand) {
    record();
    TavikAppEnvironment::apply(&root_, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    settle();
    TavikDayRibbonBand *band = ribbon_->band();
    auto pixel = [&](double x, double y) {
        const QImage shot = band->grab().toImage();
        const double dpr = shot.devicePixelRatio();
        return shot.pixelColor(QPoint(qRound(x * dpr), qRound(y * dpr))).name();
    };
    const QString accent = AppTheme::accent().qcolor(false).name();
    const QString surface = Color::editor().qcolor(false).name();

    // 03:00 lies over nothing: the bar is the only mark there.
    send(band, QEvent::MouseButtonPress, 36);
    EXPECT_EQ(pixel(36, 30), accent);
    struct Case {
        double x;
        double left;  // of the label: 22 pt before the bar, kept 2 pt in and 46 pt from the right edge
    };
    const Case cases[] = {{36, 14}, {5, 2}, {280, 242}, {150, 128}};
    for (const Case &c : cases) {
        send(band, QEvent::MouseMove, c.x);
        const QRectF label = band->crosshairLabelRect();
        EXPECT_DOUBLE_EQ(label.left(), c.left) << c.x;
        EXPECT_EQ(label.top(), 3);
        EXPECT_DOUBLE_EQ(label.height(), lineHeight(10) + 4);
    }
    send(band, QEvent::MouseMove, 36);
    send(band, QEvent::MouseButtonRelease, 36);
    // Released: the thin, pale hover bar stays where the pointer was.
    const QString hoverBar = pixel(36, 30);
    EXPECT_NE(hoverBar, accent);
    EXPECT_NE(hoverBar, surface);
    EXPECT_EQ(pixel(40, 30), surface);

    TavikAppEnvironment::apply(&root_, TavikDensity::compact, false, TavikPalette::seafoam, ColorScheme::light);
    settle();
    EXPECT_DOUBLE_EQ(band->crosshairLabelRect().height(), lineHeight(10) + 2 * 1.68);
}

// Near midnight the "现在" label would leave the band at one end and be cut
// off; it stays whole inside the band, next to the mark, which stays exact.
TEST_F(DayRibbonWidgetTest, TheNowLabelStaysWholeAtBothEndsOfTheDay) {
    for (const Date now : {sh(0, 2), sh(23, 58), sh(23, 59)}) {
        SCOPED_TRACE(ribbon_->model().crosshairLabel(now, ribbon_->model().fraction(now)).toStdString());
        ribbon_->setInputs({sh(12), shareRows(busyDay()), now, {}}, shanghai);
        settle();
        const QRectF label = ribbon_->band()->nowLabelRect();
        const double mark = 288 * ribbon_->model().fraction(now);
        ASSERT_TRUE(label.isValid());
        EXPECT_GE(label.left(), 0);
        EXPECT_LE(label.right(), 288);
        EXPECT_LE(std::abs(label.center().x() - mark), label.width()) << "the label stays by its mark";
    }
    ribbon_->repaint();
    saveScreenshot(root_, QStringLiteral("timeline-ribbon-now-at-day-end"));
}

namespace {

// A morning of half-minute switches over four kinds of block, with a quick
// note every few minutes: blocks narrower than a pixel's worth of time, at
// every place within a pixel, many of them overlapping.
std::vector<ActivityTimelineItem> switchingMorning() {
    const char *categories[] = {"工作", "娱乐", "沟通", "学习"};
    std::vector<ActivityTimelineItem> items;
    Date at = sh(6);
    for (int index = 0; index < 600; ++index) {
        const Date end = at.addingSeconds(20 + (index * 7) % 40);
        if (index % 9 == 0)
            items.push_back(pointItem("note" + std::to_string(index), Kind::capture, at));
        else
            items.push_back(activity("s" + std::to_string(index), at, end, categories[index % 4], "App"));
        at = end;
    }
    items.push_back(activity("long", sh(14), sh(17), "工作", "Editor"));
    items.push_back(activity("last", sh(23, 59), sh(23, 59).addingSeconds(50), "娱乐", "Video"));
    return items;
}

// A day of blocks 12.5 to 15 minutes long, all narrow on a 288-point band
// (2.5 to 3 points); their widths and places within a pixel change with `day`.
constexpr int narrowDayBlocks = 96;
std::vector<ActivityTimelineItem> narrowBlocksDay(int day) {
    const char *categories[] = {"工作", "娱乐", "沟通", "学习"};
    std::vector<ActivityTimelineItem> items;
    Date at = sh(0).addingSeconds(day * 13);
    for (int index = 0; index < narrowDayBlocks; ++index) {
        const Date end = at.addingSeconds(750 + (index * 37 + day * 11) % 150);
        items.push_back(activity("b" + std::to_string(index), at, end, categories[index % 4], "App"));
        at = end;
    }
    return items;
}

// The band's background, guides and blocks as the model places them, each
// block painted on its own.
QImage referenceBlocks(const TavikDayRibbonModel &model, double width, double scale) {
    QImage image(QSize(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(42 * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, width, 42), 9, 9);
    p.setClipPath(outline);
    p.fillPath(outline, Color::editor().qcolor(false));
    for (const auto &mark : model.hourMarks())
        p.fillRect(QRectF(TavikDayRibbonModel::guideX(mark.fraction, width), 0, 1, 42),
                   Color::strongSeparator().opacity(0.7).qcolor(false));
    p.setPen(Qt::NoPen);
    for (const auto &segment : model.segments(width)) {
        p.setBrush(segment.fill.qcolor(false));
        p.drawRoundedRect(QRectF(segment.x, segment.y, segment.width, segment.height), 3, 3);
    }
    return image;
}

}  // namespace

// A busy day's thousands of blocks are painted once for its inputs: the
// pointer moving over the band repaints only the crosshair over them. New
// inputs, another width or another colour scheme paint them anew.
TEST_F(DayRibbonWidgetTest, TheBlocksArePaintedOncePerInputsNotAtEveryPointerMove) {
    TavikAppEnvironment::apply(&root_, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    settle();
    TavikDayRibbonBand *band = ribbon_->band();
    band->repaint();
    const int first = band->blockLayerPaints();
    ASSERT_GE(first, 1);
    for (double x : {30.0, 60.0, 90.0, 120.0}) {
        hover(band, x);
        band->repaint();
    }
    EXPECT_EQ(band->blockLayerPaints(), first) << "hovering keeps the painted blocks";

    // A page renders the ribbon at every change of its stores: the same day
    // again keeps the blocks, and so does a new `now` alone, whose mark moves.
    const std::vector<ActivityTimelineItem> morning = switchingMorning();
    ribbon_->setInputs({sh(12), shareRows(morning), sh(15, 30), {}}, shanghai);
    settle();
    band->repaint();
    const int withNow = band->blockLayerPaints();
    const QRectF nowBefore = band->nowLabelRect();
    ribbon_->setInputs({sh(12), shareRows(morning), sh(15, 30), {}}, shanghai);
    ribbon_->setInputs({sh(12), shareRows(morning), sh(17, 0), {}}, shanghai);
    settle();
    band->repaint();
    EXPECT_EQ(band->blockLayerPaints(), withNow) << "a new now keeps the painted blocks";
    EXPECT_GT(band->nowLabelRect().left(), nowBefore.left());

    struct Change {
        const char *name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"new inputs",
         [&] {
             std::vector<ActivityTimelineItem> fewer = morning;
             fewer.pop_back();
             ribbon_->setInputs({sh(12), shareRows(std::move(fewer)), sh(17, 0), {}}, shanghai);
         }},
        {"another width", [&] { ribbon_->setGeometry(16, 16, 250, ribbon_->sizeHint().height()); }},
        {"dark scheme",
         [&] { TavikAppEnvironment::apply(&root_, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::dark); }},
    };
    int painted = band->blockLayerPaints();
    for (const Change &change : changes) {
        change.apply();
        settle();
        band->repaint();
        EXPECT_EQ(band->blockLayerPaints(), painted + 1) << change.name;
        painted = band->blockLayerPaints();
    }

    // An inspector narrows the page and gives its width back: the blocks of
    // the width before are taken again as they were drawn.
    const QImage wide = band->grab().toImage();
    ribbon_->setGeometry(16, 16, 200, ribbon_->sizeHint().height());
    settle();
    band->repaint();
    EXPECT_EQ(band->blockLayerPaints(), painted + 1);
    ribbon_->setGeometry(16, 16, 250, ribbon_->sizeHint().height());
    settle();
    band->repaint();
    EXPECT_EQ(band->blockLayerPaints(), painted + 1) << "the width before is painted again";
    EXPECT_EQ(band->grab().toImage(), wide);
}

// A change of width alone (an inspector opening beside the page) draws the
// blocks of the width before stretched in the frame that shows the new
// layout; the next turn draws them for the new width, as a band made at that
// width draws them.
TEST_F(DayRibbonWidgetTest, AWidthChangeStretchesTheBlocksForAFrameAndDrawsThemAtTheNextTurn) {
    TavikAppEnvironment::apply(&root_, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    settle();
    TavikDayRibbonBand *band = ribbon_->band();
    band->repaint();
    const int painted = band->blockLayerPaints();
    ribbon_->setGeometry(16, 16, 200, ribbon_->sizeHint().height());
    ASSERT_EQ(band->width(), 200);
    band->repaint();
    EXPECT_EQ(band->blockLayerPaints(), painted) << "the frame of the new layout draws no blocks";
    settle();
    band->repaint();
    EXPECT_EQ(band->blockLayerPaints(), painted + 1);

    QWidget other;
    other.resize(320, 120);
    TavikAppEnvironment::apply(&other, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    auto *fresh = new TavikDayRibbon({sh(12), shareRows(busyDay()), sh(15, 30), {}}, &other, shanghai);
    fresh->setGeometry(16, 16, 200, fresh->sizeHint().height());
    other.show();
    settle();
    EXPECT_EQ(band->grab().toImage(), fresh->band()->grab().toImage());
}

// Narrow blocks come from small images painted once per place within a
// pixel: the band looks as if every block were painted on its own.
TEST_F(DayRibbonWidgetTest, ABusyDaysBlocksLookAsIfEachWerePaintedOnItsOwn) {
    TavikAppEnvironment::apply(&root_, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    for (double width : {288.0, 613.0}) {
        SCOPED_TRACE(width);
        ribbon_->setInputs({sh(12), shareRows(switchingMorning()), std::nullopt, {}}, shanghai);
        ribbon_->setGeometry(16, 16, static_cast<int>(width), ribbon_->sizeHint().height());
        settle();
        const QImage shot = ribbon_->band()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const double scale = shot.devicePixelRatio();
        const QImage expected = referenceBlocks(ribbon_->model(), width, scale);
        ASSERT_EQ(expected.size(), shot.size());
        int worst = 0;
        // Inside the border and the rounded ends, where the band's parent shows.
        for (int y = 2; y < shot.height() - 2; ++y)
            for (int x = 10; x < shot.width() - 10; ++x) {
                const QColor a = shot.pixelColor(x, y);
                const QColor b = expected.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        EXPECT_LE(worst, 6);
    }
}

// A page walking through days keeps the small images of the day its band
// shows, not those of every day it passed.
TEST_F(DayRibbonWidgetTest, WalkingThroughDaysKeepsOnlyTheShownDaysBlockImages) {
    TavikAppEnvironment::apply(&root_, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    TavikDayRibbonBand *band = ribbon_->band();
    ASSERT_EQ(band->width(), 288);
    const auto show = [&](int day) {
        ribbon_->setInputs({sh(12), shareRows(narrowBlocksDay(day)), std::nullopt, {}}, shanghai);
        settle();
        band->repaint();
    };
    show(0);
    const std::size_t oneDay = band->keptStamps();
    ASSERT_GT(oneDay, 0u);
    std::size_t most = 0;
    for (int day = 1; day <= 30; ++day) {
        show(day);
        most = std::max(most, band->keptStamps());
    }
    EXPECT_LE(most, std::size_t(narrowDayBlocks)) << "at most one day's narrow blocks";
    show(0);
    EXPECT_EQ(band->keptStamps(), oneDay);
}

// A page hands the ribbon each new build of the day and lets go of the old
// one: the ribbon may be its last holder, and a day's rows are freed on a
// worker, not on the window's thread. So are the items of a render that
// changes nothing.
TEST_F(DayRibbonWidgetTest, TheItemsItLetsGoOfAreFreedOffTheWindowsThread) {
    struct Freed {
        std::mutex mutex;
        std::vector<std::thread::id> threads;
    };
    auto freed = std::make_shared<Freed>();
    const auto tracked = [freed](std::vector<ActivityTimelineItem> rows) {
        return SharedTimelineItems(new std::vector<ActivityTimelineItem>(std::move(rows)),
                                   [freed](const std::vector<ActivityTimelineItem> *held) {
                                       {
                                           const std::lock_guard lock(freed->mutex);
                                           freed->threads.push_back(std::this_thread::get_id());
                                       }
                                       delete held;
                                   });
    };
    ribbon_->setInputs({sh(12), tracked(busyDay()), sh(15, 30), {}}, shanghai);
    // Another build of the same rows: nothing to draw anew, and it is let go of.
    ribbon_->setInputs({sh(12), tracked(busyDay()), sh(15, 30), {}}, shanghai);
    // Another day: the shown build is let go of.
    ribbon_->setInputs({sh(12).addingSeconds(-86400), tracked(switchingMorning()), std::nullopt, {}}, shanghai);
    ASSERT_TRUE(ZurevEdaveTest::waitUntil(
        [&] {
            const std::lock_guard lock(freed->mutex);
            return freed->threads.size() == 2;
        },
        10'000));
    const std::lock_guard lock(freed->mutex);
    for (const std::thread::id thread : freed->threads) EXPECT_NE(thread, std::this_thread::get_id());
}
