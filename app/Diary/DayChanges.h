#pragma once

// Which days of one of the diary store's parts changed after a given moment,
// for a reader that keeps its own copy of them day by day (the memory
// library): it takes those days again instead of comparing the whole history
// with its copy after every edit. Kept and read on the store's thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace ZurevEdaveMac {

class DayChanges {
public:
    DayChanges();
    DayChanges(const DayChanges &) = delete;
    DayChanges &operator=(const DayChanges &) = delete;

    // Unique in the process, so that a reader never takes one part's moments
    // for another's.
    std::uint64_t identity() const { return identity_; }
    // Moved on by every change.
    std::uint64_t revision() const { return revision_; }
    // The days changed after `since`; nothing when the part changed wholesale
    // since then or its changes are older than the ones kept.
    std::optional<std::set<std::string>> changedSince(std::uint64_t since) const;

    void dayChanged(const std::string &day);
    void allChanged();

    // A reader further behind than this many day changes compares everything.
    static constexpr std::size_t keptChanges = 4096;

private:
    std::uint64_t identity_;
    std::uint64_t revision_ = 0;
    std::uint64_t wholesale_ = 0;
    // Changes up to this revision are no longer kept.
    std::uint64_t forgotten_ = 0;
    std::deque<std::pair<std::uint64_t, std::string>> changes_;
};

// A map of days whose only changing access goes through its change log, so
// no edit of the store can leave a day out of it.
template <typename Day>
class TrackedDays {
public:
    using Map = std::map<std::string, Day>;

    const Map &get() const { return days_; }
    const DayChanges &changes() const { return changes_; }
    bool empty() const { return days_.empty(); }
    typename Map::const_iterator find(const std::string &day) const { return days_.find(day); }
    typename Map::const_iterator end() const { return days_.end(); }
    typename Map::const_iterator begin() const { return days_.begin(); }

    // The day's value, made empty when absent, to change in place.
    Day &edit(const std::string &day) {
        changes_.dayChanged(day);
        return days_[day];
    }
    void replace(Map days) {
        days_ = std::move(days);
        changes_.allChanged();
    }

private:
    Map days_;
    DayChanges changes_;
};

}  // namespace ZurevEdaveMac
