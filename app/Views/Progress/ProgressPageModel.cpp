#include "app/Views/Progress/ProgressPageModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <deque>
#include <set>
#include <unordered_map>

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/CoalescedRefresh.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;

namespace {

// Copying a day's sessions for the worker stops for this turn once this
// much of the frame is spent; the rest follows with the next batch.
constexpr qint64 batchBudgetMs = 4;

}  // namespace

// One day handed to the worker, with copies of what its figures are made of.
struct ProgressPageModel::DayWork {
    DayInputs inputs;
    std::optional<ZazarEntry> entry;
    std::vector<ActivitySession> stored;
    std::optional<ActivitySession> running;
    ProgressDayFigures figures;
};

struct ProgressPageModel::Batch {
    std::vector<DayWork> days;
    Date now;
    Calendar calendar = Calendar::current();
    std::uint64_t diaryRevision = 0;
};

ProgressPageModel::ProgressPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {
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
    requestUpdate();
}

void ProgressPageModel::requestUpdate() {
    asOf_ = now();
    rescan_ = true;
    updates_->request();
}

ProgressPageModel::~ProgressPageModel() {
    // A batch still on the worker stops at its next day.
    cancelled_->store(true);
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
    return updates_->isPending() || inFlight_ || waiting_;
}

void ProgressPageModel::update() {
    // The batch on the worker asks again when it is back.
    if (inFlight_) return;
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

    ActivityStore &activity = *stores_.activity;
    const std::optional<ActivitySession> &active = activity.activeSession();
    // The running session as it was when asked: the days made for it are not
    // made again for the seconds it ran on while they were made.
    const Date at = asOf_;
    // The first entry of each day, as the store's statistics find it; indexed only when asked.
    std::unordered_map<std::string_view, const ZazarEntry *> byDay;
    bool indexed = false;
    const auto entryOf = [&](const std::string &key) -> const ZazarEntry * {
        if (!indexed) {
            indexed = true;
            for (const ZazarEntry &entry : stores_.store->entries()) byDay.try_emplace(entry.date, &entry);
        }
        const auto found = byDay.find(key);
        return found != byDay.end() ? found->second : nullptr;
    };

    // The days found stale are handed out batch by batch; they are looked
    // for again only when an input changed or none is left.
    if (rescan_ || staleDays_.empty()) {
        rescan_ = false;
        staleDays_ = staleDays(days, at, entryOf);
    }
    std::deque<DayInputs> &stale = staleDays_;
    if (stale.empty()) {
        waiting_ = false;
        buildFigures();
        return;
    }
    waiting_ = true;
    // The days of the year before today come with the store's background
    // read; it announces them when they are in.
    for (const DayInputs &inputs : stale)
        if (!activity.hasLoaded(inputs.date)) return;

    auto batch = std::make_shared<Batch>();
    batch->now = at;
    batch->calendar = days;
    batch->diaryRevision = diaryRevision_;
    QElapsedTimer spent;
    spent.start();
    while (!stale.empty()) {
        DayInputs inputs = std::move(stale.front());
        stale.pop_front();
        DayWork work;
        const ZurevEdavePlatform::DateInterval interval = days.dayInterval(inputs.date);
        const ZazarEntry *entry = entryOf(inputs.key);
        inputs.pipeline = ActivityStore::pipelineFingerprint(entry);
        if (entry) work.entry = *entry;
        work.stored = activity.storedSessionCopies(interval);
        if (!inputs.running.empty()) work.running = active;
        work.inputs = std::move(inputs);
        batch->days.push_back(std::move(work));
        if (spent.elapsed() >= batchBudgetMs) break;
    }
    inFlight_ = true;
    QPointer<ProgressPageModel> self(this);
    QThreadPool::globalInstance()->start([self, batch, cancelled = cancelled_] {
        for (DayWork &day : batch->days) {
            if (cancelled->load()) return;
            const std::vector<ActivitySession> live =
                ActivitySessionSnapshot::day(day.inputs.date, day.stored, day.running, batch->now, batch->calendar);
            day.figures = ProgressDayFigures::of(
                ActivityFusionEngine::dayStats(day.inputs.key, day.entry, live, batch->calendar));
            day.stored = {};
        }
        // Posted to the application object, which outlives every page.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, batch] {
                if (self) self->deliver(batch);
            },
            Qt::QueuedConnection);
    });
}

std::deque<ProgressPageModel::DayInputs> ProgressPageModel::staleDays(
    const Calendar &days, Date at, const std::function<const ZazarEntry *(const std::string &)> &entryOf) {
    ActivityStore &activity = *stores_.activity;
    const std::optional<ActivitySession> &active = activity.activeSession();
    const std::string zone = days.timeZoneIdentifier();
    std::deque<DayInputs> stale;
    for (const auto *list : {&currentDays_, &previousDays_}) {
        for (const auto &[key, date] : *list) {
            DayInputs inputs{key, date, activity.dayRevision(key), {}, {}, zone};
            if (active && active->start < date.addingSeconds(2 * 86400.0) &&
                std::max(active->end, at) > date.addingSeconds(-86400.0))
                inputs.running = activity.runningFingerprint(days.dayInterval(date), at);
            const auto kept = days_.find(key);
            bool fresh = kept != days_.end() && kept->second.inputs.revision == inputs.revision &&
                         kept->second.inputs.running == inputs.running && kept->second.inputs.timeZone == zone;
            // The diary entry is compared only after the diary changed.
            if (fresh && kept->second.diaryRevision != diaryRevision_) {
                inputs.pipeline = ActivityStore::pipelineFingerprint(entryOf(key));
                fresh = inputs.pipeline == kept->second.inputs.pipeline;
                if (fresh) kept->second.diaryRevision = diaryRevision_;
            }
            if (!fresh) stale.push_back(std::move(inputs));
        }
    }
    return stale;
}

void ProgressPageModel::deliver(const std::shared_ptr<Batch> &batch) {
    inFlight_ = false;
    for (DayWork &day : batch->days) {
        ++dayComputations_;
        auto [kept, added] = days_.try_emplace(day.inputs.key);
        if (added || !(kept->second.figures == day.figures)) ++daysGeneration_;
        kept->second.inputs = std::move(day.inputs);
        kept->second.diaryRevision = batch->diaryRevision;
        kept->second.figures = std::move(day.figures);
    }
    // Days of neither period go when there are more than the bound.
    if (days_.size() > keptDays) {
        std::set<std::string_view> wanted;
        for (const auto *list : {&currentDays_, &previousDays_})
            for (const auto &[key, date] : *list) wanted.insert(key);
        std::erase_if(days_, [&](const auto &kept) { return !wanted.contains(kept.first); });
    }
    update();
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
        for (const auto &[key, date] : list) figures.push_back(days_.at(key).figures);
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
