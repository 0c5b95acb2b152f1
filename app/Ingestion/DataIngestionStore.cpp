// The ingestion store: creation with its settings, the attachment of the
// stores it serves, start and stop, the daily schedule and its capture window,
// manual captures and the choice of the phone export file.

#include "app/Ingestion/DataIngestionStore.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

#include <QCoreApplication>
#include <QTimer>

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStoreRun.h"
#include "app/Models/ZazarData.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace fs = std::filesystem;
using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::UserDefaults;
using ZurevEdavePlatform::UserDefaultsValue;

namespace {

constexpr const char *enabledKey = "ingestion.enabled";
constexpr const char *captureHourKey = "ingestion.captureHour";
constexpr const char *captureMinuteKey = "ingestion.captureMinute";
constexpr const char *collectsHealthKey = "ingestion.collectsHealth";
constexpr const char *collectsChromeKey = "ingestion.collectsChrome";
constexpr const char *collectsNotesKey = "ingestion.collectsNotes";
constexpr const char *collectsScreenTimeKey = "ingestion.collectsScreenTime";
constexpr const char *retentionDaysKey = "ingestion.retentionDays";
constexpr const char *sourcePathKey = "ingestion.sourcePath";
constexpr const char *sourceHashKey = "ingestion.sourceHash";
constexpr const char *lastCaptureDateKey = "ingestion.lastCaptureDate";
constexpr const char *exportPathKey = "ingestion.exportPath";
constexpr const char *exportExplicitlyEnabledKey = "ingestion.exportExplicitlyEnabled";

// The Boolean reading of any stored value: numbers by zero or not, texts
// "true"/"yes" or a non-zero integer.
bool booleanReading(const UserDefaultsValue &value) {
    if (const bool *flag = value.as<bool>()) return *flag;
    if (const std::int64_t *integer = value.as<std::int64_t>()) return *integer != 0;
    if (const double *number = value.as<double>()) return *number != 0;
    if (const std::string *text = value.as<std::string>()) {
        const std::string lower = ZurevEdavePlatform::Text::lowercased(*text);
        if (lower == "true" || lower == "yes") return true;
        try {
            return std::stoll(*text) != 0;
        } catch (const std::exception &) {
            return false;
        }
    }
    return false;
}

int clampedInt(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

bool RetentionPolicy::requiresConfirmation(int currentDays, int requestedDays) {
    // nothing = unlimited, longer than any number of days
    auto effective = [](int days) -> std::optional<int> {
        if (days <= 0) return std::nullopt;
        return std::min(days, maximumDays);
    };
    const std::optional<int> current = effective(currentDays);
    const std::optional<int> requested = effective(requestedDays);
    if (!requested) return false;
    if (!current) return true;
    return *requested < *current;
}

DataIngestionStore::DataIngestionStore(V2Store *v2Store, QObject *parent)
    : DataIngestionStore(
          [v2Store] {
              Environment environment;
              environment.v2Store = v2Store;
              return environment;
          }(),
          parent) {}

DataIngestionStore::DataIngestionStore(Environment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment)) {
    worker_.setMaxThreadCount(1);
    // A browser history copy that a killed read left behind goes at start.
    ChromeHistoryReader::removeLeftoverCopies();
    loadSettings();
    loadPersistedRecord();
    pruneRetention();
    refreshSourceMetadata();
}

DataIngestionStore::~DataIngestionStore() {
    if (ingestTask_) ingestTask_ = nullptr;
    // Background steps post back to this object: let them finish first.
    worker_.waitForDone();
}

void DataIngestionStore::loadSettings() {
    UserDefaults &store = defaults();
    if (auto value = store.get(enabledKey)) enabled_ = booleanReading(*value);
    if (auto value = store.integerValue(captureHourKey)) captureHour_ = clampedInt(*value);
    if (auto value = store.integerValue(captureMinuteKey)) captureMinute_ = clampedInt(*value);
    if (auto value = store.boolValue(collectsHealthKey)) collectsHealth_ = *value;
    if (auto value = store.boolValue(collectsChromeKey)) collectsChrome_ = *value;
    if (auto value = store.boolValue(collectsNotesKey)) collectsNotes_ = *value;
    if (auto value = store.boolValue(collectsScreenTimeKey)) collectsScreenTime_ = *value;
    if (auto value = store.integerValue(retentionDaysKey)) retentionDays_ = clampedInt(*value);

    sourceURL_ = chosenSource();
    if (!sourceURL_) sourceURL_ = defaultSource();

    sourceHash_ = store.stringValue(sourceHashKey).value_or("");
    lastCaptureDate_ = store.stringValue(lastCaptureDateKey);

    const std::optional<std::string> exportPath = store.stringValue(exportPathKey);
    if (exportPath && !exportPath->empty()) {
        setExportURL(fs::path(*exportPath));
    } else if (!store.get(exportExplicitlyEnabledKey)) {
        // Nothing chosen and no project folder: nothing is written, so the
        // folder is still taken when it appears later.
        if (std::optional<fs::path> project = projectExportURL()) setExportURL(project);
    }
}

std::optional<fs::path> DataIngestionStore::chosenSource() const {
    const std::optional<std::string> sourcePath = defaults().stringValue(sourcePathKey);
    if (sourcePath && !sourcePath->empty() && ZurevEdavePlatform::Files::fileExists(*sourcePath))
        return fs::path(*sourcePath);
    return std::nullopt;
}

IngestionActivitySource *DataIngestionStore::activity() const {
    return targetActivity_.data();
}

DailyAnalysisRunner *DataIngestionStore::ai() const {
    if (targetAIIsObject_ && !targetAIObject_) return nullptr;
    return targetAI_;
}

Date DataIngestionStore::now() const {
    return environment_.clock ? environment_.clock() : Date::now();
}

UserDefaults &DataIngestionStore::defaults() const {
    if (!environment_.defaults) const_cast<Environment &>(environment_).defaults = UserDefaults::standard();
    return *environment_.defaults;
}

AppDatabase &DataIngestionStore::database() const {
    return environment_.database != nullptr ? *environment_.database : AppDatabase::shared();
}

V2Store &DataIngestionStore::v2Store() {
    if (environment_.v2Store != nullptr) return *environment_.v2Store;
    if (!ownedV2Store_) ownedV2Store_ = std::make_unique<V2Store>();
    return *ownedV2Store_;
}

std::string DataIngestionStore::dayKey(Date date) const {
    return ZazarEntry::dateFormatter().string(date);
}

// MARK: Settings

void DataIngestionStore::setEnabled(bool value) {
    storeSetting(enabled_, value, enabledKey);
}
void DataIngestionStore::setCaptureHour(int value) {
    storeSetting(captureHour_, value, captureHourKey);
}
void DataIngestionStore::setCaptureMinute(int value) {
    storeSetting(captureMinute_, value, captureMinuteKey);
}
void DataIngestionStore::setCollectsHealth(bool value) {
    storeSetting(collectsHealth_, value, collectsHealthKey);
}
void DataIngestionStore::setCollectsChrome(bool value) {
    storeSetting(collectsChrome_, value, collectsChromeKey);
}
void DataIngestionStore::setCollectsNotes(bool value) {
    storeSetting(collectsNotes_, value, collectsNotesKey);
}
void DataIngestionStore::setCollectsScreenTime(bool value) {
    storeSetting(collectsScreenTime_, value, collectsScreenTimeKey);
}
void DataIngestionStore::setRetentionDays(int value) {
    storeSetting(retentionDays_, value, retentionDaysKey);
}

template <class T>
void DataIngestionStore::storeSetting(T &field, T value, const char *key) {
    field = value;
    defaults().set(key, value);
    Q_EMIT changed();
}

void DataIngestionStore::setSourceURL(const std::optional<fs::path> &value) {
    sourceURL_ = value;
    if (value)
        defaults().set(sourcePathKey, value->string());
    else
        defaults().remove(sourcePathKey);
    Q_EMIT changed();
}

void DataIngestionStore::setExportURL(const std::optional<fs::path> &value) {
    exportURL_ = value;
    if (value)
        defaults().set(exportPathKey, value->string());
    else
        defaults().remove(exportPathKey);
    defaults().set(exportExplicitlyEnabledKey, value.has_value());
    Q_EMIT changed();
}

void DataIngestionStore::setLastStatus(const std::string &text) {
    setStatus(text);
}

void DataIngestionStore::setStatus(std::string text) {
    lastStatus_ = std::move(text);
    Q_EMIT changed();
}

void DataIngestionStore::setError(std::optional<std::string> text) {
    lastError_ = std::move(text);
    Q_EMIT changed();
}

void DataIngestionStore::setRunning(bool value) {
    isRunning_ = value;
    Q_EMIT changed();
}

std::string DataIngestionStore::captureTimeLabel() const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", captureHour_, captureMinute_);
    return text;
}

