// Behaviour of the design system's controls: what they call and write, what
// they show in which state, the scroll indicator's timing and the icons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Design/TavikScrollIndicator.h"
#include "support/EventLoop.h"
#include "support/TestHome.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

namespace {

QApplication &app() {
    return ZurevEdaveTest::widgetApplication();
}

// Pins the accessibility settings for one test.
struct ScopedAccessibility {
    explicit ScopedAccessibility(AccessibilitySettings s) {
        app();
        AppearanceProvider::shared().setAccessibilityOverride(s);
    }
    ~ScopedAccessibility() { AppearanceProvider::shared().setAccessibilityOverride(AccessibilitySettings{}); }
};

void click(QWidget *w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// "x,y w×h", naming a strip in a trace.
std::string rectText(const QRect &r) {
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The largest difference of one colour channel between two images of one size.
int largestChannelDifference(const QImage &a, const QImage &b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

}  // namespace

TEST(DesignSegmentedPicker, ClicksWriteTheOptionEvenWhenSelected) {
    app();
    TavikSegmentedPicker picker(QStringLiteral("范围"), QStringLiteral("year"),
                                {QStringLiteral("day"), QStringLiteral("week")},
                                [](const QVariant &v) { return v.toString(); });
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("范围"));
    ASSERT_EQ(picker.segments().size(), 2);
    // A selection among no option: nothing drawn selected.
    for (auto *s : picker.segments()) EXPECT_FALSE(s->isChecked());
    picker.show();
    QSignalSpy spy(&picker, &TavikSegmentedPicker::selectionWritten);
    click(picker.segments()[1]);
    click(picker.segments()[1]);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("week"));
    EXPECT_TRUE(picker.segments()[1]->isChecked());
    EXPECT_FALSE(picker.segments()[0]->isChecked());
    picker.setSelection(QStringLiteral("day"));
    EXPECT_TRUE(picker.segments()[0]->isChecked());
}

TEST(DesignSearchField, ClearButtonSubmitAndFocus) {
    app();
    QWidget window;
    auto *field = new TavikSearchField(QStringLiteral("搜索"), QString(), iconNamed("magnifyingglass"), true, &window);
    auto *noClear =
        new TavikSearchField(QStringLiteral("搜索"), QStringLiteral("x"), iconNamed("magnifyingglass"), false, &window);
    window.show();
    EXPECT_TRUE(field->clearButton()->isHidden());
    EXPECT_TRUE(noClear->clearButton()->isHidden());
    QSignalSpy written(field, &TavikSearchField::textWritten);
    QTest::keyClicks(field->lineEdit(), QStringLiteral(" "));
    EXPECT_FALSE(field->clearButton()->isHidden());  // a space counts
    EXPECT_EQ(field->clearButton()->toolTip(), QStringLiteral("清除"));
    EXPECT_EQ(field->clearButton()->accessibleName(), QStringLiteral("清除搜索词"));

    // Return without onSubmit does nothing of its own; with it, calls it.
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    int submits = 0;
    field->setOnSubmit([&] { ++submits; });
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);

    click(field->clearButton());
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->clearButton()->isHidden());
    ASSERT_EQ(written.count(), 2);
    EXPECT_EQ(written.at(1).at(0).toString(), QString());
    EXPECT_EQ(submits, 1);  // clearing does not submit

    // The caller's value emptied some other way hides it too.
    field->setText(QStringLiteral("周末"));
    EXPECT_FALSE(field->clearButton()->isHidden());
    field->setText(QString());
    EXPECT_TRUE(field->clearButton()->isHidden());

    std::vector<bool> focusWrites;
    field->setFocusBinding([&](bool f) { focusWrites.push_back(f); });
    QApplication::setActiveWindow(&window);
    field->setFocused(true);
    QCoreApplication::processEvents();
    field->setFocused(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(focusWrites, (std::vector<bool>{true, false}));
}

TEST(DesignFilterChip, ClickCallsOnlyAndSelectionAnimatesUnlessReduced) {
    app();
    FilterChip chip(QStringLiteral("工作"), false);
    chip.show();
    QSignalSpy clicked(&chip, &QAbstractButton::clicked);
    click(&chip);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(chip.isSelected());
    // The checked state read by assistive technology is the caller's too.
    EXPECT_FALSE(chip.isChecked());

    chip.setSelected(true);
    EXPECT_LT(chip.selectionProgress(), 1.0);  // animating
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return chip.selectionProgress() == 1.0; }));
    {
        ScopedAccessibility reduced({true, false, false, false});
        chip.setSelected(false);
        EXPECT_EQ(chip.selectionProgress(), 0.0);
    }
    // Clicks on a selected chip leave it selected and checked as well.
    chip.setSelected(true);
    for (int i = 0; i < 2; ++i) {
        click(&chip);
        EXPECT_TRUE(chip.isSelected());
        EXPECT_TRUE(chip.isChecked());
    }
    EXPECT_EQ(clicked.count(), 3);
}

TEST(DesignButtons, PressDimsTheLabelAndDisabledFades) {
    app();
    TavikButton button(QStringLiteral("开始"), primaryCTA());
    button.show();
    EXPECT_EQ(button.labelOpacity(), 1.0);
    {
        ScopedAccessibility reduced({true, false, false, false});
        QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
        EXPECT_EQ(button.labelOpacity(), pressedLabelOpacity);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
        EXPECT_EQ(button.labelOpacity(), 1.0);
    }
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return button.labelOpacity() == pressedLabelOpacity; }));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return button.labelOpacity() == 1.0; }));

    // Disabled: the whole button at 0.45; a grab shows the fill faded.
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::white);
    host.setPalette(pal);
    new TavikButton(QStringLiteral("稍后"), smallAction(true), &host);
    auto *disabled = new TavikButton(QStringLiteral("稍后"), smallAction(true), &host);
    disabled->setEnabled(false);
    disabled->move(0, 40);
    host.resize(200, 80);
    const QImage img = host.grab().toImage();
    const QColor on = img.pixelColor(3 * img.devicePixelRatio(), 14 * img.devicePixelRatio());
    const QColor off = img.pixelColor(3 * img.devicePixelRatio(), 54 * img.devicePixelRatio());
    // Over white, a 0.45 fade keeps 45 % of the colour's distance from white.
    EXPECT_NEAR(255 - off.red(), (255 - on.red()) * 0.45, 3);
    EXPECT_NEAR(255 - off.blue(), (255 - on.blue()) * 0.45, 3);
}

// The button keeps its drawn layer between paints: after each change a button
// already painted shows the same pixels as one made in the new state.
TEST(DesignButtons, RepaintAfterAChangeMatchesAFreshButton) {
    app();
    ScopedAccessibility reduced({true, false, false, false});
    struct Case {
        const char *name;
        std::function<void(TavikButton &)> change;
    };
    const Case cases[] = {
        {"look", [](TavikButton &b) { b.setLook(primaryCTA()); }},
        {"text", [](TavikButton &b) { b.setText(QStringLiteral("查看全部")); }},
        {"symbol", [](TavikButton &b) { b.setSymbol(QStringLiteral("sparkles")); }},
        {"size", [](TavikButton &b) { b.setFixedSize(90, 40); }},
        {"pressed", [](TavikButton &b) { QTest::mousePress(&b, Qt::LeftButton, {}, b.rect().center()); }},
        {"disabled", [](TavikButton &b) { b.setEnabled(false); }},
    };
    const auto grabbed = [](TavikButton &b) {
        b.resize(b.minimumSize().isEmpty() ? b.sizeHint() : b.minimumSize());
        return b.grab().toImage();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TavikButton painted(QStringLiteral("查看"), secondaryCTA());
        const QImage before = grabbed(painted);
        EXPECT_EQ(grabbed(painted), before);
        c.change(painted);
        TavikButton fresh(QStringLiteral("查看"), secondaryCTA());
        c.change(fresh);
        const QImage after = grabbed(painted);
        EXPECT_EQ(after, grabbed(fresh));
        EXPECT_NE(after, before);
        if (painted.isDown()) QTest::mouseRelease(&painted, Qt::LeftButton, {}, painted.rect().center());
        if (fresh.isDown()) QTest::mouseRelease(&fresh, Qt::LeftButton, {}, fresh.rect().center());
    }

    // The appearance switched to dark repaints a painted button in dark.
    QWidget root;
    auto *painted = new TavikButton(QStringLiteral("查看"), secondaryCTA(), &root);
    const QImage light = grabbed(*painted);
    TavikAppEnvironment::apply(&root, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::dark);
    QWidget darkRoot;
    auto *fresh = new TavikButton(QStringLiteral("查看"), secondaryCTA(), &darkRoot);
    TavikAppEnvironment::apply(&darkRoot, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::dark);
    EXPECT_EQ(grabbed(*painted), grabbed(*fresh));
    EXPECT_NE(grabbed(*painted), light);
}

