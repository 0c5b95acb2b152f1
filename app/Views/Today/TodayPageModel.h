#pragma once

// The Today page without its widgets: the view states that outlive a render
// (error line, expanded brief, correction sheet, saved notice), the day hook
// that restores and generates the day's AI report, the generation itself, the
// correction flow, and one render's worth of data read from the stores.
//
// A render's data is read on a worker, never on the window's thread: the
// day's live sessions, notes and daily state are copied here, the saved
// annotations shared as the diary holds them, and the worker builds the timeline and reads the fact store and the
// browser visits over connections of its own. While a build is on its way
// the page shows what it showed before (marked when that is another day's);
// a build overtaken by newer inputs (another day, a store change) is dropped
// when it arrives. A fact store another process holds locked is read again
// a second later.
//
// The day hook reads the day's stored AI results on a worker too; they are
// restored, and whether the day needs a report decided, only when they
// arrive for the day still shown: a read for a day the page has left is
// dropped.
//
// A generation and a correction remember the day they started on: when the
// page has moved to another day by the time they end, their outcome is
// dropped, and another day's answer never counts as this day's report.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AI/AIModels.h"
#include "app/Ingestion/DailyAnalysisRunner.h"
#include "app/Timeline/DayTimelines.h"
#include "app/Views/Today/TodayDailyReport.h"
#include "app/Views/Today/TodayFigures.h"
#include "app/Presentation/ReviewInbox.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class AIAssistantStore;
class ActivityStore;
class AppDatabase;
class DataIngestionStore;
class StoredAnalysisReads;
class ZazarStore;

// Everything one render shows, read once.
struct TodayRenderData {
    std::string dayKey;
    bool isToday = false;
    // The day's live sessions, read once: the timeline, the digest's
    // fingerprint and, for today, the recorded time all come from them.
    std::vector<ActivitySession> sessions;
    TodaySnapshot snapshot;
    // The day's browser visits, shared by the digest fingerprint and the links.
    std::vector<ChromeVisit> visits;
    std::vector<TodayReviewRowModel> inbox;
    // The daily state as this day sees it.
    std::optional<AITaskState> daily;
    std::optional<std::string> report;
    std::optional<std::string> judgment;
    std::vector<DailyEvidenceTarget> evidence;
    std::vector<std::string> places;
    // The summed length of the day's live sessions.
    double recorded = 0;
    // The recorder and the AI connection as the window's thread reads them
    // when the data is shown; the recording detail only for today.
    bool isTracking = false;
    bool isRecordingPaused = false;
    std::string recordingDetail;
    bool aiConfigured = false;
    bool aiVerified = false;
};

