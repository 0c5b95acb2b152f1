#pragma once

// What the timeline page shows and does, without its widgets: the page's
// state (filters, mode, unfolded runs, selection, pending requests, journal
// card flags, the digest's stale flag), the day's timeline rebuilt from the
// stores once per change of its inputs (on a worker thread), the texts of the header and the
// cards, scrubbing and requests to show an item, the journal editor's
// actions and the automatic refresh of the day's AI digest. The page widget
// draws it and forwards the user's actions; tests drive it directly.
//
// Main thread only. The stores are held weakly: a store that is gone counts
// as empty.
//
// The day's timeline is built on a worker, over copies of the day's sessions
// and notes, the diary's shared map of annotations and a reader of the fact
// store of its own (the day's places): while it is on its way the page shows
// what it showed before, marked as loading, and a build overtaken by newer
// inputs (another day, a store change) is dropped when it arrives. A request
// to show an item waits for the build.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/Ingestion/DailyAnalysisRunner.h"
#include "app/Library/JournalEditorStore.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Timeline/DayTimelines.h"
#include "app/Timeline/TimelineDigest.h"
#include "app/Views/Timeline/TimelineDigestLayout.h"
#include "platform/Date.h"

class QTimer;

namespace ZurevEdavePlatform {
class UserDefaults;
}

namespace ZurevEdaveMac {

class ActivityStore;
class AIAssistantStore;
class AppDatabase;
class CoalescedRefresh;
class DataIngestionStore;
class FeedbackCenter;
class StoredAnalysisReads;
class TimelineDigestReads;
struct TimelineDayOverviewTexts;
class ZazarStore;

// A place of the page to bring into view.
struct TimelineScrollTarget {
    enum class Kind { row, journal, timelinePanel };
    Kind kind = Kind::row;
    std::string rowID;  // rows only

    static TimelineScrollTarget row(std::string id) { return {Kind::row, std::move(id)}; }
    static TimelineScrollTarget journal() { return {Kind::journal, {}}; }
    static TimelineScrollTarget timelinePanel() { return {Kind::timelinePanel, {}}; }
    friend bool operator==(const TimelineScrollTarget &, const TimelineScrollTarget &) = default;
};

// The delays of the page, in milliseconds; tests shorten them.
struct TimelinePageTiming {
    int restoreDelay = 200;           // from a restore to the digest refresh
    int changeDelay = 90'000;         // from the last change of the day's inputs to the refresh
    int focusDelay = 80;              // from the timeline card's scroll to the row's
    int nowRefreshInterval = 60'000;  // "now" texts while today is shown
};

namespace TimelinePageTexts {
inline constexpr const char *title = "时间线";
inline constexpr const char *titleNoticeDismissedKey = "timeline.titleNoticeDismissed";
inline constexpr const char *titleNotice = "窗口标题没有采集到：辅助功能权限未授予。这一天的证据只能记到应用名。";
inline constexpr const char *pendingOrganise = "待自动整理";
inline constexpr const char *loading = "正在读取这一天…";
inline constexpr const char *journalChangedElsewhere = "另一台设备已修改这一天的日记";
inline constexpr const char *takeSavedJournal = "改用已保存的日记";
// The locale's abbreviated month and day ("12月12日").
std::string monthDay(ZurevEdavePlatform::Date date);
// The locale's full weekday name ("星期六").
std::string weekday(ZurevEdavePlatform::Date date);
}  // namespace TimelinePageTexts

class TimelinePageModel : public QObject {
    Q_OBJECT
public:
    // Runs the AI store's organisation of a day; `done` once, on the main
    // thread, with whether the day's digest now carries its fingerprint.
    using Organizer = std::function<void(const DailyAnalysisEvidence &, std::function<void(bool)>)>;

