#include "app/Views/Timeline/TimelineClock.h"

#include "platform/Calendar.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

QString timelineClockTime(ZurevEdavePlatform::Date date) {
    return QString::fromStdString(ZurevEdavePlatform::DateFormat::format(
        date, "HH:mm", "zh_CN", ZurevEdavePlatform::Calendar::current().timeZoneIdentifier()));
}

}  // namespace ZurevEdaveMac
