#include "app/Views/Settings/RecordingSettingsModel.h"

#include <algorithm>
#include <cerrno>

#include "app/Capture/ActivityClassifier.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Support/UserFacingError.h"
#include "platform/DateFormat.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

QString pathText(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

}  // namespace

QString settingsDateTime(ZurevEdavePlatform::Date date) {
    const std::string locale = ZurevEdavePlatform::DateFormat::userLocaleId();
    return qs(ZurevEdavePlatform::DateFormat::formatSkeleton(date, "yMMMd", locale, {}) + " " +
              ZurevEdavePlatform::DateFormat::shortTime(date, locale));
}

RecordingSettingsModel::RecordingSettingsModel(Stores stores, QObject *parent) : QObject(parent), stores_(stores) {}

// ---------------------------------------------------------------------------
// Live capture

RecordingSettingsModel::Badge RecordingSettingsModel::recordingBadge() const {
    // Recording alone decides it; the pause window shows in the detail.
    if (stores_.activity->isTracking()) return {QStringLiteral("已开启"), StatusTone::positive};
    return {QStringLiteral("未开启"), StatusTone::neutral};
}

QString RecordingSettingsModel::trackingDetail() const {
    return qs(stores_.activity->trackingSummary());
}

bool RecordingSettingsModel::capturesTitles() const {
    return stores_.activity->capturesTitles();
}

bool RecordingSettingsModel::showsPermissionRow() const {
    return stores_.activity->capturesTitles();
}

QString RecordingSettingsModel::permissionDetail() const {
    return stores_.activity->accessibilityGranted() ? QStringLiteral("已允许。标题会在片段进行中每 25 秒重新读一次。")
                                                    : QStringLiteral("未授予：标题一条也读不到，足迹只能记到应用名。");
}

QString RecordingSettingsModel::permissionButtonTitle() const {
    return stores_.activity->accessibilityGranted() ? QStringLiteral("刷新") : QStringLiteral("打开权限");
}

bool RecordingSettingsModel::pauseEnabled() const {
    return stores_.activity->pauseScheduleEnabled();
}

QString RecordingSettingsModel::pauseDetail() const {
    return pauseEnabled() ? qs(stores_.activity->pauseWindowLabel()) : QStringLiteral("暂停期间不开新片段");
}

int RecordingSettingsModel::pauseStartMinutes() const {
    return stores_.activity->pauseStartMinutes();
}

int RecordingSettingsModel::pauseEndMinutes() const {
    return stores_.activity->pauseEndMinutes();
}

QString RecordingSettingsModel::storageSummary() const {
    return qs(stores_.activity->storageSummary());
}

QString RecordingSettingsModel::startStopTitle() const {
    return stores_.activity->isTracking() ? QStringLiteral("停止记录") : QStringLiteral("开始记录");
}

void RecordingSettingsModel::setCapturesTitles(bool on) {
    stores_.activity->setCapturesTitles(on);
}

void RecordingSettingsModel::checkPermission() {
    // There is no system pane to open here: the check is asked again and
    // its answer kept, which also restarts title sampling.
    stores_.activity->requestAccessibilityPermission();
}

void RecordingSettingsModel::setPauseEnabled(bool on) {
    stores_.activity->setPauseSchedule(on, std::nullopt, std::nullopt);
}

void RecordingSettingsModel::pickPauseStart(int minutes) {
    stores_.activity->setPauseSchedule(true, minutes, std::nullopt);
}

void RecordingSettingsModel::pickPauseEnd(int minutes) {
    stores_.activity->setPauseSchedule(true, std::nullopt, minutes);
}

void RecordingSettingsModel::toggleTracking() {
    if (stores_.activity->isTracking())
        stores_.activity->stopTracking();
    else
        stores_.activity->startTracking(true);
}

void RecordingSettingsModel::askToClearActivity() {
    if (showsClearActivity_) return;
    showsClearActivity_ = true;
    Q_EMIT changed();
}

