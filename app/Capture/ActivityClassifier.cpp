#include "app/Capture/ActivityClassifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/Support/AppConstants.h"
#include "platform/Calendar.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace Text = ZurevEdavePlatform::Text;

namespace {

template <class Keywords>
bool containsIn(std::string_view text, const Keywords &keywords) {
    for (std::string_view keyword : keywords)
        if (text.find(keyword) != std::string_view::npos) return true;
    return false;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> keywords) {
    return containsIn(text, keywords);
}

// Pieces between U+0020 spaces, empty pieces dropped.
bool hasWord(std::string_view text, std::string_view word) {
    std::size_t position = 0;
    while (position <= text.size()) {
        std::size_t next = text.find(' ', position);
        if (next == std::string_view::npos) next = text.size();
        if (text.substr(position, next - position) == word) return true;
        position = next + 1;
    }
    return false;
}

std::string removingSeparators(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '-' || c == '_'; });
    return text;
}

struct Alias {
    std::string_view key;
    std::string_view identity;
};

// Tested in this order; the first key found in the identifier or the name wins.
constexpr std::array<Alias, 24> aliases = {{
    {"chrome", "chrome"},
    {"googlechrome", "chrome"},
    {"微信", "wechat"},
    {"wechat", "wechat"},
    {"xinwechat", "wechat"},
    {"xcode", "xcode"},
    {"codex", "codex"},
    {"terminal", "terminal"},
    {"iterm", "iterm"},
    {"b站", "bilibili"},
    {"bilibili", "bilibili"},
    {"网易云", "netease"},
    {"netease", "netease"},
    {"网易云音乐", "netease"},
    {"notion", "notion"},
    {"obsidian", "obsidian"},
    {"word", "word"},
    {"备忘录", "notes"},
    {"notes", "notes"},
    {"美图秀秀", "mtxx"},
    {"mtxx", "mtxx"},
    {"mtxxpro", "mtxx"},
    {"系统设置", "systemsettings"},
    {"systempreferences", "systemsettings"},
}};

struct SymbolRow {
    std::vector<std::string_view> keywords;
    std::string_view symbol;
};

}  // namespace

namespace ActivityClassifier {

std::string_view runningApplicationIdentifier() {
    return AppConstants::bundleIdentifier;
}

namespace {

bool isRecordableUncached(std::string_view appName, std::string_view bundleID) {
    const std::string name = Text::lowercased(Text::trimmed(appName));
    const std::string bundle = Text::lowercased(bundleID);
    if (name == "loginwindow" || name == "screensaverengine" || name == "screensaver" || name == "windowserver")
        return false;
    if (bundle == "com.apple.loginwindow" || bundle == "com.apple.screensaver.engine" ||
        bundle == "com.apple.screensaver")
        return false;
    if (bundle.starts_with(ownIdentifierPrefix)) return false;
    if (containsAny(name, {"zurevedave", "tavik diary", "沃岚日记"})) return false;
    static const std::string ownBundle = Text::lowercased(runningApplicationIdentifier());
    return bundle != ownBundle;
}

// Answers per application name and identifier. A day holds thousands of
// sessions of a few applications, and lower-casing is the costly part of each
// answer; the memo is per thread and forgets everything when it grows large.
template <class Value>
class AppMemo {
public:
    template <class Compute>
    const Value &get(std::string_view name, const std::optional<std::string> &bundleID, Compute compute) {
        const Key key{name, bundleID ? std::string_view(*bundleID) : std::string_view()};
        if (auto found = values_.find(key); found != values_.end()) return found->second;
        if (values_.size() >= 4096) values_.clear();
        return values_.emplace(Stored{std::string(key.name), std::string(key.bundle)}, compute(key.name, key.bundle))
            .first->second;
    }

private:
    struct Key {
        std::string_view name;
        std::string_view bundle;
    };
    struct Stored {
        std::string name;
        std::string bundle;
    };
    static Key view(const Key &key) { return key; }
    static Key view(const Stored &key) { return {key.name, key.bundle}; }
    struct Hash {
        using is_transparent = void;
        template <class K>
        std::size_t operator()(const K &key) const {
            const std::size_t seed = std::hash<std::string_view>{}(view(key).name);
            return seed ^ (std::hash<std::string_view>{}(view(key).bundle) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                           (seed >> 2));
        }
    };
    struct Equal {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A &a, const B &b) const {
            return view(a).name == view(b).name && view(a).bundle == view(b).bundle;
        }
    };
    std::unordered_map<Stored, Value, Hash, Equal> values_;
};

std::string identityUncached(std::string_view appName, std::string_view bundleID) {
    const std::string bundle = Text::lowercased(bundleID);
    const std::string name = removingSeparators(Text::lowercased(appName));
    for (const Alias &alias : aliases) {
        if (bundle.find(alias.key) != std::string::npos || name.find(alias.key) != std::string::npos)
            return std::string(alias.identity);
    }
    std::string last;
    std::size_t position = 0;
    while (position <= bundle.size()) {
        std::size_t next = bundle.find('.', position);
        if (next == std::string::npos) next = bundle.size();
        if (next > position) last = bundle.substr(position, next - position);
        position = next + 1;
    }
    if (!last.empty()) return last;
    return name;
}

}  // namespace

