// Screenshots of the privacy page for a person to look at: the whole page
// with developer diagnostics on, standard and compact, light and dark, and
// the busy sheet over the window.

#include <gtest/gtest.h>

#include "PrivacyTestSupport.h"
#include "app/Design/SharedUI.h"

using namespace ZurevEdaveTest::Privacy;

namespace {

class PrivacyScreenshotsTest : public PrivacyFixture {};

TEST_F(PrivacyScreenshotsTest, PageInBothDensitiesAndSchemesAndTheBusySheet) {
    writeSnapshot(R"([{"page_id":"a","date":"2026-03-01"},{"page_id":"b","date":"2026-03-03"}])");
    openStores();
    defaults->set(PrivacySettingsModel::developerModeKey, true);
    // An event written by the card's own action, so its message line shows.
    PrivacySettingsModel(pageStores()).generateTestEvent();
    for (TavikDensity density : {TavikDensity::standard, TavikDensity::compact})
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            PrivacySettingsView &view = showPage(density, scheme, 620);
            const int height = static_cast<int>(view.scrollPage()->contentWidget()->sizeHint().height()) + 40;
            host->resize(880, std::max(height, 620));
            view.setGeometry(0, 0, 880, std::max(height, 620));
            settle();
            view.flushRendering();
            const QString name = QStringLiteral("privacy-") +
                                 (density == TavikDensity::compact ? QStringLiteral("compact") : QStringLiteral("standard")) +
                                 (scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            EXPECT_TRUE(host->grab().save(screenshotPath(name)));
            host.reset();
        }
    showPage();
    BusyDialog busy(QStringLiteral("正在创建加密备份…"), host.get());
    busy.showPainted();
    EXPECT_TRUE(host->grab().save(screenshotPath("privacy-busy")));
}

}  // namespace
