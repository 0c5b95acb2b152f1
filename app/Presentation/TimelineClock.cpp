#include "app/Presentation/TimelineClock.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "platform/Calendar.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

QString timelineClockTime(ZurevEdavePlatform::Date date) {
    // A day's list writes a few thousand times of the same minutes: each minute
    // is formatted once for the locale and zone in force.
    thread_local std::string cachedFor;
    thread_local std::unordered_map<long long, QString> cache;
    const std::string locale = ZurevEdavePlatform::DateFormat::userLocaleId();
    const std::string zone = ZurevEdavePlatform::Calendar::current().timeZoneIdentifier();
    const std::string key = locale + '|' + zone;
    if (key != cachedFor || cache.size() > 8192) {
        cache.clear();
        cachedFor = key;
    }
    const double seconds = date.secondsSince2001();
    if (!std::isfinite(seconds))
        return QString::fromStdString(ZurevEdavePlatform::DateFormat::shortTime(date, locale, zone));
    const auto minute = static_cast<long long>(std::floor(seconds / 60));
    if (auto found = cache.find(minute); found != cache.end()) return found->second;
    const QString text = QString::fromStdString(
        ZurevEdavePlatform::DateFormat::shortTime(ZurevEdavePlatform::Date(double(minute) * 60), locale, zone));
    cache.emplace(minute, text);
    return text;
}

}  // namespace ZurevEdaveMac
