#include "app/Views/Footprints/FootprintsPageModel.h"

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Views/Footprints/FootprintsFigures.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

FootprintsPageModel::FootprintsPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {
    refresh_ = new CoalescedRefresh([this] { build(); }, this);
    live_ = new DayPages::LiveRefresh(refresh_, stores_.activity, stores_.clock, this);
    DayPages::followDiary(refresh_, stores_.store);
    if (stores_.location)
        connect(stores_.location, &LocationSourceStore::changed, refresh_, &CoalescedRefresh::request);
    build();
}

FootprintsPageModel::~FootprintsPageModel() = default;

void FootprintsPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    refresh_->request();
}

void FootprintsPageModel::flush() {
    refresh_->flush();
}

void FootprintsPageModel::locationAction() {
    LocationSourceStore *location = stores_.location;
    if (location && location->isConnected()) {
        location->stopRecording();
        return;
    }
    if (stores_.connectLocation)
        stores_.connectLocation();
    else if (location)
        location->connectSource();
}

void FootprintsPageModel::build() {
    ++builds_;
    live_->rendered();
    Figures next;
    next.headerDate = DayPages::headerDate(selectedDate_);
    const LocationSourceStore *location = stores_.location;
    next.locationConnected = location && location->isConnected();
    next.places =
        FootprintsFigures::placeItems(DayPages::dayTimeline(stores_.store, stores_.activity, selectedDate_));
    const std::string detail = location ? location->statusDetail() : std::string("点击连接位置后开始");
    next.statusText = FootprintsFigures::statusText(detail, next.places.size());
    if (location && location->latestPlaceName() && !location->latestPlaceName()->empty())
        next.latestPlace = QStringLiteral("最近位置：") + QString::fromStdString(*location->latestPlaceName());
    figures_ = std::move(next);
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac
