#include "app/Views/WorkLearn/WorkLearnPageModel.h"

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DayPageParts.h"
#include "platform/Calendar.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

WorkLearnPageModel::WorkLearnPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {
    refresh_ = new CoalescedRefresh([this] { build(); }, this);
    live_ = new DayPages::LiveRefresh(refresh_, stores_.activity, stores_.clock, this);
    DayPages::followDiary(refresh_, stores_.store);
    build();
}

WorkLearnPageModel::~WorkLearnPageModel() = default;

void WorkLearnPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    refresh_->request();
}

void WorkLearnPageModel::flush() {
    refresh_->flush();
}

void WorkLearnPageModel::toggleRun(const std::string &runID) {
    WorkLearnFigures::toggleRun(expandedRunIDs_, runID);
    refresh_->request();
}

void WorkLearnPageModel::build() {
    ++builds_;
    live_->rendered();
    const Date now = stores_.clock ? stores_.clock() : Date::now();
    Figures next;
    next.headerDate = DayPages::headerDate(selectedDate_);
    const FusedDayStats stats = stores_.activity && stores_.store
                                    ? stores_.activity->dayStats(stores_.store->entries(), selectedDate_)
                                    : FusedDayStats{};
    next.day = WorkLearnFigures::make(stats);
    next.items = WorkLearnFigures::shownItems(DayPages::dayTimeline(stores_.store, stores_.activity, selectedDate_));
    if (stores_.activity && ZurevEdavePlatform::Calendar::current().isSameDay(selectedDate_, now))
        next.nowSession = stores_.activity->activeSession();
    figures_ = std::move(next);
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac
