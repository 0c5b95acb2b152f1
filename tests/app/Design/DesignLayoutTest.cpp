// Geometry of the design system: pure layout functions first, then the
// widgets that round them at the layout boundary, in both densities.
#include <gtest/gtest.h>

#include <QScrollBar>

#include <QApplication>
#include <QScrollArea>

#include "app/Design/DesignSystem.h"
#include "app/Design/DesignSystemParts.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Design/TavikScrollIndicator.h"
#include "platform/UserDefaults.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

namespace {

QApplication &app() {
    return ZurevEdaveTest::widgetApplication();
}

// A window root with an environment and a fixed width, laid out at once.
struct Window {
    explicit Window(TavikDensity density, int width = 800, bool highContrast = false) {
        root.setFixedWidth(width);
        stack = new TavikStack(TavikStack::Axis::vertical, &root);
        stack->setAlign(TavikStack::Align::fill);
        TavikAppEnvironment::apply(&root, density, highContrast, TavikPalette::seafoam, ColorScheme::light);
    }
    template <class W>
    W *add(W *widget) {
        widget->setParent(&root);
        stack->addWidget(widget);
        return widget;
    }
    void layout() {
        root.adjustSize();
        root.resize(root.width(), std::max(root.height(), 200));
        root.show();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        stack->activate();
    }
    void setDensity(TavikDensity density) {
        TavikAppEnvironment::apply(&root, density, false, TavikPalette::seafoam, ColorScheme::light);
        layout();
    }
    bool appReady = (app(), true);  // before any widget
    QWidget root;
    TavikStack *stack;
};

class FixedBox : public QWidget {
public:
    FixedBox(int w, int h) { setFixedSize(w, h); }
};

}  // namespace

TEST(DesignEqualWidthRow, ColumnsAreEqualAndUnrounded) {
    const auto c = equalWidthColumns(100, 10, 3);
    EXPECT_DOUBLE_EQ(c.width, 80.0 / 3.0);
    ASSERT_EQ(c.x.size(), 3u);
    EXPECT_DOUBLE_EQ(c.x[0], 0);
    EXPECT_NEAR(c.x[1], 36.667, 0.001);
    EXPECT_NEAR(c.x[2], 73.333, 0.001);

    // One child: the whole width, no spacing subtracted; none: one column.
    EXPECT_EQ(equalWidthColumns(100, 10, 1).width, 100);
    EXPECT_EQ(equalWidthColumns(100, 10, 0).width, 100);
    EXPECT_TRUE(equalWidthColumns(100, 10, 0).x.empty());
    // Spacing larger than the width: columns of width 0, still spaced.
    const auto narrow = equalWidthColumns(20, 30, 3);
    EXPECT_EQ(narrow.width, 0);
    EXPECT_EQ(narrow.x, (std::vector<double>{0, 30, 60}));
    EXPECT_EQ(equalWidthRowWidth(std::nullopt), 920);
    EXPECT_EQ(equalWidthRowWidth(310.5), 310.5);
}

TEST(DesignEqualWidthRow, LayoutPlacesChildrenAtColumnCorners) {
    app();
    QWidget host;
    auto *row = new EqualWidthRow(10, &host);
    QWidget *a = new QWidget, *b = new QWidget, *c = new FixedBox(12, 8);
    a->setMinimumHeight(20);
    row->addWidget(a);
    row->addWidget(b);
    row->addWidget(c);
    const auto frames = row->frames(QRectF(5, 7, 100, 40));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_DOUBLE_EQ(frames[0].x(), 5);
    EXPECT_NEAR(frames[1].x(), 5 + 36.667, 0.001);
    EXPECT_NEAR(frames[2].x(), 5 + 73.333, 0.001);
    EXPECT_DOUBLE_EQ(frames[0].width(), 80.0 / 3.0);
    EXPECT_DOUBLE_EQ(frames[0].height(), 40);
    // A child that takes less keeps its size at the column's top-leading corner.
    EXPECT_EQ(frames[2].size(), QSizeF(12, 8));
    EXPECT_EQ(row->sizeHint().width(), 920);
    row->setGeometry(QRect(0, 0, 100, 40));
    EXPECT_EQ(b->geometry(), QRect(37, 0, 26, 40));
}

TEST(DesignScrollThumb, GeometryCases) {
    struct Case {
        ScrollState state;
        std::optional<ScrollThumbGeometry> expected;
    } cases[] = {
        {{1000, 400, 300}, ScrollThumbGeometry{400, 160, 120}},
        {{20000, 400, 0}, ScrollThumbGeometry{400, 28, 0}},
        {{1000, 400, -50}, ScrollThumbGeometry{400, 160, 0}},
        {{1000, 400, 900}, ScrollThumbGeometry{400, 160, 240}},
        {{400.5, 400, 0}, std::nullopt},
        {{1000, 0, 0}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto g = scrollThumbGeometry(c.state);
        ASSERT_EQ(g.has_value(), c.expected.has_value()) << c.state.contentHeight;
        if (g) {
            EXPECT_DOUBLE_EQ(g->trackHeight, c.expected->trackHeight);
            EXPECT_DOUBLE_EQ(g->thumbHeight, c.expected->thumbHeight);
            EXPECT_DOUBLE_EQ(g->thumbOffsetY, c.expected->thumbOffsetY);
        }
    }
}

TEST(DesignAppear, FadeAndRiseTiming) {
    // Reduce Motion: fully there on the first frame.
    EXPECT_EQ(appearFrame(0, 5, true).opacity, 1);
    EXPECT_EQ(appearFrame(0, 5, true).offsetY, 0);
    // Not yet shown: hidden, 10 points down.
    EXPECT_EQ(appearFrame(-1, 0, false).opacity, 0);
    EXPECT_EQ(appearFrame(-1, 0, false).offsetY, 10);
    // Index 0 starts at once, index 3 after 0.15 s; each takes 0.28 s.
    EXPECT_GT(appearFrame(0.05, 0, false).opacity, 0);
    EXPECT_EQ(appearFrame(0.149, 3, false).opacity, 0);
    EXPECT_GT(appearFrame(0.2, 3, false).opacity, 0);
    EXPECT_LT(appearFrame(0.2, 3, false).opacity, 1);
    EXPECT_EQ(appearFrame(0.28, 0, false).opacity, 1);
    EXPECT_EQ(appearFrame(0.431, 3, false).opacity, 1);
    EXPECT_EQ(appearFrame(0.431, 3, false).offsetY, 0);
}

TEST(DesignPanelSurface, ShadowsAndTintStops) {
    EXPECT_TRUE(panelShadows(TavikPanelLevel::inline_, false).empty());
    EXPECT_EQ(panelShadows(TavikPanelLevel::raised, false),
              (std::vector<ShadowSpec>{{0.04, 3, 0, 1}, {0.08, 24, 0, 9}}));
    EXPECT_EQ(panelShadows(TavikPanelLevel::raised, true),
              (std::vector<ShadowSpec>{{0.24, 3, 0, 1}, {0.28, 24, 0, 9}}));
    EXPECT_EQ(panelShadows(TavikPanelLevel::floating, true),
              (std::vector<ShadowSpec>{{0.32, 6, 0, 3}, {0.45, 38, 0, 14}}));

    auto defaults = std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>();
    ZurevEdavePlatform::UserDefaults::setStandard(defaults);
    const ThemeColor tint = ThemeColor::fixed({1, 0, 0, 0.5});
    for (const char *id : {"cocoa", "bogus"}) {
        defaults->set("appearance.palette", std::string(id));
        PaletteStore::resetForTesting();
        const auto light = panelTintStops(tint, false), dark = panelTintStops(tint, true);
        EXPECT_EQ(light.start, (SRGBColor{1, 0, 0, 0.5 * 0.11}));
        EXPECT_EQ(dark.start, (SRGBColor{1, 0, 0, 0.5 * 0.2}));
        EXPECT_EQ(light.end, colorFromHexText("#FFFFFF"));
        EXPECT_EQ(dark.end, colorFromHexText(std::string(id) == "cocoa" ? "#1B1610" : "#151B2A"));
    }
    ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
    PaletteStore::resetForTesting();
}

TEST(DesignPanelSurface, ShadowImageFallsBelowTheShape) {
    double margin = 0;
    const QImage img =
        renderShadowImage(QSizeF(100, 40), 20, panelShadows(TavikPanelLevel::floating, false), 1, &margin);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), static_cast<int>(100 + 2 * margin));
    const int cx = img.width() / 2;
    const int above = qAlpha(img.pixel(cx, static_cast<int>(margin) - 6));
    const int below = qAlpha(img.pixel(cx, static_cast<int>(margin) + 40 + 6));
    EXPECT_GT(below, above);
    EXPECT_LE(qAlpha(img.pixel(cx, static_cast<int>(margin) + 20)), 255 * 0.25);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
}

