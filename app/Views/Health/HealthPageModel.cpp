#include "app/Views/Health/HealthPageModel.h"

#include "app/Capture/ActivityStore.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Support/UserFacingError.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

HealthPageModel::HealthPageModel(Stores stores, Date selectedDate, QObject *parent)
    : QObject(parent), stores_(std::move(stores)), selectedDate_(selectedDate) {
    updates_ = new CoalescedRefresh([this] { rebuild(); }, this);
    const auto request = [this] { updates_->request(); };
    if (stores_.store) connect(stores_.store, &ZazarStore::dataChanged, updates_, request);
    if (stores_.activity) connect(stores_.activity, &ActivityStore::changed, updates_, request);
    if (stores_.ingestion) connect(stores_.ingestion, &DataIngestionStore::changed, updates_, request);
    if (stores_.location) connect(stores_.location, &LocationSourceStore::changed, updates_, request);
    rebuild();
}

HealthPageModel::~HealthPageModel() = default;

Date HealthPageModel::now() const {
    return stores_.clock ? stores_.clock() : Date::now();
}

void HealthPageModel::setSelectedDate(Date date) {
    selectedDate_ = date;
    updates_->request();
}

void HealthPageModel::flush() {
    updates_->flush();
}

void HealthPageModel::rebuild() {
    const ZazarEntry entry = stores_.store->entry(selectedDate_);
    const std::optional<std::int64_t> stored = HealthFigures::storedMood(entry);
    // The draft's two reactions: a new day discards the edit and its error; a
    // new stored score is taken unless an edit is open.
    if (shownDay_ != entry.date) {
        draft_ = MoodScoreDraft::synchronised(stored);
        moodError_.reset();
    } else if (shownStoredMood_ != stored && !draft_.isEditing) {
        draft_ = MoodScoreDraft::synchronised(stored);
    }
    shownDay_ = entry.date;
    shownStoredMood_ = stored;

    figures_.dayKey = entry.date;
    figures_.dateText = QString::fromStdString(entry.shortDate());
    figures_.storedMood = stored;
    figures_.metrics = HealthFigures::metrics(entry);
    figures_.evidence = HealthFigures::evidence(entry);
    const HealthSourceInputs inputs =
        SourceHealthInputs::read(stores_.activity, stores_.ingestion, stores_.location, now());
    figures_.sources = HealthFigures::sources(entry, inputs);
    Q_EMIT changed();
}

void HealthPageModel::recordMood() {
    draft_.record();
    moodError_.reset();
    Q_EMIT draftChanged();
}

void HealthPageModel::writeMood(double value) {
    if (!draft_.write(value)) return;
    moodError_.reset();
    Q_EMIT draftChanged();
}

void HealthPageModel::pressMood() {
    draft_.press();
    Q_EMIT draftChanged();
}

void HealthPageModel::cancelMood() {
    draft_.cancel();
    moodError_.reset();
    Q_EMIT draftChanged();
}

void HealthPageModel::saveMood() {
    if (!draft_.canSave()) return;
    try {
        stores_.store->saveMood(stores_.store->entry(selectedDate_), *draft_.value);
    } catch (const std::exception &error) {
        moodError_ = QStringLiteral("评分保存失败：") + QString::fromStdString(UserFacingError::message(error));
        Q_EMIT draftChanged();
        return;
    }
    draft_.saved();
    moodError_.reset();
    Q_EMIT draftChanged();
}

}  // namespace ZurevEdaveMac