// MARK: Wiring and schedule

void DataIngestionStore::attach(ZazarStore *store, ActivityStore *activity, DailyAnalysisRunner *ai) {
    targetStore_ = store;
    targetActivity_ = activity;
    targetAI_ = ai;
    targetAIObject_ = dynamic_cast<QObject *>(ai);
    targetAIIsObject_ = targetAIObject_ != nullptr;
    if (dailyRecord_) saveToDatabase(*dailyRecord_);
    applyToStore();
}

void DataIngestionStore::start() {
    if (recordToHandOn_) {
        saveToDatabase(*recordToHandOn_);
        recordToHandOn_.reset();
    }
    restartSchedule();
    const Date moment = now();
    const std::string today = dayKey(moment);
    bool withAnalysis = false;
    if (enabled_ && isPastCaptureTime(moment)) {
        if (DailyAnalysisRunner *runner = ai()) {
            const std::optional<std::string> last = runner->lastAutomaticAnalysisDate();
            withAnalysis = !last || *last != today;
        }
    }
    captureNow(withAnalysis);
}

void DataIngestionStore::stop() {
    if (checkTimer_ != nullptr) {
        checkTimer_->stop();
        checkTimer_->deleteLater();
        checkTimer_ = nullptr;
    }
    if (ingestTask_) {
        ingestTask_->cancelled = true;
        ingestTask_ = nullptr;
    }
    setStatus("定时采集已停止");
}