TEST(DesignPanelSurface, ALargeShadowMatchesTheShadowBlurredOverTheWholeShape) {
    // Wide, tall, both, a pill, and shapes just around the size below which
    // the whole shape is blurred; at two ratios and both panel depths.
    struct Case {
        QSizeF size;
        double radius;
        double dpr;
        TavikPanelLevel level;
        bool dark;
    };
    const Case cases[] = {
        {QSizeF(700, 120), 18, 1, TavikPanelLevel::raised, false},
        {QSizeF(90, 500), 18, 1, TavikPanelLevel::floating, false},
        {QSizeF(640, 360), 18, 1, TavikPanelLevel::floating, true},
        {QSizeF(400, 28), 14, 1, TavikPanelLevel::raised, true},
        {QSizeF(121, 121), 18, 1, TavikPanelLevel::floating, false},
        {QSizeF(122, 123), 18, 1, TavikPanelLevel::floating, false},
        {QSizeF(300, 140), 18, 2, TavikPanelLevel::floating, false},
        {QSizeF(260, 24), 12, 2, TavikPanelLevel::raised, true},
    };
    for (const Case &c : cases) {
        const auto layers = panelShadows(c.level, c.dark);
        const QImage fast = renderShadowImage(c.size, c.radius, layers, c.dpr, nullptr);
        const QImage whole = renderShadowImageWhole(c.size, c.radius, layers, c.dpr);
        ASSERT_EQ(fast.size(), whole.size());
        ASSERT_EQ(fast.devicePixelRatio(), whole.devicePixelRatio());
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(fast.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
            for (int x = 0; x < whole.width(); ++x) worst = std::max(worst, std::abs(qAlpha(a[x]) - qAlpha(b[x])));
        }
        // Float sums over rows of other lengths may round one level apart.
        EXPECT_LE(worst, 1) << c.size.width() << "x" << c.size.height() << " ratio " << c.dpr;
    }
}

TEST(DesignPanelSurface, EqualShadowsAreDrawnOnce) {
    const auto layers = panelShadows(TavikPanelLevel::raised, false);
    const QImage first = sharedShadowImage(QSize(300, 120), 14, layers, 1);
    const QImage again = sharedShadowImage(QSize(300, 120), 14, layers, 1);
    // The same image, not a second blur of the same shape.
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(first, renderShadowImage(QSizeF(300, 120), 14, layers, 1, nullptr));
    // Any difference in the shape, the layers or the ratio is a shadow of its own.
    for (const QImage &other : {sharedShadowImage(QSize(300, 121), 14, layers, 1),
                                sharedShadowImage(QSize(300, 120), 12, layers, 1),
                                sharedShadowImage(QSize(300, 120), 14, panelShadows(TavikPanelLevel::raised, true), 1),
                                sharedShadowImage(QSize(300, 120), 14, layers, 2)})
        EXPECT_NE(other.cacheKey(), first.cacheKey());
    EXPECT_EQ(sharedShadowImage(QSize(300, 120), 14, layers, 2).devicePixelRatio(), 2);
}

