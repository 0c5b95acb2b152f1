#include "app/Backup/RestoreRecoveryJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Capture/ActivityDayFiles.h"
#include "app/Storage/StateEncryption.h"
#include "app/Storage/V2Store.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;
namespace JsonRead = ZurevEdavePlatform::JsonRead;

RestoreRecoveryFile RestoreRecoveryFile::fromJson(const Json &json) {
    JsonRead::object(json, "file entry");
    RestoreRecoveryFile file;
    file.existed = JsonRead::required<bool>(json, "existed");
    file.contents = JsonRead::optional<Bytes>(json, "contents");
    return file;
}

Json toJson(const RestoreRecoveryFile &file) {
    Json json = Json::object();
    json["existed"] = file.existed;
    if (file.contents) json["contents"] = ZurevEdavePlatform::jsonBytes(*file.contents);
    return json;
}

RestoreRecoveryPayload RestoreRecoveryPayload::fromJson(const Json &json) {
    JsonRead::object(json, "restore record");
    RestoreRecoveryPayload payload;
    payload.version = JsonRead::required<std::int64_t>(json, "version");
    payload.createdAt =
        JsonRead::requiredWith(json, "createdAt", [](const Json &value) { return decodeDate(value, JsonDateCoding::iso8601); });
    payload.activitySessions = JsonRead::optionalWith(json, "activitySessions", [](const Json &value) {
        return JsonRead::arrayOf<ActivitySession>(
            value, [](const Json &item) { return ActivitySession::fromJson(item, JsonDateCoding::iso8601); });
    });
    payload.legacyDatabaseSnapshot = JsonRead::optional<Bytes>(json, "legacyDatabaseSnapshot");
    payload.v2DatabaseSnapshot = JsonRead::optional<Bytes>(json, "v2DatabaseSnapshot");
    payload.trackingEnabled = JsonRead::optional<bool>(json, "trackingEnabled");
    payload.externalSourcePath = JsonRead::optional<std::string>(json, "externalSourcePath");
    payload.journalState = JsonRead::requiredWith(json, "journalState", RestoreRecoveryFile::fromJson);
    payload.restoredData = JsonRead::requiredWith(json, "restoredData", RestoreRecoveryFile::fromJson);
    return payload;
}

namespace {

// Every member but the activity sessions and the two database snapshots,
// which are written one session at a time and from their bytes.
Json jsonWithoutSessionsOrSnapshots(const RestoreRecoveryPayload &payload) {
    Json json = Json::object();
    json["version"] = payload.version;
    json["createdAt"] = encodeDate(payload.createdAt, JsonDateCoding::iso8601);
    ZurevEdavePlatform::putOptional(json, "trackingEnabled", payload.trackingEnabled);
    ZurevEdavePlatform::putOptional(json, "externalSourcePath", payload.externalSourcePath);
    json["journalState"] = toJson(payload.journalState);
    json["restoredData"] = toJson(payload.restoredData);
    return json;
}

constexpr std::string_view activitySessionsKey = "activitySessions";
constexpr std::string_view legacySnapshotKey = "legacyDatabaseSnapshot";
constexpr std::string_view v2SnapshotKey = "v2DatabaseSnapshot";

}  // namespace

Json toJson(const RestoreRecoveryPayload &payload) {
    Json json = jsonWithoutSessionsOrSnapshots(payload);
    if (payload.activitySessions) {
        Json sessions = Json::array();
        for (const ActivitySession &session : *payload.activitySessions)
            sessions.push_back(toJson(session, JsonDateCoding::iso8601));
        json[std::string(activitySessionsKey)] = std::move(sessions);
    }
    if (payload.legacyDatabaseSnapshot)
        json[std::string(legacySnapshotKey)] = ZurevEdavePlatform::jsonBytes(*payload.legacyDatabaseSnapshot);
    if (payload.v2DatabaseSnapshot)
        json[std::string(v2SnapshotKey)] = ZurevEdavePlatform::jsonBytes(*payload.v2DatabaseSnapshot);
    return json;
}

