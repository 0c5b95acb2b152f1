#include "app/Views/Sources/SourcesPageModel.h"

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Presentation/CoalescedRefresh.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

SourcesPageModel::SourcesPageModel(Stores stores, Date selectedDate, std::optional<ZazarEntry> entry, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate), entry_(std::move(entry)) {
    refresh_ = new CoalescedRefresh([this] { build(); }, this);
    const auto request = [this] { refresh_->request(); };
    connect(stores_.activity, &ActivityStore::changed, this, request);
    connect(stores_.ingestion, &DataIngestionStore::changed, this, request);
    connect(stores_.location, &LocationSourceStore::changed, this, request);
    if (stores_.diary) connect(stores_.diary, &ZazarStore::dataChanged, this, request);
    build();
}

SourcesPageModel::~SourcesPageModel() = default;

void SourcesPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    refresh_->request();
}

void SourcesPageModel::setEntry(std::optional<ZazarEntry> entry) {
    entry_ = std::move(entry);
    refresh_->request();
}

void SourcesPageModel::flush() {
    refresh_->flush();
}

void SourcesPageModel::build() {
    ++builds_;
    const Date now = stores_.now ? stores_.now() : Date::now();
    const std::optional<ZazarEntry> entry =
        stores_.diary ? std::optional<ZazarEntry>(stores_.diary->entry(selectedDate_)) : entry_;
    figures_.items =
        SourceHealthItem::standardItems(*stores_.activity, *stores_.ingestion, *stores_.location, entry, now);
    Q_EMIT changed();
}

}  // namespace ZurevEdaveMac