void DataIngestionStore::restartSchedule() {
    if (checkTimer_ != nullptr) {
        checkTimer_->stop();
        checkTimer_->deleteLater();
        checkTimer_ = nullptr;
    }
    if (!enabled_) {
        setStatus("定时采集与 AI 分析已关闭");
        return;
    }
    checkTimer_ = new QTimer(this);
    checkTimer_->setInterval(checkIntervalSeconds * 1000);
    connect(checkTimer_, &QTimer::timeout, this, &DataIngestionStore::checkCaptureTime);
    checkTimer_->start();
    setStatus("每日 " + captureTimeLabel() + " 自动采集与 AI 时间线整理已开启");
}

bool DataIngestionStore::hasSchedule() const {
    return checkTimer_ != nullptr;
}

Date DataIngestionStore::isCaptureTimeToday(Date date) const {
    return Calendar::current().dateBySettingHour(captureHour_, captureMinute_, 0, date).value_or(date);
}

bool DataIngestionStore::isPastCaptureTime(Date date) const {
    const std::optional<Date> moment = Calendar::current().dateBySettingHour(captureHour_, captureMinute_, 0, date);
    return moment && date >= *moment;
}

void DataIngestionStore::checkCaptureTime() {
    const Date moment = now();
    const std::string today = dayKey(moment);
    const bool past = isPastCaptureTime(moment);
    const double elapsed = moment.secondsSince(isCaptureTimeToday(moment));
    const bool inWindow = past && elapsed < captureWindowSeconds;
    if (lastCaptureDate_ && *lastCaptureDate_ == today) {
        if (dailyRecord_ && inWindow) runAutomaticDailyAnalysis(*dailyRecord_);
        return;
    }
    if (inWindow) captureNow(true);
}

void DataIngestionStore::connectSource(const fs::path &url) {
    if (!ZurevEdavePlatform::Files::fileExists(url)) {
        setError("数据源文件不存在。");
        return;
    }
    setSourceURL(url);
    sourceHash_.clear();
    defaults().set(sourceHashKey, std::string());
    setError(std::nullopt);
    refreshSourceMetadata();
    restartSchedule();
    captureNow(false);
}

}  // namespace ZurevEdaveMac
