#include "app/Views/Settings/PrivacySettingsModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <set>

#include "app/AI/AIAssistantStore.h"
#include "app/Backup/LocalBackupPayload.h"
#include "app/Backup/RestoreRecoveryJournal.h"
#include "app/Backup/ZazarBackup.h"
#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Storage/DatabaseCipher.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/V2Store.h"
#include "app/Storage/V2StoreWorkerRead.h"
#include "app/Sync/SyncControllerTarget.h"
#include "app/Sync/SyncSettingsStore.h"
#include "app/Views/Settings/RecordingSettingsModel.h"
#include "app/Support/BackgroundWork.h"
#include "platform/DateFormat.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Bytes;
using ZurevEdavePlatform::Date;

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

QString fileNameOf(const std::filesystem::path &path) {
    return qs(path.filename().string());
}

std::string joined(const std::vector<std::string> &parts, const std::string &separator) {
    std::string text;
    for (const std::string &part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// The local calendar day of a moment.
QDate localDay(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0)).date();
}

}  // namespace

RestoreRollbackError::RestoreRollbackError(const std::string &description)
    : UserFacingError::DomainError("ZurevEdaveMac", errorCode, description) {}

std::function<void()> externalDataRollback(AppDatabase &legacy, V2Store &facts, ActivityStore &activity,
                                           ExternalDataCheckpoint checkpoint) {
    return [&legacy, &facts, &activity, checkpoint = std::move(checkpoint)] {
        std::vector<std::string> failures;
        const auto attempt = [&failures](const char *label, const std::function<void()> &step) {
            try {
                step();
            } catch (...) {
                failures.push_back(label + UserFacingError::message(std::current_exception()));
            }
        };
        attempt("兼容数据库：", [&] { legacy.restoreEncryptedSnapshot(checkpoint.legacySnapshot); });
        attempt("V2 事实库：", [&] { facts.restoreEncryptedSnapshot(checkpoint.v2Snapshot); });
        attempt("实时足迹：", [&] { activity.restoreBackup(checkpoint.sessions); });
        if (!failures.empty()) throw RestoreRollbackError(joined(failures, "；"));
    };
}

PrivacySettingsModel::PrivacySettingsModel(Stores stores, QObject *parent) : QObject(parent), stores_(std::move(stores)) {
    if (stores_.activity != nullptr)
        if (auto target = std::dynamic_pointer_cast<SyncControllerTarget>(stores_.activity->syncSettingsStore()))
            sync_ = &target->controller();
}

AppDatabase &PrivacySettingsModel::legacy() const {
    return stores_.legacy != nullptr ? *stores_.legacy : AppDatabase::shared();
}

Date PrivacySettingsModel::now() const {
    return stores_.now ? stores_.now() : Date::now();
}

ZurevEdavePlatform::UserDefaults &PrivacySettingsModel::defaults() const {
    return stores_.defaults != nullptr ? *stores_.defaults : *ZurevEdavePlatform::UserDefaults::standard();
}

void PrivacySettingsModel::toast(const QString &text, bool success) const {
    if (stores_.feedback != nullptr) stores_.feedback->show(text, success ? FeedbackKind::success : FeedbackKind::error);
}

void PrivacySettingsModel::runBusy(const QString &text, const std::function<void()> &work) {
    Q_EMIT busyStarted(text);
    struct End {
        PrivacySettingsModel *model;
        ~End() { Q_EMIT model->busyEnded(); }
    } end{this};
    work();
}

// ---------------------------------------------------------------------------
// Preferences

bool PrivacySettingsModel::appLockEnabled() const {
    return defaults().boolValue(appLockKey).value_or(false);
}

void PrivacySettingsModel::setAppLockEnabled(bool on) {
    defaults().set(appLockKey, on);
    Q_EMIT changed();
}

bool PrivacySettingsModel::developerModeEnabled() const {
    return defaults().boolValue(developerModeKey).value_or(false);
}

void PrivacySettingsModel::setDeveloperModeEnabled(bool on) {
    defaults().set(developerModeKey, on);
    Q_EMIT changed();
}

// ---------------------------------------------------------------------------
// Storage card

bool PrivacySettingsModel::isEncrypted() const {
    return stores_.store->isEncrypted();
}

QString PrivacySettingsModel::encryptionTitle() const {
    return isEncrypted() ? QStringLiteral("已加密保护") : QStringLiteral("等待首次保存");
}

QString PrivacySettingsModel::encryptionDetail() const {
    return isEncrypted() ? QStringLiteral("journal.state 使用 AES-GCM；兼容库与 V2 事实库使用 SQLCipher。")
                         : QStringLiteral("完成第一次保存后会自动加密。");
}

