#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/Capture/ActivityClassifier.h"
#include "app/Capture/WindowTitleSampling.h"
#include "platform/Date.h"
#include "platform/Text.h"

using namespace ZurevEdaveMac;
using std::nullopt;
using std::optional;
using std::string;
using ZurevEdavePlatform::Date;

TEST(ActivityClassifierTest, RecordableApplications) {
    struct Case {
        string name;
        optional<string> bundle;
        bool recordable;
    };
    const Case cases[] = {
        {"loginwindow", "com.apple.loginwindow", false},
        {"  ScreenSaverEngine \n", "anything", false},
        {"Finder", "com.apple.screensaver", false},
        {"Finder", "com.apple.finder", true},
        // A file manager of this desktop is recorded like any application.
        {"Files", "org.gnome.Nautilus", true},
        {"Dolphin", "org.kde.dolphin", true},
        // Our own applications are not, under our id prefix or by name.
        {"Helper", "local.zurevedave.helper", false},
        {"Helper", "LOCAL.ZureveDave.mac.qa", false},
        {"My Tavik Diary", "com.example.other", false},
        {"沃岚日记", nullopt, false},
        {"Anything", string(ActivityClassifier::runningApplicationIdentifier()), false},
        // The id is optional.
        {"My App", nullopt, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActivityClassifier::isRecordable(c.name, c.bundle), c.recordable)
            << c.name << " " << c.bundle.value_or("-");
}

TEST(ActivityClassifierTest, IdentityFollowsAliasesThenTheLastIdentifierPieceThenTheName) {
    EXPECT_EQ(ActivityClassifier::identity("Google Chrome", string("com.google.Chrome")), "chrome");
    EXPECT_EQ(ActivityClassifier::identity("网易云音乐", nullopt), "netease");
    EXPECT_EQ(ActivityClassifier::identity("Zed", string("dev.zed.Zed")), "zed");
    EXPECT_EQ(ActivityClassifier::identity("My App", nullopt), "myapp");
    EXPECT_EQ(ActivityClassifier::identity("App", string("")), "app");
    EXPECT_EQ(ActivityClassifier::identity("Safari", string("com.apple.Safari")), "safari");
    EXPECT_EQ(ActivityClassifier::identity("my-cool_app", string("..")), "mycoolapp");
}

TEST(ActivityClassifierTest, CategoriesFollowTheKeywordOrderWithTheTitleIncluded) {
    struct Case {
        string name;
        optional<string> title;
        string category;
    };
    const Case cases[] = {
        {"WeChat", nullopt, "沟通"},
        {"Google Chrome", nullopt, "浏览"},
        {"Google Chrome", string("Inbox - Gmail"), "沟通"},
        {"Google Chrome", string("Lofi - YouTube"), "娱乐"},
        {"Arc", nullopt, "浏览"},
        {"Research", nullopt, "其他"},
        {"Bear", nullopt, "学习"},
        {"Microsoft Word", nullopt, "学习"},
        {"Numbers", nullopt, "其他"},
        {"Xcode", nullopt, "工作"},
        {"Figma", nullopt, "创作"},
        {"Finder", nullopt, "系统"},
        {"Firefox", string("Swift docs"), "工作"},
    };
    for (const Case &c : cases) EXPECT_EQ(ActivityClassifier::category(c.name, c.title), c.category) << c.name;
}

TEST(ActivityClassifierTest, SymbolsMatchPlainSubstrings) {
    EXPECT_EQ(ActivityClassifier::symbol("Research"), "globe");
    EXPECT_EQ(ActivityClassifier::symbol("Calendar"), "app.fill");
    EXPECT_EQ(ActivityClassifier::symbol("iTerm2"), "hammer.fill");
    EXPECT_EQ(ActivityClassifier::symbol("访达"), "folder.fill");
}

TEST(ActivityFormatterTest, Durations) {
    const std::pair<double, string> cases[] = {
        {0, "0 分钟"},     {-5, "0 分钟"},   {std::nan(""), "0 分钟"}, {59, "不到 1 分钟"},    {60, "1 分钟"},
        {3599, "59 分钟"}, {3600, "1 小时"}, {5400, "1 小时 30 分"},   {7199, "1 小时 59 分"}, {86400, "24 小时"},
    };
    for (const auto &[seconds, text] : cases) EXPECT_EQ(ActivityFormatter::time(seconds), text) << seconds;
    // Beyond any real duration the text stays well formed.
    EXPECT_FALSE(ActivityFormatter::time(std::numeric_limits<double>::infinity()).empty());
}

TEST(ActivityFormatterTest, RangeShowsSecondsOnlyWithinOneMinute) {
    setenv("TZ", "UTC", 1);
    tzset();
    const Date nine = *ZurevEdavePlatform::parseIso8601("2024-03-05T09:00:05Z");
    EXPECT_EQ(ActivityFormatter::timeRange(nine, nine.addingSeconds(35)), "09:00:05–09:00:40");
    EXPECT_EQ(ActivityFormatter::timeRange(nine.addingSeconds(-5), nine.addingSeconds(4495)), "09:00–10:15");
    unsetenv("TZ");
    tzset();
}

namespace Sampling = WindowTitleSampling;

TEST(WindowTitleSamplingTest, BadgesAndNormalForm) {
    const std::pair<string, string> cases[] = {
        {"(3) Inbox", "Inbox"}, {"(1234) Inbox", "(1234) Inbox"}, {"(a) Inbox", "(a) Inbox"}, {"()", "()"},
        {"(٣) Inbox", "Inbox"}, {"(12)\tInbox ", "Inbox"},        {"Inbox", "Inbox"},         {"(3 Inbox", "(3 Inbox"},
    };
    for (const auto &[title, stripped] : cases) EXPECT_EQ(Sampling::stripLeadingBadge(title), stripped) << title;
    EXPECT_EQ(Sampling::normalize("\u00A0 (4) Inbox\n"), "Inbox");
    // Only blanks are trimmed after the counter, not line breaks.
    EXPECT_EQ(Sampling::normalize("(3)\nInbox"), "\nInbox");
}

TEST(WindowTitleSamplingTest, ANewTitleIsConfirmedOnItsThirdSightingAndSplitsAtTheFirst) {
    const Date t0(700000000);
    const optional<string> current = string("Old page");
    auto first = Sampling::decide(current, string("New page"), nullopt, t0);
    EXPECT_EQ(first, (Sampling::Decision{Sampling::Ignore{}, Sampling::Pending{"New page", t0}}));
    auto second = Sampling::decide(current, string("New page"), first.pending, t0.addingSeconds(25));
    EXPECT_EQ(second, (Sampling::Decision{Sampling::Ignore{}, first.pending}));
    auto third = Sampling::decide(current, string(" New page "), second.pending, t0.addingSeconds(50));
    EXPECT_EQ(third, (Sampling::Decision{Sampling::Split{t0, "New page"}, nullopt}));
    // A flicker to a third title starts the count again.
    auto other = Sampling::decide(current, string("Third"), first.pending, t0.addingSeconds(25));
    EXPECT_EQ(other, (Sampling::Decision{Sampling::Ignore{}, Sampling::Pending{"Third", t0.addingSeconds(25)}}));
}

TEST(WindowTitleSamplingTest, AdoptIgnoreAndClearing) {
    const Date now(700000000);
    const Sampling::Pending pending{"Other", now};
    struct Case {
        optional<string> current;
        optional<string> sampled;
        Sampling::Decision expected;
    };
    const Case cases[] = {
        {nullopt, string("(3) Inbox"), {Sampling::Adopt{"Inbox"}, nullopt}},
        {string("x"), string("Inbox"), {Sampling::Adopt{"Inbox"}, nullopt}},
        {string("Inbox"), nullopt, {Sampling::Ignore{}, nullopt}},
        {string("Inbox"), string("a"), {Sampling::Ignore{}, nullopt}},
        {string("Inbox"), string(""), {Sampling::Ignore{}, nullopt}},
        {string("(3) Inbox"), string("(4) Inbox"), {Sampling::Ignore{}, nullopt}},
        {string("Inbox"), string("\u00A0Inbox\n"), {Sampling::Ignore{}, nullopt}},
        {nullopt, string("()"), {Sampling::Adopt{"()"}, nullopt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sampling::decide(c.current, c.sampled, pending, now), c.expected) << c.sampled.value_or("-");
}

TEST(WindowTitleSamplingTest, PrivateWindowsAreMasked) {
    EXPECT_EQ(Sampling::maskPrivateWindow("Docs - Chrome (INCOGNITO)"), "受保护窗口");
    EXPECT_EQ(Sampling::maskPrivateWindow("新的无痕窗口"), "受保护窗口");
    EXPECT_EQ(Sampling::maskPrivateWindow("Docs"), "Docs");
}

TEST(ActivityClassifierTest, DesktopCategoriesPlaceCommonLinuxApplications) {
    struct Case {
        std::vector<string> categories;  // as real entries list them
        optional<string> category;
    };
    const Case cases[] = {
        {{"Network", "WebBrowser"}, string("浏览")},                         // chromium, firefox-esr
        {{"System", "TerminalEmulator"}, string("工作")},                    // xterm, gnome-terminal
        {{"GNOME", "GTK", "Utility", "TextEditor"}, string("工作")},         // gedit
        {{"Development", "IDE", "Qt"}, string("工作")},                      // qtcreator
        {{"Office", "Network", "Email"}, string("沟通")},                    // thunderbird
        {{"Chat", "Network", "InstantMessaging", "Qt"}, string("沟通")},     // telegram
        {{"Office", "WordProcessor", "X-Red-Hat-Base"}, string("学习")},     // libreoffice writer
        {{"Office", "Presentation"}, string("创作")},                        // libreoffice impress
        {{"Office", "Spreadsheet"}, string("工作")},                         // libreoffice calc
        {{"Qt", "KDE", "AudioVideo", "AudioVideoEditing"}, string("创作")},  // kdenlive
        {{"Graphics", "2DGraphics", "RasterGraphics", "GTK"}, string("创作")},
        {{"GNOME", "GTK", "Office", "Viewer", "Graphics"}, string("系统")},  // evince, like Preview
        {{"AudioVideo", "Player", "Recorder"}, string("娱乐")},              // vlc
        {{"Network", "FileTransfer", "Game"}, string("娱乐")},               // steam
        {{"GNOME", "GTK", "Utility", "Core", "FileManager"}, string("系统")},
        {{"Utility", "Archiving"}, nullopt},
        {{"Network"}, nullopt},
        {{}, nullopt},
    };
    for (const Case &c : cases) {
        string joined;
        for (const string &category : c.categories) joined += category + ";";
        EXPECT_EQ(ActivityClassifier::desktopCategory(c.categories), c.category) << joined;
    }
}

TEST(WindowTitleSamplingTest, RecordedTitlesAreValidUtf8AndCutBetweenCharacters) {
    namespace Text = ZurevEdavePlatform::Text;
    const std::size_t limit = Sampling::maximumTitleCharacters;
    auto repeated = [](const string &piece, std::size_t times) {
        string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    // Ill-formed bytes become U+FFFD; nothing else changes.
    EXPECT_EQ(Sampling::recordedTitle("报告\xff\xfe.txt"), "报告\uFFFD\uFFFD.txt");
    EXPECT_EQ(Sampling::recordedTitle("cut \xe7\xbc"), "cut \uFFFD");
    EXPECT_EQ(Sampling::recordedTitle(" (3) Inbox "), " (3) Inbox ");
    EXPECT_EQ(Sampling::recordedTitle(""), "");

    struct Long {
        const char *name;
        string title;
        string expected;
    };
    const Long cases[] = {
        {"ascii, 256 KiB", string(256 * 1024, 'a'), string(limit, 'a')},
        {"three-byte characters", repeated("编", limit + 1), repeated("编", limit)},
        // A character of two scalars is kept or dropped whole.
        {"combining marks", "x" + repeated("e\u0301", limit), "x" + repeated("e\u0301", limit - 1)},
        {"flags", repeated("\U0001F1E8\U0001F1F3", limit + 3), repeated("\U0001F1E8\U0001F1F3", limit)},
        {"exactly at the limit", repeated("题", limit), repeated("题", limit)},
    };
    for (const Long &c : cases) {
        const string recorded = Sampling::recordedTitle(c.title);
        EXPECT_TRUE(Text::isValidUtf8(recorded)) << c.name;
        EXPECT_EQ(Text::characterCount(recorded), Text::characterCount(c.expected)) << c.name;
        EXPECT_EQ(recorded, c.expected) << c.name;
    }
    // A private window is known by a marker past the cut as well.
    EXPECT_EQ(Sampling::recordedTitle(string(5000, 'a') + " - Chromium (Incognito)"), "受保护窗口");
}