// A repaint of a strip of a very tall panel paints the pixels a whole paint
// gives that strip: in the middle, by the rounded ends and at the edges.
TEST(DesignPanelSurface, ExposedStripPaintsAsTheWholePanel) {
    app();
    TavikPanelSurface panel(TavikPanelLevel::inline_, 14);
    panel.resize(240, 4000);
    const auto render = [&](const QRect &region) {
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel.render(&image, region.topLeft(), QRegion(region));
        return image;
    };
    const QImage whole = render(panel.rect());
    for (const QRect strip :
         {QRect(0, 2000, 240, 40), QRect(0, 0, 240, 1), QRect(0, 3, 240, 20), QRect(0, 29, 240, 5),
          QRect(0, 3960, 240, 40), QRect(0, 3999, 240, 1), QRect(0, 3970, 240, 2), QRect(100, 1500, 140, 3)}) {
        SCOPED_TRACE(rectText(strip));
        EXPECT_EQ(render(strip).copy(strip), whole.copy(strip));
    }
}

// A panel paints the pixels of its whole rounded shape and of its border's
// whole outline, antialiased, over whatever lies beneath: low and tall
// panels, whole and fractional radii, a tint's translucent gradient, dark, a
// whole paint and strips of it.
TEST(DesignPanelSurface, PaintsThePixelsOfItsWholeShapeAndOutline) {
    app();
    struct Case {
        QSize size;
        double radius;
        bool tinted;
        bool dark;
        double scale = 1;
    };
    const Case cases[] = {
        {{900, 345}, 14, false, false},      {{240, 4000}, 14, true, false},  {{57, 31}, 8, false, true},
        {{300, 60}, 22.5, true, true},       {{120, 31}, 14, false, false},   {{120, 32}, 14, true, false},
        {{200, 90}, 0, false, false},        {{1, 80}, 6, false, false},      {{640, 200}, 100, true, false},
        {{300, 120}, 14, false, false, 1.5}, {{300, 120}, 14, true, true, 2}, {{200, 90}, 0.5, false, false},
        {{200, 90}, 0.3, false, true},
    };
    const QColor beneath(0x40, 0x80, 0x20);
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1×%2 r%3%4%5 ×%6")
                         .arg(c.size.width())
                         .arg(c.size.height())
                         .arg(c.radius)
                         .arg(c.tinted ? " tinted" : "")
                         .arg(c.dark ? " dark" : "")
                         .arg(c.scale)
                         .toStdString());
        QWidget root;
        auto *panel = new TavikPanelSurface(TavikPanelLevel::raised, c.radius,
                                            c.tinted ? std::optional(AppTheme::accent()) : std::nullopt, &root);
        if (c.dark)
            TavikAppEnvironment::apply(&root, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::dark);
        panel->resize(c.size);
        const auto blank = [&] {
            QImage image(c.size * c.scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.scale);
            image.fill(beneath);
            return image;
        };
        // The shape filled and its outline stroked whole, as one path each.
        QImage expected = blank();
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            panel->paintFill(p, QRectF(panel->rect()));
            QPen pen(Color::border().qcolor(c.dark), 1);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setMiterLimit(10);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRectF line = QRectF(panel->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            const double r = std::max(0.0, std::min({c.radius - 0.5, line.width() / 2, line.height() / 2}));
            QPainterPath outline;
            outline.addRoundedRect(line, r, r);
            p.drawPath(outline);
        }
        const int h = c.size.height(), w = c.size.width();
        // At a fractional scale a strip's edges fall inside device pixels:
        // only the whole paint is compared there.
        std::vector<QRect> parts{QRect(QPoint(0, 0), c.size)};
        if (c.scale == std::floor(c.scale))
            parts.insert(parts.end(), {QRect(0, h / 2, w, 3), QRect(0, 0, w, 5), QRect(0, h - 17, w, 17),
                                       QRect(w / 3, 10, w / 3 + 1, h - 20)});
        for (const QRect &part : parts) {
            SCOPED_TRACE(rectText(part));
            const QRect pixels(part.topLeft() * c.scale, part.size() * c.scale);
            QImage painted = blank();
            panel->render(&painted, part.topLeft(), QRegion(part), QWidget::DrawChildren);
            // A gradient's colours step along each run of pixels from where
            // the run starts: a strip narrower than the panel may differ by
            // a level or two, as it did when the shape was one path.
            const int allowed = c.tinted && part.width() < w ? 2 : 0;
            EXPECT_LE(largestChannelDifference(painted.copy(pixels), expected.copy(pixels)), allowed);
        }
    }
}

