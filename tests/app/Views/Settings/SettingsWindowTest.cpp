// The settings window as the shell's window controller makes it: the rail,
// the header and page of the chosen category, the status lines, the window's
// own chrome and how palette, display mode and density changes reach it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QWindow>

#include "SettingsTestSupport.h"
#include "app/Design/Appearance.h"
#include "app/Design/ShellComponents.h"
#include "app/Views/Settings/AISettingsView.h"
#include "app/Views/Settings/RecordingSettingsView.h"
#include "app/Design/SettingsControls.h"
#include "app/Views/Settings/SettingsPresentation.h"
#include "app/Views/Settings/SettingsRedesignView.h"
#include "app/Views/Settings/SettingsWindowChrome.h"
#include "platform/Notifier.h"

using namespace ZurevEdaveTest::Settings;

namespace {

class SettingsWindowTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        SettingsRedesignView::registerWithSettingsWindow();
        openStores();
    }

    SettingsPanel &open(SettingsAppearance appearance = {}) {
        SettingsWindowController::shared().show(services, appearance);
        settle();
        return *SettingsWindowController::shared().window();
    }

    SettingsRedesignView &content() { return *SettingsWindowController::shared().window()->findChild<SettingsRedesignView *>(); }

    QString headerTitle() { return content().header()->titleText()->text(); }
    QString headerContext() { return content().header()->contextText()->text(); }

    // Focus inside the content, as a person's click would leave it.
    void focusInside(SettingsPanel &window) {
        QApplication::setActiveWindow(&window);
        content().railRow(SettingsCategory::recording)->setFocus(Qt::OtherFocusReason);
        settle();
    }
};

TEST_F(SettingsWindowTest, OpensOnRecordingKeepsTheChosenCategoryAcrossClosingAndHidesOnEscape) {
    SettingsPanel &window = open();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(content().model().selected(), SettingsCategory::recording);
    for (SettingsRailRow *row : content().railRows())
        EXPECT_EQ(row->isSelected(), row->item() == SettingsCategory::recording) << row->accessibleName().toStdString();
    EXPECT_EQ(headerTitle(), QString("记录与采集"));
    EXPECT_EQ(headerContext(), QString("自动记录、采集来源与实时足迹"));
    EXPECT_NE(qobject_cast<RecordingSettingsView *>(content().page()), nullptr);
    // The rail lists the five categories in order, each named by its title.
    QStringList names;
    for (SettingsRailRow *row : content().railRows()) names << row->accessibleName();
    EXPECT_EQ(names, (QStringList{"账号", "记录与采集", "AI 与模型", "隐私与备份", "外观与应用"}));

    click(content().railRow(SettingsCategory::ai));
    EXPECT_EQ(headerTitle(), QString("AI 与模型"));
    EXPECT_EQ(headerContext(), QString("模型连接是可选项，未连接也能使用全部本地记录"));
    window.close();
    EXPECT_FALSE(window.isVisible());
    SettingsWindowController::shared().show(services, {});
    settle();
    EXPECT_EQ(SettingsWindowController::shared().window(), &window);
    EXPECT_EQ(headerTitle(), QString("AI 与模型"));
    EXPECT_NE(qobject_cast<AISettingsView *>(content().page()), nullptr);
    EXPECT_TRUE(content().railRow(SettingsCategory::ai)->isChecked());
    EXPECT_FALSE(content().railRow(SettingsCategory::recording)->isChecked());

    // The account category's own title and subtitle.
    click(content().railRow(SettingsCategory::account));
    EXPECT_EQ(headerTitle(), QString("账号"));
    EXPECT_EQ(headerContext(), QString("登录状态与账号管理"));

    focusInside(window);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(SettingsWindowController::shared().window(), &window);
}