QString PrivacySettingsModel::encryptionSymbol() const {
    return isEncrypted() ? QStringLiteral("lock.shield.fill") : QStringLiteral("lock.open");
}

PrivacySettingsModel::Badge PrivacySettingsModel::encryptionBadge() const {
    if (isEncrypted()) return {QStringLiteral("已加密"), StatusTone::positive};
    return {QStringLiteral("待保存"), StatusTone::neutral};
}

QString PrivacySettingsModel::lastCaptureText() const {
    const auto &at = stores_.ingestion->lastIngestedAt();
    if (!at) return stores_.ingestion->enabled() ? QStringLiteral("等待下一次采集") : QStringLiteral("未启用");
    const QString time = qs(ZurevEdavePlatform::DateFormat::shortTime(*at, ZurevEdavePlatform::DateFormat::userLocaleId()));
    return localDay(*at) == localDay(now()) ? QStringLiteral("今天 ") + time : time;
}

std::vector<PrivacySettingsModel::ValueRow> PrivacySettingsModel::storageRows() const {
    const ZazarStore &store = *stores_.store;
    std::size_t notes = 0;
    for (const auto &[day, captures] : store.quickCaptures()) notes += captures.size();
    return {
        {QStringLiteral("最近采集"), lastCaptureText()},
        {QStringLiteral("实时片段"), QString::number(stores_.activity->sessions().size()) + QStringLiteral(" 段 · 近 365 天")},
        {QStringLiteral("项目数据源"), store.externalSourceURL() ? QStringLiteral("已连接") : QStringLiteral("内置快照")},
        {QStringLiteral("修改天数"), QString::number(store.localChangeCount()) + QStringLiteral(" 天")},
        {QStringLiteral("快记条数"), QString::number(notes) + QStringLiteral(" 条")},
        {QStringLiteral("原始快照"), QString::number(store.entries().size()) + QStringLiteral(" 条")},
        {QStringLiteral("评分规则"), QStringLiteral("本机加权计算")},
        {QStringLiteral("状态解读"), QStringLiteral("本机关键词规则")},
    };
}

bool PrivacySettingsModel::autoDraftOn() const {
    return !stores_.store->autoDraftPaused();
}

void PrivacySettingsModel::setAutoDraftOn(bool on) {
    stores_.store->setAutoDraftPaused(!on);
    Q_EMIT changed();
}

std::filesystem::path PrivacySettingsModel::stateFolder() {
    return RestoreRecoveryJournal::defaultSupportDirectory();
}

// ---------------------------------------------------------------------------
// Control card and file actions

void PrivacySettingsModel::askToClear() {
    showsClear_ = true;
    Q_EMIT changed();
}

void PrivacySettingsModel::closeClearConfirmation(bool confirmed) {
    showsClear_ = false;
    if (confirmed) stores_.store->clearLocalJournal();
    Q_EMIT changed();
}

QString PrivacySettingsModel::proposedBackupName() const {
    return QStringLiteral("ZurevEdaveBackup-") + qs(ZazarEntry::dateFormatter().string(now())) +
           QStringLiteral(".tavikbackup");
}

QString PrivacySettingsModel::proposedDataName() const {
    return QStringLiteral("ZurevEdave-") + qs(ZazarEntry::dateFormatter().string(now())) + QStringLiteral(".json");
}

Bytes PrivacySettingsModel::legacySnapshot() {
    return legacy().encryptedSnapshot();
}

Bytes PrivacySettingsModel::v2Snapshot() {
    V2Store &facts = stores_.activity->v2Store();
    if (facts.db() == nullptr || !facts.databaseURL()) throw DatabaseCipherError::invalidDatabase("V2 数据库尚未打开");
    return DatabaseCipher::encryptedSnapshot(facts.db(), V2Store::purpose, facts.databaseURL()->parent_path());
}

void PrivacySettingsModel::exportBackup(const std::filesystem::path &target) {
    runBusy(QStringLiteral("正在创建加密备份…"), [&] {
        try {
            // Both snapshots before the store is asked to write: a failure of
            // either requests no file.
            const Bytes legacyBytes = legacySnapshot();
            const Bytes v2Bytes = v2Snapshot();
            ZazarBackup(*stores_.store)
                .exportFullBackup(target, stores_.activity->allSessionsIncludingActive(), legacyBytes, v2Bytes);
            toast(QStringLiteral("已创建加密备份：") + fileNameOf(target), true);
        } catch (...) {
            toast(QStringLiteral("备份失败：") + qs(UserFacingError::message(std::current_exception())), false);
        }
    });
}

void PrivacySettingsModel::exportData(const std::filesystem::path &target) {
    try {
        ZazarBackup(*stores_.store).exportCurrentData(target);
        toast(QStringLiteral("已导出到 ") + fileNameOf(target), true);
    } catch (...) {
        toast(QStringLiteral("导出失败：") + qs(UserFacingError::message(std::current_exception())), false);
    }
}

void PrivacySettingsModel::chooseBackupToRestore(const std::filesystem::path &file) {
    pendingRestore_ = file;
    showsRestore_ = true;
    Q_EMIT changed();
}

void PrivacySettingsModel::closeRestoreConfirmation(bool confirmed) {
    showsRestore_ = false;
    Q_EMIT changed();
    if (confirmed) restoreBackup();
}

void PrivacySettingsModel::restoreBackup() {
    if (!pendingRestore_ || restoring_) return;
    const std::filesystem::path file = *pendingRestore_;
    restoring_ = true;
    Q_EMIT busyStarted(QStringLiteral("正在恢复备份…"));
    // The backup is read, opened and decoded on a worker (it may be gigabytes,
    // or a file that only looks like one); the window goes on meanwhile and
    // the busy sheet stays up until the restore has ended.
    QPointer<PrivacySettingsModel> self(this);
    startInBackground([self, file] {
        std::shared_ptr<LocalBackupPayload> payload;
        std::exception_ptr failure;
        try {
            payload = std::make_shared<LocalBackupPayload>(ZazarBackup::readFullBackup(file));
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, payload, failure] {
                if (self) self->finishRestore(payload, failure);
            },
            Qt::QueuedConnection);
    });
}

void PrivacySettingsModel::finishRestore(const std::shared_ptr<LocalBackupPayload> &payload,
                                         std::exception_ptr failure) {
    // A sync run under way reads and writes the store the restore replaces:
    // the restore waits for its end.
    if (sync_ != nullptr && sync_->isSyncing()) {
        sync_->whenIdle([self = QPointer<PrivacySettingsModel>(this), payload, failure] {
            if (self) self->finishRestore(payload, failure);
        });
        return;
    }
    // Whatever way the restore ends, the file is forgotten: a second
    // confirmation without a new choice does nothing.
    struct Forget {
        PrivacySettingsModel *model;
        ~Forget() {
            model->pendingRestore_.reset();
            model->restoring_ = false;
            Q_EMIT model->busyEnded();
            Q_EMIT model->changed();
        }
    } forget{this};
    try {
        if (failure) std::rethrow_exception(failure);
        ActivityStore &activity = *stores_.activity;
        V2Store &facts = activity.v2Store();
        AppDatabase &legacyDatabase = legacy();
        ExternalDataCheckpoint checkpoint;
        checkpoint.sessions = activity.allSessionsIncludingActive();
        checkpoint.legacySnapshot = legacySnapshot();
        checkpoint.v2Snapshot = v2Snapshot();
        const RestoreRecoverySnapshot recovery{checkpoint.sessions, checkpoint.legacySnapshot, checkpoint.v2Snapshot,
                                               activity.isTracking()};
        ZazarBackup::RestoreHandlers handlers;
        handlers.restoreActivity = [&activity](const std::vector<ActivitySession> &sessions) {
            activity.restoreBackup(sessions);
        };
        handlers.validateDatabaseSnapshots = [&legacyDatabase, &facts](const std::optional<Bytes> &legacyBytes,
                                                                      const std::optional<Bytes> &v2Bytes) {
            if (legacyBytes) legacyDatabase.validateEncryptedSnapshot(*legacyBytes);
            if (v2Bytes) facts.validateEncryptedSnapshot(*v2Bytes);
        };
        handlers.restoreDatabaseSnapshots = [&legacyDatabase, &facts](const std::optional<Bytes> &legacyBytes,
                                                                     const std::optional<Bytes> &v2Bytes) {
            if (legacyBytes) legacyDatabase.restoreEncryptedSnapshot(*legacyBytes);
            if (v2Bytes) facts.restoreEncryptedSnapshot(*v2Bytes);
        };
        handlers.rollbackExternalData = externalDataRollback(legacyDatabase, facts, activity, std::move(checkpoint));
        ZazarBackup(*stores_.store).restoreFullBackup(*payload, handlers, recovery);
        activity.rebuildV2EvidenceAfterRestore();
        toast(QStringLiteral("备份已恢复。"), true);
    } catch (...) {
        toast(QStringLiteral("恢复失败：") + qs(UserFacingError::message(std::current_exception())), false);
    }
}

// ---------------------------------------------------------------------------
// Health check and consent

std::vector<QString> PrivacySettingsModel::diagnoses() const {
    const DataIngestionStore &ingestion = *stores_.ingestion;
    const ZazarStore &store = *stores_.store;
    ActivityStore &activity = *stores_.activity;
    std::vector<QString> messages;
    if (ingestion.enabled()) {
        if (!ingestion.dailyRecord())
            messages.push_back(QStringLiteral("还没有完成每日混合数据采集。"));
        else if (const auto &error = ingestion.lastError())
            messages.push_back(QStringLiteral("数据采集失败：") + qs(*error));
    } else {
        messages.push_back(QStringLiteral("定时数据采集已关闭，健康/评分数据不会自动更新。"));
    }
    if (!store.externalSourceURL())
        messages.push_back(QStringLiteral("尚未连接 data.json，主页和足迹暂时使用内置快照。"));
    if (const auto &error = store.externalSourceError())
        messages.push_back(QStringLiteral("数据文件读取失败：") + qs(*error));

    const std::vector<ZazarEntry> &entries = store.entries();
    if (entries.size() < 7) messages.push_back(QStringLiteral("日记数据不足 7 天，趋势类内容会比较有限。"));
    if (!entries.empty()) {
        std::vector<std::string> keys;
        keys.reserve(entries.size());
        for (const ZazarEntry &entry : entries) keys.push_back(entry.date);
        std::stable_sort(keys.begin(), keys.end());
        const std::set<std::string> present(keys.begin(), keys.end());
        // Calendar days, not midnights: where a day starts at 01:00 its
        // midnight does not exist and would break the walk.
        const auto dayOf = [this](const std::string &key) {
            const QDate day = QDate::fromString(qs(key), QStringLiteral("yyyy-MM-dd"));
            return day.isValid() ? day : localDay(now());
        };
        const QDate start = dayOf(keys.front());
        const QDate end = dayOf(keys.back());
        qint64 missing = 0;
        for (QDate day = start; day <= end; day = day.addDays(1))
            if (!present.contains(day.toString(QStringLiteral("yyyy-MM-dd")).toStdString())) ++missing;
        if (missing > 0)
            messages.push_back(QStringLiteral("连接范围内有 ") + QString::number(missing) +
                               QStringLiteral(" 天缺少日记数据。"));
    }
    const auto withoutHealth =
        std::count_if(entries.begin(), entries.end(), [](const ZazarEntry &entry) { return !entry.health; });
    if (withoutHealth > 0)
        messages.push_back(QString::number(withoutHealth) +
                           QStringLiteral(" 天缺少运动数据；实时足迹会补充分布，但补不了每日步数。"));
    if (activity.capturesTitles() && !activity.accessibilityGranted())
        messages.push_back(QStringLiteral("窗口标题权限未允许；足迹只能记录应用名，不能记录窗口标题。"));
    if (stores_.ai == nullptr || !stores_.ai->hasVerifiedConnection())
        messages.push_back(QStringLiteral("AI 分析还没有完成可用的模型连接验证。"));
    return messages;
}

QString PrivacySettingsModel::healthSummary() const {
    const DataIngestionStore &ingestion = *stores_.ingestion;
    const ZazarStore &store = *stores_.store;
    ActivityStore &activity = *stores_.activity;
    const bool conditions[] = {
        ingestion.enabled(),
        ingestion.dailyRecord().has_value(),
        store.entries().size() > 6,
        store.externalSourceURL().has_value(),
        activity.isTracking(),
        activity.accessibilityGranted() || !activity.capturesTitles(),
        store.isEncrypted() || !store.hasLocalChanges(),
        stores_.ai != nullptr && stores_.ai->isConfigured(),
    };
    const int score = static_cast<int>(std::count(std::begin(conditions), std::end(conditions), true));
    if (score > 7) return QStringLiteral("状态良好");
    if (score > 4) return QStringLiteral("基本可用");
    return QStringLiteral("需要设置");
}

StatusTone PrivacySettingsModel::healthTone() const {
    const QString summary = healthSummary();
    if (summary == QStringLiteral("状态良好")) return StatusTone::positive;
    if (summary == QStringLiteral("基本可用")) return StatusTone::attention;
    return StatusTone::neutral;
}

QString PrivacySettingsModel::healthDetail() const {
    const std::size_t count = diagnoses().size();
    if (count == 0) return QStringLiteral("数据正常，字段和本地状态都可用。");
    return QStringLiteral("有 ") + QString::number(count) + QStringLiteral(" 项需要留意");
}

bool PrivacySettingsModel::allowsRemoteAnalysis() const {
    return stores_.ai != nullptr && stores_.ai->allowRemoteAnalysis();
}

void PrivacySettingsModel::setAllowsRemoteAnalysis(bool on) {
    if (stores_.ai != nullptr) stores_.ai->setAllowRemoteAnalysis(on);
    Q_EMIT changed();
}

// ---------------------------------------------------------------------------
// Sync card

QString PrivacySettingsModel::syncStatus() const {
    return sync_ ? qs(sync_->status()) : QStringLiteral("未配置");
}

QString PrivacySettingsModel::folderLine() const {
    if (sync_ && sync_->folderName()) return QStringLiteral("共享文件夹 · ") + qs(*sync_->folderName());
    return QStringLiteral("尚未选择共享文件夹");
}

QString PrivacySettingsModel::syncSymbol() const {
    return sync_ && sync_->isSyncing() ? QStringLiteral("arrow.triangle.2.circlepath.icloud")
                                       : QStringLiteral("lock.icloud");
}

PrivacySettingsModel::Badge PrivacySettingsModel::syncBadge() const {
    if (sync_ && sync_->isSyncing()) return {QStringLiteral("同步中"), StatusTone::neutral};
    if (sync_ && sync_->isVerified()) return {QStringLiteral("已核对"), StatusTone::positive};
    return {QStringLiteral("待核对"), StatusTone::neutral};
}

QString PrivacySettingsModel::syncButtonTitle() const {
    return sync_ && sync_->isSyncing() ? QStringLiteral("正在同步…") : QStringLiteral("立即同步并核对");
}

bool PrivacySettingsModel::canSynchronize() const {
    return sync_ && !sync_->isSyncing() && sync_->folderName();
}

QString PrivacySettingsModel::keyButtonTitle() const {
    return showsKey_ ? QStringLiteral("隐藏密钥") : QStringLiteral("显示或创建同步密钥");
}

bool PrivacySettingsModel::codeVisible() const {
    return showsKey_ && sync_ && sync_->transferCode();
}

QString PrivacySettingsModel::transferCode() const {
    return codeVisible() ? qs(*sync_->transferCode()) : QString();
}

void PrivacySettingsModel::setSyncKeyInput(const QString &text) {
    if (keyInput_ == text) return;
    keyInput_ = text;
    Q_EMIT changed();
}

bool PrivacySettingsModel::canImportKey() const {
    return sync_ && !keyInput_.trimmed().isEmpty();
}

bool PrivacySettingsModel::lanOn() const {
    return sync_ && sync_->isLANReplicating();
}

QString PrivacySettingsModel::lanStatus() const {
    return sync_ ? qs(sync_->lanSyncStatus()) : QStringLiteral("局域网复制未启动");
}

std::optional<QString> PrivacySettingsModel::syncError() const {
    if (sync_ && sync_->lastError()) return qs(*sync_->lastError());
    return std::nullopt;
}

std::vector<ZurevEdaveCore::DeviceRegistration> PrivacySettingsModel::devices() const {
    return sync_ ? sync_->devices() : std::vector<ZurevEdaveCore::DeviceRegistration>{};
}

bool PrivacySettingsModel::showsRetire(const ZurevEdaveCore::DeviceRegistration &device) const {
    if (device.lifecycle != ZurevEdaveCore::DeviceLifecycle::active || !sync_) return false;
    const auto own = sync_->localDeviceID();
    return !own || own->rawValue != device.id.rawValue;
}

std::optional<QString> PrivacySettingsModel::conflictNote() const {
    if (!sync_ || sync_->unresolvedDecisionConflicts() < 1) return std::nullopt;
    return QStringLiteral("有 ") + QString::number(sync_->unresolvedDecisionConflicts()) +
           QStringLiteral(" 项不同设备对同一用户状态做了并发修改；当前显示采用逻辑时钟较新的决定，两个版本都已保留。");
}

std::vector<ZurevEdaveCore::TavikPlace> PrivacySettingsModel::places() const {
    return sync_ ? sync_->places() : std::vector<ZurevEdaveCore::TavikPlace>{};
}

void PrivacySettingsModel::synchronize() {
    if (!canSynchronize()) return;
    syncBusy([&] { sync_->synchronize(); });
}

void PrivacySettingsModel::syncBusy(const std::function<void()> &start) {
    // The run goes on its own thread: the sheet stays until it has ended.
    Q_EMIT busyStarted(QStringLiteral("正在同步…"));
    start();
    sync_->whenIdle([self = QPointer<PrivacySettingsModel>(this)] {
        if (self) Q_EMIT self->busyEnded();
    });
}

void PrivacySettingsModel::toggleKey() {
    if (!showsKey_ && sync_) sync_->revealOrCreateKey();
    showsKey_ = !showsKey_;
    Q_EMIT changed();
}

void PrivacySettingsModel::importKey() {
    if (!canImportKey()) return;
    sync_->importKey(keyInput_.toStdString());
    // Emptied whatever came of it: a failed code does not stay in the field.
    keyInput_.clear();
    Q_EMIT changed();
}

void PrivacySettingsModel::setLANOn(bool on) {
    if (!sync_) return;
    // The wish first: the controller reads it when it starts or stops.
    sync_->preferences().set(SyncSettingsStore::lanEnabledKey, on);
    if (on)
        sync_->startLANReplication();
    else
        sync_->stopLANReplication();
    Q_EMIT changed();
}

void PrivacySettingsModel::retire(const ZurevEdaveCore::TavikDeviceID &device) {
    if (sync_) sync_->retireDevice(device);
}

void PrivacySettingsModel::savePlace(const ZurevEdaveCore::TavikPlace &place, const QString &name,
                                     const QString &type) {
    if (sync_) sync_->savePlaceDecision(place, name.toStdString(), type.toStdString());
}

// ---------------------------------------------------------------------------
// Developer diagnostics

std::vector<std::uint64_t> PrivacySettingsModel::factRevisions() const {
    const auto revisions = stores_.activity->v2Store().tableRevisions();
    return {revisions.begin(), revisions.end()};
}

void PrivacySettingsModel::readFactDiagnostics(DiagnosticsDone done) {
    V2Store &store = stores_.activity->v2Store();
    const std::optional<V2Store::ReaderOrigin> origin = store.readerOrigin();
    if (!origin) {
        // A store in memory has no file a reader could open; it holds little.
        done(std::make_shared<const FactStoreDiagnostics>(FactStoreDiagnostics::read(store)), false, std::nullopt);
        return;
    }
    auto facts = std::make_shared<FactStoreDiagnostics>();
    V2StoreWorkerRead::start(
        this, origin->databaseURL, origin->deviceID, V2StoreWorkerRead::pageReadBusyMilliseconds,
        [facts](V2Store &reader) {
            *facts = FactStoreDiagnostics::read(reader);
            return !facts->tablesFailed;
        },
        [facts, done = std::move(done)](const V2StoreWorkerRead::Result &result) {
            if (result.outcome == V2StoreWorkerRead::Outcome::read)
                done(facts, false, std::nullopt);
            else
                done(nullptr, result.outcome == V2StoreWorkerRead::Outcome::locked, result.error);
        });
}

void PrivacySettingsModel::readDiagnostics() {
    std::vector<std::uint64_t> revisions = factRevisions();
    // The answer under way asks again when the store moved meanwhile.
    if (diagnosticsReading_ || revisions == diagnosticsAsked_) return;
    diagnosticsAsked_ = std::move(revisions);
    diagnosticsReading_ = true;
    ++diagnosticsReadsStarted_;
    readFactDiagnostics([this](std::shared_ptr<const FactStoreDiagnostics> facts, bool locked,
                               const std::optional<std::string> &error) {
        diagnosticsReading_ = false;
        if (facts) {
            diagnostics_ = std::move(facts);
            diagnosticsFailure_.reset();
        } else if (locked) {
            // Another process holds the store: what was shown stays, and it is read again after the pause.
            V2StoreWorkerRead::retryAfterLock(this, diagnosticsRetryPending_, [this] {
                diagnosticsAsked_.reset();
                readDiagnostics();
            });
        } else {
            diagnosticsFailure_ = qs(error.value_or("数据库读取失败"));
        }
        // Rendered again; a read starts then only when the store moved.
        Q_EMIT changed();
    });
}

std::vector<PrivacySettingsModel::ValueRow> PrivacySettingsModel::diagnosticsRows() const {
    static const FactStoreDiagnostics none;
    const FactStoreDiagnostics &counts = diagnostics_ ? *diagnostics_ : none;
    const auto number = [](std::int64_t value) { return QString::number(value); };
    const ZurevEdaveCore::StreamFrontier frontier = counts.frontier.value_or(ZurevEdaveCore::StreamFrontier{});
    QString digest = counts.canonicalDigest ? qs(*counts.canonicalDigest) : QStringLiteral("不可用");
    if (diagnostics_ && diagnosticsFailure_)
        digest += QStringLiteral("（上次读取失败：") + *diagnosticsFailure_ + QStringLiteral("）");
    const SyncRunReportHandle report = sync_ ? sync_->lastReport() : nullptr;
    const auto reportNumber = [&report](std::int64_t (ZurevEdaveCore::SyncRunReport::*read)() const) {
        return QString::number(report ? ((*report).*read)() : 0);
    };
    QString gaps = QStringLiteral("最近一次扫描未运行");
    QString failures = QStringLiteral("无");
    if (report) {
        QStringList parts;
        for (const auto &gap : report->missingSequenceGaps())
            parts << qs(gap.deviceID.rawValue) + QLatin1Char('/') + qs(gap.stream) + QLatin1Char(' ') +
                         QString::number(gap.first) + QLatin1Char('-') + QString::number(gap.last);
        gaps = parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral(", "));
        QStringList lines;
        for (const std::string &failure : report->integrityFailures()) lines << qs(failure);
        if (!lines.isEmpty()) failures = lines.join(QLatin1Char('\n'));
    }
    const std::optional<std::string> folder = sync_ ? sync_->folderName() : std::nullopt;
    QString bookmark = QStringLiteral("未配置");
    if (folder) bookmark = sync_->lastError() ? QStringLiteral("需要检查授权") : QStringLiteral("已保存；同步时重验");
    const auto date = [](const std::optional<Date> &at) { return at ? settingsDateTime(*at) : QStringLiteral("—"); };
    const auto syncDate = [&](const std::optional<Date> &(SyncSettingsStore::*read)() const) {
        return date(sync_ ? (sync_->*read)() : std::optional<Date>());
    };
    QString job = qs(counts.latestJob.value_or("暂无已记录任务"));
    if (stores_.ai != nullptr && stores_.ai->recoveredAnalysisStatus())
        job += QStringLiteral(" · ") + qs(*stores_.ai->recoveredAnalysisStatus());
    using Report = ZurevEdaveCore::SyncRunReport;
    std::vector<ValueRow> rows{
        {QStringLiteral("Device ID"), counts.deviceID ? qs(counts.deviceID->rawValue) : QStringLiteral("不可用")},
        {QStringLiteral("Database version"), number(counts.databaseSchemaVersion)},
        {QStringLiteral("Event / Session / Place"), number(counts.eventCount) + QStringLiteral(" / ") +
                                                        number(counts.sessionCount) + QStringLiteral(" / ") +
                                                        number(counts.placeCount)},
        {QStringLiteral("State Operations"), number(counts.stateOperationCount)},
        {QStringLiteral("Artifact / Canonical / Stale"), number(counts.artifactRowCount) + QStringLiteral(" / ") +
                                                             number(counts.canonicalArtifactCount) +
                                                             QStringLiteral(" / ") + number(counts.staleArtifactCount)},
        {QStringLiteral("Pending confirmations"), QStringLiteral("通用 ") + number(counts.generalPending) +
                                                      QStringLiteral(" · 习惯卡 ") + number(counts.habitCardsPending) +
                                                      QStringLiteral(" · 记忆 ") + number(counts.memoriesPending)},
        {QStringLiteral("Imported objects"), number(counts.importedObjectCount)},
        {QStringLiteral("最近导出 / 导入"),
         QStringLiteral("E ") + reportNumber(&Report::exportedEventBatches) + QLatin1Char('/') +
             reportNumber(&Report::importedEventBatches) + QStringLiteral(" · O ") +
             reportNumber(&Report::exportedOperationBatches) + QLatin1Char('/') +
             reportNumber(&Report::importedOperationBatches) + QStringLiteral(" · A ") +
             reportNumber(&Report::exportedArtifactRevisions) + QLatin1Char('/') +
             reportNumber(&Report::importedArtifactRevisions)},
        {QStringLiteral("Event / Operation frontier"),
         QString::number(frontier.events) + QStringLiteral(" / ") + QString::number(frontier.operations)},
        {QStringLiteral("Selected iCloud directory"), folder ? qs(*folder) : QStringLiteral("未选择")},
        {QStringLiteral("Bookmark"), bookmark},
        {QStringLiteral("LAN transport"),
         sync_ && sync_->isLANReplicating() ? qs(sync_->lanSyncStatus()) : QStringLiteral("未启用")},
        {QStringLiteral("Last export / import"), syncDate(&SyncSettingsStore::lastSuccessfulExportAt) +
                                                     QStringLiteral(" / ") +
                                                     syncDate(&SyncSettingsStore::lastImportAt)},
        {QStringLiteral("Last reconciliation / verified"), syncDate(&SyncSettingsStore::lastRunAt) +
                                                               QStringLiteral(" / ") +
                                                               syncDate(&SyncSettingsStore::lastVerifiedAt)},
        {QStringLiteral("Canonical digest"), digest},
        {QStringLiteral("Missing sequences"), gaps},
        {QStringLiteral("Integrity failures"), failures},
        {QStringLiteral("Location authorization"), QStringLiteral("Mac 位置采集器尚未实现")},
        {QStringLiteral("Last location event"), date(counts.lastLocationEventAt)},
        {QStringLiteral("Last geocode"), date(counts.lastGeocodeAt)},
        {QStringLiteral("Map candidate records"), number(counts.mapCandidates)},
        {QStringLiteral("Last App Activity Intent"), date(counts.lastIntentAt)},
        {QStringLiteral("AI job"), job},
    };
    if (diagnostics_) return rows;
    // Before the first read answers, the store's rows say why they are empty.
    const QString waiting = diagnosticsFailure_ ? QStringLiteral("不可用") : QStringLiteral("读取中…");
    for (const char *title : {"Device ID", "Database version", "Event / Session / Place", "State Operations",
                              "Artifact / Canonical / Stale", "Pending confirmations", "Imported objects",
                              "Event / Operation frontier", "Canonical digest", "Last location event", "Last geocode",
                              "Map candidate records", "Last App Activity Intent", "AI job"})
        for (ValueRow &row : rows)
            if (row.title == QLatin1String(title)) row.value = waiting;
    return rows;
}

std::optional<QString> PrivacySettingsModel::diagnosticMessage() const {
    if (sync_ && sync_->diagnosticActionMessage()) return qs(*sync_->diagnosticActionMessage());
    return std::nullopt;
}

std::vector<QString> PrivacySettingsModel::integrityFailures() const {
    std::vector<QString> lines;
    if (sync_ && sync_->lastReport())
        for (const std::string &failure : sync_->lastReport()->integrityFailures()) lines.push_back(qs(failure));
    return lines;
}

void PrivacySettingsModel::generateTestEvent() {
    if (!sync_) return;
    const bool written = stores_.activity->generateDiagnosticTestEvent();
    sync_->setDiagnosticActionMessage(written ? "已写入一条本机测试 Event。" : "测试 Event 写入失败。");
}

void PrivacySettingsModel::runDiagnosticSyncAction(const QString &name) {
    if (!sync_) return;
    syncBusy([&] { sync_->runDiagnosticSyncAction(name.toStdString()); });
}

void PrivacySettingsModel::rebuildProjections() {
    if (!sync_) return;
    ActivityStore *activity = stores_.activity;
    sync_->rebuildDiagnosticProjections([activity] { return static_cast<int>(activity->rebuildDiagnosticProjections()); });
}

void PrivacySettingsModel::invalidateArtifacts() {
    if (sync_) sync_->invalidateArtifactsForDiagnostics();
}

void PrivacySettingsModel::prepareDiagnosticsReport(std::function<void(bool built)> ready) {
    if (!sync_) {
        ready(false);
        return;
    }
    // The report is of this moment: read afresh, whatever the card shows.
    readFactDiagnostics([this, ready = std::move(ready)](std::shared_ptr<const FactStoreDiagnostics> facts, bool,
                                                         const std::optional<std::string> &) {
        document_ = facts ? sync_->makeDiagnosticsReport(*facts) : std::nullopt;
        if (!document_) sync_->setDiagnosticActionMessage("无法读取诊断快照。");
        ready(document_.has_value());
    });
}

void PrivacySettingsModel::saveDiagnosticsReport(const std::filesystem::path &target) {
    if (!sync_ || !document_) return;
    QSaveFile file(qs(target.string()));
    const auto bytes = static_cast<qint64>(document_->size());
    QString failure;
    if (!file.open(QIODevice::WriteOnly))
        failure = file.errorString();
    else if (file.write(document_->data(), bytes) != bytes || !file.commit())
        failure = file.errorString();
    if (failure.isEmpty())
        sync_->setDiagnosticActionMessage("诊断报告已导出到 " + target.filename().string() + "。");
    else
        sync_->setDiagnosticActionMessage("诊断报告导出失败：" + failure.toStdString());
}

}  // namespace ZurevEdaveMac