namespace RestoreRecoveryJournal {

namespace CrashPoints {
namespace {
std::mutex hookMutex;
std::shared_ptr<const Hook> currentHook;
}  // namespace

void setHook(Hook hook) {
    std::shared_ptr<const Hook> next = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
    std::lock_guard lock(hookMutex);
    currentHook = std::move(next);
}
}  // namespace CrashPoints

namespace {

// Run outside the lock so a hook may itself touch files.
void step(std::string_view name) {
    std::shared_ptr<const CrashPoints::Hook> hook;
    {
        std::lock_guard lock(CrashPoints::hookMutex);
        hook = CrashPoints::currentHook;
    }
    if (hook) (*hook)(name);
}

RestoreRecoveryError recoveryError(std::string_view message) { return RestoreRecoveryError(std::string(message)); }

// errno as the failure's code; EIO when the call left none.
[[noreturn]] void throwPosix(const fs::path &path, std::string_view operation) {
    int code = errno != 0 ? errno : EIO;
    throw Files::FileError(code, path, operation);
}

void removeIgnoringErrors(const fs::path &path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void removeItem(const fs::path &path) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) throw Files::FileError(error.value(), path, "remove");
}

// A move that, like the file manager's, never replaces what is at `to`.
void moveItem(const fs::path &from, const fs::path &to) {
    if (Files::fileExists(to)) throw Files::FileError(EEXIST, to, "move");
    if (::rename(from.c_str(), to.c_str()) != 0) throwPosix(from, "move");
}

void writeAll(int fd, const std::uint8_t *data, std::size_t size, const fs::path &path) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throwPosix(path, "write");
        }
        done += static_cast<std::size_t>(written);
    }
}

fs::path recordURL(const fs::path &supportDirectory) { return supportDirectory / std::string(recordFileName); }

// Writes back one support-folder file, or removes it when it did not exist.
void restoreFile(const RestoreRecoveryFile &file, const fs::path &url) {
    if (file.contents) {
        writeDurably(*file.contents, url);
        LocalStorageProtection::protectFile(url);
        return;
    }
    if (Files::fileExists(url)) {
        removeItem(url);
        synchronizeDirectory(url.parent_path());
    }
}

// Rebuilds the whole activity folder from the recorded sessions: day files
// into a staging folder, then a swap with the live folder.
void restoreActivitySessions(const std::vector<ActivitySession> &sessions, const fs::path &activityDirectory) {
    const fs::path parent = activityDirectory.parent_path();
    LocalStorageProtection::ensurePrivateDirectory(parent);
    const fs::path staging = parent / (std::string(activityStagingPrefix) + ZurevEdavePlatform::Uuid::random().uuidString());
    const fs::path setAside = parent / (std::string(activitySetAsidePrefix) + ZurevEdavePlatform::Uuid::random().uuidString());
    LocalStorageProtection::ensurePrivateDirectory(staging);

    bool existed = false;
    bool swapping = false;
    try {
        std::map<std::string, std::vector<ActivitySession>> days;
        for (const ActivitySession &session : sessions) days[ActivityDayFiles::dayKey(session.start)].push_back(session);
        for (auto &[day, daySessions] : days) {
            std::stable_sort(daySessions.begin(), daySessions.end(),
                             [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; });
            const fs::path file = ActivityDayFiles::dayFileURL(staging, day);
            writeDurably(ActivityDayFiles::sealSessions(daySessions), file);
            LocalStorageProtection::protectFile(file);
        }
        step("activity.setAside");
        existed = Files::fileExists(activityDirectory);
        if (existed) moveItem(activityDirectory, setAside);
        swapping = true;
        step("activity.moveIn");
        moveItem(staging, activityDirectory);
        LocalStorageProtection::ensurePrivateDirectory(activityDirectory);
        step("activity.removeSetAside");
        if (existed) removeItem(setAside);
        std::vector<fs::path> leftovers;
        {
            std::error_code error;
            fs::directory_iterator listing(parent, error);
            if (error) throw Files::FileError(error.value(), parent, "list");
            for (const fs::directory_entry &entry : listing) {
                if (entry.path().filename().string().starts_with(activitySetAsidePrefix)) leftovers.push_back(entry.path());
            }
        }
        for (const fs::path &leftover : leftovers) {
            if (Files::fileExists(leftover)) removeItem(leftover);
        }
        swapping = false;
        synchronizeDirectory(parent);
    } catch (...) {
        if (swapping && existed && !Files::fileExists(activityDirectory) && Files::fileExists(setAside)) {
            ::rename(setAside.c_str(), activityDirectory.c_str());
        }
        removeIgnoringErrors(staging);
        throw;
    }
    removeIgnoringErrors(staging);
}

}  // namespace

fs::path defaultSupportDirectory() {
    fs::path support = ZurevEdavePlatform::Paths::applicationSupport();
    if (support.empty()) throw recoveryError(noSupportDirectoryMessage);
    return support / "ZurevEdaveMac";
}

fs::path defaultLegacyDatabaseURL(const fs::path &supportDirectory) {
    return supportDirectory / "Database" / "tavik-zazar.db";
}

fs::path defaultV2DatabaseURL(const fs::path &supportDirectory) {
    return supportDirectory / "Database" / "V2" / "tavik-v2.db";
}

