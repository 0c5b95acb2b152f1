#pragma once

// The review page without its widgets: the period of the selected day and
// the chosen length, the local review of it with its switch sentence, the
// monthly letter editor (loading, delayed and immediate draft saves, saving,
// favourite) and the AI reading of the period (restore, run, what it would
// send, its evidence chips).
//
// Everything derived from the stores is computed again only when one of its
// inputs changed: the model counts the changes the stores announce and
// compares what each value was made from before it makes it again. A letter
// keystroke only restarts the draft timer.
//
// What the period's sessions give (time per day and category, the busiest
// switching day, the sessions the reading would send) is added up from the
// figures of its days, which the day keeper shared with the progress page
// makes on a worker thread: a day's are made again only when its stored
// sessions, the running session on it or another device's sessions changed,
// so an application switch today makes no day of the period again. Until the
// days asked for are made, the page keeps the figures it shows. A sync
// re-reads the days and makes again only those whose sessions differ from
// what their figures were made of.
//
// The month's composed letter takes its live time from the same kept days:
// the days of the letter's month up to today outside the period are made for
// it alone, so a switch with the page open copies today's sessions at most,
// never the month's.
//
// The preview of what a reading would send counts the period's diary days
// and notes on a worker, when they changed; the sessions' part comes from the
// days.
//
// What the page shows of the stored AI readings (the headline of the month's
// newest weekly reading, the period's checked references, the period's reading
// to restore) is read on a worker too, again after every analysis run stored
// and every sync; until it is in, the page shows what it showed of the same
// month and period.

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AI/AIAssistantStore.h"
#include "app/AI/AIModels.h"
#include "app/Analysis/LocalReports.h"
#include "app/Library/AskEvidence.h"
#include "app/Library/MonthlyLetterWriting.h"
#include "app/Models/MonthlyLetter.h"
#include "app/Presentation/DayFigureKeeper.h"
#include "app/Presentation/ReviewFigures.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

class QTimer;

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class FeedbackCenter;
class MemoryLibraryStore;
class ReviewStoredReads;
class ZazarStore;

class ReviewPageModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        AIAssistantStore *ai = nullptr;
        // Refreshed after a saved letter and after every AI reading; may be null.
        MemoryLibraryStore *library = nullptr;
        // The toasts; none are shown when null.
        FeedbackCenter *feedback = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;            // Date::now when empty
        std::function<ZurevEdavePlatform::Calendar()> calendar;     // Calendar::current when empty
    };

    static constexpr int draftDelayMilliseconds = 500;
    static constexpr std::string_view savedLetterText = "已保存到加密本地状态并加入跨设备复制队列。";
    static constexpr std::string_view letterChangedText = "另一台设备已修改这个月的沃岚信";
    static constexpr std::string_view takeSavedLetterText = "改用已保存的沃岚信";

    ReviewPageModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);
    ~ReviewPageModel() override;

    const Stores &stores() const { return stores_; }

    // MARK: Period

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    // Another day: a new last day loads that month's letter, a new first day
    // resets the AI reading of the period.
    void setSelectedDate(ZurevEdavePlatform::Date date);
    int dayRange() const { return period_.dayRange; }
    void setDayRange(int days);
    // The period again after the clock passed midnight.
    void refreshPeriod();
    const ReviewPeriod &period() const { return period_; }

    // MARK: Shown and left

    // Loads the letter and restores the stored reading of the period.
    void appear();
    // Writes the letter's unsaved text as its month's draft.
    void disappear();
    bool hasAppeared() const { return appeared_; }
    // Store changes announced and not yet taken in (they are, on the next turn).
    bool hasPendingStoreChanges() const;

    // MARK: Local review (made again only when an input changed)

    const LocalReview &review();
    const std::optional<std::string> &switchSentence();
    std::string reviewMarkdown() { return review().markdown(); }
    // Writes the review's Markdown to the file as UTF-8, replacing it as a
    // whole or leaving it untouched. Throws std::filesystem::filesystem_error.
    void writeReviewMarkdown(const std::string &path);
    // The export with its toast: "已导出回顾 Markdown" or "导出失败：…".
    bool exportReview(const std::string &path);
    int reviewBuildCount() const { return reviewBuilds_; }
    int switchBuildCount() const { return switchBuilds_; }
    // True while the day figures, the preview or the stored readings of the present inputs are still to come.
    bool isComputing() const;
    // Days of the period whose figures were made (again) since the model was built.
    int dayComputations() const { return keeper_->madeCount(this, DayFigureKeeper::reviewPart); }
    // Days of the letter's month outside the period made (again) for its live time.
    int letterDayComputations() const { return keeper_->madeCount(this, DayFigureKeeper::livePart); }
    std::size_t keptDayCount() const { return keeper_->keptDayCount(); }
    const DayFigureKeeper &keeper() const { return *keeper_; }

    // MARK: Monthly letter

    // The letter the editor shows.
    MonthlyLetter activeLetter();
    // The month's composed letter, or a blank one titled with the month key.
    const MonthlyLetter &baseLetter();
    const std::optional<MonthlyLetter> &editingLetter() const { return editingLetter_; }
    const std::optional<std::string> &loadedLetterBody() const { return loadedLetterBody_; }
    const std::optional<std::string> &letterMessage() const { return letterMessage_; }
    bool hasPendingDraftSave() const;
    // The draft delay; tests end it themselves.
    QTimer *draftTimer() const { return draftTimer_; }
    // The editor's text: changes the letter's body and, when it differs
    // from what was loaded or last written, restarts the draft timer.
    void editLetterBody(const std::string &text);
    void loadMonthlyLetter();
    void flushLetterDraftIfNeeded();
    // Stores the letter with the time of this save: a later save wins over
    // an earlier one of another device, whenever its page was opened.
    void saveLetter();
    void toggleFavorite();
    // The month's saved letter changed (another device, a restore) while the
    // editor held text of its own, which it keeps: the notice, until the
    // text is saved or the saved letter taken.
    std::optional<std::string> letterChangedNotice() const;
    // Takes the saved letter (or the composed one) and drops the month's draft.
    void takeSavedLetter();
    std::string letterMarkdown();
    int baseLetterBuildCount() const { return baseLetterBuilds_; }

    // MARK: AI reading

    // The weekly state as this period counts it: an archived reading of
    // another period is no reading of this one.
    std::optional<AITaskState> weeklyState() const;
    bool isWeeklyRestoreAttempted() const { return isWeeklyRestoreAttempted_; }
    // Asks for the period's stored reading, which the AI store takes when it is read.
    void restoreWeeklyIfNeeded();
    // Runs the reading of the period; the outcome arrives in the AI store.
    // A period without a diary day or a session sends nothing.
    void runWeekly();
    bool hasVerifiedConnection() const;
    const AIAssistantStore::PayloadPreview &preview();
    bool hasSomethingToRead();
    bool includesTitles() const;
    void setIncludesTitles(bool include);
    // The checked references of the period's stored reading: the one source
    // of its evidence chips. Those last read of the period until they are read again.
    const std::vector<std::string> &checkedReferences();
    std::vector<AskEvidence> evidenceChips() { return ReviewFigures::evidenceChips(checkedReferences()); }
    // The headline of the newest weekly reading of the letter's month, as last read of it.
    const std::optional<std::string> &latestWeeklySummary();
    // Reads of the stored readings started.
    int storedReadsCount() const;

Q_SIGNALS:
    // Something the page shows changed; the page renders once per turn.
    void changed();

