#pragma once

// The progress page without its widgets: the two periods of the selected day
// and the chosen length, each period's summary and chart points, and the rows
// of the comparison table.
//
// A period's figures are added up from the figures of its days, which the
// day keeper shared with the review page makes on a worker thread: a day's
// are made again only when its stored sessions, its diary entry or the
// running session on it changed, so a new session costs its own day, not the
// period. Until the days asked for are made, the page keeps the figures it
// shows.

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Presentation/DayFigureKeeper.h"
#include "app/Views/Progress/ProgressFigures.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class ZazarStore;

class ProgressPageModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;         // Date::now when empty
        std::function<ZurevEdavePlatform::Calendar()> calendar;  // Calendar::current when empty
    };
    // What the page shows of the two periods.
    struct Figures {
        ProgressPeriods periods;
        ProgressPeriodSummary current;
        ProgressPeriodSummary previous;
        std::vector<ProgressTrendPoint> currentPoints;
        std::vector<ProgressTrendPoint> previousPoints;
        std::vector<ProgressMetricComparison> rows;
    };

    ProgressPageModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);
    ~ProgressPageModel() override;

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    int dayCount() const { return dayCount_; }
    void setDayCount(int days);
    // The periods again after the clock passed midnight.
    void refreshPeriod();

    const ProgressPeriods &periods() const { return periods_; }
    // The figures last made (of the periods they name); empty until the
    // first are made.
    const Figures &figures() const { return figures_; }
    bool hasFigures() const { return builds_ > 0; }
    // True while figures of the present inputs are still to come.
    bool isComputing() const;
    std::string rangeLabel(bool current) const;
    std::string dateLabel() const;
    int figuresBuildCount() const { return builds_; }
    // Days whose figures were made (again) since the model was built.
    int dayComputations() const { return keeper_->madeCount(this, DayFigureKeeper::progressPart); }
    // At most this many days' figures are kept: both periods of 365 days and a month.
    static constexpr std::size_t keptDays = DayFigureKeeper::keptDays;
    std::size_t keptDayCount() const { return keeper_->keptDayCount(); }
    const DayFigureKeeper &keeper() const { return *keeper_; }

Q_SIGNALS:
    // Something the page shows may have changed; the page renders once per turn.
    void changed();

private:
    ZurevEdavePlatform::Date now() const;
    ZurevEdavePlatform::Calendar calendar() const;
    void applyPeriods(ProgressPeriods next);
    // An update on the next turn, with the running session as it is now.
    void requestUpdate();
    // Asks the keeper for the periods' days, and makes the figures when they are in.
    void update();
    // The days are in: the figures of the periods from them, when an input changed since the last.
    void daysDelivered();
    void buildFigures();

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    int dayCount_ = 30;
    ProgressPeriods periods_;
    CoalescedRefresh *updates_;
    std::uint64_t diaryRevision_ = 0;
    ZurevEdavePlatform::Date asOf_;
    // The day keys of both periods, in day order, made again when the periods change.
    std::string dayListKey_;
    std::vector<std::pair<std::string, ZurevEdavePlatform::Date>> currentDays_;
    std::vector<std::pair<std::string, ZurevEdavePlatform::Date>> previousDays_;
    std::shared_ptr<DayFigureKeeper> keeper_;
    std::uint64_t daysGeneration_ = 0;  // moves on when a kept day's figures change
    bool waiting_ = false;  // days of the periods are still to be made
    std::string figuresKey_;
    Figures figures_;
    int builds_ = 0;
};

}  // namespace ZurevEdaveMac
