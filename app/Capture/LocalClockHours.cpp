#include "app/Capture/LocalClockHours.h"

#include <cmath>

namespace ZurevEdaveMac {

std::optional<LocalClockHours::Hour> LocalClockHours::at(ZurevEdavePlatform::Date date) {
    if (known_ && known_->start <= date && date < known_->end) return known_;
    const auto components = calendar_.components(date);
    if (!components.hour || !components.minute || !components.second) return std::nullopt;
    // Clock hours begin on whole local hours, a whole number of seconds from
    // any zone's reference; rounding keeps an instant on the next hour's
    // first second out of this one.
    const double intoHour = *components.minute * 60.0 + *components.second + components.nanosecond.value_or(0) / 1e9;
    const ZurevEdavePlatform::Date start(std::round(date.secondsSince2001() - intoHour));
    Hour hour{start, start.addingSeconds(3600), *components.hour};
    if (!(hour.end > date) || !(hour.start <= date)) return std::nullopt;
    known_ = hour;
    return hour;
}

}  // namespace ZurevEdaveMac
