#include "app/Capture/ActivityDayFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "app/Storage/LocalStorageProtection.h"
#include "app/Models/ZazarData.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/StateEncryption.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Memory.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac::ActivityDayFiles {

namespace fs = std::filesystem;
namespace Files = ZurevEdavePlatform::Files;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;

namespace {

bool isDayFile(const fs::path &path) {
    return path.extension() == fileExtension;
}

// A move that, like the file manager's, never replaces what is at `to`.
void moveItem(const fs::path &from, const fs::path &to) {
    if (Files::fileExists(to)) throw Files::FileError(EEXIST, to, "move");
    if (::rename(from.c_str(), to.c_str()) != 0) throw Files::FileError(errno, from, "move");
}

}  // namespace

std::string dayKey(Date date) {
    return ZazarEntry::dateFormatter().string(date);
}

fs::path dayFileURL(const fs::path &folder, std::string_view key) {
    return folder / (std::string(key) + std::string(fileExtension));
}

std::string encodeSession(const ActivitySession &session) {
    return ZurevEdavePlatform::encodeJson(toJson(session, JsonDateCoding::iso8601));
}

std::string joinSessions(const std::vector<std::string> &encoded) {
    std::size_t length = 2;
    for (const std::string &text : encoded) length += text.size() + 1;
    std::string out;
    out.reserve(length);
    out.push_back('[');
    for (std::size_t index = 0; index < encoded.size(); ++index) {
        if (index > 0) out.push_back(',');
        out += encoded[index];
    }
    out.push_back(']');
    return out;
}

std::string encodeSessions(const std::vector<ActivitySession> &sessions) {
    std::vector<std::string> encoded;
    encoded.reserve(sessions.size());
    for (const ActivitySession &session : sessions) encoded.push_back(encodeSession(session));
    return joinSessions(encoded);
}

std::vector<ActivitySession> decodeSessions(std::string_view json) {
    return ZurevEdavePlatform::JsonRead::arrayOf<ActivitySession>(
        ZurevEdavePlatform::parseJson(json),
        [](const Json &item) { return ActivitySession::fromJson(item, JsonDateCoding::iso8601); });
}

Bytes sealSessions(const std::vector<ActivitySession> &sessions) {
    return StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(encodeSessions(sessions)));
}

namespace {
void writeSealedDay(const Bytes &sealed, const fs::path &url) {
    Files::atomicWrite(url, sealed);
    LocalStorageProtection::protectFile(url);
}
}  // namespace

void writeDayFile(const std::vector<ActivitySession> &sessions, const fs::path &url) {
    writeSealedDay(sealSessions(sessions), url);
}

std::vector<ActivitySession> readDayFile(const fs::path &url) {
    Bytes plain = StateEncryption::decrypt(Files::readRegularFile(url, StateEncryption::stateFileByteLimit));
    return decodeSessions(ZurevEdavePlatform::stringOf(plain));
}

std::string quarantineCorruptFile(const fs::path &url) {
    fs::path candidate = url.string() + ".corrupt";
    for (int n = 1; Files::fileExists(candidate); ++n) candidate = url.string() + ".corrupt-" + std::to_string(n);
    try {
        moveItem(url, candidate);
    } catch (const std::exception &) {
        return url.filename().string();
    }
    try {
        LocalStorageProtection::protectFile(candidate);
    } catch (const std::exception &) {
    }
    return candidate.filename().string();
}

DirectoryResolution resolveActivityDirectory(const std::optional<fs::path> &givenFolder) {
    fs::path folder;
    if (givenFolder) {
        folder = *givenFolder;
    } else {
        fs::path support = ZurevEdavePlatform::Paths::applicationSupport();
        if (support.empty()) return {};
        folder = support / "ZurevEdaveMac" / std::string(folderName);
    }
    try {
        fs::path parent = folder.parent_path();
        LocalStorageProtection::ensurePrivateDirectory(parent);
        if (!Files::fileExists(folder)) {
            // Take back the newest folder an interrupted restore set aside.
            std::optional<fs::path> newest;
            fs::file_time_type newestTime = fs::file_time_type::min();
            std::error_code error;
            fs::directory_iterator entries(parent, error);
            if (error) throw Files::FileError(error.value(), parent, "list");
            for (const fs::directory_entry &entry : entries) {
                if (!entry.path().filename().string().starts_with(setAsidePrefix)) continue;
                std::error_code entryError;
                bool isFolder = entry.is_directory(entryError);
                if (entryError || !isFolder) continue;
                fs::file_time_type modified = entry.last_write_time(entryError);
                if (entryError) modified = fs::file_time_type::min();
                if (!newest || modified > newestTime) {
                    newest = entry.path();
                    newestTime = modified;
                }
            }
            if (newest) moveItem(*newest, folder);
        }
        LocalStorageProtection::ensurePrivateDirectory(folder);
        // A write killed before its rename left its temporary beside the day
        // files; no write of this process has begun yet.
        Files::removeStaleTemporaries(dayFileURL(folder, "day"));
    } catch (const std::exception &error) {
        return {std::nullopt, "实时足迹目录权限设置失败：" + UserFacingError::message(error)};
    }
    return {folder, std::nullopt};
}

