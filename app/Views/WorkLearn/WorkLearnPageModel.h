#pragma once

// The work and study page without its widgets: the selected day's category
// rows and evidence values, the first stretch of its timeline with the
// running session when the day is today, and the set of expanded runs. It
// reads the stores again on every change they announce, once per turn of the
// event loop; the running session's tick alone at most once a minute. The
// first figures are made at once; later ones on a worker, the last shown
// until they arrive. It writes nothing.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Views/WorkLearn/WorkLearnFigures.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class ZazarStore;
namespace DayPages {
class LiveRefresh;
struct DayRead;
template <class Figures>
class WorkerFigures;
}  // namespace DayPages

class WorkLearnPageModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
    };
    struct Figures {
        QString headerDate;
        WorkLearnFigures day;
        // The first eight folded items of the day's timeline.
        std::vector<ActivityTimelineItem> items;
        // The running session, when the selected day is today.
        std::optional<ActivitySession> nowSession;
    };

    WorkLearnPageModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);
    ~WorkLearnPageModel() override;

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    const Figures &figures() const { return figures_; }
    int buildCount() const { return builds_; }
    // A pending rebuild is made, and the figures in the making arrive, now.
    void flush();

    const std::set<std::string> &expandedRunIDs() const { return expandedRunIDs_; }
    // Expands a folded run, or folds it again.
    void toggleRun(const std::string &runID);

Q_SIGNALS:
    void changed();

private:
    // `atOnce`: made here, not on a worker.
    void build(bool atOnce = false);

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    std::set<std::string> expandedRunIDs_;
    CoalescedRefresh *refresh_;
    DayPages::LiveRefresh *live_;
    Figures figures_;
    std::shared_ptr<const DayPages::DayRead> lastRead_;
    std::unique_ptr<DayPages::WorkerFigures<Figures>> worker_;
    int builds_ = 0;
};

}  // namespace ZurevEdaveMac