// Escape closes the window wherever the focus went: after a palette change
// (which deletes the focused widget with the content below the window),
// after a category switch, and from inside any field of a page.
TEST_F(SettingsWindowTest, EscapeClosesTheWindowAfterARebuildAndFromEveryField) {
    const auto pressEscape = [](SettingsPanel &window) {
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target != nullptr && target->window() == &window ? target : &window, Qt::Key_Escape);
        settle();
    };
    SettingsPanel &window = open();
    for (const char *step : {"palette", "category"}) {
        window.show();
        QApplication::setActiveWindow(&window);
        click(content().railRow(SettingsCategory::ai));
        auto *field = content().page()->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        field->setFocus(Qt::MouseFocusReason);
        settle();
        if (std::string(step) == "palette")
            PaletteController::shared().select(TavikPalette::iris);
        else
            click(content().railRow(SettingsCategory::privacy));
        settle();
        pressEscape(window);
        EXPECT_FALSE(window.isVisible()) << step;
    }
    for (SettingsCategory category : {SettingsCategory::recording, SettingsCategory::ai, SettingsCategory::privacy,
                                      SettingsCategory::appearance}) {
        window.show();
        QApplication::setActiveWindow(&window);
        click(content().railRow(category));
        const QList<QWidget *> fields = content().page()->findChildren<QWidget *>();
        int tried = 0;
        for (const QPointer<QWidget> field : fields) {
            if (!field || !field->isVisibleTo(&window) || field->focusPolicy() == Qt::NoFocus) continue;
            if (!qobject_cast<QLineEdit *>(field) && !qobject_cast<QPlainTextEdit *>(field) &&
                !qobject_cast<QAbstractButton *>(field))
                continue;
            window.show();
            QApplication::setActiveWindow(&window);
            field->setFocus(Qt::MouseFocusReason);
            settle();
            pressEscape(window);
            EXPECT_FALSE(window.isVisible()) << toString(category).toStdString() << " "
                                             << field->metaObject()->className() << " "
                                             << field->objectName().toStdString();
            ++tried;
        }
        EXPECT_GT(tried, 0) << toString(category).toStdString();
    }
}

TEST_F(SettingsWindowTest, FooterLinesNamePaletteDisplayModeAndDensity) {
    open();
    struct Case {
        std::optional<std::string> mode;
        std::optional<std::string> density;
        QStringList expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"配色 · 海雾蓝", "外观 · 跟随系统", "密度 · 标准"}},
        {"Dark", "Compact", {"配色 · 海雾蓝", "外观 · 跟随系统", "密度 · 标准"}},
        {"dark", "compact", {"配色 · 海雾蓝", "外观 · 深色", "密度 · 紧凑"}},
        {"light", "standard", {"配色 · 海雾蓝", "外观 · 浅色", "密度 · 标准"}},
        {"system", std::nullopt, {"配色 · 海雾蓝", "外观 · 跟随系统", "密度 · 标准"}},
    };
    for (const Case &c : cases) {
        for (const auto &[key, value] : {std::pair{"appearance.mode", c.mode}, std::pair{"appearance.density", c.density}}) {
            if (value)
                defaults->set(key, *value);
            else
                defaults->remove(key);
        }
        // Any writer of the preferences tells the windows.
        ZurevEdavePlatform::Notifier::instance().post(QStringLiteral("tavik.appearancePreferencesDidChange"));
        settle();
        EXPECT_EQ(content().footerTexts(), c.expected) << c.mode.value_or("-") << " " << c.density.value_or("-");
    }
    // Only "dark" exactly prefers the dark scheme.
    defaults->set("appearance.mode", std::string("Dark"));
    EXPECT_EQ(content().model().preferredColorScheme(), std::nullopt);
    defaults->set("appearance.mode", std::string("dark"));
    EXPECT_EQ(content().model().preferredColorScheme(), std::optional<ColorScheme>(ColorScheme::dark));
}

