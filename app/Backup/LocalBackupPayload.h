#pragma once

// The content of a full backup file: the diary document, every local edit the
// diary store keeps, the activity sessions and encrypted copies of both
// databases. The file itself is this record's JSON sealed as a state file.
//
// JSON form: one object, keys sorted, compact; dates as ISO-8601 UTC text with
// whole seconds; bytes as standard base64; absent optionals left out. Reading
// is strict for every member it knows (a wrong type or date form fails the
// whole payload) and ignores keys it does not know.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/Models/ActivitySession.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

struct LocalBackupPayload {
    // What the export writes; a reader accepts 1 through this.
    static constexpr std::int64_t currentVersion = 6;
    static constexpr std::int64_t oldestReadableVersion = 1;

    std::int64_t version = currentVersion;
    ZurevEdavePlatform::Date exportedAt;
    std::optional<std::string> sourcePath = std::nullopt;
    std::optional<ZazarData> data = std::nullopt;
    std::map<std::string, EntryOverride> overrides;
    std::map<std::string, std::vector<QuickCapture>> quickCaptures;
    // Sets of identifiers; the dates carry no meaning.
    std::map<std::string, ZurevEdavePlatform::Date> dismissedDrafts;
    std::map<std::string, ZurevEdavePlatform::Date> careAcknowledgments;
    std::optional<bool> autoDraftPaused = std::nullopt;
    std::optional<std::vector<ActivitySession>> activitySessions = std::nullopt;
    std::optional<std::map<std::string, MonthlyLetter>> monthlyLetters = std::nullopt;
    std::optional<std::vector<SavedQuery>> savedQueries = std::nullopt;
    std::optional<std::map<std::string, TimelineAnnotation>> timelineAnnotations = std::nullopt;
    std::optional<std::map<std::string, DailyGoal>> dailyGoals = std::nullopt;
    std::optional<std::map<std::string, JournalDraftRecord>> journalDrafts = std::nullopt;
    std::optional<std::map<std::string, std::string>> letterDrafts = std::nullopt;
    std::optional<std::map<std::string, ZurevEdavePlatform::Date>> letterDraftUpdatedAt = std::nullopt;
    std::optional<std::map<std::string, ZurevEdavePlatform::Date>> letterDraftDeletedAt = std::nullopt;
    std::optional<ZurevEdavePlatform::Bytes> legacyDatabaseSnapshot = std::nullopt;
    std::optional<ZurevEdavePlatform::Bytes> v2DatabaseSnapshot = std::nullopt;

    static constexpr std::string_view legacySnapshotKey = "legacyDatabaseSnapshot";
    static constexpr std::string_view v2SnapshotKey = "v2DatabaseSnapshot";

    bool isReadableVersion() const { return version >= oldestReadableVersion && version <= currentVersion; }

    // Throws JsonError: a missing required member ("version", "exportedAt",
    // "overrides", "quickCaptures", "dismissedDrafts", "careAcknowledgments")
    // or any known member of the wrong form. The version is not judged here.
    static LocalBackupPayload fromJson(const ZurevEdavePlatform::Json &json);
    // parseJson + fromJson over the plaintext of a backup.
    static LocalBackupPayload decode(std::string_view text);
    // decode() of the plaintext of the sealed backup file at `file`, read and
    // opened a block at a time: the snapshots' base64 goes straight into
    // their bytes and only the rest of the text is held, so neither the file
    // nor its plaintext is ever in memory whole. A file that does not open
    // (not a sealed file, another key, altered bytes) throws Undecryptable;
    // a file that cannot be read throws Files' FileError; the plaintext's
    // faults throw what decode() throws.
    // A backup is read only as a regular file of at most this size: it
    // carries both databases.
    static constexpr std::size_t fileByteLimit = std::size_t{16} << 30;
    struct Undecryptable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    static LocalBackupPayload readSealed(const std::filesystem::path &file);

    // The diary documents compare by their JSON forms.
    friend bool operator==(const LocalBackupPayload &a, const LocalBackupPayload &b);
};

ZurevEdavePlatform::Json toJson(const LocalBackupPayload &payload);
// The compact, sorted plaintext that the backup seals.
std::string encode(const LocalBackupPayload &payload);
// The sealed backup file of `payload` with these activity sessions (none when
// null) and database snapshots in place of its own, handed to `output` piece by piece:
// the bytes of StateEncryption::encrypt(encode(payload with them)), without
// the text, the sealed box, the sessions' JSON or a copy of the snapshots
// ever held whole.
void writeSealed(const LocalBackupPayload &payload,
                 const std::vector<ActivitySession> *activitySessions,
                 const std::optional<ZurevEdavePlatform::Bytes> &legacyDatabaseSnapshot,
                 const std::optional<ZurevEdavePlatform::Bytes> &v2DatabaseSnapshot,
                 const ZurevEdavePlatform::Files::Writer &output);

}  // namespace ZurevEdaveMac
