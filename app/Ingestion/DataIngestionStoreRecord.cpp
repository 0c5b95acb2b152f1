// The day's capture record: building it, its overview sentence, its sealed
// file "daily-capture.bin" (and the older "health-snapshot.bin" that is only
// read), and its snapshot event in the fact store.

#include <system_error>

#include "app/Ingestion/DataIngestionStore.h"
#include "app/Domain/RawEvent.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/LocalStorageProtection.h"
#include "app/Storage/StateEncryption.h"
#include "app/Storage/V2Store.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;
using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Json;

namespace {

std::string joined(const std::vector<std::string> &parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? std::string(separator) : "") + parts[i];
    return text;
}

// Imported sources are as private as the rest of the data folder, also in a
// folder an earlier version left readable to others.
bool madePrivate(const fs::path &folder) {
    try {
        LocalStorageProtection::ensurePrivateDirectory(folder);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::vector<std::string> firstThree(const std::vector<std::string> &texts) {
    return {texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, texts.size()))};
}

}  // namespace

std::string DataIngestionStore::generateMixedOverview(std::optional<std::int64_t> mood, std::optional<double> sleep,
                                                      std::optional<std::int64_t> steps,
                                                      const std::vector<ChromeVisit> &chromeVisits,
                                                      const std::vector<DailyNoteEntry> &notes,
                                                      const std::optional<ScreenTimeSnapshot> &screen) {
    using ZurevEdavePlatform::formatFixed;
    std::vector<std::string> parts;
    if (mood) parts.push_back("心情评分 " + std::to_string(*mood));
    if (sleep) parts.push_back("睡眠 " + formatFixed(*sleep, 1) + " 小时");
    if (steps && *steps >= 1) parts.push_back("步数 " + std::to_string(*steps));
    if (!chromeVisits.empty()) {
        std::int64_t total = 0;
        for (const ChromeVisit &visit : chromeVisits) total += visit.visitCount;
        parts.push_back("浏览 " + std::to_string(total) + " 个页面（" +
                        joined(ChromeHistoryReader::topDomains(chromeVisits, 3), "、") + "）");
    }
    if (!notes.empty()) {
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < notes.size() && i < 3; ++i) titles.push_back(notes[i].title);
        parts.push_back("备忘录更新 " + std::to_string(notes.size()) + " 条（" + joined(titles, "、") + "）");
    }
    if (screen && screen->totalMinutes >= 1)
        parts.push_back("屏幕使用 " + formatFixed(static_cast<double>(screen->totalMinutes) / 60.0, 1) + " 小时（" +
                        joined(firstThree(screen->topApps), "、") + "）");
    if (parts.empty()) return "今天没有记录到有效数据。";
    return joined(parts, " · ");
}

DailyCaptureRecord DataIngestionStore::buildDailyRecord(const std::string &date, const IngestedUserData &ios,
                                                        const std::vector<ChromeVisit> &chrome,
                                                        const std::vector<DailyNoteEntry> &notes,
                                                        const std::optional<ScreenTimeSnapshot> &screen, Date now) {
    DailyCaptureRecord record;
    record.date = date;
    record.capturedAt = now;
    record.iosDataAvailable = true;
    if (auto it = ios.moodScores.find(date); it != ios.moodScores.end()) record.moodScore = it->second;
    for (const IngestedSleepNight &night : ios.sleepNights) {
        if (night.date != date) continue;
        record.sleepHours = night.totalHours;
        record.sleepDeepMinutes = night.deepMinutes;
        record.sleepREMMinutes = night.remMinutes;
        break;
    }
    for (const IngestedExerciseDay &day : ios.exerciseDays) {
        if (day.date != date) continue;
        record.exerciseSteps = day.steps;
        record.exerciseDistanceKM = day.distanceKilometers;
        record.exerciseEnergyKcal = day.activeEnergyKilocalories;
        break;
    }
    for (const IngestedQuickNote &note : ios.quickNotes) {
        if (note.date == date) record.quickNotes.push_back(note);
    }
    record.chromeVisits = chrome;
    for (const ChromeVisit &visit : chrome) record.chromeTotalVisits += visit.visitCount;
    record.chromeTopDomains = ChromeHistoryReader::topDomains(chrome, 5);
    record.notesModified = notes;
    if (screen) {
        record.screenTimeMinutes = screen->totalMinutes;
        record.screenTopApps = screen->topApps;
    }
    record.mixedOverview =
        generateMixedOverview(record.moodScore, record.sleepHours, record.exerciseSteps, chrome, notes, screen);
    return record;
}

std::optional<fs::path> DataIngestionStore::ingestionFolder(bool create) const {
    const fs::path folder = environment_.applicationSupport.value_or(ZurevEdavePlatform::Paths::applicationSupport()) /
                            "ZurevEdaveMac" / "Ingestion";
    if (create && !madePrivate(folder)) return std::nullopt;
    return folder;
}

std::optional<fs::path> DataIngestionStore::dataURL() const {
    if (auto folder = ingestionFolder(true)) return *folder / recordFileName;
    return std::nullopt;
}

std::optional<fs::path> DataIngestionStore::legacyDataURL() const {
    return *ingestionFolder(false) / legacyRecordFileName;
}

void DataIngestionStore::persist(const DailyCaptureRecord &record) {
    recordWrite()(record);
}