TEST_F(SettingsWindowTest, APaletteChangeRebuildsThePageButKeepsTheCategoryWhileModeAndDensityOnlyRestyle) {
    open();
    auto *recording = qobject_cast<RecordingSettingsView *>(content().page());
    ASSERT_NE(recording, nullptr);
    // A shorter retention waits for its confirmation.
    recording->model().pickRetention(90);
    settle();
    ASSERT_NE(recording->retentionConfirmation(), nullptr);
    const int rebuilds = content().rebuildCount();
    const int restyles = content().restyleCount();

    // Mode and density in one turn: one restyle, the page and its waiting
    // confirmation stay.
    content().model().setDensityRaw("compact");
    content().model().setAppearanceModeRaw("dark");
    settle();
    EXPECT_EQ(content().restyleCount(), restyles + 1);
    EXPECT_EQ(content().rebuildCount(), rebuilds);
    EXPECT_EQ(content().page(), recording);
    EXPECT_EQ(recording->model().pendingRetentionDays(), std::optional<int>(90));
    EXPECT_EQ(TavikEnv::density(recording), TavikDensity::compact);
    EXPECT_TRUE(TavikEnv::isDark(recording));

    // Two palette choices in one turn: one rebuild; the page starts over.
    const QPointer<QMessageBox> confirmation = recording->retentionConfirmation();
    const QPointer<QWidget> oldPage = recording;
    PaletteController::shared().select(TavikPalette::berry);
    PaletteController::shared().select(TavikPalette::cocoa);
    settle();
    EXPECT_EQ(content().rebuildCount(), rebuilds + 1);
    EXPECT_EQ(content().footerTexts().value(0), QString("配色 · 可可棕"));
    EXPECT_EQ(content().model().selected(), SettingsCategory::recording);
    EXPECT_EQ(headerTitle(), QString("记录与采集"));
    auto *fresh = qobject_cast<RecordingSettingsView *>(content().page());
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(oldPage);
    EXPECT_FALSE(confirmation);
    EXPECT_EQ(fresh->model().pendingRetentionDays(), std::nullopt);
    EXPECT_EQ(fresh->retentionConfirmation(), nullptr);
    EXPECT_EQ(ingestion->retentionDays(), 0);
}

// Opening in the appearance the content prefers tells its widgets to
// restyle once, not once more when the window takes the content's own
// appearance a turn later; a display-mode change still restyles them.
TEST_F(SettingsWindowTest, OpeningRestylesTheContentOnce) {
    struct Restyles : QObject {
        int seen = 0;
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == TavikAppEnvironment::changeEventType() &&
                watched->objectName() == QStringLiteral("settingsContent"))
                ++seen;
            return false;
        }
    } restyles;
    qApp->installEventFilter(&restyles);
    // The main window's appearance, as the content prefers it (the palette in use, the desktop's scheme).
    open({TavikDensity::standard, false, PaletteController::shared().palette(), std::nullopt});
    settle();
    EXPECT_EQ(restyles.seen, 1);
    content().model().setAppearanceModeRaw("dark");
    settle();
    EXPECT_EQ(restyles.seen, 2);
    EXPECT_TRUE(TavikEnv::isDark(content().page()));
    qApp->removeEventFilter(&restyles);
}

TEST_F(SettingsWindowTest, TheWindowTakesThePalettesCanvasAndItsSizeOnlyWhenItsContentIsNew) {
    defaults->set("appearance.mode", std::string("light"));
    SettingsPanel &window = open();
    EXPECT_EQ(window.size(), QSize(880, 620));
    EXPECT_EQ(window.minimumSize(), QSize(760, 540));
    PaletteController::shared().select(TavikPalette::berry);
    settle();
    EXPECT_EQ(window.palette().color(QPalette::Window).name(QColor::HexRgb).toUpper(), QString("#F2ECEE"));
    EXPECT_TRUE(window.autoFillBackground());

    // The user's size survives every redraw but a palette change.
    window.resize(1000, 700);
    settle();
    content().model().setAppearanceModeRaw("dark");
    settle();
    EXPECT_EQ(window.palette().color(QPalette::Window).name(QColor::HexRgb).toUpper(), QString("#0E090B"));
    EXPECT_EQ(window.size(), QSize(1000, 700));
    content().model().setDensityRaw("compact");
    settle();
    EXPECT_EQ(window.size(), QSize(1000, 700));
    PaletteController::shared().select(TavikPalette::celadon);
    settle();
    EXPECT_EQ(window.size(), QSize(880, 620));
    // Never smaller than its minimum.
    window.resize(500, 300);
    EXPECT_EQ(window.size(), QSize(760, 540));
}