TEST(DesignPanelSurface, ACardThatGrowsKeepsItsBlurredCornersAndOnlyStretchesThem) {
    // A card that gains a row at every save: its new height is a new image,
    // but the corners of a shape that large were blurred already. (A corner
    // radius no other test draws, so that the first shape is blurred here.)
    const auto layers = panelShadows(TavikPanelLevel::raised, false);
    const QImage first = sharedShadowImage(QSize(692, 236), 21, layers, 1);
    const int blurs = sharedShadowBlurs();
    for (const int height : {270, 308, 346}) {
        const QImage grown = sharedShadowImage(QSize(692, height), 21, layers, 1);
        EXPECT_EQ(grown, renderShadowImage(QSizeF(692, height), 21, layers, 1, nullptr)) << height;
    }
    EXPECT_EQ(sharedShadowImage(QSize(900, 500), 21, layers, 1),
              renderShadowImage(QSizeF(900, 500), 21, layers, 1, nullptr));
    EXPECT_EQ(sharedShadowBlurs(), blurs);
    // A shape within the blur's reach is blurred whole, once per size.
    const QImage small = sharedShadowImage(QSize(137, 32), 24, layers, 1);
    EXPECT_EQ(small, renderShadowImageWhole(QSizeF(137, 32), 24, layers, 1));
    EXPECT_EQ(sharedShadowImage(QSize(137, 33), 24, layers, 1), renderShadowImageWhole(QSizeF(137, 33), 24, layers, 1));
    EXPECT_EQ(sharedShadowBlurs(), blurs + 2);
    EXPECT_FALSE(first.isNull());
}

TEST(DesignButtons, LooksAsData) {
    EXPECT_EQ(buttonLookStyle(iconAction(true)).fixedSize, QSizeF(26, 26));
    EXPECT_EQ(buttonLookStyle(iconAction(false)).fixedSize, QSizeF(26, 26));
    // The dark small action and the prominent icon action keep a border, drawn
    // transparent, and the shape of their bordered variants.
    for (const auto &[filled, plain] :
         {std::pair{smallAction(true), smallAction(false)}, std::pair{iconAction(true), iconAction(false)}}) {
        const auto a = buttonLookStyle(filled), b = buttonLookStyle(plain);
        ASSERT_TRUE(a.border.has_value());
        EXPECT_EQ(a.border->resolve(false).alpha, 0);
        EXPECT_EQ(a.padding, b.padding);
        EXPECT_EQ(a.cornerRadius, b.cornerRadius);
    }
    EXPECT_EQ(buttonLookStyle(smallAction(true)).font, (FontSpec{11, QFont::DemiBold}));
    EXPECT_EQ(buttonLookStyle(primaryCTA()).padding, QMarginsF(12, 6, 12, 6));
    EXPECT_TRUE(buttonLookStyle(primaryCTA()).shadow);
    EXPECT_FALSE(buttonLookStyle(secondaryCTA()).shadow);
    EXPECT_EQ(primaryButtonShadow(true), (ShadowSpec{0.32, 8, 0, 3}));
    EXPECT_EQ(primaryButtonShadow(false), (ShadowSpec{0.14, 8, 0, 3}));
    EXPECT_FALSE(buttonLookStyle(linkAction()).fill.has_value());
    EXPECT_DOUBLE_EQ(BrandMark::symbolSize(40), 18.4);
    EXPECT_DOUBLE_EQ(BrandMark::cornerRadius(40), 12);
    EXPECT_EQ(TavikIconWell::symbolPointSize(26), 13);
    EXPECT_EQ(TavikIconWell::symbolPointSize(28), 14);

    app();
    TavikButton icon(QStringLiteral("很长很长的标签"), iconAction(false));
    EXPECT_EQ(icon.sizeHint(), QSize(26, 26));
}

