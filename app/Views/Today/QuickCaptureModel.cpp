#include "app/Views/Today/QuickCaptureModel.h"

#include "app/Diary/ZazarStore.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

QuickCaptureModel::QuickCaptureModel(ZazarStore &store, std::function<Date()> clock, QObject *parent)
    : QObject(parent), store_(store), clock_(std::move(clock)) {
    connect(&store_, &ZazarStore::saveStateChanged, this, &QuickCaptureModel::changed);
    connect(&store_, &ZazarStore::localStateChanged, this, &QuickCaptureModel::changed);
}

bool QuickCaptureModel::autoDraftPaused() const {
    return store_.autoDraftPaused();
}

const JournalSaveState &QuickCaptureModel::saveState() const {
    return store_.saveState();
}

bool QuickCaptureModel::keep(const std::string &text) {
    if (ZurevEdavePlatform::Text::trimmed(text).empty()) return false;
    const bool kept = store_.addQuickCapture(text, std::nullopt, clock_ ? clock_() : Date::now());
    Q_EMIT changed();
    return kept;
}

}  // namespace ZurevEdaveMac