    struct Environment {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        DataIngestionStore *ingestion = nullptr;
        AIAssistantStore *ai = nullptr;
        JournalEditorStore *editor = nullptr;
        FeedbackCenter *feedback = nullptr;
        // Browser visits of the day; none without it.
        AppDatabase *legacy = nullptr;
        // The standard user defaults when null.
        std::shared_ptr<ZurevEdavePlatform::UserDefaults> defaults;
        // Date::now when empty.
        std::function<ZurevEdavePlatform::Date()> clock;
        // The AI store's daily analysis runner when empty (nothing is
        // organised when the AI store is none).
        Organizer organize;
        TimelinePageTiming timing;

        // The shell's side of its bindings and actions.
        std::function<void(std::optional<std::string>)> setRequestedFocusItemID;
        std::function<void(bool)> setShouldExpandJournalEditor;
        std::function<void(std::optional<std::string>)> setInspectorSourceFocusID;
        std::function<void(const ActivityTimelineItem &, const std::string &focusID)> onSelectTimelineItem;
        std::function<void()> onShowCapture;
        std::function<void()> onOpenSettings;
    };

    // How the view scrolls: to the target, centred (top for the timeline
    // card), animated or not.
    using Scroller = std::function<void(const TimelineScrollTarget &, bool animated)>;

    TimelinePageModel(Environment environment, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);
    ~TimelinePageModel() override;

    const Environment &environment() const { return environment_; }

    // MARK: Inputs from the shell

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    // The shell moved to another day (a change only when the day key differs
    // or the moment does).
    void setSelectedDate(ZurevEdavePlatform::Date date);
    const std::optional<std::string> &requestedFocusItemID() const { return requestedFocusItemID_; }
    void setRequestedFocusItemID(std::optional<std::string> id);
    bool shouldExpandJournalEditor() const { return shouldExpandJournalEditor_; }
    void setShouldExpandJournalEditor(bool value);
    void setReduceMotion(bool value) { reduceMotion_ = value; }
    void setScroller(Scroller scroller) { scroller_ = std::move(scroller); }

    // The page came on screen / left it.
    void appear();
    void disappear();
    bool isOnScreen() const { return onScreen_; }

    // MARK: The day

    std::string dayKey() const;
    bool isToday() const;
    ZurevEdavePlatform::Date now() const;
    // The evaluation of the current inputs, waiting for a build on its way
    // (tests, and callers off the window's turn).
    const ActivityTimeline &timeline();
    const std::vector<ActivityTimelineItem> &displayed();
    // What the page shows now, never waiting: the last build that arrived
    // (the day before's while the day's is loading). Starts a requested
    // build; views keep its rows without a copy.
    std::shared_ptr<const ActivityTimeline> sharedTimeline();
    SharedTimelineItems sharedItems();
    SharedTimelineItems sharedFoldedItems();
    const std::vector<ActivityTimelineItem> &shownDisplayed();
    // The same rows as shownDisplayed(), held without a copy.
    SharedTimelineItems sharedDisplayed();
    // The digest view's rows, made with the last build that arrived from the
    // digest the build started with; none in raw mode. A digest that changed
    // since has its rows from digestLayoutFor.
    std::shared_ptr<const DigestLayout> digestLayout() const { return digestLayout_; }
    // The rows of `digest` over the day's items shown: the build's when made
    // of them, else made on a worker, once for the same digest and items;
    // null while they are on their way (digestChanged tells their arrival).
    std::shared_ptr<const DigestLayout> digestLayoutFor(const std::optional<TimelineDigest> &digest);
    // A build of newer inputs than those shown is requested or on its way.
    bool isLoading() const { return timelineStale_ || building_ != nullptr; }
    // What is shown is still another day's (or none): the page marks it.
    bool isLoadingDay() const;
    // Runs a pending rebuild now and waits for its build.
    void flush();
    int evaluationCount() const { return evaluations_; }