TEST(DesignStack, FractionalSpacingIsRoundedOnlyWhenPlacing) {
    app();
    QWidget host;
    auto *stack = new TavikStack(TavikStack::Axis::horizontal, &host);
    stack->setStackSpacing(6.72);
    QWidget *boxes[3];
    for (auto &b : boxes) {
        b = new FixedBox(10, 10);
        stack->addWidget(b);
    }
    const auto frames = stack->frames(QRectF(0, 0, 200, 10));
    EXPECT_DOUBLE_EQ(frames[1].x(), 16.72);
    EXPECT_DOUBLE_EQ(frames[2].x(), 33.44);
    stack->setGeometry(QRect(0, 0, 200, 10));
    EXPECT_EQ(boxes[1]->x(), 17);
    EXPECT_EQ(boxes[2]->x(), 33);
    // A hidden child takes neither space nor spacing.
    boxes[1]->hide();
    EXPECT_DOUBLE_EQ(stack->frames(QRectF(0, 0, 200, 10))[2].x(), 16.72);
}

namespace {
// A leaf that counts how often it is measured.
struct CountedItem : QLayoutItem {
    mutable int measured = 0;
    mutable int asked = 0;  // every question about its size or growth
    QSize size{40, 20};
    Qt::Orientations grows;
    QSize sizeHint() const override { return ++asked, ++measured, size; }
    QSize minimumSize() const override { return ++asked, size; }
    QSize maximumSize() const override { return ++asked, grows ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : size; }
    Qt::Orientations expandingDirections() const override { return ++asked, grows; }
    void setGeometry(const QRect &) override {}
    QRect geometry() const override { return {}; }
    bool isEmpty() const override { return false; }
};
}  // namespace

TEST(DesignStack, NestedStacksMeasureTheirChildrenOnceUntilChanged) {
    app();
    auto *leaf = new CountedItem;
    auto *inner = new TavikStack(TavikStack::Axis::horizontal);
    inner->addItem(leaf);
    TavikStack *outer = inner;
    // Alternating rows and columns, as the pages nest them.
    for (int depth = 0; depth < 5; ++depth) {
        auto *stack = new TavikStack(depth % 2 ? TavikStack::Axis::horizontal : TavikStack::Axis::vertical);
        stack->setPadding(1);
        stack->addItem(outer);
        outer = stack;
    }
    const QSize hint = outer->sizeHint();
    EXPECT_EQ(hint, QSize(50, 30));
    EXPECT_EQ(outer->minimumSize().height(), 30);
    EXPECT_EQ(outer->heightForWidth(300), 30);
    EXPECT_DOUBLE_EQ(outer->firstBaseline(300), 25);
    // Without the stacks keeping what they measured, every level asks its
    // child several times: thousands of measures at this depth.
    EXPECT_LE(leaf->measured, 20);
    // A changed child is measured again once its stacks are invalidated, as
    // a layout's activation does from the top.
    leaf->size = QSize(50, 30);
    for (TavikStack *stack = outer;;) {
        stack->invalidate();
        QLayoutItem *child = stack->itemAt(0);
        if (child == leaf) break;
        stack = static_cast<TavikStack *>(child->layout());
    }
    EXPECT_EQ(outer->sizeHint(), QSize(60, 40));
    delete outer;
}

TEST(DesignStack, APageOfNestedStacksAsksEachChildABoundedNumberOfTimesAtAnyDepth) {
    app();
    // A page as pages are built: each level a widget with a stack of its own
    // holding a row of content and the next level, rows and columns in turn.
    auto mostAsked = [](int depth) {
        QWidget page;
        page.resize(600, 800);
        auto *pageStack = new TavikStack(TavikStack::Axis::vertical, &page);
        std::vector<CountedItem *> leaves;
        TavikStack *stack = pageStack;
        for (int level = 0; level < depth; ++level) {
            auto *leaf = new CountedItem;
            leaf->grows = level % 3 == 0 ? Qt::Horizontal : Qt::Orientations();
            leaves.push_back(leaf);
            stack->addItem(leaf);
            auto *inner = new QWidget(stack->parentWidget());
            auto *innerStack =
                new TavikStack(level % 2 ? TavikStack::Axis::vertical : TavikStack::Axis::horizontal, inner);
            innerStack->setStackSpacing(4);
            stack->addWidget(inner);
            stack = innerStack;
        }
        page.show();
        pageStack->activate();
        QCoreApplication::processEvents();
        int most = 0;
        for (const CountedItem *leaf : leaves) most = std::max(most, leaf->asked);
        EXPECT_GT(leaves.back()->asked, 0);
        return most;
    };
    const int nested = mostAsked(4);
    // Without each stack keeping its children's answers, a child is asked
    // again by every enclosing level: several times more at each depth.
    EXPECT_EQ(mostAsked(8), nested);
    EXPECT_EQ(mostAsked(16), nested);
    EXPECT_LE(nested, 80);
}