TEST(DesignStatusBadge, ContrastAndSymbolSettings) {
    app();
    QWidget root;
    auto *badge = new StatusBadge(QStringLiteral("失败"), StatusTone::critical, &root);
    EXPECT_EQ(badge->statusColor().resolve(false), AppTheme::error().resolve(false));
    const int dotWidth = badge->sizeHint().width();
    TavikAppEnvironment::apply(&root, TavikDensity::standard, true, TavikPalette::seafoam, ColorScheme::light);
    EXPECT_EQ(badge->statusColor().resolve(false), Color::ink().resolve(false));
    ScopedAccessibility symbols({false, false, false, true});
    EXPECT_GT(badge->sizeHint().width(), dotWidth);
    EXPECT_EQ(statusToneStyle(StatusTone::attention).symbol, QStringLiteral("exclamationmark.triangle"));
}

TEST(DesignInlineNotice, ButtonsOnlyWithTheirPairs) {
    app();
    int actions = 0, dismissals = 0;
    TavikInlineNotice titleOnly(iconNamed("info.circle"), QStringLiteral("提示"), AppTheme::warning(),
                                QStringLiteral("去授权"), nullptr, nullptr);
    EXPECT_EQ(titleOnly.actionButton(), nullptr);
    EXPECT_EQ(titleOnly.dismissButton(), nullptr);
    TavikInlineNotice actionOnly(
        iconNamed("info.circle"), QStringLiteral("提示"), AppTheme::warning(), std::nullopt, [&] { ++actions; },
        nullptr);
    EXPECT_EQ(actionOnly.actionButton(), nullptr);
    TavikInlineNotice full(
        iconNamed("info.circle"), QStringLiteral("提示"), AppTheme::warning(), QStringLiteral("去授权"),
        [&] { ++actions; }, [&] { ++dismissals; });
    full.show();
    ASSERT_NE(full.actionButton(), nullptr);
    ASSERT_NE(full.dismissButton(), nullptr);
    EXPECT_EQ(full.actionButton()->look(), smallAction(true));
    EXPECT_EQ(full.dismissButton()->look(), iconAction(false));
    EXPECT_EQ(full.dismissButton()->accessibleName(), QStringLiteral("不再提示"));
    EXPECT_EQ(full.dismissButton()->toolTip(), QStringLiteral("不再提示"));
    click(full.actionButton());
    click(full.dismissButton());
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(dismissals, 1);
}

