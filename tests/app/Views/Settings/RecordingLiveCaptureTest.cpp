// "开始记录" on the recording page starts the real capture: on an X server,
// a switch of the active window afterwards becomes a stored session, and
// window titles count as readable on an X11 session.

#include <gtest/gtest.h>

#include <algorithm>

#include <QTest>

#include "SettingsTestSupport.h"
#include "app/Capture/X11Workspace.h"
#include "app/Views/Settings/RecordingSettingsView.h"
#include "app/Design/SettingsControls.h"
#include "support/X11TestDesktop.h"

using namespace ZurevEdaveTest::Settings;

namespace {

class RecordingLiveCaptureTest : public SettingsFixture {
protected:
    // Outlive the stores, which the fixture ends first.
    ZurevEdaveTest::XServer server;
    std::unique_ptr<X11Workspace> x11;
    std::unique_ptr<TavikView> host;
    void TearDown() override {
        host.reset();
        SettingsFixture::TearDown();
    }
};

TEST_F(RecordingLiveCaptureTest, StartingFromThePageRecordsAWindowSwitchOnAnXServer) {
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    fs::create_directories(root / "applications");
    x11 = X11Workspace::connect(server.display(), nullptr, {(root / "applications").string()});
    ASSERT_TRUE(x11);
    workspaceOverride = x11.get();
    clock = Date::now();
    openStores();
    // Titles can be read on an X11 session.
    EXPECT_TRUE(activity->accessibilityGranted());

    ZurevEdaveTest::Desktop desktop(server.display());
    const xcb_window_t editor = desktop.window("zeditor", "ZeEditor", 4242, std::string("周报.md — 编辑"));
    const xcb_window_t terminal = desktop.window("xterm", "XTerm", 5151, std::string("bash"));
    desktop.setClients({editor, terminal});
    desktop.setActive(editor);

    host = std::make_unique<TavikView>();
    TavikAppEnvironment::apply(host.get(), TavikDensity::standard, false, TavikPalette::seafoam, ColorScheme::light);
    auto *page = new RecordingSettingsView({store.get(), activity.get(), ai.get(), ingestion.get()}, host.get());
    host->resize(880, 1200);
    page->setGeometry(0, 0, 880, 1200);
    host->show();
    settle();
    ASSERT_NE(button(*page, "开始记录"), nullptr);
    click(button(*page, "开始记录"));
    ASSERT_TRUE(activity->isTracking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity->activeSession().has_value(); }, 5000));
    const std::size_t before = activity->sessions().size();
    // The store's clock is the test's: the editor has been in front for a minute.
    clock = clock.addingSeconds(60);
    desktop.setActive(terminal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity->sessions().size() > before; }, 5000));
    // The editor's window class names it (no desktop entry here).
    const auto &sessions = activity->sessions();
    EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(),
                            [](const auto &session) { return session.appName == "ZeEditor"; }));
    page->flushRendering();
    EXPECT_TRUE(visibleTexts(*page).contains("已开启"));
    click(button(*page, "停止记录"));
    EXPECT_FALSE(activity->isTracking());
}

}  // namespace