TEST(DesignStack, AShownStackFollowsItsChildrenAfterTheLayoutRuns) {
    Window window(TavikDensity::standard, 300);
    QWidget *row = window.add(new QWidget);
    auto *rowStack = new TavikStack(TavikStack::Axis::horizontal, row);
    auto *box = new FixedBox(40, 20);
    rowStack->addWidget(box);
    auto *other = new FixedBox(40, 10);
    rowStack->addWidget(other);
    window.layout();
    EXPECT_EQ(row->height(), 20);
    box->setFixedSize(40, 50);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(row->height(), 50);
    EXPECT_EQ(window.stack->sizeHint().height(), 50);
    box->hide();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(row->height(), 10);
    EXPECT_EQ(rowStack->sizeHint(), QSize(40, 10));
}

TEST(DesignEnvironment, DefaultsOutsideAndValuesInside) {
    app();
    QWidget outside;
    EXPECT_EQ(TavikEnv::values(&outside), TavikEnvironmentValues{});
    EXPECT_EQ(TavikEnv::density(&outside), TavikDensity::standard);
    EXPECT_FALSE(TavikEnv::highContrast(&outside));
    EXPECT_EQ(TavikEnv::palette(&outside), TavikPalette::seafoam);

    QWidget root;
    auto *child = new QWidget(&root);
    auto *grandchild = new QWidget(child);
    TavikAppEnvironment::apply(&root, TavikDensity::compact, true, TavikPalette::iris, std::nullopt);
    EXPECT_EQ(TavikEnv::density(grandchild), TavikDensity::compact);
    EXPECT_TRUE(TavikEnv::highContrast(grandchild));
    EXPECT_EQ(TavikEnv::palette(grandchild), TavikPalette::iris);
    EXPECT_DOUBLE_EQ(TavikEnv::metric(grandchild, 12), 10.08);
    // No scheme: the desktop's preference decides.
    AppearanceProvider::shared().setColorSchemeOverride(ColorScheme::dark);
    EXPECT_TRUE(TavikEnv::isDark(grandchild));
    AppearanceProvider::shared().setColorSchemeOverride(ColorScheme::light);
    EXPECT_FALSE(TavikEnv::isDark(grandchild));
    TavikAppEnvironment::apply(&root, TavikDensity::compact, true, TavikPalette::iris, ColorScheme::dark);
    EXPECT_TRUE(TavikEnv::isDark(grandchild));
    AppearanceProvider::shared().setColorSchemeOverride(std::nullopt);
    // The tint: the root's palette highlight is the accent.
    EXPECT_EQ(root.palette().color(QPalette::Highlight), Color::tavikBlue().qcolor(true));
}

