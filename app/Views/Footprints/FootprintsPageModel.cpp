#include "app/Views/Footprints/FootprintsPageModel.h"

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DayPageBuilds.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Views/Footprints/FootprintsFigures.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

FootprintsPageModel::FootprintsPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {
    worker_ = std::make_unique<DayPages::WorkerFigures<Figures>>([this](Figures made) {
        figures_ = std::move(made);
        Q_EMIT changed();
    });
    refresh_ = new CoalescedRefresh([this] { build(); }, this);
    live_ = new DayPages::LiveRefresh(refresh_, stores_.activity, stores_.clock, this);
    DayPages::followDiary(refresh_, stores_.store);
    if (stores_.location)
        connect(stores_.location, &LocationSourceStore::changed, refresh_, &CoalescedRefresh::request);
    build(true);
}

FootprintsPageModel::~FootprintsPageModel() = default;

void FootprintsPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    refresh_->request();
}

void FootprintsPageModel::flush() {
    refresh_->flush();
    worker_->finish();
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

void FootprintsPageModel::build(bool atOnce) {
    ++builds_;
    live_->rendered();
    const auto read = DayPages::readDay(stores_.store, stores_.activity, selectedDate_, &lastRead_);
    Figures next;
    next.headerDate = DayPages::headerDate(selectedDate_);
    const LocationSourceStore *location = stores_.location;
    next.locationConnected = location && location->isConnected();
    if (location && location->latestPlaceName() && !location->latestPlaceName()->empty())
        next.latestPlace = QStringLiteral("最近位置：") + QString::fromStdString(*location->latestPlaceName());
    std::string detail = location ? location->statusDetail() : std::string("点击连接位置后开始");
    auto make = [read, detail = std::move(detail), next = std::move(next)]() mutable {
        next.places = FootprintsFigures::placeItems(*DayPages::dayTimeline(*read));
        next.statusText = FootprintsFigures::statusText(detail, next.places.size());
        return std::move(next);
    };
    worker_->make(this, std::move(make), atOnce);
}

}  // namespace ZurevEdaveMac
