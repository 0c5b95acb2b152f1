#pragma once

// The footprints page without its widgets: the selected day's named places,
// the location source's state and its one action. It reads the stores again
// on every change they announce, once per turn of the event loop; the
// running session's tick alone at most once a minute. The first figures are
// made at once; later ones on a worker, the last shown until they arrive.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class LocationSourceStore;
class ZazarStore;
namespace DayPages {
class LiveRefresh;
struct DayRead;
template <class Figures>
class WorkerFigures;
}  // namespace DayPages

class FootprintsPageModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        LocationSourceStore *location = nullptr;          // may be null: no location source
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
        // How a connection is asked for (the shell may ask first); the store's own when empty.
        std::function<void()> connectLocation;
    };
    struct Figures {
        QString headerDate;
        bool locationConnected = false;
        // The source's state and how many places the user named.
        QString statusText;
        // "最近位置：…"; empty when the source knows no place name.
        QString latestPlace;
        // The items whose annotation names a place, in timeline order.
        std::vector<ActivityTimelineItem> places;
    };

    FootprintsPageModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);
    ~FootprintsPageModel() override;

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    const Figures &figures() const { return figures_; }
    int buildCount() const { return builds_; }
    // A pending rebuild is made, and the figures in the making arrive, now.
    void flush();

    // Stops recording while connected, else asks for a connection.
    void locationAction();

Q_SIGNALS:
    // New figures are out.
    void changed();

private:
    // `atOnce`: made here, not on a worker.
    void build(bool atOnce = false);

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    CoalescedRefresh *refresh_;
    DayPages::LiveRefresh *live_;
    Figures figures_;
    std::shared_ptr<const DayPages::DayRead> lastRead_;
    std::unique_ptr<DayPages::WorkerFigures<Figures>> worker_;
    int builds_ = 0;
};

}  // namespace ZurevEdaveMac