void RecordingSettingsModel::closeClearActivityConfirmation(bool confirmed) {
    if (!showsClearActivity_) return;
    showsClearActivity_ = false;
    if (confirmed) stores_.activity->clearActivity();
    Q_EMIT changed();
}

// ---------------------------------------------------------------------------
// Application categories

std::optional<std::vector<CategoryAppOption>> RecordingSettingsModel::categoryOptions() const {
    return stores_.activity->categoryAppOptions(categoryLimit);
}

QString RecordingSettingsModel::categoryDetail(double seconds) {
    return QStringLiteral("已记录 ") + qs(ActivityFormatter::time(seconds));
}

const std::vector<std::pair<QString, QString>> &RecordingSettingsModel::categoryChoices() {
    static const std::vector<std::pair<QString, QString>> choices = [] {
        std::vector<std::pair<QString, QString>> made{{QStringLiteral("自动"), QString()}};
        for (const char *name : {"工作", "学习", "创作", "沟通", "浏览", "娱乐", "系统", "其他"})
            made.emplace_back(QString::fromUtf8(name), QString::fromUtf8(name));
        return made;
    }();
    return choices;
}

QString RecordingSettingsModel::categoryValue(const std::string &bundleID) const {
    return qs(stores_.activity->categoryOverride(bundleID).value_or(std::string()));
}

void RecordingSettingsModel::pickCategory(const std::string &bundleID, const QString &value) {
    // "自动" removes the override: the store never gets an empty name.
    std::optional<std::string> category;
    if (!value.isEmpty()) category = value.toStdString();
    stores_.activity->setCategoryOverride(category, bundleID);
}

// ---------------------------------------------------------------------------
// Daily collection

QString RecordingSettingsModel::sourceDetail() const {
    if (const auto &source = stores_.ingestion->sourceURL()) return pathText(*source);
    return QStringLiteral("未选择 iOS 数据源，默认读取 iCloud 沃岚日记目录");
}

RecordingSettingsModel::Badge RecordingSettingsModel::collectionBadge() const {
    if (stores_.ingestion->isRunning()) return {QStringLiteral("采集中"), StatusTone::attention};
    if (stores_.ingestion->enabled())
        return {QStringLiteral("每日 ") + qs(stores_.ingestion->captureTimeLabel()), StatusTone::positive};
    return {QStringLiteral("已关闭"), StatusTone::neutral};
}

QString RecordingSettingsModel::timingDetail() const {
    if (stores_.ingestion->enabled())
        return QStringLiteral("已开启 · 每天 ") + qs(stores_.ingestion->captureTimeLabel()) +
               QStringLiteral(" 采集与 AI 整理");
    return QStringLiteral("已关闭，不会自动采集或整理");
}

bool RecordingSettingsModel::scheduleEnabled() const {
    return stores_.ingestion->enabled();
}

int RecordingSettingsModel::captureMinutes() const {
    return stores_.ingestion->captureHour() * 60 + stores_.ingestion->captureMinute();
}

void RecordingSettingsModel::setScheduleEnabled(bool on) {
    // Setting the flag alone does not restart the schedule.
    stores_.ingestion->setEnabled(on);
    stores_.ingestion->restartSchedule();
}

void RecordingSettingsModel::pickCaptureTime(int minutes) {
    stores_.ingestion->setCaptureHour(std::clamp(minutes / 60, 0, 23));
    stores_.ingestion->setCaptureMinute(std::clamp(minutes % 60, 0, 59));
    stores_.ingestion->restartSchedule();
}

QString RecordingSettingsModel::sourceLabel(Source source) {
    switch (source) {
        case Source::health:
            return QStringLiteral("健康与快记");
        case Source::chrome:
            return QStringLiteral("Chrome 浏览");
        case Source::notes:
            return QStringLiteral("备忘录");
        case Source::screenTime:
            return QStringLiteral("实时足迹汇总");
    }
    return {};
}