class TodayPageModel : public QObject {
    Q_OBJECT
public:
    // Runs the daily report of a day and calls back once with its success.
    using DailyReportRunner = std::function<void(const DailyAnalysisEvidence &, std::function<void(bool)>)>;

    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        AIAssistantStore *ai = nullptr;
        DataIngestionStore *ingestion = nullptr;
        // AppDatabase::shared() when null.
        AppDatabase *legacy = nullptr;
        DailyReportRunner runDaily;
        std::function<ZurevEdavePlatform::Date()> clock;
    };

    static constexpr std::string_view unverifiedError = "AI 总结没有提供可核对的证据；请先查看本地事实重点。";
    static constexpr std::string_view failedError = "日报生成失败，请稍后重试。";
    static constexpr std::string_view correctionPrefix = "纠正未能保存：";
    static constexpr std::string_view correctionLinePrefix = "今日理解更正：";
    // The header's mark while another day's data is still shown.
    static constexpr std::string_view loadingDayText = "正在读取这一天…";

    TodayPageModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);
    ~TodayPageModel() override;

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    const std::string &dayKey() const { return dayKey_; }
    // A new day: clears the error line, the expanded brief and the saved
    // notice, and runs the day hook for it. The same day changes nothing.
    void setSelectedDate(ZurevEdavePlatform::Date date);
    // The day hook of the first appearance.
    void appear();

    // The daily state of the day shown.
    std::optional<AITaskState> dailyState() const;
    bool isToday() const;
    // The render of the current inputs, waiting for a build on its way
    // (tests, and callers off the window's turn).
    TodayRenderData render();
    // What the page shows now, never waiting: the last build that arrived,
    // with the recorder and the AI connection as they are now. Starts a
    // requested build.
    const TodayRenderData &shown();
    // What shown() gave last, without starting anything.
    const TodayRenderData &lastShown() const { return shown_; }
    // A build of newer inputs than those shown is requested or on its way.
    bool isLoading() const { return stale_ || building_ != nullptr; }
    // What is shown is another day's (or nothing yet): the page marks it.
    bool isLoadingDay() const;
    // Starts a requested build now and waits for it.
    void flush();
    int buildCount() const { return builds_; }

    // View states.
    const std::optional<std::string> &reportError() const { return reportError_; }
    bool isBriefExpanded() const { return isBriefExpanded_; }
    void setBriefExpanded(bool expanded);
    bool showsCorrectionSheet() const { return showsCorrectionSheet_; }
    void setShowsCorrectionSheet(bool shows);
    const std::string &correctionItemID() const { return correctionItemID_; }
    void setCorrectionItemID(std::string id);
    const std::string &correctionDraft() const { return correctionDraft_; }
    void setCorrectionDraft(std::string draft);
    bool correctionSaved() const { return correctionSaved_; }

    // Reads the day's stored report on a worker; when it arrives for the day
    // still shown, restores it and generates one while collection is on, the
    // connection verified and the day holds no answer.
    void runDayHook();
    // The day hook's read of the stored results is out.
    bool isRestoring() const;
    // Gathers the day's records and runs the daily report, unless one is
    // loading or being gathered. The day's timeline and browser visits are
    // made and read on a worker; the report runs when they are back, for the
    // day it was asked for.
    void generateDailyReport();
    int generationCount() const { return generations_; }
    // A generation's records are being gathered.
    bool isGatheringReport() const { return gatheringDay_.has_value(); }

    // The day's activity slices with an annotation key, in timeline order.
    static std::vector<const ActivityTimelineItem *> correctionCandidates(const TodaySnapshot &snapshot);
    void openCorrection(const TodaySnapshot &snapshot);
    void saveCorrection(const TodaySnapshot &snapshot);
    // The user starts recording from the page (recording was off).
    void startTracking();

Q_SIGNALS:
    // A view state changed, or a build arrived.
    void changed();

private:
    struct Build;
    struct ReportGathering;
    struct FactsReader;
    struct Legacy;

    ZurevEdavePlatform::Date now() const;
    // The stores changed: the next render reads the day again.
    void invalidate();
    void startBuild();
    void arrive(const std::shared_ptr<Build> &build);
    // The fast parts of a render, read on the window's thread.
    void fillLive(TodayRenderData &data) const;
    void finishGeneration(const std::string &dayKey, bool succeeded);
    // The day hook's decision, once the day's stored report is restored.
    void generateIfMissing();

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    std::string dayKey_;
    std::optional<std::string> reportError_;
    bool isBriefExpanded_ = false;
    bool showsCorrectionSheet_ = false;
    std::string correctionItemID_;
    std::string correctionDraft_;
    bool correctionSaved_ = false;
    int generations_ = 0;
    // The day whose generation's records are on a worker.
    std::optional<std::string> gatheringDay_;
    // The day hook's read of the stored results (made at the first hook).
    StoredAnalysisReads *restoreReads_ = nullptr;

    // Set by every store change and day move: the next render reads the day again.
    bool stale_ = true;
    bool arrived_ = false;
    // The build of the latest inputs while it is on its way; an arrival of
    // any other is dropped.
    std::shared_ptr<Build> building_;
    // The newest build asked for: a build overtaken before it starts does no work.
    std::shared_ptr<std::atomic<std::uint64_t>> latestBuild_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The inputs of the last build: a day whose sessions stayed the same is not copied again.
    std::shared_ptr<const DayTimelines::DayInputs> lastInputs_;
    std::shared_ptr<FactsReader> reader_;
    std::shared_ptr<Legacy> legacy_;
    bool lockedRetry_ = false;
    TodayRenderData shown_;
    int builds_ = 0;
};

}  // namespace ZurevEdaveMac
