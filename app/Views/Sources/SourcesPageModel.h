#pragma once

// The sources page without its widgets: the four standard source items of
// the selected day. It reads the activity, ingestion and location stores and
// the day's diary entry again on every change they announce, once per turn
// of the event loop, and writes nothing.

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

#include "app/Models/ZazarData.h"
#include "app/Presentation/SourceHealth.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class DataIngestionStore;
class LocationSourceStore;
class ZazarStore;

class SourcesPageModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ActivityStore *activity = nullptr;
        DataIngestionStore *ingestion = nullptr;
        LocationSourceStore *location = nullptr;
        std::function<ZurevEdavePlatform::Date()> now;  // Date::now when empty
        // The selected day's entry is read from it; without it, the entry given.
        ZazarStore *diary = nullptr;
    };
    struct Figures {
        std::vector<SourceHealthItem> items;
    };

    // `entry` is the one the items read when there is no diary.
    SourcesPageModel(Stores stores, ZurevEdavePlatform::Date selectedDate, std::optional<ZazarEntry> entry = {},
                     QObject *parent = nullptr);
    ~SourcesPageModel() override;

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    // The entry the items read when there is no diary.
    void setEntry(std::optional<ZazarEntry> entry);
    const Figures &figures() const { return figures_; }
    int buildCount() const { return builds_; }
    void flush();

Q_SIGNALS:
    void changed();

private:
    void build();

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    std::optional<ZazarEntry> entry_;
    CoalescedRefresh *refresh_;
    Figures figures_;
    int builds_ = 0;
};

}  // namespace ZurevEdaveMac