bool RecordingSettingsModel::collects(Source source) const {
    DataIngestionStore &ingestion = *stores_.ingestion;
    switch (source) {
        case Source::health:
            return ingestion.collectsHealth();
        case Source::chrome:
            return ingestion.collectsChrome();
        case Source::notes:
            return ingestion.collectsNotes();
        case Source::screenTime:
            return ingestion.collectsScreenTime();
    }
    return false;
}

void RecordingSettingsModel::setCollects(Source source, bool on) {
    std::array<bool, 4> flags{};
    for (Source each : allSources) flags[static_cast<std::size_t>(each)] = collects(each);
    flags[static_cast<std::size_t>(source)] = on;
    DataIngestionStore &ingestion = *stores_.ingestion;
    ingestion.setCollectsHealth(flags[0]);
    ingestion.setCollectsChrome(flags[1]);
    ingestion.setCollectsNotes(flags[2]);
    ingestion.setCollectsScreenTime(flags[3]);
    ingestion.setLastStatus("数据源设置已更新。");
}

const std::vector<std::pair<QString, int>> &RecordingSettingsModel::retentionChoices() {
    static const std::vector<std::pair<QString, int>> choices = {{QStringLiteral("永久保留"), 0},
                                                                 {QStringLiteral("最近 90 天"), 90},
                                                                 {QStringLiteral("最近 180 天"), 180},
                                                                 {QStringLiteral("最近 365 天"), 365}};
    return choices;
}

int RecordingSettingsModel::retentionDays() const {
    return stores_.ingestion->retentionDays();
}

void RecordingSettingsModel::pickRetention(int days) {
    if (RetentionPolicy::requiresConfirmation(stores_.ingestion->retentionDays(), days)) {
        // The menu keeps showing the current period until confirmed.
        pendingRetention_ = days;
        Q_EMIT changed();
        return;
    }
    stores_.ingestion->setRetentionDays(std::clamp(days, 0, RetentionPolicy::maximumDays));
    stores_.ingestion->pruneRetention();
}

void RecordingSettingsModel::closeRetentionConfirmation(bool confirmed) {
    if (!pendingRetention_) return;
    const int days = *pendingRetention_;
    pendingRetention_.reset();
    if (confirmed) {
        stores_.ingestion->setRetentionDays(std::clamp(days, 0, RetentionPolicy::maximumDays));
        stores_.ingestion->pruneRetention();
    }
    Q_EMIT changed();
}

QString RecordingSettingsModel::retentionConfirmationTitle() {
    return QStringLiteral("立即清理保留期限外的本机记录？");
}

QString RecordingSettingsModel::retentionConfirmationButton(int days) {
    return QStringLiteral("删除并仅保留最近 %1 天").arg(days);
}

QString RecordingSettingsModel::retentionConfirmationMessage(int days) {
    return QStringLiteral("这会立即且不可撤销地删除每日混合采集兼容库中早于最近 %1 "
                          "天的日记录、健康数据、浏览记录、采集活动片段、快记和 AI 结果。V2 "
                          "原始事实与分析存档、macOS 实时足迹文件不受此期限控制。")
        .arg(days);
}

std::vector<RecordingSettingsModel::StatusLine> RecordingSettingsModel::collectionStatusLines() const {
    const DataIngestionStore &ingestion = *stores_.ingestion;
    std::vector<StatusLine> lines;
    if (const auto &record = ingestion.dailyRecord())
        lines.push_back({StatusLine::Kind::record, QStringLiteral("今日记录：") + qs(record->summary())});
    if (const auto &at = ingestion.lastIngestedAt())
        lines.push_back({StatusLine::Kind::ingested, QStringLiteral("最近采集：") + settingsDateTime(*at)});
    if (const auto &at = ingestion.lastSourceModifiedAt())
        lines.push_back({StatusLine::Kind::sourceModified, QStringLiteral("源文件更新：") + settingsDateTime(*at)});
    if (const auto &error = ingestion.lastError())
        lines.push_back({StatusLine::Kind::error, qs(*error)});
    else
        lines.push_back({StatusLine::Kind::status, qs(ingestion.lastStatus())});
    return lines;
}

