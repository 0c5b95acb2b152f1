#pragma once

// Clock times as the timeline views show them: the locale's short time
// without a date, in the current time zone.

#include <QString>

#include "platform/Date.h"

namespace ZurevEdaveMac {

QString timelineClockTime(ZurevEdavePlatform::Date date);

}  // namespace ZurevEdaveMac
