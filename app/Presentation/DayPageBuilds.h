#pragma once

// The work and study and the footprints pages make their figures of a day on
// a worker: the window's thread reads what the day is made of (a copy of its
// stored sessions shared while they stay the same, the diary's shared map of
// saved annotations, the day's diary entry) and a worker builds the timeline
// and the statistics, a busy day's milliseconds. The page shows its last
// figures until the newest build's arrive; an overtaken build's are dropped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "app/Capture/ActivityFusionEngine.h"
#include "app/Models/ZazarData.h"
#include "app/Support/WorkerArrival.h"
#include "app/Timeline/DayTimelines.h"

namespace ZurevEdaveMac {

class ActivityStore;
class ZazarStore;

namespace DayPages {

// What a day page's timeline and statistics are made of.
struct DayRead {
    // No quick notes, no places; every saved annotation.
    std::shared_ptr<const DayTimelines::DayInputs> inputs;
    // The day's first diary entry, as the statistics take it.
    std::optional<ZazarEntry> entry;
};

// The stores' day now, on their thread. `last`, when given, lends its stored
// sessions when the day's are still those, and takes the new read.
std::shared_ptr<const DayRead> readDay(const ZazarStore *store, ActivityStore *activity, ZurevEdavePlatform::Date day,
                                       std::shared_ptr<const DayRead> *last = nullptr);
// Any thread: the day's grouped timeline and its fused statistics.
std::shared_ptr<const ActivityTimeline> dayTimeline(const DayRead &read);
FusedDayStats dayStats(const DayRead &read);

// A page model's builds of `Figures` on the pool, the newest handed to
// `arrive` on the window's thread.
template <class Figures>
class WorkerFigures {
public:
    explicit WorkerFigures(std::function<void(Figures)> arrive) : arrive_(std::move(arrive)) {}
    // A build still on the worker does no work once its page is gone.
    ~WorkerFigures() { latest_->fetch_add(1); }
    WorkerFigures(const WorkerFigures &) = delete;
    WorkerFigures &operator=(const WorkerFigures &) = delete;

    // `work` runs here when `atOnce`, else on a worker unless a newer build
    // started first; `owner` holds this object, and the arrival goes with it.
    template <class Owner>
    void make(Owner *owner, std::function<Figures()> work, bool atOnce) {
        if (atOnce) {
            // What a build in flight would bring is older.
            latest_->fetch_add(1);
            building_.reset();
            arrive_(work());
            return;
        }
        auto build = std::make_shared<Build>();
        build->number = latest_->fetch_add(1) + 1;
        build->make = std::move(work);
        building_ = build;
        runThenArrive(
            owner, [build, latest = latest_] { build->run(*latest); }, [this, build](Owner &) { arrived(build); });
    }
    // The build in flight, if any, ends and arrives now.
    void finish() {
        if (!building_) return;
        const std::shared_ptr<Build> build = building_;
        build->finished.wait();
        arrived(build);
    }

private:
    struct Build {
        std::uint64_t number = 0;
        std::function<Figures()> make;
        std::promise<void> done;
        std::shared_future<void> finished = done.get_future().share();
        std::optional<Figures> figures;

        void run(const std::atomic<std::uint64_t> &latest) {
            if (latest.load() == number) figures = make();
            // What it was made of goes here, not on the window's thread.
            make = nullptr;
            done.set_value();
        }
    };

    void arrived(const std::shared_ptr<Build> &build) {
        if (build != building_) return;
        building_.reset();
        if (build->figures) arrive_(std::move(*build->figures));
    }

    std::function<void(Figures)> arrive_;
    std::shared_ptr<std::atomic<std::uint64_t>> latest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<Build> building_;
};

}  // namespace DayPages

}  // namespace ZurevEdaveMac
