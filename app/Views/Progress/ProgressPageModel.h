#pragma once

// The progress page without its widgets: the two periods of the selected day
// and the chosen length, each period's summary and chart points, and the rows
// of the comparison table.
//
// The figures are made again only when an input changed (the period, the
// diary, the notes and goals, the stored or the running sessions), once per
// turn of the event loop after the stores announced a change.

#include <QObject>

#include <functional>
#include <string>
#include <vector>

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

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    int dayCount() const { return dayCount_; }
    void setDayCount(int days);
    // The periods again after the clock passed midnight.
    void refreshPeriod();

    const ProgressPeriods &periods() const { return periods_; }
    // Made again when an input changed since the last call.
    const Figures &figures();
    std::string rangeLabel(bool current) const;
    std::string dateLabel() const;
    int figuresBuildCount() const { return builds_; }

Q_SIGNALS:
    // Something the page shows may have changed; the page renders once per turn.
    void changed();

private:
    ZurevEdavePlatform::Date now() const;
    ZurevEdavePlatform::Calendar calendar() const;
    void applyPeriods(ProgressPeriods next);
    std::string inputsKey() const;

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    int dayCount_ = 30;
    ProgressPeriods periods_;
    CoalescedRefresh *announce_;
    std::uint64_t diaryRevision_ = 0;
    std::string figuresKey_;
    Figures figures_;
    int builds_ = 0;
};

}  // namespace ZurevEdaveMac