std::function<void(const DailyCaptureRecord &)> DataIngestionStore::recordWrite() const {
    // The folder's name comes from the environment here; making it and
    // writing into it is the write's own work.
    return [folder = *ingestionFolder(false)](const DailyCaptureRecord &record) {
        if (!madePrivate(folder))
            throw UserFacingError::DomainError(std::string(errorDomain), noStorageFolderCode, "无法创建本地存储目录。");
        const std::string json = ZurevEdavePlatform::encodeJson(toJson(record, JsonDateCoding::iso8601));
        const Bytes sealed = StateEncryption::encrypt(Bytes(json.begin(), json.end()));
        ZurevEdavePlatform::Files::atomicWrite(folder / recordFileName, sealed);
    };
}

void DataIngestionStore::loadPersistedRecord() {
    if (const std::optional<fs::path> url = dataURL(); url && ZurevEdavePlatform::Files::fileExists(*url)) {
        try {
            const Bytes plain = StateEncryption::decrypt(
                ZurevEdavePlatform::Files::readRegularFile(*url, StateEncryption::stateFileByteLimit));
            DailyCaptureRecord record =
                DailyCaptureRecord::fromJson(ZurevEdavePlatform::parseJson(std::string_view(
                                                 reinterpret_cast<const char *>(plain.data()), plain.size())),
                                             JsonDateCoding::iso8601);
            dailyRecord_ = record;
            lastIngestedAt_ = record.capturedAt;
            lastCaptureDate_ = record.date;
            lastStatus_ = "已加载上次采集结果 · " + record.summary();
            Q_EMIT changed();
            recordToHandOn_ = std::move(record);
            return;
        } catch (const std::exception &) {
            // An unreadable newer file falls back to the older one in silence.
        }
    }
    const std::optional<fs::path> legacy = legacyDataURL();
    if (!legacy || !ZurevEdavePlatform::Files::fileExists(*legacy)) return;
    try {
        const Bytes plain = StateEncryption::decrypt(
            ZurevEdavePlatform::Files::readRegularFile(*legacy, StateEncryption::stateFileByteLimit));
        const IngestedUserData data = IngestedUserData::fromJson(ZurevEdavePlatform::parseJson(
            std::string_view(reinterpret_cast<const char *>(plain.data()), plain.size())));
        lastIngestedAt_ = data.syncedAt;
        lastStatus_ = "已加载旧版采集结果 · " + data.summary();
    } catch (const std::exception &) {
        lastError_ = "旧版采集数据无法读取。";
    }
    Q_EMIT changed();
}

std::optional<RawEvent> DataIngestionStore::lastOwnSnapshot(V2Store &store, const RawEvent &snapshot) {
    const std::optional<ZurevEdaveCore::TavikDeviceID> device = store.localDeviceIdentifier();
    if (!device) return std::nullopt;
    const std::string day = localDayKey(snapshot.timestamp, snapshot.observedTimeZoneIdentifier);
    // Two days either side hold every moment whose day in any zone is this one.
    constexpr double twoDays = 2 * 86400.0;
    std::optional<RawEvent> last;
    // Only this device's snapshots of that kind are read, not the days' every event.
    for (RawEvent &event : store.rawEventsOfDevice(snapshot.timestamp.addingSeconds(-twoDays),
                                                       snapshot.timestamp.addingSeconds(twoDays), device->rawValue,
                                                       snapshot.persistedSource(), snapshot.persistedKind())) {
        if (localDayKey(event.timestamp, event.observedTimeZoneIdentifier) != day) continue;
        if (!last || event.originSequence > last->originSequence) last = std::move(event);
    }
    return last;
}

void DataIngestionStore::persistV2Snapshot(const DailyCaptureRecord &record, const std::string &sourceHash) {
    if (const auto write = snapshotWrite(record, sourceHash))
        if (const std::optional<SnapshotRefusal> refusal = write()) showSnapshotRefusal(*refusal);
}

std::function<std::optional<DataIngestionStore::SnapshotRefusal>()> DataIngestionStore::snapshotWrite(
    const DailyCaptureRecord &record, const std::string &sourceHash) {
    RawEvent event;
    event.id = ZurevEdavePlatform::Uuid::random();
    event.timestamp = record.capturedAt;
    event.recordedAt = now();
    event.observedTimeZoneIdentifier = ZurevEdavePlatform::Calendar::current().timeZoneIdentifier();
    event.source = RawEventSource::ingestion;
    event.kind = RawEventKind::ingestionSnapshot;
    RawEventMetrics metrics;
    metrics.steps = record.exerciseSteps;
    metrics.distanceKm = record.exerciseDistanceKM;
    metrics.activeEnergyKcal = record.exerciseEnergyKcal;
    metrics.sleepHours = record.sleepHours;
    metrics.screenMinutes = record.screenTimeMinutes;
    // Without a single figure the snapshot says nothing: writing it would
    // only hand the other devices an event that marks the day's results stale.
    if (metrics == RawEventMetrics{}) return {};
    event.payload.metrics = metrics;
    event.sourceHash = sourceHash;
    // The store locks each operation, so it is safe where the write runs.
    return [&store = v2Store(), event = std::move(event)]() -> std::optional<SnapshotRefusal> {
        // A capture that found what the last one of the day found stores
        // nothing: an unchanged day gives the other devices nothing to import.
        if (const std::optional<RawEvent> last = lastOwnSnapshot(store, event);
            last && last->payload == event.payload && last->sourceHash == event.sourceHash)
            return std::nullopt;
        if (store.insertRawEvent(event)) return std::nullopt;
        return SnapshotRefusal{store.lastError()};
    };
}

void DataIngestionStore::showSnapshotRefusal(const SnapshotRefusal &refusal) {
    lastError_ = refusal.error;
    lastStatus_ = "V2 事实库写入失败：" + refusal.error.value_or("未知错误");
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac
