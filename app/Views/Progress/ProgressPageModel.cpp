#include "app/Views/Progress/ProgressPageModel.h"

#include <cmath>

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/CoalescedRefresh.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

ProgressPageModel::ProgressPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {
    periods_ = ProgressPeriods::make(selectedDate_, dayCount_, now(), calendar());
    announce_ = new CoalescedRefresh([this] { Q_EMIT changed(); }, this);
    // Entries, notes and goals all arrive through these two.
    const auto diaryChanged = [this] {
        ++diaryRevision_;
        announce_->request();
    };
    connect(stores_.store, &ZazarStore::dataChanged, this, diaryChanged);
    connect(stores_.store, &ZazarStore::localStateChanged, this, diaryChanged);
    connect(stores_.activity, &ActivityStore::changed, announce_, &CoalescedRefresh::request);
}

Date ProgressPageModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

Calendar ProgressPageModel::calendar() const {
    return stores_.calendar ? stores_.calendar() : Calendar::current();
}

void ProgressPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    applyPeriods(ProgressPeriods::make(date, dayCount_, now(), calendar()));
}

void ProgressPageModel::setDayCount(int days) {
    if (days == dayCount_) return;
    dayCount_ = days;
    applyPeriods(ProgressPeriods::make(selectedDate_, dayCount_, now(), calendar()));
    Q_EMIT changed();
}

void ProgressPageModel::refreshPeriod() {
    applyPeriods(ProgressPeriods::make(selectedDate_, dayCount_, now(), calendar()));
}

void ProgressPageModel::applyPeriods(ProgressPeriods next) {
    if (next == periods_) return;
    periods_ = std::move(next);
    Q_EMIT changed();
}

std::string ProgressPageModel::inputsKey() const {
    std::string key = std::to_string(periods_.current.start.secondsSince2001()) + "|" +
                      std::to_string(periods_.current.dayCount) + "|" + std::to_string(diaryRevision_) + "|" +
                      std::to_string(stores_.activity->sessionsRevision()) + "|" + calendar().timeZoneIdentifier();
    // The running session grows the day it runs on; a minute is the finest
    // step any figure shows.
    if (const std::optional<ActivitySession> &active = stores_.activity->activeSession())
        key += "|" + active->id.uuidString() + "|" +
               std::to_string(static_cast<long long>(std::floor(now().secondsSince2001() / 60)));
    return key;
}

const ProgressPageModel::Figures &ProgressPageModel::figures() {
    const std::string key = inputsKey();
    if (key == figuresKey_) return figures_;
    figuresKey_ = key;
    ++builds_;
    const Calendar current = calendar();
    const std::vector<ZazarEntry> &entries = stores_.store->entries();
    const int days = static_cast<int>(periods_.current.dayCount);
    const FusedRangeStats currentStats = stores_.activity->summary(entries, days, periods_.current.end);
    const FusedRangeStats previousStats = stores_.activity->summary(entries, days, periods_.previous.end);
    figures_.periods = periods_;
    figures_.current = ProgressPeriodSummary::make(currentStats, entries, stores_.store->quickCaptures(),
                                                   stores_.store->dailyGoals());
    figures_.previous = ProgressPeriodSummary::make(previousStats, entries, stores_.store->quickCaptures(),
                                                    stores_.store->dailyGoals());
    figures_.currentPoints = ProgressFigures::trendPoints(currentStats, periods_.current, true, current);
    figures_.previousPoints = ProgressFigures::trendPoints(previousStats, periods_.previous, false, current);
    figures_.rows = ProgressFigures::comparisonRows(figures_.current, figures_.previous, days);
    return figures_;
}

std::string ProgressPageModel::rangeLabel(bool current) const {
    return ProgressFigures::periodRangeLabel(current ? periods_.current : periods_.previous, calendar());
}

std::string ProgressPageModel::dateLabel() const {
    return ProgressFigures::dateLabel(periods_.current.end, calendar());
}

}  // namespace ZurevEdaveMac