TEST(DesignPanels, PaddingAndDividersFollowDensity) {
    Window w(TavikDensity::standard);
    auto *panel = w.add(new TavikPanel(TavikPanelLevel::inline_));
    auto *ten = w.add(new TavikPanel(TavikPanelLevel::inline_, 10.0));
    auto *flush = w.add(new TavikPanel(TavikPanelLevel::inline_, 0.0));
    auto *content = new FixedBox(40, 20);
    panel->addContent(content);
    auto *withSymbol = new TavikPanelRow(QStringLiteral("前台应用"), std::nullopt, iconNamed("clock"), true, nullptr);
    auto *plain = new TavikPanelRow(QStringLiteral("位置"), QString(), std::nullopt, true, nullptr);
    panel->addContent(withSymbol);
    panel->addContent(plain);
    w.layout();
    EXPECT_EQ(panel->contentPadding(), 18);
    EXPECT_EQ(ten->contentPadding(), 10);
    EXPECT_EQ(content->mapTo(panel, QPoint(0, 0)), QPoint(18, 18));
    EXPECT_EQ(withSymbol->divider()->leadingInset(), 44);
    EXPECT_EQ(plain->divider()->leadingInset(), 18);
    // An empty detail is not drawn.
    EXPECT_EQ(plain->detailText(), nullptr);
    // Short rows are 30 high (plus the 1-point divider).
    EXPECT_EQ(plain->line()->height(), 30);

    w.setDensity(TavikDensity::compact);
    EXPECT_DOUBLE_EQ(panel->contentPadding(), 15.12);
    EXPECT_DOUBLE_EQ(ten->contentPadding(), 8.4);
    EXPECT_EQ(flush->contentPadding(), 0);
    EXPECT_EQ(content->mapTo(panel, QPoint(0, 0)), QPoint(15, 15));
    EXPECT_DOUBLE_EQ(withSymbol->divider()->leadingInset(), 41.12);
    EXPECT_DOUBLE_EQ(plain->divider()->leadingInset(), 15.12);
    EXPECT_GE(plain->line()->height(), 25);
}