TEST(DesignEmptyState, ActionRowAndChrome) {
    app();
    int secondary = 0;
    EmptyStateView onlySecondary({QStringLiteral("空"), QStringLiteral("说明"), iconNamed("tray"), std::nullopt,
                                  nullptr, QStringLiteral("了解"), [&] { ++secondary; }, true});
    ASSERT_NE(onlySecondary.actionRow(), nullptr);
    EXPECT_EQ(onlySecondary.primaryButton(), nullptr);
    ASSERT_NE(onlySecondary.secondaryButton(), nullptr);
    EXPECT_EQ(onlySecondary.secondaryButton()->look(), secondaryCTA());
    EXPECT_TRUE(onlySecondary.isChromeEnabled());
    onlySecondary.show();
    click(onlySecondary.secondaryButton());
    EXPECT_EQ(secondary, 1);

    EmptyStateView titleWithoutAction({QStringLiteral("空"), QStringLiteral("说明"), iconNamed("tray"),
                                       QStringLiteral("写日记"), nullptr, std::nullopt, nullptr, false});
    EXPECT_NE(titleWithoutAction.actionRow(), nullptr);  // the row (and its spacing) stays
    EXPECT_EQ(titleWithoutAction.primaryButton(), nullptr);
    EXPECT_FALSE(titleWithoutAction.isChromeEnabled());

    EmptyStateView bare({QStringLiteral("空"), QStringLiteral("说明"), iconNamed("tray"), std::nullopt, nullptr,
                         std::nullopt, nullptr, false});
    EXPECT_EQ(bare.actionRow(), nullptr);
}

TEST(DesignSidebar, NavRowStatesAndShortcut) {
    app();
    QWidget root;
    root.resize(240, 40);
    TavikAppEnvironment::apply(&root, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    int actions = 0;
    auto *row = new SidebarNavRow(
        QStringLiteral("时间线"), iconNamed("clock"), QStringLiteral("⌘2"), std::nullopt, false, false,
        [&] { ++actions; }, &root);
    row->resize(240, 28);
    root.show();
    EXPECT_FALSE(row->showsShortcut());
    EXPECT_EQ(row->fillColor().alpha(), 0);
    EXPECT_EQ(row->iconColor(), Color::secondaryInk().qcolor(false));
    EXPECT_EQ(row->accessibleName(), QStringLiteral("时间线"));

    row->setHovered(true);
    EXPECT_EQ(row->fillColor(), Color::ink().opacity(0.05).qcolor(false));
    {
        ScopedAccessibility opaque({false, false, true, false});
        EXPECT_EQ(row->fillColor(), Color::surface().qcolor(false));
    }
    row->setSelected(true);
    EXPECT_TRUE(row->showsShortcut());
    EXPECT_TRUE(row->isChecked());
    EXPECT_EQ(row->fillColor(), AppTheme::accentSoft().qcolor(false));
    EXPECT_EQ(row->iconColor(), AppTheme::accent().qcolor(false));
    row->setHovered(false);
    EXPECT_EQ(row->fillColor(), AppTheme::accentSoft().qcolor(false));

    row->setSelected(false);
    TavikAppEnvironment::apply(&root, TavikDensity::standard, true, TavikPalette::seafoam, ColorScheme::light);
    EXPECT_EQ(row->titleColor(), Color::ink().qcolor(false));

    click(row);
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(row->isSelected());  // the shell decides the selection
    // The inset beside the pill takes no clicks.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(3, 14));
    EXPECT_EQ(actions, 1);
}

TEST(DesignSidebar, FooterCarriesSettingsOnItsLastLine) {
    app();
    SidebarFooter none({}, [] {});
    EXPECT_EQ(none.settingsButton(), nullptr);
    int opened = 0;
    SidebarFooter one({{AppTheme::ok(), QStringLiteral("记录中")}}, [&] { ++opened; });
    ASSERT_NE(one.settingsButton(), nullptr);
    EXPECT_EQ(one.settingsButton()->text(), QStringLiteral("设置"));
    EXPECT_TRUE(one.settingsButton()->toolTip().isEmpty());
    one.show();
    click(one.settingsButton());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ((SidebarFooter::StatusLine{AppTheme::ok(), QStringLiteral("a")}),
              (SidebarFooter::StatusLine{AppTheme::ok(), QStringLiteral("a")}));
    EXPECT_FALSE((SidebarFooter::StatusLine{AppTheme::ok(), QStringLiteral("a")}) ==
                 (SidebarFooter::StatusLine{AppTheme::error(), QStringLiteral("a")}));
}

TEST(DesignScrollIndicator, ShowsWhileMovingAndFadesAfterwards) {
    app();
    QScrollArea area;
    auto *content = new QWidget;
    content->setFixedSize(300, 1000);
    area.setWidget(content);
    area.resize(300, 400);
    auto *indicator = TavikScrollIndicator::attach(&area);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(indicator->testAttribute(Qt::WA_TransparentForMouseEvents));
    area.show();
    QCoreApplication::processEvents();

    // The first report places the thumb without showing it.
    EXPECT_TRUE(indicator->hasAppeared());
    EXPECT_EQ(indicator->targetOpacity(), 0);
    EXPECT_EQ(indicator->trackHeight(), area.viewport()->height());

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(indicator->targetOpacity(), 1);
    EXPECT_TRUE(indicator->isFadeScheduled());
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return indicator->isThumbShown(); }));
    EXPECT_DOUBLE_EQ(indicator->thumbRect().right(), indicator->width() - 3);
    // 0.7 s after the last movement it fades.
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return indicator->targetOpacity() == 0.0; }));
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return !indicator->isThumbShown(); }));

    // A phase that leaves idle reveals; idle schedules the fade.
    indicator->reportPhase(ScrollPhase::interacting);
    EXPECT_EQ(indicator->targetOpacity(), 1);
    EXPECT_FALSE(indicator->isFadeScheduled());
    indicator->reportPhase(ScrollPhase::idle);
    EXPECT_TRUE(indicator->isFadeScheduled());
    // Nothing to scroll: fades now, leaving a pending fade alone; the values
    // stay as they were.
    indicator->reportGeometry({400.5, 400, 0});
    EXPECT_EQ(indicator->targetOpacity(), 0);
    EXPECT_TRUE(indicator->isFadeScheduled());
    EXPECT_EQ(indicator->trackHeight(), area.viewport()->height());
}

