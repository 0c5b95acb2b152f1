#pragma once

// How this Mac's sessions enter the fact store: one raw event per session
// (same id, replicated to other devices) and, per day, one activity row per
// session and one episode row per run of like sessions.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/Activity.h"
#include "app/Domain/Episode.h"
#include "app/Domain/RawEvent.h"
#include "app/Models/ActivitySession.h"

namespace ZurevEdaveMac {

class V2Store;

namespace ActivityV2Projection {

// Sessions of one application and category join one episode while the gap
// between them is at most this many seconds …
inline constexpr double episodeGapLimit = 120;
// … and the episode spans at most this many seconds.
inline constexpr double episodeSpanLimit = 2700;

// The session's raw event, recorded now; the window title only when titles
// are being captured.
RawEvent rawEvent(const ActivitySession &session, bool includeTitle, ZurevEdavePlatform::Date recordedAt);
// "<bundle>|<start since 1970>|<end since 1970>" in shortest double form.
std::string sourceHash(const ActivitySession &session);

ActivityCategory activityCategory(std::string_view category);
EpisodeCategory episodeCategory(std::string_view category);

Activity activity(const ActivitySession &session);
// The episodes of one day's sessions (sorted by start here, stably).
std::vector<Episode> episodes(const std::vector<ActivitySession> &sessions);

// Writes the day's activity and episode rows (insert or replace by id), in
// one transaction; true when every row was written. Deletes nothing.
bool rebuildDay(const std::vector<ActivitySession> &sessions, V2Store &store);
// The day's rows after its sessions went from `previous` (whose rows the store
// holds) to `current`: the rows rebuildDay(current) would write, writing only
// those that differ from rebuildDay(previous)'s, in one transaction.
bool updateDay(std::span<const ActivitySession> previous, std::span<const ActivitySession> current, V2Store &store);

// What a day's projection rests on, as lower-case hexadecimal SHA-256: every
// field of its sessions in their order, the time zone that grouped them into
// the day and the projection's own version. Equal digests give equal rows.
std::string dayDigest(std::span<const ActivitySession> sessions, std::string_view timeZone);

}  // namespace ActivityV2Projection

}  // namespace ZurevEdaveMac