TEST(DesignPanels, TitleRowValueRowAndTexts) {
    for (TavikDensity density : allDensities()) {
        Window w(density, 600);
        auto *title = w.add(
            new TavikPanelTitle({QStringLiteral("标题"), std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
        auto *value = w.add(new TavikValueRow(QStringLiteral("位"), QStringLiteral("已授权"),
                                              QStringLiteral("一段很长很长的说明文字，") + QString(40, QChar(0x5B57)),
                                              AppTheme::ok(), false));
        w.layout();
        EXPECT_EQ(title->height(), 44);
        EXPECT_GE(value->titleText()->width(), 72);
        EXPECT_EQ(value->detailText()->lineCount(value->detailText()->width()), 2);
        EXPECT_EQ(value->divider(), nullptr);
    }
    app();
    TavikGroupLabel label(QStringLiteral("Today 今日"));
    EXPECT_EQ(label.displayedSingleLine(1000), QStringLiteral("TODAY 今日"));

    TavikStat stat(QStringLiteral("最常用"), QStringLiteral("Visual Studio Code"), QString(), {20, QFont::DemiBold});
    EXPECT_EQ(stat.detailText(), nullptr);
    const double natural = stat.valueText()->sizeHint().width();
    // At 80 % of its width the value shrinks instead of being cut; at half it is cut.
    EXPECT_FALSE(stat.valueText()->displayedSingleLine(natural * 0.8).endsWith(QChar(0x2026)));
    EXPECT_TRUE(stat.valueText()->displayedSingleLine(natural * 0.5).endsWith(QChar(0x2026)));
}

TEST(DesignPageChrome, PaddingsSpacingAndWidths) {
    Window w(TavikDensity::compact, 1000);
    auto *body = w.add(new TavikPage(600, 18, 20, 40, true));
    auto *box = new FixedBox(10, 10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setMaximumWidth(QWIDGETSIZE_MAX);
    body->addContent(box);
    w.layout();
    EXPECT_DOUBLE_EQ(body->column()->stackSpacing(), 18 * 0.84);
    EXPECT_EQ(body->column()->padding(), QMarginsF(21.84, 16.8, 21.84, 33.6));
    EXPECT_EQ(box->x(), 22);
    EXPECT_EQ(box->width(), 600);  // maxWidth is not scaled

    Window narrow(TavikDensity::standard, 400);
    auto *settings = narrow.add(new SettingsPage(600));
    auto *wide = new FixedBox(10, 10);
    wide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    wide->setMaximumWidth(QWIDGETSIZE_MAX);
    settings->addContent(wide);
    narrow.layout();
    EXPECT_EQ(wide->x(), 26);
    EXPECT_EQ(wide->width(), 400 - 52);
    EXPECT_EQ(settings->column()->padding(), QMarginsF(26, 24, 26, 32));

    Window bands(TavikDensity::standard, 500);
    auto *withRule = bands.add(new TavikHeaderBand(880, 12, true));
    auto *withoutRule = bands.add(new TavikHeaderBand(880, 12, false));
    bands.layout();
    ASSERT_NE(withRule->rule(), nullptr);
    EXPECT_EQ(withRule->rule()->width(), withRule->width());
    EXPECT_EQ(withoutRule->rule(), nullptr);
}

// A lazy body builds rows as they come near the visible region; an ordinary
// page builds every row at once.
TEST(DesignPageChrome, ALazyBodyBuildsRowsWhenTheyComeIntoView) {
    app();
    for (const bool lazy : {true, false}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        TavikPageBody body(600, 8, 0, 0, false, lazy);
        TavikAppEnvironment::apply(&body, TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
        int built = 0;
        std::vector<FixedBox *> rows;
        for (int i = 0; i < 300; ++i) {
            body.addLazyContent([&] {
                ++built;
                rows.push_back(new FixedBox(200, 40));
                return rows.back();
            });
        }
        body.resize(700, 400);
        body.show();
        const auto settle = [] {
            for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        };
        settle();
        if (!lazy) {
            EXPECT_EQ(built, 300);
            EXPECT_EQ(body.unbuiltCount(), 0);
            continue;
        }
        // The first screens only: 400 px of view, one more above and below.
        EXPECT_GT(built, 5);
        EXPECT_LT(built, 40);
        EXPECT_EQ(body.unbuiltCount(), 300 - built);
        // Built rows take their place in the column, in order.
        ASSERT_GE(rows.size(), 2u);
        EXPECT_LT(rows[0]->mapTo(&body, QPoint()).y(), rows[1]->mapTo(&body, QPoint()).y());

        QScrollBar *bar = body.scrollArea()->verticalScrollBar();
        // Jumping to the end builds the last rows, not those in between.
        bar->setValue(bar->maximum());
        settle();
        EXPECT_TRUE(rows.back()->isVisible());
        EXPECT_GT(body.unbuiltCount(), 200);
        // Scrolling through page by page builds the rest.
        bar->setValue(0);
        for (int step = 0; step < 400 && body.unbuiltCount() > 0; ++step) {
            bar->setValue(bar->value() + bar->pageStep());
            settle();
        }
        EXPECT_EQ(body.unbuiltCount(), 0);
        EXPECT_EQ(built, 300);
    }
}

TEST(DesignPageChrome, HeaderTexts) {
    app();
    PageHeader empty(QStringLiteral("今日"), QString(), QString(), false);
    EXPECT_EQ(empty.contextText(), nullptr);
    EXPECT_EQ(empty.badge(), nullptr);
    EXPECT_EQ(empty.titleText()->fontSpec().size, 22);
    PageHeader spaced(QStringLiteral("今日"), QStringLiteral(" "), QStringLiteral(" "), true);
    EXPECT_NE(spaced.contextText(), nullptr);
    EXPECT_NE(spaced.badge(), nullptr);
    EXPECT_EQ(spaced.titleText()->fontSpec().size, 26);
    EXPECT_EQ(spaced.contextText()->lineLimit(), 2);
}

TEST(DesignSidebar, RowHeightIsFixedAcrossDensities) {
    for (TavikDensity density : allDensities()) {
        Window w(density, 240);
        auto *group = w.add(new SidebarGroup(QStringLiteral("今日")));
        auto *row = new SidebarNavRow(QStringLiteral("时间线"), iconNamed("clock"), QStringLiteral("⌘2"),
                                      QStringLiteral("3"), true, false, nullptr);
        group->addRow(row);
        w.layout();
        EXPECT_EQ(row->height(), 28);
        EXPECT_DOUBLE_EQ(row->pillRect().left(), densityValue(8, density));
    }
}
