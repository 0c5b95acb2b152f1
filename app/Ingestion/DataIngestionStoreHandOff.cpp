// After a capture: the record goes to the legacy database (with the Mac's
// sessions of its day) and to the diary store; old legacy rows are pruned;
// on request the record is exported as readable JSON.

#include <unistd.h>

#include <system_error>

#include <QCoreApplication>

#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Models/ZazarData.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/LegacyDatabase.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Threads.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::CalendarComponent;
using ZurevEdavePlatform::Date;

void DataIngestionStore::saveToDatabase(const DailyCaptureRecord &record) {
    // Not told either way: the record file keeps the day, and a capture
    // reports the refusal of its own day.
    worker_.start([save = databaseSave(record.date), record] {
        ZurevEdavePlatform::Threads::giveWayToMainThread();
        (void)save(record);
    });
}

std::function<bool(const DailyCaptureRecord &)> DataIngestionStore::databaseSave(const std::string &day) const {
    // The sessions belong to the activity store on the main thread: taken
    // here, as they are now, and handed to the write.
    std::vector<ActivitySession> sessions;
    if (IngestionActivitySource *source = activity()) {
        if (std::optional<Date> date = ZazarEntry::dateFormatter().date(day)) sessions = source->liveSessions(*date);
    }
    // The database serialises every use of its connection, from any thread.
    return [legacy = &database(), sessions = std::move(sessions), chrome = collectsChrome_, notes = collectsNotes_,
            health = collectsHealth_, screenTime = collectsScreenTime_](const DailyCaptureRecord &record) {
        return legacy->saveDailyCapture(record, sessions, chrome, notes, health, screenTime);
    };
}

void DataIngestionStore::applyToStore() {
    if (dailyRecord_ && targetStore_) targetStore_->applyDailyCapture(*dailyRecord_, notesOfOtherDays_);
}

void DataIngestionStore::pruneRetention(std::function<void(bool)> done) {
    auto purge = retentionPurge();
    if (!purge) {
        if (done) done(false);
        return;
    }
    auto purged = std::make_shared<bool>(false);
    inBackground([purge = std::move(purge), purged] { *purged = purge(); },
                 [this, purged, days = retentionDays_, done = std::move(done)] {
                     // A running capture's status stands; its own purge tells the days.
                     if (*purged && !isRunning_) showRetention(days);
                     if (done) done(*purged);
                 });
}

std::function<bool()> DataIngestionStore::retentionPurge() const {
    if (retentionDays_ <= 0) return {};
    const Date moment = now();
    const Date cutoff =
        Calendar::current().dateByAdding(CalendarComponent::day, -retentionDays_, moment).value_or(moment);
    return [legacy = &database(), before = dayKey(cutoff)] { return legacy->purgeData(before); };
}

void DataIngestionStore::showRetention(int days) {
    setStatus("已保留最近 " + std::to_string(days) + " 天数据。");
}

std::optional<fs::path> DataIngestionStore::projectExportURL() const {
    fs::path bundle;
    if (environment_.bundleFolder) {
        bundle = *environment_.bundleFolder;
    } else {
        std::error_code error;
        bundle = fs::read_symlink("/proc/self/exe", error);
        if (error) return std::nullopt;
    }
    const fs::path data = bundle.parent_path().parent_path() / "data";
    if (!ZurevEdavePlatform::Files::fileExists(data)) return std::nullopt;
    return data / "ios-user-data.json";
}

void DataIngestionStore::setExportPath(const fs::path &url) {
    setExportURL(url);
    exportMessage_ = "已开启采集快照导出。";
    Q_EMIT changed();
    exportDailyRecord();
}

void DataIngestionStore::clearExportPath() {
    setExportURL(std::nullopt);
    exportMessage_ = "已停止导出。";
    Q_EMIT changed();
}

void DataIngestionStore::exportDailyRecord() {
    auto finish = [this](std::string message) {
        exportMessage_ = std::move(message);
        Q_EMIT changed();
    };
    if (!exportURL_) return finish("请先选择导出位置。");
    if (!dailyRecord_) return finish("还没有可导出的每日记录。");
    try {
        if (ZurevEdavePlatform::Text::lowercased(exportURL_->extension().string()) != ".json")
            throw UserFacingError::DomainError(std::string(errorDomain), exportNotJsonCode,
                                               "导出文件需要使用 JSON 格式。");
        if (exportURL_->has_parent_path()) fs::create_directories(exportURL_->parent_path());
        const std::string json = ZurevEdavePlatform::encodeJsonPretty(toJson(*dailyRecord_, JsonDateCoding::iso8601));
        ZurevEdavePlatform::Files::atomicWrite(*exportURL_, ZurevEdavePlatform::bytesOf(json));
        finish("已导出 · " + exportURL_->filename().string());
    } catch (const std::exception &error) {
        finish("导出失败：" + UserFacingError::message(error));
    }
}

}  // namespace ZurevEdaveMac