    std::vector<ActivityTimelineItem> displayedItems(const ActivityTimeline &timeline) const;
    std::set<std::string> composedWorkItemIDs(const ActivityTimeline &timeline) const;
    // Made with the shown build on the worker, so that a busy day's arrival
    // does not read its rows again here: the composed-work fragment ids
    // (null before the first build) and the overview's texts, when made for
    // the same day and today and written flags (else null).
    std::shared_ptr<const std::set<std::string>> shownComposedWorkItemIDs() const { return shownComposed_; }
    std::shared_ptr<const TimelineDayOverviewTexts> shownOverviewTexts(ZurevEdavePlatform::Date date, bool today,
                                                                       bool written) const;
    std::string subheadline(const ActivityTimeline &timeline) const;
    // The day's written text: overview, else daily, else empty.
    std::string writtenText() const;
    std::optional<ActivitySession> nowSession() const;

    // MARK: Filters

    const std::string &query() const { return query_; }
    const std::optional<std::string> &timelineCategory() const { return timelineCategory_; }
    bool timelineFavoritesOnly() const { return timelineFavoritesOnly_; }
    bool timelineNeedsReviewOnly() const { return timelineNeedsReviewOnly_; }
    bool hasActiveFilter() const;
    void setQuery(std::string text);
    void applyCategory(const std::string &category);
    void toggleFavoritesOnly();
    void toggleNeedsReviewOnly();
    void clearFilters();
    // The chips of the day: categories, and whether "收藏" and "待确认" show.
    static bool hasFavorite(const ActivityTimeline &timeline);
    static bool hasNeedsReview(const ActivityTimeline &timeline);

    // MARK: Timeline card

    bool showsRawTimeline() const { return showsRawTimeline_; }
    // "AI 整理": digest mode, then a restore, on every tap.
    void showDigest();
    // "原始记录".
    void showRawTimeline();
    const std::optional<std::string> &selectedItemID() const { return selectedItemID_; }
    const std::set<std::string> &expandedRunIDs() const { return expandedRunIDs_; }
    bool materializeTimelineForFocus() const { return materializeTimelineForFocus_; }
    void toggleRun(const ActivityTimelineItem &item);
    // A row of the list or an item of the digest was chosen.
    void selectFromList(const ActivityTimelineItem &item, const std::string &focusID);
    void selectFromDigest(const ActivityTimelineItem &item);
    // "N 条原始记录" in list mode.
    std::optional<std::string> cardTrailingText(const ActivityTimeline &timeline) const;
    std::optional<std::string> foldingNote(const ActivityTimeline &timeline) const;
    // Title and message of the empty list.
    std::pair<std::string, std::string> noMatches(const ActivityTimeline &timeline) const;
    // "待自动整理" is shown.
    bool showsPendingOrganise() const;
    std::optional<std::string> titleCaptureNotice() const;
    void dismissTitleCaptureNotice();
    // Asks the desktop for the permission and starts title sampling.
    void requestTitlePermission();
    // The digest view's inputs for the day on screen.
    std::optional<TimelineDigest> digest() const;
    bool isDigestStale() const { return isDigestStale_; }
    bool isGenerating() const;
    std::optional<std::string> digestError() const;
    std::optional<ZurevEdavePlatform::Date> digestUpdatedAt() const;
    bool automaticAnalysisEnabled() const;
    bool hasVerifiedConnection() const;
    void openJournalFromDigest();

    // MARK: Scrubbing and requests

    const std::optional<TimelineScrollTarget> &scrollTarget() const { return scrollTarget_; }
    const std::optional<std::string> &pendingFocusRowID() const { return pendingFocusRowID_; }
    void scrub(ZurevEdavePlatform::Date time, bool commit);
    void openRequestedTimelineItem();

    // MARK: Digest refresh

    // Reads the day's stored AI results on a worker; once they arrive for the
    // day still shown, restores them and asks for the automatic refresh.
    void restoreAndRefreshDigest();
    // The read of the day's stored AI results is out.
    bool isRestoring() const;
    void scheduleDigestRefresh();
    bool hasPendingDigestRefresh() const;

    // MARK: Journal card

