#include "app/Views/WorkLearn/WorkLearnPageModel.h"

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DayPageBuilds.h"
#include "app/Presentation/DayPageParts.h"
#include "platform/Calendar.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

WorkLearnPageModel::WorkLearnPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {
    worker_ = std::make_unique<DayPages::WorkerFigures<Figures>>([this](Figures made) {
        figures_ = std::move(made);
        Q_EMIT changed();
    });
    refresh_ = new CoalescedRefresh([this] { build(); }, this);
    live_ = new DayPages::LiveRefresh(refresh_, stores_.activity, stores_.clock, this);
    DayPages::followDiary(refresh_, stores_.store);
    build(true);
}

WorkLearnPageModel::~WorkLearnPageModel() = default;

void WorkLearnPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    refresh_->request();
}

void WorkLearnPageModel::flush() {
    refresh_->flush();
    worker_->finish();
}

void WorkLearnPageModel::toggleRun(const std::string &runID) {
    WorkLearnFigures::toggleRun(expandedRunIDs_, runID);
    refresh_->request();
}

void WorkLearnPageModel::build(bool atOnce) {
    ++builds_;
    live_->rendered();
    const Date now = stores_.clock ? stores_.clock() : Date::now();
    const auto read = DayPages::readDay(stores_.store, stores_.activity, selectedDate_, &lastRead_);
    Figures next;
    next.headerDate = DayPages::headerDate(selectedDate_);
    if (stores_.activity && ZurevEdavePlatform::Calendar::current().isSameDay(selectedDate_, now))
        next.nowSession = stores_.activity->activeSession();
    const bool withStats = stores_.activity && stores_.store;
    auto make = [read, withStats, next = std::move(next)]() mutable {
        next.day = WorkLearnFigures::make(withStats ? DayPages::dayStats(*read) : FusedDayStats{});
        next.items = WorkLearnFigures::shownItems(*DayPages::dayTimeline(*read));
        return std::move(next);
    };
    worker_->make(this, std::move(make), atOnce);
}

}  // namespace ZurevEdaveMac
