#pragma once

// The rule that turns sampled window titles into changes of the running
// session: a first title is adopted at once; another title must be seen on
// three samples (first sighting, +25 s, +50 s) before the session is split at
// its first sighting. Unread counters such as "(3) " are not a change.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Date.h"

namespace ZurevEdaveMac::WindowTitleSampling {

// Seconds between the first sighting of a new title and its confirmation.
inline constexpr double confirmationDelay = 50;

struct Pending {
    std::string title;
    ZurevEdavePlatform::Date since;
    friend bool operator==(const Pending &, const Pending &) = default;
};

struct Adopt {
    std::string title;
    friend bool operator==(const Adopt &, const Adopt &) = default;
};
struct Split {
    ZurevEdavePlatform::Date at;
    std::string title;
    friend bool operator==(const Split &, const Split &) = default;
};
struct Ignore {
    friend bool operator==(const Ignore &, const Ignore &) = default;
};
using Action = std::variant<Adopt, Split, Ignore>;

struct Decision {
    Action action;
    std::optional<Pending> pending;
    friend bool operator==(const Decision &, const Decision &) = default;
};

// "(3) Inbox" → "Inbox": a leading bracket of one to three numeric characters.
std::string stripLeadingBadge(std::string_view title);
// No-break spaces as spaces, trimmed, counter removed.
std::string normalize(std::string_view title);
Decision decide(const std::optional<std::string> &currentTitle, const std::optional<std::string> &sampledTitle,
                const std::optional<Pending> &pending, ZurevEdavePlatform::Date now);

// What a private browsing window is recorded as.
inline constexpr std::string_view protectedWindowTitle = "受保护窗口";
// The title as read, or the protected text for a private window.
std::string maskPrivateWindow(std::string title);

// The most characters a recorded title keeps: far beyond any real window
// title, small enough for a day file and the fact store.
inline constexpr std::size_t maximumTitleCharacters = 2048;
// A title as read from another program, as it is recorded: ill-formed UTF-8
// replaced (U+FFFD), a private window masked, then cut after
// maximumTitleCharacters characters, never inside one.
std::string recordedTitle(std::string_view read);

}  // namespace ZurevEdaveMac::WindowTitleSampling