TEST_F(SettingsWindowTest, TheWindowControlsCloseMinimiseAndZoomTheWindowAndTheRailMovesIt) {
    SettingsPanel &window = open();
    WindowControls *controls = content().windowControls();
    QStringList labels;
    for (auto control : WindowControls::allControls) labels << controls->button(control)->accessibleName();
    EXPECT_EQ(labels, (QStringList{"关闭窗口", "最小化", "缩放"}));

    click(controls->button(WindowControls::Control::zoom));
    EXPECT_TRUE(window.isMaximized());
    click(controls->button(WindowControls::Control::zoom));
    EXPECT_FALSE(window.isMaximized());
    click(controls->button(WindowControls::Control::minimize));
    EXPECT_TRUE(window.windowState().testFlag(Qt::WindowMinimized));
    window.showNormal();
    settle();

    // Pressing the rail and moving drags the window (the platform's own move
    // where it has one).
    const QPoint before = window.pos();
    QWidget *rail = content().rail();
    const QPoint grip(rail->width() / 2, rail->height() - 120);
    QTest::mousePress(rail, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(rail, grip + QPoint(40, 25));
    QTest::mouseRelease(rail, Qt::LeftButton, Qt::NoModifier, grip + QPoint(40, 25));
    EXPECT_EQ(window.pos(), before + QPoint(40, 25));

    click(controls->button(WindowControls::Control::close));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(SettingsWindowController::shared().window(), &window);

    // Without a window in the controller a control does nothing.
    SettingsWindowController::shared().discard();
    WindowControls loose;
    loose.button(WindowControls::Control::zoom)->click();
    EXPECT_EQ(SettingsWindowController::shared().window(), nullptr);
}

TEST_F(SettingsWindowTest, GlyphsShowOnAnyControlAndStayWhenTheNextIsEnteredBeforeTheLastIsLeft) {
    WindowControls controls;
    EXPECT_EQ(controls.glyphOpacity(), 0);
    controls.enter(WindowControls::Control::minimize);
    EXPECT_TRUE(controls.isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls.glyphOpacity() == 1; }, 2000));
    controls.enter(WindowControls::Control::zoom);
    controls.leave(WindowControls::Control::minimize);
    EXPECT_EQ(controls.hovered(), std::optional(WindowControls::Control::zoom));
    EXPECT_EQ(controls.glyphOpacity(), 1);
    EXPECT_FALSE(controls.isAnimating());
    controls.leave(WindowControls::Control::zoom);
    EXPECT_EQ(controls.hovered(), std::nullopt);

    // Under Reduce Motion they come and go at once.
    AccessibilitySettings reduced;
    reduced.reduceMotion = true;
    AppearanceProvider::shared().setAccessibilityOverride(reduced);
    WindowControls still;
    still.enter(WindowControls::Control::close);
    EXPECT_EQ(still.glyphOpacity(), 1);
    still.leave(WindowControls::Control::close);
    EXPECT_EQ(still.glyphOpacity(), 0);
    AppearanceProvider::shared().setAccessibilityOverride(std::nullopt);
}

TEST_F(SettingsWindowTest, OnlyRowsThatAreNotSelectedShowTheHoverFill) {
    open();
    SettingsRailRow *selected = content().railRow(SettingsCategory::recording);
    SettingsRailRow *other = content().railRow(SettingsCategory::privacy);
    const QColor soft = AppTheme::accentSoft().qcolor(TavikEnv::isDark(selected));
    selected->setHovered(true);
    EXPECT_EQ(selected->fillColor(), soft);
    EXPECT_FALSE(selected->selectionBar().isEmpty());
    EXPECT_EQ(other->fillColor().alpha(), 0);
    other->setHovered(true);
    EXPECT_EQ(other->fillColor(), Color::ink().opacity(0.05).qcolor(TavikEnv::isDark(other)));
    EXPECT_TRUE(other->selectionBar().isEmpty());
    // The privacy category has no page of its own yet: an empty settings page.
    click(other);
    EXPECT_EQ(headerTitle(), QString("隐私与备份"));
    EXPECT_EQ(content().page()->objectName(), QString("settingsPage.隐私与备份"));
}

}  // namespace