    ZazarEntry entry() const;
    JournalEditingBuffer journalBuffer() const;
    bool isJournalExpanded() const { return isJournalExpanded_; }
    // Expanded, or dirty (a dirty buffer always shows the editor).
    bool showsJournalEditor() const;
    void setJournalExpanded(bool value);
    std::string journalTitle() const;
    // "草稿未保存", "已保存 N 字" or none; warning accent for the first.
    std::optional<std::string> journalDetail() const;
    std::string journalCountText() const;
    // The footer's status line of a dirty buffer; none for a clean one.
    std::optional<std::string> journalStatus() const;
    // The saved entry changed under the unsaved text (another device, a
    // restore): the notice, else none. The unsaved text stays until the user
    // saves it or takes the saved text instead.
    std::optional<std::string> journalChangedNotice() const;
    void takeSavedJournal();
    const std::optional<std::string> &journalError() const { return journalError_; }
    void setJournalText(const std::string &text);
    void saveJournal();
    bool showsDiscardConfirmation() const { return showsDiscardConfirmation_; }
    void askToDiscard();
    void confirmDiscard();
    void cancelDiscard();
    void openRequestedJournalEditor();

Q_SIGNALS:
    // The day's timeline or what the page shows of it changed.
    void timelineChanged();
    // Only the journal card changed (typing, draft status); also after every
    // store change the timeline follows, so the card shows the saved text.
    void journalChanged();
    // The digest view's inputs or the stale flag changed.
    void digestChanged();
    void scrollTargetChanged();
    // Selection or unfolded runs changed without a new timeline.
    void selectionChanged();
    // Only the filters changed: the same timeline, other items displayed.
    void displayedChanged();
    // isLoadingDay() may have changed: the day moved, or a build arrived.
    void loadingChanged();

private:
    struct RefreshTask;
    struct Build;
    struct FactsReader;
    struct WatchedInputs {
        std::size_t sessionCount = 0;
        std::optional<ZurevEdavePlatform::Date> lastSavedAt;
        std::size_t noteCount = 0;
        std::string writtenText;
        std::optional<ZurevEdavePlatform::Date> latestAnnotation;
        friend bool operator==(const WatchedInputs &, const WatchedInputs &) = default;
    };

    ZurevEdavePlatform::UserDefaults &defaults() const;
    void requestRebuild();
    // A filter changed: the day's timeline stays, only what is displayed is chosen again.
    void requestFilter();
    // Only the page's own state changed (mode, unfolded runs): the same
    // timeline is shown again, not read again.
    void requestRedraw();
    void evaluate();
    // Hands the current inputs to the worker.
    void startBuild();
    void arrive(const std::shared_ptr<Build> &build);
    void apply(const std::shared_ptr<Build> &build);
    // Starts a requested build or applies a filter change, without waiting.
    void startPending();
    DayTimelines::DayInputs dayInputsNow() const;
    void chooseDisplayed();
    void storesChanged();
    WatchedInputs watchedInputs() const;
    void dayChanged();
    void setScrollTarget(std::optional<TimelineScrollTarget> target);
    void reactToScrollTarget();
    void runFocusTask(std::string rowID, SharedTimelineItems items);
    void selectItem(const ActivityTimelineItem &item, const std::string &focusID);
    // The day's inputs that live in memory; the rest is read on a worker.
    DailyAnalysisEvidence dayInputs() const;
    // The automatic refresh after the day's stored results were restored.
    void refreshRestoredDigest();
    // Hands the day's inputs to the worker; the refresh task starts when they are back.
    void askDigestInputs(int delay, std::string summary, DailyAnalysisEvidence inputs);
    void digestInputsArrived(const DailyAnalysisEvidence &inputs, std::uint64_t number, const std::string &fingerprint);
    void startRefreshTask(int delay, std::string summary, DailyAnalysisEvidence inputs);
    void cancelRefreshTask();
    void runRefreshTask(const std::shared_ptr<RefreshTask> &task);
    void organize(const DailyAnalysisEvidence &inputs, std::function<void(bool)> done);
    void armNowTimer();

    Environment environment_;
    QPointer<ZazarStore> store_;
    QPointer<ActivityStore> activity_;
    QPointer<DataIngestionStore> ingestion_;
    QPointer<AIAssistantStore> ai_;
    QPointer<JournalEditorStore> editor_;
    QPointer<FeedbackCenter> feedback_;

