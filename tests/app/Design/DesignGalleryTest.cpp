// The gallery under the offscreen platform: screenshots of every component in
// light/dark × standard/compact, with pixel probes of the canvas and a panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include "app/Design/DesignSystem.h"
#include "app/Design/DesignGallery.h"
#include "app/Design/Panels.h"
#include "app/Design/ShellComponents.h"
#include "platform/UserDefaults.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

// Fontconfig keeps its pattern caches for the life of the process; the leak
// checker would otherwise fail every process that lays out text. One
// definition per test binary.
namespace {

QApplication &app() {
    return ZurevEdaveTest::widgetApplication();
}

using ZurevEdaveTest::screenshotDir;

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QColor pixelAt(const QImage &image, QPoint logical) {
    const double dpr = image.devicePixelRatio();
    return image.pixelColor(QPoint(qRound(logical.x() * dpr), qRound(logical.y() * dpr)));
}

struct Combination {
    TavikDensity density;
    ColorScheme scheme;
    const char *name;
};

void PrintTo(const Combination &c, std::ostream *os) { *os << c.name; }

class DesignGallery4 : public ::testing::TestWithParam<Combination> {
protected:
    void SetUp() override {
        app();
        ZurevEdavePlatform::UserDefaults::setStandard(std::make_shared<ZurevEdavePlatform::InMemoryUserDefaults>());
        PaletteStore::resetForTesting();
    }
    void TearDown() override {
        ZurevEdavePlatform::UserDefaults::setStandard(nullptr);
        PaletteStore::resetForTesting();
    }
};

}  // namespace

TEST_P(DesignGallery4, RendersProbesAndSavesScreenshot) {
    const Combination c = GetParam();
    const bool dark = c.scheme == ColorScheme::dark;
    DesignGallery gallery;
    gallery.applyAppearance(c.density, c.scheme);
    gallery.show();
    settle();

    const QImage shot = gallery.grab().toImage();
    const QString path = screenshotDir() + QStringLiteral("/design-gallery-%1.png").arg(QLatin1String(c.name));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();

    // The canvas: the page body's background, below the last section.
    TavikPageBody *body = gallery.pageBody();
    const QPoint canvas = body->mapTo(&gallery, QPoint(body->width() - 4, body->height() - 4));
    EXPECT_EQ(pixelAt(shot, canvas).name(QColor::HexRgb).toUpper(), dark ? "#0D111C" : "#EAEDF2");

    // A raised panel's fill (strong surface) inside its content, away from text.
    TavikPanel *panel = gallery.raisedPanel();
    const QPoint inside = panel->mapTo(&gallery, QPoint(panel->width() / 2, 3));
    EXPECT_EQ(pixelAt(shot, inside).name(QColor::HexRgb).toUpper(), dark ? "#1D2538" : "#FFFFFF");

    // The tinted panel of the equal-width row (built before the row joined
    // the page) casts its shadow onto the canvas below it.
    TavikPanel *tinted = gallery.tintedPanel();
    const QPoint below = tinted->mapTo(&gallery, QPoint(tinted->width() / 2, tinted->height() + 5));
    const QColor shadowed = pixelAt(shot, below);
    const QColor plain = pixelAt(shot, canvas);
    EXPECT_LT(shadowed.red() + shadowed.green() + shadowed.blue(), plain.red() + plain.green() + plain.blue() - 3)
        << shadowed.name().toStdString() << " below the panel, canvas " << plain.name().toStdString();

    // Sizes that do not depend on density.
    EXPECT_EQ(gallery.iconActionButton()->size(), QSize(26, 26));
    EXPECT_EQ(gallery.selectedNavRow()->height(), 28);
    EXPECT_EQ(gallery.idleNavRow()->height(), 28);
}

INSTANTIATE_TEST_SUITE_P(Combinations, DesignGallery4,
                         ::testing::Values(Combination{TavikDensity::standard, ColorScheme::light, "light-standard"},
                                           Combination{TavikDensity::compact, ColorScheme::light, "light-compact"},
                                           Combination{TavikDensity::standard, ColorScheme::dark, "dark-standard"},
                                           Combination{TavikDensity::compact, ColorScheme::dark, "dark-compact"}),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });
