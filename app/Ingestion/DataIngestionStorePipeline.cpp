// One capture run. Main-thread steps run in order; the phone history write,
// the two database readers and the writes of the day's record run on the
// worker one at a time, and the run resumes on the main thread after each.
// Cancellation is looked for after each background step only; writes done
// before it stay done.

#include <QMetaObject>
#include <QTimer>

#include <memory>
#include <utility>

#include "app/Ingestion/AppleNotesReader.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/DataIngestionStoreRun.h"
#include "app/Models/ZazarData.h"
#include "app/Support/UserFacingError.h"
#include "app/Storage/LegacyDatabase.h"
#include "app/Storage/SQLiteWaitLimit.h"
#include "app/Storage/V2Store.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Threads.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Json;

namespace {

constexpr std::string_view v2FailurePrefix = "V2 事实库写入失败";
// How long the read of the fact store's phone data waits in all for locks another process holds.
constexpr int overlayReadBusyMilliseconds = 2000;
constexpr std::string_view databaseRefusedText = "今日数据未能写入数据库，请稍后重试。原始记录已保留在本机。";

// Every refusal of a run, one a line; none when nothing was refused.
std::optional<std::string> refusalsText(const std::vector<std::string> &texts) {
    if (texts.empty()) return std::nullopt;
    std::string joined;
    for (const std::string &text : texts) joined += (joined.empty() ? "" : "\n") + text;
    return joined;
}

}  // namespace

std::string DataIngestionStore::withRefusals(std::string status) const {
    for (const std::string &text : runRefusals_) status += (status.ends_with("· ") ? "" : " · ") + text;
    return status;
}

void DataIngestionStore::captureNow(bool runsAIAnalysis, std::function<void()> written) {
    if (written) captureWaiters_.push_back(std::move(written));
    if (isRunning_) return;
    // A request that has not started yet is replaced by this one.
    if (ingestTask_) ingestTask_->cancelled = true;
    auto run = std::make_shared<CaptureRun>();
    run->runsAIAnalysis = runsAIAnalysis;
    ingestTask_ = run;
    QTimer::singleShot(0, this, [this, run] {
        if (!run->cancelled) return captureDaily(run);
        // Stopped before it started: no run follows that they could wait for.
        if (ingestTask_ == nullptr && !isRunning_) releaseCaptureWaiters();
    });
}

void DataIngestionStore::releaseCaptureWaiters() {
    for (const std::function<void()> &waiter : std::exchange(captureWaiters_, {})) waiter();
}

void DataIngestionStore::inBackground(std::function<void()> work, std::function<void()> then) {
    worker_.start([this, work = std::move(work), then = std::move(then)]() mutable {
        ZurevEdavePlatform::Threads::giveWayToMainThread();
        work();
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
    });
}

DataIngestionStore::ExportRead DataIngestionStore::readIOSExport(const std::optional<std::filesystem::path> &source,
                                                                 ZurevEdavePlatform::Date syncedAt) {
    constexpr std::string_view unreadable = "旧版 iOS 快照无法读取；继续使用加密同步事件和本机采集：";
    ExportRead read{cleanIOSPayload(Json::object(), syncedAt), std::nullopt};
    if (!source || !ZurevEdavePlatform::Files::fileExists(*source)) return read;
    try {
        // Read and cleaned element by element: a year of phone data is never
        // held as one parsed tree.
        const ZurevEdavePlatform::Bytes bytes = ZurevEdavePlatform::Files::readRegularFile(*source, exportByteLimit);
        bool isObject = false;
        IngestedUserData cleaned = cleanIOSExport(
            std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), syncedAt, isObject);
        if (isObject)
            read.data = std::move(cleaned);
        else
            read.warning = "旧版 iOS 快照不是 JSON 对象；继续使用加密同步事件和本机采集。";
    } catch (const ZurevEdavePlatform::JsonError &) {
        read.warning = std::string(unreadable) + "文件内容不是有效的 JSON。";
    } catch (const std::exception &error) {
        read.warning = std::string(unreadable) + UserFacingError::message(error);
    }
    return read;
}

void DataIngestionStore::captureDaily(const std::shared_ptr<CaptureRun> &run) {
    if (isRunning_) return;
    runRefusals_.clear();
    setRunning(true);

    // Without a choice of its own the export follows the sync folder, also
    // one chosen since the store was made.
    if (!chosenSource()) sourceURL_ = defaultSource();
    // Read off the main thread: the file is the user's or another program's
    // and may be large.
    auto readExport = environment_.readExport ? environment_.readExport : readIOSExport;
    // The fact store's phone data (a history of notes and health records) is
    // laid over the file and hashed there too: none of it is the window's work.
    // It is read over a connection of its own: the store's lock, which the
    // window's thread takes for its own reads, is never held for the history.
    V2Store *facts = &v2Store();
    inBackground(
        [run, readExport, facts, factsFile = facts->databaseURL(), source = sourceURL_, syncedAt = now()] {
            ExportRead read = readExport(source, syncedAt);
            run->exportWarning = std::move(read.warning);
            std::unique_ptr<V2Store> reader;
            if (factsFile) {
                SQLiteWaitLimit::Scope limit(overlayReadBusyMilliseconds);
                reader = V2Store::openReader(*factsFile, overlayReadBusyMilliseconds);
                if (reader->db() != nullptr) run->ios = replicatedIOSUserData(*reader, read.data);
            }
            // A store that is not a file, or a reader that could not open: the store's own connection.
            if (!reader || reader->db() == nullptr) run->ios = replicatedIOSUserData(*facts, read.data);
            try {
                // The moment of reading is no part of the phone data: unchanged
                // data gives the same hash on every run.
                IngestedUserData hashed = run->ios;
                hashed.syncedAt = ZurevEdavePlatform::Date(0);
                run->hash = jsonSha256Hex(hashed);
            } catch (const std::exception &error) {
                run->hashFailure = UserFacingError::message(error);
            }
        },
        [this, run] { captureAfterExport(run); });
}

void DataIngestionStore::captureAfterExport(const std::shared_ptr<CaptureRun> &run) {
    if (run->exportWarning) {
        runRefusals_.push_back(*run->exportWarning);
        setError(*run->exportWarning);
    }
    if (run->hashFailure) return finishCapture(run, *run->hashFailure, false);
    run->today = dayKey(now());
    const std::string &today = run->today;
    const IngestedUserData &ios = run->ios;
    const bool hasTodayData =
        ios.moodScores.contains(today) ||
        std::any_of(ios.sleepNights.begin(), ios.sleepNights.end(), [&](const auto &n) { return n.date == today; }) ||
        std::any_of(ios.exerciseDays.begin(), ios.exerciseDays.end(), [&](const auto &d) { return d.date == today; }) ||
        std::any_of(ios.quickNotes.begin(), ios.quickNotes.end(), [&](const auto &n) { return n.date == today; });
    if (!hasTodayData) setStatus("今日 iOS 数据未同步（" + today + "）；继续采集 Mac 本地来源。");

    AppDatabase *history = &database();
    inBackground([history, run] { history->saveIOSHistory(run->ios, run->today); },
                 [this, run] { captureAfterHistory(run); });
}

void DataIngestionStore::captureAfterHistory(const std::shared_ptr<CaptureRun> &run) {
    if (run->cancelled) return finishCapture(run, std::nullopt, true);
    if (!collectsChrome_) return captureAfterChrome(run);
    auto read = environment_.readChrome ? environment_.readChrome : ChromeHistoryReader::readTodaysVisits;
    inBackground([read, run] { run->chrome = read(); }, [this, run] { captureAfterChrome(run); });
}

void DataIngestionStore::captureAfterChrome(const std::shared_ptr<CaptureRun> &run) {
    if (run->cancelled) return finishCapture(run, std::nullopt, true);
    if (!collectsNotes_) return captureAfterNotes(run);
    auto read = environment_.readNotes ? environment_.readNotes : AppleNotesReader::readTodaysNotes;
    inBackground([read, run] { run->notes = read(); }, [this, run] { captureAfterNotes(run); });
}

void DataIngestionStore::captureAfterNotes(const std::shared_ptr<CaptureRun> &run) {
    if (run->cancelled) return finishCapture(run, std::nullopt, true);

    std::optional<ScreenTimeSnapshot> screen;
    if (collectsScreenTime_) {
        if (IngestionActivitySource *source = activity()) screen = source->screenTimeSnapshot();
    }
    DailyCaptureRecord record = buildDailyRecord(run->today, run->ios, run->chrome.visits, run->notes, screen, now());
    if (!collectsHealth_) {
        record.moodScore.reset();
        record.sleepHours.reset();
        record.sleepDeepMinutes.reset();
        record.sleepREMMinutes.reset();
        record.exerciseSteps.reset();
        record.exerciseDistanceKM.reset();
        record.exerciseEnergyKcal.reset();
        record.quickNotes.clear();
        record.iosDataAvailable = false;
        record.mixedOverview = generateMixedOverview(std::nullopt, std::nullopt, std::nullopt, record.chromeVisits,
                                                     record.notesModified, screen);
    }
    run->record = std::move(record);
    run->collectedHealth = collectsHealth_;

    // The writes of the day go to the worker as one step, made ready here
    // from what only the main thread may read.
    auto writeRecord = recordWrite();
    auto writeSnapshot = snapshotWrite(run->record, run->hash);
    auto saveDay = databaseSave(run->record.date);
    auto purge = retentionPurge();
    inBackground(
        [run, writeRecord = std::move(writeRecord), writeSnapshot = std::move(writeSnapshot),
         saveDay = std::move(saveDay), purge = std::move(purge), days = retentionDays_] {
            try {
                writeRecord(run->record);
            } catch (const std::exception &error) {
                run->recordWriteFailure = UserFacingError::message(error);
                return;
            }
            if (writeSnapshot) run->snapshotRefusal = writeSnapshot();
            run->savedToDatabase = saveDay(run->record);
            if (run->savedToDatabase && purge && purge()) run->purgedToDays = days;
        },
        [this, run] { captureAfterWrites(run); });
}

void DataIngestionStore::captureAfterWrites(const std::shared_ptr<CaptureRun> &run) {
    if (run->cancelled) return finishCapture(run, std::nullopt, true);
    if (run->recordWriteFailure) return finishCapture(run, *run->recordWriteFailure, false);
    if (run->snapshotRefusal) showSnapshotRefusal(*run->snapshotRefusal);
    if (!run->savedToDatabase) {
        const UserFacingError::DomainError refused(std::string(errorDomain), databaseRefusedCode,
                                                   std::string(databaseRefusedText));
        return finishCapture(run, UserFacingError::message(refused), false);
    }
    if (run->purgedToDays) showRetention(*run->purgedToDays);

    const DailyCaptureRecord &record = run->record;
    dailyRecord_ = record;
    sourceHash_ = run->hash;
    lastIngestedAt_ = now();
    refreshSourceMetadata();
    lastCaptureDate_ = run->today;
    defaults().set("ingestion.lastCaptureDate", run->today);
    defaults().set("ingestion.sourceHash", run->hash);
    // A source that refused its input (the export, a browser history that
    // exists but could not be read) is named to the end; the rest of the
    // capture stands.
    if (run->chrome.warning) runRefusals_.push_back(*run->chrome.warning);
    lastError_ = refusalsText(runRefusals_);
    if (lastStatus_.find(v2FailurePrefix) == std::string::npos) lastStatus_ = "采集完成 · " + record.summary();
    lastStatus_ = withRefusals(std::move(lastStatus_));
    Q_EMIT changed();

    if (exportURL_) exportDailyRecord();
    notesOfOtherDays_.clear();
    if (run->collectedHealth)
        for (const IngestedQuickNote &note : run->ios.quickNotes)
            if (note.source == replicatedNoteSource && note.date != run->today) notesOfOtherDays_.push_back(note);
    applyToStore();
    releaseCaptureWaiters();

    auto done = [self = QPointer<DataIngestionStore>(this), run] {
        if (!self) return;
        self->setRunning(false);
        if (self->ingestTask_ == run) self->ingestTask_ = nullptr;
        // Those that came while the analysis ran.
        self->releaseCaptureWaiters();
    };
    if (run->runsAIAnalysis)
        runAutomaticDailyAnalysis(record, done);
    else
        done();
}

void DataIngestionStore::finishCapture(const std::shared_ptr<CaptureRun> &run, std::optional<std::string> failure,
                                       bool cancelled) {
    std::vector<std::string> errors = runRefusals_;
    if (cancelled) {
        lastStatus_ = withRefusals("采集已取消。");
    } else {
        if (failure) errors.push_back(std::move(*failure));
        lastStatus_ = withRefusals("采集失败");
    }
    lastError_ = refusalsText(errors);
    isRunning_ = false;
    if (ingestTask_ == run) ingestTask_ = nullptr;
    Q_EMIT changed();
    releaseCaptureWaiters();
}

}  // namespace ZurevEdaveMac