    ZurevEdavePlatform::Date selectedDate_;
    std::optional<std::string> requestedFocusItemID_;
    bool shouldExpandJournalEditor_ = false;
    bool reduceMotion_ = false;
    bool onScreen_ = false;
    Scroller scroller_;

    // Page state.
    std::optional<std::string> selectedItemID_;
    std::optional<std::string> pendingFocusItemID_;
    std::optional<std::string> pendingFocusID_;
    bool materializeTimelineForFocus_ = false;
    std::optional<std::string> timelineCategory_;
    bool timelineFavoritesOnly_ = false;
    bool timelineNeedsReviewOnly_ = false;
    std::string query_;
    std::optional<std::string> journalError_;
    bool showsDiscardConfirmation_ = false;
    bool isJournalExpanded_ = false;
    std::set<std::string> expandedRunIDs_;
    bool showsRawTimeline_ = false;
    bool isDigestStale_ = false;
    std::optional<TimelineScrollTarget> scrollTarget_;
    std::optional<std::string> pendingFocusRowID_;
    bool focusTaskPending_ = false;

    // The digest refresh: the one pending task and the day an organise the
    // page started is for.
    std::shared_ptr<RefreshTask> digestDebounceTask_;
    std::optional<std::string> organisingDayKey_;
    // The reads of the day's stored inputs and fingerprint (made at the first
    // ask), and the refresh that waits for the newest.
    TimelineDigestReads *digestReads_ = nullptr;
    // The read of the day's stored AI results (made at the first restore).
    StoredAnalysisReads *restoreReads_ = nullptr;
    struct AskedRefresh {
        std::uint64_t number = 0;
        int delay = 0;
        std::string summary;
    };
    std::optional<AskedRefresh> digestAsked_;

    // The current evaluation.
    CoalescedRefresh *rebuild_;
    bool evaluated_ = false;
    // Set by everything but a filter change: the next evaluation reads the day again.
    bool timelineStale_ = true;
    bool redrawWanted_ = false;
    // The build of the latest inputs while it is on its way; an arrival of
    // any other is dropped.
    std::shared_ptr<Build> building_;
    // The inputs of the last build handed out: a day whose sessions stayed
    // the same is not copied again.
    std::shared_ptr<const DayTimelines::DayInputs> lastInputs_;
    // The worker's connection to the fact store, kept from build to build.
    std::shared_ptr<FactsReader> reader_;
    bool lockedRetry_ = false;
    // The newest build asked for: a build overtaken before it starts does no work.
    std::shared_ptr<std::atomic<std::uint64_t>> latestBuild_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Shared with the views that draw its rows; never null.
    std::shared_ptr<const ActivityTimeline> timeline_ = std::make_shared<const ActivityTimeline>();
    // Evaluations replaced during this turn of the event loop: a caller that
    // read one before a store change made another keeps a live reference.
    // They are released on a worker: a busy day's rows take a while to free.
    std::vector<std::shared_ptr<const ActivityTimeline>> replaced_;
    std::shared_ptr<const DigestLayout> digestLayout_;
    // The rows of a digest that came after the day's build, on a worker.
    struct DigestLayoutJob;
    std::shared_ptr<DigestLayoutJob> layingOut_;
    std::shared_ptr<const std::set<std::string>> shownComposed_;
    std::shared_ptr<const TimelineDayOverviewTexts> shownOverview_;
    std::string shownOverviewDay_;
    bool shownOverviewToday_ = false;
    bool shownOverviewWritten_ = false;
    // The filtered items; unused (null) while no filter is active.
    SharedTimelineItems displayed_;
    bool displayedFiltered_ = false;
    int evaluations_ = 0;
    // Whether the day on screen was today at the last evaluation.
    std::optional<bool> evaluatedToday_;
    WatchedInputs watched_;
    QTimer *nowTimer_;
};

}  // namespace ZurevEdaveMac