bool isRecordable(std::string_view appName, const std::optional<std::string> &bundleID) {
    thread_local AppMemo<bool> memo;
    return memo.get(appName, bundleID, isRecordableUncached);
}

std::string identity(std::string_view appName, const std::optional<std::string> &bundleID) {
    thread_local AppMemo<std::string> memo;
    return memo.get(appName, bundleID, identityUncached);
}

std::string category(std::string_view appName, const std::optional<std::string> &title) {
    const std::string text = Text::lowercased(std::string(appName) + " " + title.value_or(""));
    using namespace ActivityCategoryText;
    if (containsAny(text, {"微信", "wechat", "企业微信", "wecom", "mail", "邮件", "slack", "discord", "飞书", "feishu",
                           "dingtalk", "钉钉", "messages", "telegram", "tavern"}))
        return std::string(communication);
    if (containsAny(text, {"keynote", "figma", "pixelmator", "davinci", "final cut", "photoshop", "illustrator",
                           "lightroom", "sketch", "affinity", "garageband", "logic", "美图", "mtxx"}))
        return std::string(creation);
    if (containsAny(text, {"xcode", "vs code", "visual studio", "terminal", "iterm", "warp", "github", "gitlab",
                           "swift", "python", "docker", "postman", "proxyman", "codex", "developer"}))
        return std::string(work);
    if (hasWord(text, "bear")) return std::string(study);
    if (containsAny(text, {"notion", "obsidian", "word", "pages", "books", "图书", "记忆", "学习", "anki", "zotero",
                           "course", "lecture", "docs"}))
        return std::string(study);
    if (containsAny(text, {"music", "netease", "spotify", "bilibili", "youtube", "netflix", "iqiyi", "爱奇艺", "抖音",
                           "tiktok", "game", "steam"}))
        return std::string(entertainment);
    if (containsAny(text, {"finder", "settings", "设置", "activity monitor", "活动监视器", "console", "preview",
                           "calculator", "访达", "systempreferences"}))
        return std::string(system);
    if (hasWord(text, "arc")) return std::string(browsing);
    if (containsAny(text, {"safari", "chrome", "edge", "firefox", "浏览器"})) return std::string(browsing);
    return std::string(other);
}

namespace {

struct DesktopCategoryRow {
    std::initializer_list<std::string_view> categories;
    std::string_view category;
};

}  // namespace

