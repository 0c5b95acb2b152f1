#include "app/Diary/DayChanges.h"

#include <atomic>

namespace ZurevEdaveMac {

namespace {
std::atomic<std::uint64_t> nextIdentity{1};
}  // namespace

DayChanges::DayChanges() : identity_(nextIdentity.fetch_add(1)) {}

std::optional<std::set<std::string>> DayChanges::changedSince(std::uint64_t since) const {
    if (since > revision_ || since < wholesale_ || since < forgotten_) return std::nullopt;
    std::set<std::string> days;
    for (auto change = changes_.rbegin(); change != changes_.rend() && change->first > since; ++change)
        days.insert(change->second);
    return days;
}

void DayChanges::dayChanged(const std::string &day) {
    changes_.emplace_back(++revision_, day);
    if (changes_.size() > keptChanges) {
        forgotten_ = changes_.front().first;
        changes_.pop_front();
    }
}

void DayChanges::allChanged() {
    wholesale_ = ++revision_;
    changes_.clear();
    forgotten_ = revision_;
}

}  // namespace ZurevEdaveMac
