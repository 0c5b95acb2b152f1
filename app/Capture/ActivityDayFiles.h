#pragma once

// The activity store's files: one sealed file per calendar day,
// "<yyyy-MM-dd>.activity" in the activity folder, holding that day's sessions
// as a compact JSON array (sorted keys, ISO-8601 dates in UTC with whole
// seconds) ordered by start. A session belongs to the day of its start.
//
// Files that cannot be read, opened or decoded are moved aside
// ("….activity.corrupt", then "….activity.corrupt-1" …) and never read again.
// Everything here is synchronous. While the process runs only the activity
// store writes the folder: its writer thread merges the switches' sessions
// (ActivityDayFileWriter), and the launch's read tidies the expired days.

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "platform/Bytes.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::ActivityDayFiles {

inline constexpr std::string_view fileExtension = ".activity";
inline constexpr std::string_view folderName = "Activity";
// Folders an interrupted restore left beside the activity folder.
inline constexpr std::string_view setAsidePrefix = "Activity-previous-";

// The day key of a moment through the diary's shared day formatter.
std::string dayKey(ZurevEdavePlatform::Date date);
// folder / (dayKey + ".activity").
std::filesystem::path dayFileURL(const std::filesystem::path &folder, std::string_view dayKey);

// The plain JSON of a day file, sessions in the given order.
std::string encodeSessions(const std::vector<ActivitySession> &sessions);
// One session's JSON as the day file holds it, and the day file's JSON made
// of such texts (encodeSessions is joinSessions of each encodeSession).
std::string encodeSession(const ActivitySession &session);
std::string joinSessions(const std::vector<std::string> &encoded);
// Strict: a missing required key or a fractional date fails the whole file
// with JsonError.
std::vector<ActivitySession> decodeSessions(std::string_view json);
// encodeSessions sealed under the local state key.
ZurevEdavePlatform::Bytes sealSessions(const std::vector<ActivitySession> &sessions);

// Writes exactly the given sessions, in the given order, atomically, then
// makes the file private (0600). Failures are thrown unchanged.
void writeDayFile(const std::vector<ActivitySession> &sessions, const std::filesystem::path &url);
// Reads, opens and decodes a day file; throws on any of the three failing.
std::vector<ActivitySession> readDayFile(const std::filesystem::path &url);

// Moves an unusable file aside in its folder and returns the name it now has
// (its own name when the move failed; the file then stays where it was).
std::string quarantineCorruptFile(const std::filesystem::path &url);

// The activity folder: the given one, or Application Support /
// "ZurevEdaveMac" / "Activity". Its parent is made private; a missing folder
// is first taken back from the newest "Activity-previous-" folder beside it;
// then the folder is made private and the temporaries of day-file writes that
// were killed are removed. A failure leaves no folder and the status
// text "实时足迹目录权限设置失败：…" (the user-facing description); no Application Support folder leaves no
// folder and no text.
struct DirectoryResolution {
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> storageSummary;
};
DirectoryResolution resolveActivityDirectory(const std::optional<std::filesystem::path> &givenFolder);

// Merges one session into its day file, replacing a stored one with the same
// id; equal starts keep their order with the merged one last. Without a
// folder: not written, no text. An unusable day file is quarantined and the
// session is not written anywhere.
struct PersistOutcome {
    bool written = false;
    std::optional<std::string> storageSummary;  // set on failure
};
// The day file a persist wrote last, with the sessions it holds: the next
// session of that day is merged into them without reading, opening, decoding
// and encoding the day again (a busy day's file is most of a switch's cost).
// Used only while the file is still the one written (same device, inode,
// size and modification time); any other writer makes it read again.
struct WrittenDay {
    std::filesystem::path url;
    std::vector<ActivitySession> sessions;
    // encodeSession of each of `sessions`: only a new session is encoded.
    std::vector<std::string> encoded;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
};
PersistOutcome persist(const std::optional<std::filesystem::path> &folder, const ActivitySession &session,
                       std::optional<WrittenDay> *written = nullptr);
// A day file read as persist keeps the day it wrote, for a thread that may
// wait on the file: after a launch the day's next session is then merged
// without reading the day on the window's thread. None when the file is
// missing or unreadable, or changed during the read.
std::optional<WrittenDay> readWrittenDay(const std::filesystem::path &url);

// Every ".activity" file of the folder whose sessions ended at or after 365
// days before `now` (same clock time, current calendar), sorted by start.
// Expired sessions are pruned from their files (a file left empty is
// deleted; failures ignored); unusable files are quarantined and counted.
// Nothing without a folder or when the folder cannot be listed.
struct LoadedSessions {
    std::vector<ActivitySession> sessions;
    std::size_t quarantinedFiles = 0;
};
std::optional<LoadedSessions> loadStoredSessions(const std::optional<std::filesystem::path> &folder,
                                                 ZurevEdavePlatform::Date now);

// The same load in its steps, for a launch that reads today first and the
// rest of the year on another thread:
// the folder's ".activity" files by name (day order); nothing when it cannot be listed;
std::optional<std::vector<std::filesystem::path>> dayFiles(const std::filesystem::path &folder);
// the files read, opened and decoded on a few threads, joined in file order
// and sorted by start, without what expired; nothing is written, so this may
// run on any thread;
struct DayFilesRead {
    std::vector<ActivitySession> sessions;
    // Files holding expired sessions, with the sessions they keep (none: the file goes).
    std::vector<std::pair<std::filesystem::path, std::vector<ActivitySession>>> prunedFiles;
    std::vector<std::filesystem::path> unusableFiles;
    // The days whose file dropped expired sessions and kept others (the day
    // at the year's edge), each with every session its file held: what the
    // launch before this one loaded of it.
    std::map<std::string, std::vector<ActivitySession>> trimmedDays;
    // Called off part-way: nothing is in it, and nothing may be tidied.
    bool stopped = false;
};
// `room`: sessions the caller will add, so the storage is sized once.
// `stop`, once set, ends the read between two files.
DayFilesRead readDayFiles(const std::vector<std::filesystem::path> &files, ZurevEdavePlatform::Date now,
                          std::size_t room = 0, const std::atomic<bool> *stop = nullptr);
// then, on the thread that writes the folder, the expired sessions pruned
// and the unusable files still there quarantined: how many were.
std::size_t tidyDayFiles(const DayFilesRead &read);

// The store's status line after a load.
std::string loadSummary(std::size_t sessionCount, std::size_t quarantinedFiles, std::size_t failedProjectionDays);

}  // namespace ZurevEdaveMac::ActivityDayFiles