std::optional<std::string> desktopCategory(const std::vector<std::string> &desktopCategories) {
    using namespace ActivityCategoryText;
    // Tested top to bottom, whatever the entry's order: an entry lists broad
    // categories beside its main one ("System;TerminalEmulator",
    // "Office;Email", "AudioVideo;AudioVideoEditing"), so the narrower kinds
    // come first. Word processors, presentations and viewers go where their
    // counterparts in the keyword table go (Word, Keynote, Preview).
    static const DesktopCategoryRow rows[] = {
        {{"WebBrowser"}, browsing},
        {{"Email", "Chat", "InstantMessaging", "IRCClient", "VideoConference", "Telephony"}, communication},
        {{"TerminalEmulator", "IDE", "Development", "TextEditor"}, work},
        {{"Viewer"}, system},
        {{"Presentation", "AudioVideoEditing", "Graphics", "Photography"}, creation},
        {{"WordProcessor", "Education"}, study},
        {{"Office", "Spreadsheet"}, work},
        {{"AudioVideo", "Audio", "Video", "Player", "Music", "Game"}, entertainment},
        {{"FileManager", "Settings", "Monitor", "Calculator"}, system},
    };
    for (const DesktopCategoryRow &row : rows)
        for (std::string_view wanted : row.categories)
            if (std::find(desktopCategories.begin(), desktopCategories.end(), wanted) != desktopCategories.end())
                return std::string(row.category);
    return std::nullopt;
}

std::string symbol(std::string_view appName) {
    const std::string name = Text::lowercased(appName);
    static const std::vector<SymbolRow> rows = {
        {{"chrome", "safari", "arc", "edge"}, "globe"},
        {{"xcode", "codex", "terminal", "iterm"}, "hammer.fill"},
        {{"微信", "wechat", "discord", "slack", "tavern"}, "bubble.left.and.bubble.right.fill"},
        {{"网易云", "music", "spotify"}, "music.note"},
        {{"bilibili", "b站", "youtube", "抖音"}, "play.tv.fill"},
        {{"notion", "word", "obsidian", "docs"}, "doc.text.fill"},
        {{"备忘录", "notes"}, "note.text"},
        {{"figma", "keynote", "sketch"}, "paintbrush.fill"},
        {{"美图", "mtxx", "photoshop"}, "photo.fill"},
        {{"系统设置", "systempreferences", "settings"}, "gearshape.fill"},
        {{"访达", "finder", "预览", "preview"}, "folder.fill"},
    };
    for (const SymbolRow &row : rows)
        if (containsIn(name, row.keywords)) return std::string(row.symbol);
    return "app.fill";
}

}  // namespace ActivityClassifier

namespace ActivityFormatter {

std::string time(double seconds) {
    if (!(seconds > 0)) return "0 分钟";
    // Beyond any real duration: keep the arithmetic in range.
    const double clamped = std::min(seconds, 9.0e15);
    const auto minutes = static_cast<long long>(clamped / 60);
    if (minutes == 0) return "不到 1 分钟";
    if (minutes < 60) return std::to_string(minutes) + " 分钟";
    if (minutes % 60 == 0) return std::to_string(minutes / 60) + " 小时";
    return std::to_string(minutes / 60) + " 小时 " + std::to_string(minutes % 60) + " 分";
}

std::string timeRange(ZurevEdavePlatform::Date start, ZurevEdavePlatform::Date end) {
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    const auto a = calendar.components(start);
    const auto b = calendar.components(end);
    const bool sameMinute = calendar.isSameDay(start, end) && a.hour == b.hour && a.minute == b.minute;
    auto two = [](std::optional<int> value) {
        const int v = value.value_or(0);
        return (v < 10 ? "0" : "") + std::to_string(v);
    };
    auto text = [&](const ZurevEdavePlatform::DateComponents &c) {
        std::string out = two(c.hour) + ":" + two(c.minute);
        if (sameMinute) out += ":" + two(c.second);
        return out;
    };
    return text(a) + "–" + text(b);
}

}  // namespace ActivityFormatter

}  // namespace ZurevEdaveMac
