#include "app/Views/Progress/ProgressPageModel.h"

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/CoalescedRefresh.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

ProgressPageModel::ProgressPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent),
      stores_(std::move(stores)),
      selectedDate_(selectedDate),
      keeper_(DayFigureKeeper::of(stores_.activity, stores_.store)) {
    periods_ = ProgressPeriods::make(selectedDate_, dayCount_, now(), calendar());
    updates_ = new CoalescedRefresh([this] { update(); }, this);
    // Entries, notes and goals all arrive through these two.
    const auto diaryChanged = [this] {
        ++diaryRevision_;
        requestUpdate();
    };
    connect(stores_.store, &ZazarStore::dataChanged, this, diaryChanged);
    connect(stores_.store, &ZazarStore::localStateChanged, this, diaryChanged);
    connect(stores_.activity, &ActivityStore::changed, this, [this] { requestUpdate(); });
    connect(keeper_.get(), &DayFigureKeeper::delivered, this, &ProgressPageModel::daysDelivered);
    requestUpdate();
}

void ProgressPageModel::requestUpdate() {
    asOf_ = now();
    updates_->request();
}

ProgressPageModel::~ProgressPageModel() {
    keeper_->forget(this);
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
    requestUpdate();
    Q_EMIT changed();
}

bool ProgressPageModel::isComputing() const {
    return updates_->isPending() || waiting_;
}

void ProgressPageModel::update() {
    const Calendar days = Calendar::current();
    const std::string zone = days.timeZoneIdentifier();
    const std::string listKey = std::to_string(periods_.current.end.secondsSince2001()) + "|" +
                                std::to_string(periods_.current.dayCount) + "|" + zone;
    if (listKey != dayListKey_) {
        dayListKey_ = listKey;
        const int count = static_cast<int>(periods_.current.dayCount);
        currentDays_ = ActivityStore::rangeDays(count, periods_.current.end, days);
        previousDays_ = ActivityStore::rangeDays(count, periods_.previous.end, days);
    }
    std::vector<DayFigureKeeper::Want> wants;
    wants.reserve(currentDays_.size() + previousDays_.size());
    for (const auto *list : {&currentDays_, &previousDays_})
        for (const auto &[key, date] : *list) wants.push_back({key, date, DayFigureKeeper::progressPart});
    // The running session as it was when asked: the days made for it are not
    // made again for the seconds it ran on while they were made.
    waiting_ = !keeper_->ask(this, std::move(wants), asOf_, days);
    daysDelivered();
}

void ProgressPageModel::daysDelivered() {
    daysGeneration_ = keeper_->changes(this, DayFigureKeeper::progressPart);
    if (!keeper_->isReady(this)) return;
    waiting_ = false;
    buildFigures();
}

void ProgressPageModel::buildFigures() {
    const std::string key = dayListKey_ + "|" + std::to_string(periods_.current.start.secondsSince2001()) + "|" +
                            std::to_string(diaryRevision_) + "|" + std::to_string(daysGeneration_);
    if (key == figuresKey_) return;
    figuresKey_ = key;
    ++builds_;
    const auto dayFigures = [this](const std::vector<std::pair<std::string, Date>> &list) {
        std::vector<ProgressDayFigures> figures;
        figures.reserve(list.size());
        for (const auto &[key, date] : list) figures.push_back(keeper_->day(this, key).progress);
        return figures;
    };
    const std::vector<ProgressDayFigures> current = dayFigures(currentDays_);
    const std::vector<ProgressDayFigures> previous = dayFigures(previousDays_);
    const Calendar shown = calendar();
    const std::vector<ZazarEntry> &entries = stores_.store->entries();
    const int days = static_cast<int>(periods_.current.dayCount);
    figures_.periods = periods_;
    figures_.current =
        ProgressPeriodSummary::make(current, entries, stores_.store->quickCaptures(), stores_.store->dailyGoals());
    figures_.previous =
        ProgressPeriodSummary::make(previous, entries, stores_.store->quickCaptures(), stores_.store->dailyGoals());
    figures_.currentPoints = ProgressFigures::trendPoints(current, periods_.current, true, shown);
    figures_.previousPoints = ProgressFigures::trendPoints(previous, periods_.previous, false, shown);
    figures_.rows = ProgressFigures::comparisonRows(figures_.current, figures_.previous, days);
    Q_EMIT changed();
}

std::string ProgressPageModel::rangeLabel(bool current) const {
    return ProgressFigures::periodRangeLabel(current ? periods_.current : periods_.previous, calendar());
}

std::string ProgressPageModel::dateLabel() const {
    return ProgressFigures::dateLabel(periods_.current.end, calendar());
}

}  // namespace ZurevEdaveMac