// The indicator lies over the whole viewport: its fade repaints the strip
// of the thumb, never the page beneath at every frame.
TEST(DesignScrollIndicator, ItsFadeRepaintsOnlyTheThumbsStrip) {
    app();
    class Recorder : public QWidget {
    public:
        std::vector<QRect> painted;

    protected:
        void paintEvent(QPaintEvent *event) override { painted.push_back(event->rect()); }
    };
    QScrollArea area;
    auto *content = new Recorder;
    content->setFixedSize(300, 1000);
    area.setWidget(content);
    area.resize(300, 400);
    auto *indicator = TavikScrollIndicator::attach(&area);
    area.show();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return indicator->hasAppeared() && !content->painted.empty(); }));
    content->painted.clear();

    // The page grows: the thumb shows, then fades.
    indicator->reportGeometry({1400, static_cast<double>(area.viewport()->height()), 0});
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return indicator->isThumbShown(); }));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return indicator->targetOpacity() == 0.0; }));
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !indicator->isThumbShown(); }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(content->painted.empty());
    const QRect strip = indicator->thumbRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    for (const QRect &rect : content->painted) {
        EXPECT_GE(rect.left(), strip.left()) << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
        EXPECT_LE(rect.width(), strip.width());
    }
}

TEST(DesignAppear, ReduceMotionShowsAtOnce) {
    app();
    {
        ScopedAccessibility reduced({true, false, false, false});
        QWidget section;
        TavikAppear::apply(&section, 3);
        section.show();
        EXPECT_EQ(section.graphicsEffect(), nullptr);
    }
    QWidget section;
    TavikAppear::apply(&section, 0);
    EXPECT_NE(section.graphicsEffect(), nullptr);
    section.show();
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return section.graphicsEffect() == nullptr; }));
}

namespace {

class PaintCountingSection : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

}  // namespace