void RecordingSettingsModel::chooseSource(const std::filesystem::path &file) {
    stores_.ingestion->connectSource(file);
}

void RecordingSettingsModel::captureNow() {
    // The store ignores it while a capture runs.
    stores_.ingestion->captureNow(false);
}

// ---------------------------------------------------------------------------
// Collection snapshot export

QString RecordingSettingsModel::exportDetail() const {
    if (const auto &target = stores_.ingestion->exportURL()) return pathText(*target);
    return QStringLiteral("检测到项目目录时会自动导出 data/ios-user-data.json");
}

QString RecordingSettingsModel::exportFirstButtonTitle() const {
    return stores_.ingestion->exportURL() ? QStringLiteral("更改位置") : QStringLiteral("开启导出");
}

bool RecordingSettingsModel::canExportNow() const {
    return stores_.ingestion->dailyRecord().has_value();
}

bool RecordingSettingsModel::showsStopExport() const {
    return stores_.ingestion->exportURL().has_value();
}

std::optional<QString> RecordingSettingsModel::exportMessage() const {
    if (const auto &message = stores_.ingestion->exportMessage()) return qs(*message);
    return std::nullopt;
}

void RecordingSettingsModel::setExportPath(const std::filesystem::path &file) {
    stores_.ingestion->setExportPath(file);
}

void RecordingSettingsModel::exportNow() {
    stores_.ingestion->exportDailyRecord();
}

void RecordingSettingsModel::stopExport() {
    stores_.ingestion->clearExportPath();
}

// ---------------------------------------------------------------------------
// Diary baseline snapshot

QString RecordingSettingsModel::baselineTitle() const {
    if (const auto &source = stores_.store->externalSourceURL()) return pathText(*source);
    return QStringLiteral("当前使用应用内置快照");
}

QString RecordingSettingsModel::baselineDetail() const {
    if (const auto &modified = stores_.store->externalSourceModifiedAt())
        return QStringLiteral("最近自动读取：") + settingsDateTime(*modified);
    if (!stores_.store->externalSourceURL()) return QStringLiteral("尚未连接，主页使用内置快照");
    return QStringLiteral("已连接");
}

bool RecordingSettingsModel::showsDisconnect() const {
    return stores_.store->externalSourceURL().has_value();
}

std::optional<QString> RecordingSettingsModel::baselineError() const {
    if (const auto &error = stores_.store->externalSourceError()) return qs(*error);
    return std::nullopt;
}

void RecordingSettingsModel::connectBaseline(const std::filesystem::path &file) {
    ZazarStore &store = *stores_.store;
    try {
        // Only proves the file can be read: what the path leads to (a link is
        // followed, as the diary store's load follows it) is a regular file
        // within the size bound, read without blocking on a pipe or device.
        ZurevEdavePlatform::Files::readRegularFile(file, maximumBaselineBytes);
    } catch (const std::exception &error) {
        // The connection, the data and the watch stay as they were.
        store.setExternalSourceError(UserFacingError::message(error));
        return;
    }
    ZurevEdavePlatform::UserDefaults::standard()->set(std::string(ZazarStore::externalSourceKey), file.string());
    store.setExternalSourceURL(file);
    store.setExternalSourceError(std::nullopt);
    store.loadExternalOrBundledSnapshot();
    store.watchExternalSnapshot();
}

void RecordingSettingsModel::reloadBaseline() {
    stores_.store->loadExternalOrBundledSnapshot();
    stores_.store->watchExternalSnapshot();
}

void RecordingSettingsModel::disconnectBaseline() {
    stores_.store->disconnectExternalSnapshot();
}

}  // namespace ZurevEdaveMac