namespace {

// The file's identity as `stat` gives it; none when it cannot be read.
std::optional<WrittenDay> identityOf(const fs::path &url) {
    struct stat status {};
    if (::stat(url.c_str(), &status) != 0) return std::nullopt;
    WrittenDay identity;
    identity.url = url;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modifiedNanoseconds =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return identity;
}

bool sameFile(const WrittenDay &a, const WrittenDay &b) {
    return a.url == b.url && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

}  // namespace

PersistOutcome persist(const std::optional<fs::path> &folder, const ActivitySession &session,
                       std::optional<WrittenDay> *written) {
    std::optional<WrittenDay> last;
    if (written) last = std::exchange(*written, std::nullopt);
    if (!folder) return {};
    if (!Files::fileExists(*folder)) {
        std::error_code error;
        fs::create_directories(*folder, error);
        if (error) {
            return {false, "实时足迹保存失败：" + UserFacingError::message(Files::FileError(error.value(), *folder, "mkdir"))};
        }
    }
    fs::path url = dayFileURL(*folder, dayKey(session.start));
    WrittenDay day;
    const std::optional<WrittenDay> found = identityOf(url);
    if (last && found && sameFile(*last, *found)) {
        day = std::move(*last);
    } else if (Files::fileExists(url)) {
        try {
            day.sessions = readDayFile(url);
        } catch (const std::exception &) {
            std::string name = quarantineCorruptFile(url);
            return {false, "实时足迹文件无法解密，已隔离为 " + name + "；本段仅保留在内存中。"};
        }
        day.encoded.reserve(day.sessions.size() + 1);
        for (const ActivitySession &stored : day.sessions) day.encoded.push_back(encodeSession(stored));
    }
    std::vector<ActivitySession> &stored = day.sessions;
    for (std::size_t index = stored.size(); index-- > 0;) {
        if (stored[index].id != session.id) continue;
        stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(index));
        day.encoded.erase(day.encoded.begin() + static_cast<std::ptrdiff_t>(index));
    }
    const auto byStart = [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; };
    if (std::is_sorted(stored.begin(), stored.end(), byStart)) {
        // A file written here is in order: the session goes after every
        // equal start, as the stable sort would put it, without moving the day.
        const auto at = std::upper_bound(stored.begin(), stored.end(), session, byStart);
        day.encoded.insert(day.encoded.begin() + (at - stored.begin()), encodeSession(session));
        stored.insert(at, session);
    } else {
        stored.push_back(session);
        stableSortByStart(stored);
        day.encoded.clear();
        for (const ActivitySession &each : stored) day.encoded.push_back(encodeSession(each));
    }
    try {
        // The file's JSON is its sessions' own texts in an array, so only
        // the new session is encoded.
        writeSealedDay(StateEncryption::encrypt(ZurevEdavePlatform::bytesOf(joinSessions(day.encoded))), url);
    } catch (const std::exception &error) {
        return {false, "实时足迹保存失败：" + UserFacingError::message(error)};
    }
    if (written) {
        if (std::optional<WrittenDay> identity = identityOf(url)) {
            identity->sessions = std::move(day.sessions);
            identity->encoded = std::move(day.encoded);
            *written = std::move(identity);
        }
    }
    return {true, std::nullopt};
}

std::optional<WrittenDay> readWrittenDay(const fs::path &url) {
    const std::optional<WrittenDay> before = identityOf(url);
    if (!before) return std::nullopt;
    std::vector<ActivitySession> sessions;
    try {
        sessions = readDayFile(url);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    std::optional<WrittenDay> day = identityOf(url);
    if (!day || !sameFile(*before, *day)) return std::nullopt;
    day->encoded.reserve(sessions.size() + 1);
    for (const ActivitySession &stored : sessions) day->encoded.push_back(encodeSession(stored));
    day->sessions = std::move(sessions);
    return day;
}

std::optional<std::vector<fs::path>> dayFiles(const fs::path &folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return std::nullopt;
    for (const fs::directory_entry &entry : listing)
        if (isDayFile(entry.path())) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end(),
              [](const fs::path &a, const fs::path &b) { return a.filename() < b.filename(); });
    return entries;
}

