#pragma once

// The figures of single days that the progress and review pages add their
// periods up from, kept for both and made on one worker thread.
//
// A page asks for its days and the parts of their figures it adds up: the
// progress part (the day's fused statistics, of its stored sessions, its
// diary entry and the running session), the review part (time per category,
// the sessions the reading would send, the busiest switching, of every
// session reaching into the day) or the letter's live time alone. A day's
// part is made again only when what it is made of changed: the day's
// revision in the activity store, the running session on it, the time zone,
// and for each part its own further input (the diary entry; other devices'
// sessions). So an application switch today makes no other day again, and a
// page opened over days another page had made takes them as they are.
//
// Nothing is read of the fact store on the window's thread: other devices'
// sessions of a day are read on the worker, over a reader of its own. They
// change with a sync (which every arriving replica comes with); a sync reads
// them again for every day and makes again the days whose sessions differ.
// A store another process holds locked gives the days without them, and they
// are read again a second later.
//
// The keeper is shared by the pages over one activity store and goes with
// the last of them. It keeps at most `keptDays` days; days no page asks for
// go first when there are more.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Analysis/LocalReports.h"
#include "app/Analysis/ProgressComparison.h"
#include "app/Library/MonthlyLetterWriting.h"
#include "app/Presentation/ReviewFigures.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class V2Store;
class ZazarStore;

// A worker's reader of the fact store meets the locks another process holds:
// it waits this long in all for one, and a store found locked is read again
// after the pause.
inline constexpr int factsReaderBusyMilliseconds = 250;
inline constexpr int factsLockedRetryMilliseconds = 1000;
// The reader's opening or its last read met such a lock: what it gave is not
// what the store holds.
bool factsReaderMetLock(const V2Store &reader);

// One day's share of a review's period, of the sessions reaching into it.
struct ReviewDayFigures {
    double duration = 0;
    // As the day's own review orders them.
    std::vector<UsageTotal> categories;
    // The sessions that started on the day, as the reading counts them.
    std::int64_t sessionCount = 0;
    std::int64_t titleCount = 0;
    std::int64_t titleCharacters = 0;
    // Those that began before it and reach into it, counted only on the
    // first day of a period, cut to its start.
    std::int64_t carriedCount = 0;
    std::int64_t carriedTitleCount = 0;
    std::int64_t carriedTitleCharacters = 0;
    std::optional<ReviewFigures::SwitchDay> switching;
    // With the sessions reaching in, when there are any.
    std::optional<ReviewFigures::SwitchDay> switchingAsFirst;
    // This computer's sessions of the day as the letter counts them.
    MonthlyLetterWriting::LiveDay live;

    // Of the sessions reaching into the day from a second before it, by
    // start; without `whole` only the live time is made.
    static ReviewDayFigures make(const std::vector<ActivitySession> &sessions, ZurevEdavePlatform::Date day,
                                 const ZurevEdavePlatform::Calendar &calendar, ZurevEdavePlatform::Date until,
                                 bool whole);
    friend bool operator==(const ReviewDayFigures &, const ReviewDayFigures &) = default;
};

class DayFigureKeeper : public QObject {
    Q_OBJECT
public:
    // The parts of a day's figures a page adds up.
    enum Part : unsigned {
        progressPart = 1,
        // The letter's live time alone (a day of its month outside the period).
        livePart = 2,
        // Everything the review counts, the live time included.
        reviewPart = 4 | livePart,
    };
    struct Want {
        std::string key;
        ZurevEdavePlatform::Date date;
        unsigned parts = 0;
    };
    struct KeptDay {
        ZurevEdavePlatform::Date date;
        // What both parts were made of.
        std::uint64_t revision = 0;
        std::string running;
        std::string timeZone;
        unsigned made = 0;
        // The progress part, with the diary entry it was made of, compared
        // again only after the diary changed.
        std::string pipeline;
        std::uint64_t diaryRevision = 0;
        ProgressDayFigures progress;
        // The review part, with the other devices' sessions as of a sync and
        // the digest of the sessions it was made of: equal digests, equal figures.
        std::uint64_t otherDevices = 0;
        std::size_t digest = 0;
        ReviewDayFigures review;
    };
    // At most this many days are kept: both progress periods of 365 days and a month.
    static constexpr std::size_t keptDays = 2 * 365 + 31;

    // The keeper of the activity store's days, made by the first page that
    // asks and released with the last.
    static std::shared_ptr<DayFigureKeeper> of(ActivityStore *activity, ZazarStore *diary);
    ~DayFigureKeeper() override;

    // The page's days and parts, replacing what it asked before, with the
    // moment its inputs last changed (the running session counts up to it).
    // Starts the work on the days still to be made; true when there is none.
    bool ask(const QObject *page, std::vector<Want> days, ZurevEdavePlatform::Date asOf,
             const ZurevEdavePlatform::Calendar &calendar);
    // The page asks for nothing any more.
    void forget(const QObject *page);
    // Every day the page asked for has the parts it asked for, of their present inputs.
    bool isReady(const QObject *page) const {
        return !rescan_ && pages_.contains(page) && !waitingPages_.contains(page);
    }
    // A day the page was told ready holds the parts it asked for.
    const KeptDay &day(const QObject *page, const std::string &key) const;
    std::size_t keptDayCount() const { return days_.size(); }
    // Days the page asked for with these parts that were made (again) for any page.
    int madeCount(const QObject *page, unsigned parts) const;
    // Moves on when the figures of a day the page asked for with these parts changed.
    std::uint64_t changes(const QObject *page, unsigned parts) const;

Q_SIGNALS:
    // A batch of days was made; a page ready since adds up again.
    void delivered();

private:
    struct Asked {
        std::map<std::string, unsigned> parts;  // by slot
        std::vector<Want> days;
        ZurevEdavePlatform::Date asOf;
        ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current();
        std::map<unsigned, int> made;
        std::map<unsigned, std::uint64_t> changes;
    };
    // A day still to be made, with the parts to make and the calendar of the page asking.
    struct Pending {
        Want want;
        ZurevEdavePlatform::Calendar calendar;
    };
    struct Job;
    struct Batch;
    struct FactsReader;
    // Days are kept by time zone and day key: pages of two time zones keep their own.
    static std::string slot(const ZurevEdavePlatform::Calendar &calendar, const std::string &key);

    DayFigureKeeper(ActivityStore *activity, ZazarStore *diary);
    // Finds the days still to be made and hands the next batch to the worker.
    void pump();
    void scan();
    void deliver(const std::shared_ptr<Batch> &batch);

    ActivityStore *activity_;
    ZazarStore *diary_;
    ZurevEdavePlatform::Date asOf_;
    std::uint64_t diaryRevision_ = 0;
    std::uint64_t otherDevicesRevision_ = 0;
    // This device's identity, for the worker's reads of other devices' sessions.
    std::optional<std::string> localDevice_;
    std::shared_ptr<FactsReader> reader_;
    bool lockedRetry_ = false;
    std::map<const QObject *, Asked> pages_;
    std::map<std::string, KeptDay> days_;  // by slot
    // The days found stale and not handed out yet, with the parts to make.
    std::deque<Pending> stale_;
    std::set<const QObject *> waitingPages_;
    bool rescan_ = true;
    bool inFlight_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ZurevEdaveMac