// A fade of 0.28 s runs about 17 frames; the section is drawn for a few of
// them, not for each: a page of sections would cost its whole drawing per frame.
TEST(DesignAppear, TheFadeDrawsTheSectionAFewTimesNotOncePerFrame) {
    app();
    PaintCountingSection section;
    section.resize(400, 300);
    TavikAppear::apply(&section, 0);
    section.show();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return section.graphicsEffect() == nullptr; }));
    EXPECT_GE(section.paints, 1);
    EXPECT_LE(section.paints, 6);
}

// A fading section is drawn from one image of it, taken when the fade first
// shows it: a change inside waits for the fade's end (a quarter of a second)
// instead of drawing the whole section again, while a new size takes a new
// image at once. Checked only while the fade still runs.
TEST(DesignAppear, AFadeTakesItsSectionsImageOnceAndAgainOnlyForANewSize) {
    app();
    QWidget host;
    host.resize(400, 300);
    auto *section = new PaintCountingSection;
    section->setParent(&host);
    section->setGeometry(0, 0, 400, 200);
    TavikAppear::apply(section, 0);
    host.show();
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return section->paints > 0; }));
    section->update();
    QTest::qWait(120);
    if (section->graphicsEffect() != nullptr) {
        EXPECT_EQ(section->paints, 1);
    }
    const int before = section->paints;
    section->resize(400, 220);
    QTest::qWait(40);
    if (section->graphicsEffect() != nullptr) {
        EXPECT_EQ(section->paints, before + 1);
    }
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return section->graphicsEffect() == nullptr; }));
    // The section draws itself once the fade is over.
    ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return section->paints >= 3; }));
}

TEST(DesignIcons, EverySymbolInTheSourcesIsRegisteredAndRenders) {
    app();
    const QString root = QString::fromStdString(ZurevEdaveTest::sourceDir());
    const QRegularExpression use(QStringLiteral("iconNamed\\(\"([^\"]+)\"\\)"));
    QStringList used;
    QDirIterator it(root + QStringLiteral("/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto matches = use.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) used.append(matches.next().captured(1));
    }
    used.removeDuplicates();
    EXPECT_GE(used.size(), 8);
    for (const QString &name : used) EXPECT_TRUE(IconRegistry::contains(name)) << name.toStdString();

    for (const QString &name : IconRegistry::names()) {
        const QImage img = IconRegistry::image(name, 24, QColor(10, 200, 30), 1);
        ASSERT_FALSE(img.isNull()) << name.toStdString();
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() == 255) {
                    ++opaque;
                    EXPECT_EQ(c.rgb(), QColor(10, 200, 30).rgb()) << name.toStdString();
                }
            }
        EXPECT_GT(opaque, 10) << name.toStdString();
    }
    EXPECT_TRUE(IconRegistry::image(QStringLiteral("no.such.symbol"), 24, Qt::black, 1).isNull());
    // Colours after the first tint the same shape: each has its own colour
    // and the first colour's coverage, and the first is as it was.
    const QString symbol = iconNamed("xmark.circle.fill");
    const QImage red = IconRegistry::image(symbol, 31, Qt::red, 1).copy();
    for (int step = 0; step < 3; ++step) {
        const QColor color(step * 80, 40, 255 - step * 60);
        const QImage tinted = IconRegistry::image(symbol, 31, color, 1);
        for (int y = 0; y < red.height(); ++y)
            for (int x = 0; x < red.width(); ++x) {
                ASSERT_EQ(tinted.pixelColor(x, y).alpha(), red.pixelColor(x, y).alpha()) << x << "," << y;
                if (tinted.pixelColor(x, y).alpha() == 255) {
                    ASSERT_EQ(tinted.pixelColor(x, y).rgb(), color.rgb());
                }
            }
    }
    EXPECT_EQ(IconRegistry::image(symbol, 31, Qt::red, 1), red);
    // The knocked-out cross leaves the filled circle's centre clear.
    const QImage cleared = IconRegistry::image(iconNamed("xmark.circle.fill"), 48, Qt::black, 1);
    EXPECT_LT(cleared.pixelColor(24, 24).alpha(), 128);
    EXPECT_EQ(cleared.pixelColor(24, 12).alpha(), 255);
}