DayFilesRead readDayFiles(const std::vector<fs::path> &files, Date now, std::size_t room,
                          const std::atomic<bool> *stop) {
    const Date cutoff = ZurevEdavePlatform::Calendar::current()
                            .dateByAdding(ZurevEdavePlatform::CalendarComponent::day, -365, now)
                            .value_or(now);
    // Reading, opening and decoding a year of files is most of a load's
    // work: it is shared by a few threads, and each file's expired sessions
    // are dropped as soon as it is decoded, so older years are never held.
    std::vector<std::optional<std::vector<ActivitySession>>> decoded(files.size());
    std::vector<unsigned char> pruned(files.size(), 0);
    std::vector<std::optional<std::vector<ActivitySession>>> wholeTrimmed(files.size());
    std::atomic<std::size_t> next{0};
    auto decode = [&] {
        for (std::size_t index; (index = next.fetch_add(1)) < files.size();) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
            try {
                if (!Files::fileExists(files[index])) continue;
                std::vector<ActivitySession> sessions = readDayFile(files[index]);
                const std::size_t stored = sessions.size();
                const auto expired = [&](const ActivitySession &session) { return session.end < cutoff; };
                const auto expiring = static_cast<std::size_t>(std::count_if(sessions.begin(), sessions.end(), expired));
                if (expiring > 0 && expiring < stored) wholeTrimmed[index] = sessions;
                std::erase_if(sessions, expired);
                if (sessions.size() != stored) {
                    pruned[index] = 1;
                    sessions.shrink_to_fit();
                }
                decoded[index] = std::move(sessions);
            } catch (const std::exception &) {
            }
        }
    };
    const std::size_t helpers =
        std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1, files.size() / 8);
    {
        std::vector<std::thread> threads;
        for (std::size_t helper = 0; helper < helpers; ++helper) threads.emplace_back(decode);
        decode();
        for (std::thread &thread : threads) thread.join();
    }
    // The files not reached would pass for unusable ones.
    if (stop != nullptr && stop->load()) {
        DayFilesRead none;
        none.stopped = true;
        return none;
    }

    // File by file in day order, so the sessions, each file's in start order,
    // mostly arrive sorted.
    DayFilesRead read;
    std::size_t total = 0;
    for (const auto &sessions : decoded)
        if (sessions) total += sessions->size();
    // The sessions are moved once, into storage sized once.
    read.sessions.reserve(total + room);
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (!decoded[index]) {
            read.unusableFiles.push_back(files[index]);
            continue;
        }
        std::vector<ActivitySession> &kept = *decoded[index];
        if (pruned[index]) read.prunedFiles.emplace_back(files[index], kept);
        if (wholeTrimmed[index] && !kept.empty())
            read.trimmedDays.insert_or_assign(dayKey(kept.front().start), std::move(*wholeTrimmed[index]));
        read.sessions.insert(read.sessions.end(), std::make_move_iterator(kept.begin()),
                             std::make_move_iterator(kept.end()));
        std::vector<ActivitySession>().swap(kept);
    }
    const auto byStart = [](const ActivitySession &a, const ActivitySession &b) { return a.start < b.start; };
    if (!std::is_sorted(read.sessions.begin(), read.sessions.end(), byStart)) stableSortByStart(read.sessions);
    // The decoding threads' arenas hold the freed parse trees; nothing
    // allocates there again, so their free pages go back now.
    decoded.clear();
    decoded.shrink_to_fit();
    if (helpers > 0) ZurevEdavePlatform::Memory::giveBackFreedHeap();
    return read;
}

std::size_t tidyDayFiles(const DayFilesRead &read) {
    for (const auto &[url, kept] : read.prunedFiles) {
        try {
            if (kept.empty()) {
                std::error_code ignored;
                fs::remove(url, ignored);
            } else {
                writeDayFile(kept, url);
            }
        } catch (const std::exception &) {
        }
    }
    std::size_t quarantined = 0;
    for (const fs::path &url : read.unusableFiles) {
        // A file that went meanwhile is no longer there to set aside.
        if (!Files::fileExists(url)) continue;
        quarantineCorruptFile(url);
        ++quarantined;
    }
    return quarantined;
}

std::optional<LoadedSessions> loadStoredSessions(const std::optional<fs::path> &folder, Date now) {
    if (!folder) return std::nullopt;
    std::optional<std::vector<fs::path>> files = dayFiles(*folder);
    if (!files) return std::nullopt;
    DayFilesRead read = readDayFiles(*files, now);
    const std::size_t quarantined = tidyDayFiles(read);
    return LoadedSessions{std::move(read.sessions), quarantined};
}

std::string loadSummary(std::size_t sessionCount, std::size_t quarantinedFiles, std::size_t failedProjectionDays) {
    std::string text;
    if (quarantinedFiles > 0) {
        text = "有 " + std::to_string(quarantinedFiles) + " 个实时足迹文件无法解密，已隔离保留在磁盘上；其余 " +
               std::to_string(sessionCount) + " 段记录已加载。";
    } else if (sessionCount > 0) {
        text = "已加密保存 " + std::to_string(sessionCount) + " 段实时活动（最近 365 天）";
    } else {
        text = "尚未开始 macOS 实时记录";
    }
    if (failedProjectionDays > 0) text += "；" + std::to_string(failedProjectionDays) + " 天的 V2 投影写入失败。";
    return text;
}

}  // namespace ZurevEdaveMac::ActivityDayFiles