fs::path defaultActivityDirectory(const fs::path &supportDirectory) {
    return supportDirectory / std::string(ActivityDayFiles::folderName);
}

void synchronizeDirectory(const fs::path &path) { Files::synchronizeDirectory(path); }

void writeDurably(const Bytes &bytes, const fs::path &target) {
    writeDurablyWith(target, [&](const Files::Writer &write) { write(bytes.data(), bytes.size()); });
}

void writeDurablyWith(const fs::path &target, const std::function<void(const Files::Writer &)> &produce) {
    const fs::path folder = target.parent_path();
    LocalStorageProtection::ensurePrivateDirectory(folder);
    const fs::path temporary =
        folder / ("." + target.filename().string() + ".pending-" + ZurevEdavePlatform::Uuid::random().uuidString());

    int fd = -1;
    try {
        step("durable.create");
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
    } catch (...) {
        fd = -1;
    }
    if (fd < 0) throw recoveryError(temporaryFileMessage);

    try {
        try {
            step("durable.write");
            produce([&](const std::uint8_t *data, std::size_t size) { writeAll(fd, data, size, temporary); });
            step("durable.fsync");
            while (::fsync(fd) != 0) {
                if (errno != EINTR) throwPosix(temporary, "fsync");
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0) throwPosix(temporary, "close");
        LocalStorageProtection::protectFile(temporary);
        step("durable.rename");
        if (::rename(temporary.c_str(), target.c_str()) != 0) throwPosix(target, "rename");
        step("durable.fsyncDirectory");
        synchronizeDirectory(folder);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

void write(const RestoreRecoveryPayload &payload, const fs::path &supportDirectory) {
    write(payload, payload.activitySessions ? &*payload.activitySessions : nullptr, payload.legacyDatabaseSnapshot, payload.v2DatabaseSnapshot,
          supportDirectory);
}

void write(const RestoreRecoveryPayload &payload, const std::vector<ActivitySession> *activitySessions,
           const std::optional<Bytes> &legacyDatabaseSnapshot, const std::optional<Bytes> &v2DatabaseSnapshot,
           const fs::path &supportDirectory) {
    LocalStorageProtection::ensurePrivateDirectory(supportDirectory);
    const fs::path record = recordURL(supportDirectory);
    if (Files::fileExists(record)) throw recoveryError(pendingRecordMessage);
    const Json json = jsonWithoutSessionsOrSnapshots(payload);
    std::vector<ZurevEdavePlatform::JsonBytesMember> snapshots;
    if (legacyDatabaseSnapshot) snapshots.push_back({legacySnapshotKey, &*legacyDatabaseSnapshot});
    if (v2DatabaseSnapshot) snapshots.push_back({v2SnapshotKey, &*v2DatabaseSnapshot});
    std::vector<ZurevEdavePlatform::JsonArrayMember> arrays;
    if (activitySessions != nullptr)
        arrays.push_back({activitySessionsKey, activitySessions->size(), [&](std::size_t index) {
                              return toJson((*activitySessions)[index], JsonDateCoding::iso8601);
                          }});
    step("write.record");
    writeDurablyWith(record, [&](const Files::Writer &output) {
        StateEncryption::Sealer sealer(output);
        ZurevEdavePlatform::encodeJsonStreaming(json, snapshots, arrays,
                                                [&](std::string_view piece) { sealer.add(piece); });
        sealer.finish();
    });
}

void synchronizeCommittedStores(const fs::path &supportDirectory, const std::optional<fs::path> &legacyDatabaseURL,
                                const std::optional<fs::path> &v2DatabaseURL,
                                const std::optional<fs::path> &activityDirectory,
                                ZurevEdavePlatform::UserDefaults &userDefaults) {
    const fs::path legacy = legacyDatabaseURL.value_or(defaultLegacyDatabaseURL(supportDirectory));
    const fs::path v2 = v2DatabaseURL.value_or(defaultV2DatabaseURL(supportDirectory));
    const fs::path activity = activityDirectory.value_or(defaultActivityDirectory(supportDirectory));

    const fs::path files[] = {
        supportDirectory / std::string(journalStateFileName),
        supportDirectory / std::string(restoredDataFileName),
        legacy,
        legacy.string() + "-wal",
        legacy.string() + "-shm",
        v2,
        v2.string() + "-wal",
        v2.string() + "-shm",
    };
    for (const fs::path &file : files) {
        if (Files::fileExists(file)) synchronizeDirectory(file);
    }

    if (Files::fileExists(activity)) {
        std::vector<fs::path> entries;
        std::error_code error;
        fs::directory_iterator listing(activity, error);
        if (error) throw Files::FileError(error.value(), activity, "list");
        for (const fs::directory_entry &entry : listing) entries.push_back(entry.path());
        for (const fs::path &entry : entries) {
            if (entry.extension() == ActivityDayFiles::fileExtension) synchronizeDirectory(entry);
        }
        synchronizeDirectory(activity);
    }

    for (const fs::path &folder : {supportDirectory, legacy.parent_path(), v2.parent_path()}) {
        if (Files::fileExists(folder)) synchronizeDirectory(folder);
    }
    userDefaults.synchronize();
}

void clear(const fs::path &supportDirectory) {
    const fs::path record = recordURL(supportDirectory);
    if (!Files::fileExists(record)) return;
    step("clear.remove");
    removeItem(record);
    synchronizeDirectory(supportDirectory);
}

bool recoverIfNeeded(const std::optional<fs::path> &supportDirectory, const std::optional<fs::path> &legacyDatabaseURL,
                     const std::optional<fs::path> &v2DatabaseURL, const std::optional<fs::path> &activityDirectory,
                     ZurevEdavePlatform::UserDefaults &userDefaults) {
    const fs::path support = supportDirectory ? *supportDirectory : defaultSupportDirectory();
    const fs::path record = recordURL(support);
    if (!Files::fileExists(record)) return false;

    RestoreRecoveryPayload payload = [&] {
        Bytes sealed = Files::readRegularFile(record, recordByteLimit);
        return RestoreRecoveryPayload::fromJson(ZurevEdavePlatform::parseJson(StateEncryption::decryptInPlace(sealed)));
    }();
    auto consistent = [](const RestoreRecoveryFile &file) { return file.existed == file.contents.has_value(); };
    if (payload.version != RestoreRecoveryPayload::currentVersion || !consistent(payload.journalState) ||
        !consistent(payload.restoredData)) {
        throw recoveryError(invalidRecordMessage);
    }

    const fs::path legacy = legacyDatabaseURL.value_or(defaultLegacyDatabaseURL(support));
    const fs::path v2 = v2DatabaseURL.value_or(defaultV2DatabaseURL(support));

    // Both snapshots are checked before either database is replaced.
    if (payload.legacyDatabaseSnapshot) {
        DatabaseCipher::validateEncryptedSnapshot(*payload.legacyDatabaseSnapshot, StateEncryption::legacyRecordsPurpose,
                                                  legacy.parent_path());
    }
    if (payload.v2DatabaseSnapshot) {
        DatabaseCipher::validateEncryptedSnapshot(*payload.v2DatabaseSnapshot, StateEncryption::v2FactsPurpose,
                                                  v2.parent_path());
    }
    step("recovery.replaceLegacy");
    if (payload.legacyDatabaseSnapshot) {
        DatabaseCipher::replaceEncryptedDatabase(legacy, *payload.legacyDatabaseSnapshot,
                                                 StateEncryption::legacyRecordsPurpose);
    }
    step("recovery.replaceV2");
    if (payload.v2DatabaseSnapshot) {
        DatabaseCipher::replaceEncryptedDatabase(v2, *payload.v2DatabaseSnapshot, StateEncryption::v2FactsPurpose);
    }
    step("recovery.restoreActivity");
    if (payload.activitySessions) {
        restoreActivitySessions(*payload.activitySessions, activityDirectory.value_or(defaultActivityDirectory(support)));
    }
    step("recovery.restoreJournalState");
    restoreFile(payload.journalState, support / std::string(journalStateFileName));
    step("recovery.restoreRestoredData");
    restoreFile(payload.restoredData, support / std::string(restoredDataFileName));

    step("recovery.restoreDefaults");
    if (payload.externalSourcePath) {
        userDefaults.set(std::string(externalSourceKey), *payload.externalSourcePath);
    } else {
        userDefaults.remove(std::string(externalSourceKey));
    }
    if (payload.trackingEnabled) userDefaults.set(std::string(trackingEnabledKey), *payload.trackingEnabled);

    step("recovery.synchronize");
    synchronizeCommittedStores(support, legacy, v2, activityDirectory, userDefaults);
    step("recovery.reopen");
    if (payload.v2DatabaseSnapshot) V2Store::reopenConnectionsAfterFileReplacement(v2);
    if (payload.legacyDatabaseSnapshot) AppDatabase::shared().reopenAfterFileReplacementIfNecessary(legacy);
    step("recovery.clear");
    clear(support);
    return true;
}

}  // namespace RestoreRecoveryJournal

}  // namespace ZurevEdaveMac