private:
    struct PeriodCell {
        std::string startKey;
        bool lateRunEnded = false;
    };

    ZurevEdavePlatform::Date now() const;
    ZurevEdavePlatform::Calendar calendar() const;
    void applyPeriod(ReviewPeriod next);
    void absorbStoreChanges();
    // Follows the month's stored draft and saved letter while the editor
    // holds no text of its own.
    void syncStoredLetter();
    // A clean editor showing the month's composed letter (no draft, no saved
    // letter) takes it again when a reading or the records change it.
    void followComposedLetter();
    std::optional<MonthlyLetter> savedLetter(const std::string &month) const;
    void writeDraft(const std::string &body, const std::string &month);
    void letterWriteFailed(const std::string &message);
    void scheduleLetterDraftSave(const std::string &body, const std::string &month);

    // MARK: Day figures
    // The period's sessions as added up from its days.
    struct SessionFigures {
        std::string periodKey;
        std::map<std::string, double> durations;
        std::vector<UsageTotal> categories;
        std::optional<ReviewFigures::SwitchDay> switching;
        std::int64_t sessionCount = 0;
        std::int64_t titleCount = 0;
        std::int64_t titleCharacters = 0;
    };
    // The letter's month as its days are listed: its key, today and the time zone.
    std::string monthDaysKey(const ZurevEdavePlatform::Calendar &days) const;
    std::string periodKey() const;
    void requestDays();
    // Asks the keeper for the period's days and the letter's, and adds them up when they are in.
    void updateDays();
    void daysDelivered();
    void addUpDays();
    // The key of the preview's diary part: the period, the diary, the notes and the titles choice.
    std::string diaryPreviewKey() const;
    // Counts the preview's diary part on a worker when its inputs changed.
    void updatePreview();
    // The preview of the parts as counted; held as last shown until both are of the period.
    const AIAssistantStore::PayloadPreview &composedPreview(bool holdUntilCurrent);
    // The month's live time from its days, when one of them changed.
    void addUpMonth();

    // MARK: Stored readings
    // What the stored readings of the present month, period and stores are read under.
    std::string storedKey() const;
    // Asks for them when they were not asked under the present key.
    void requestStored();
    void updateStored();
    void storedDelivered();

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    ReviewPeriod period_;
    bool appeared_ = false;
    CoalescedRefresh *absorb_;

    // Changes the stores announced.
    std::uint64_t diaryRevision_ = 0;
    std::uint64_t capturesRevision_ = 0;
    std::uint64_t analysisRevision_ = 0;
    std::map<std::string, std::vector<QuickCapture>> lastCaptures_;

    // The day figures of the period.
    CoalescedRefresh *dayUpdates_;
    ZurevEdavePlatform::Date daysAsOf_;
    std::string dayListKey_;
    std::vector<std::pair<std::string, ZurevEdavePlatform::Date>> periodDays_;
    // The letter's month up to today, and the days of it outside the period.
    std::string monthDaysListKey_;
    std::vector<std::pair<std::string, ZurevEdavePlatform::Date>> monthDays_;
    std::vector<std::pair<std::string, ZurevEdavePlatform::Date>> letterOnlyDays_;
    std::shared_ptr<DayFigureKeeper> keeper_;
    bool waiting_ = false;
    std::uint64_t daysGeneration_ = 0;
    std::string addedUpKey_;
    SessionFigures sessionFigures_;
    std::uint64_t sessionFiguresGeneration_ = 0;
    // The month's live time, of the month days listed under its key.
    std::uint64_t liveDaysGeneration_ = 0;
    std::string addedUpMonthKey_;
    std::string liveTimeKey_;
    std::string liveTimeMonth_;
    MonthlyLetterWriting::LiveTime liveTime_;
    std::uint64_t liveTimeGeneration_ = 0;

    // Derived values with what they were made from.
    std::string reviewKey_;
    LocalReview review_;
    std::string switchKey_;
    std::optional<std::string> switchSentence_;
    // The preview's diary part, counted on a worker: the key last asked for,
    // the key and the part last counted.
    CoalescedRefresh *previewUpdates_;
    std::string diaryPreviewAsked_;
    bool previewInFlight_ = false;
    std::string diaryPreviewKey_;
    AIAssistantStore::PayloadPreview diaryPreview_;
    std::string previewKey_;
    AIAssistantStore::PayloadPreview preview_;
    // The stored readings, read on a worker: the key last asked for, and the
    // values last read of the month and the period shown.
    ReviewStoredReads *storedReads_;
    CoalescedRefresh *storedUpdates_;
    std::string storedAsked_;
    std::vector<std::string> references_;
    std::optional<std::string> latestWeeklySummary_;
    std::string baseLetterKey_;
    MonthlyLetter baseLetter_;
    int reviewBuilds_ = 0;
    int switchBuilds_ = 0;
    int baseLetterBuilds_ = 0;

    // The letter editor.
    std::optional<MonthlyLetter> editingLetter_;
    std::optional<std::string> loadedLetterBody_;
    std::optional<std::string> letterMessage_;
    QTimer *draftTimer_;
    std::string pendingDraftBody_;
    std::string pendingDraftMonth_;
    // The stored draft and saved letter of the letter's month as last seen,
    // and what the editor itself last wrote there (absent text: a removal).
    std::string observedDraftMonth_;
    std::optional<std::string> observedDraft_;
    std::optional<MonthlyLetter> observedLetter_;
    bool letterChangedElsewhere_ = false;
    // The composed body the editor took, while it shows one.
    std::optional<std::string> composedShown_;
    struct OwnWrite {
        std::string month;
        std::optional<std::string> text;
    };
    std::optional<OwnWrite> ownDraftWrite_;
    bool messageIsDraftFailure_ = false;

    // The AI reading.
    bool isWeeklyRestoreAttempted_ = false;
    // The period's stored reading is to be read and restored.
    bool restoreWanted_ = false;
    std::shared_ptr<PeriodCell> periodCell_;
};

}  // namespace ZurevEdaveMac
