// Screenshots of every settings page for a person to look at: the window as
// it opens (880 × 620) and each page's whole content, in standard and compact
// density, light and dark, with the pages filled as after some use (recorded
// applications, a daily record, an export, a baseline error, a fetched model
// list and a failed connection test).

#include <gtest/gtest.h>

#include <QTest>

#include "support/Motion.h"
#include "SettingsTestSupport.h"
#include "app/AI/AIKeychain.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Views/Settings/RecordingSettingsView.h"
#include "app/Views/Settings/SettingsPresentation.h"
#include "app/Views/Settings/SettingsRedesignView.h"
#include "support/EventLoop.h"
#include "support/FakeChatServer.h"
#include "support/TextFit.h"

using namespace ZurevEdaveTest::Settings;

namespace {

class SettingsScreenshotsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        SettingsRedesignView::registerWithSettingsWindow();
    }

    // The pages as after a few days of use.
    void fill() {
        const Date morning = at(8);
        recordSession("Xcode", "com.apple.dt.Xcode", 3 * 3600 + 1200, morning);
        recordSession("Safari", "com.apple.Safari", 5400, morning.addingSeconds(12000));
        recordSession("微信", "com.tencent.xinWeChat", 2400, morning.addingSeconds(18000));
        recordSession("一个名字非常非常长的应用程序用来检查截断", "com.example.long", 59, morning.addingSeconds(21000));
        storeSessions();
        activity->startTracking(false);
        ingestion->captureNow(false);
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ingestion->isRunning(); }));
        fs::create_directories(root / "exports");
        ingestion->setExportPath(root / "exports" / "ios-user-data.json");
        store->setExternalSourceError("无法读取文件“data.json”：这不是一个普通文件。");
        // The AI card with a fetched list and a failed test.
        ai->setProfiles({AIProfile{"P1", "DeepSeek 主力", AIProvider::deepseek, server.endpoint(), "deepseek-chat"}});
        ai->setSelectedProfileID("P1");
        ai->setAPIKeyInput("sk-screenshot");
        ai->saveAPIKey();
        server.setModels({"deepseek-chat", "deepseek-reasoner"});
        ai->fetchAvailableModels();
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ai->isLoadingModels(); }));
        server.enqueueReply(ZurevEdaveTest::ScriptedReply::json(401, R"({"error":"invalid_api_key"})"));
        ai->testConnection();
        ASSERT_TRUE(ZurevEdaveTest::spinUntil([&] { return !ai->isLoading(); }));
        settle();
    }

    ZurevEdaveTest::FakeChatServer server;
};

TEST_F(SettingsScreenshotsTest, EveryPageInBothDensitiesAndSchemes) {
    openStores();
    fill();
    int saved = 0;
    for (const char *density : {"standard", "compact"}) {
        for (const char *mode : {"light", "dark"}) {
            defaults->set("appearance.mode", std::string(mode));
            defaults->set("appearance.density", std::string(density));
            SettingsRedesignView content(services);
            content.resize(880, 620);
            content.show();
            settle();
            for (SettingsCategory category : allSettingsCategories) {
                content.select(category);
                settle();
                ASSERT_TRUE(ZurevEdaveTest::settleMotion(content));
                content.flushRendering();
                const char *slugs[] = {"account", "recording", "ai", "privacy", "appearance"};
                const QString name = QStringLiteral("settings-%1-%2-%3")
                                         .arg(QString::fromLatin1(slugs[static_cast<int>(category)]),
                                              QString::fromLatin1(density), QString::fromLatin1(mode));
                EXPECT_TRUE(content.grab().save(screenshotPath(name)));
                // At the window's narrowest and at its first width, every
                // value reads whole.
                for (int width : {SettingsWindowController::minimumWidth, SettingsWindowController::initialWidth}) {
                    content.resize(width, 620);
                    settle();
                    content.flushRendering();
                    EXPECT_EQ(ZurevEdaveTest::cutValueTexts(&content).toStdString(), "")
                        << name.toStdString() << " at " << width;
                }
                // The whole page, beyond the window's height.
                auto *scroll = qobject_cast<TavikScrollPage *>(content.page());
                if (scroll == nullptr) scroll = content.page()->findChild<TavikScrollPage *>();
                if (scroll != nullptr) {
                    QWidget *inner = scroll->contentWidget();
                    EXPECT_TRUE(inner->grab().save(screenshotPath(name + QStringLiteral("-full"))));
                }
                ++saved;
                EXPECT_EQ(content.header()->titleText()->text(), toString(category));
            }
        }
    }
    EXPECT_EQ(saved, 20);
}

}  // namespace
