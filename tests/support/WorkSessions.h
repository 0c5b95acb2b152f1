#pragma once

// Activity sessions as the backup, restore and day-file tests write them.

#include <string>

#include "app/Models/ActivitySession.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace ZurevEdaveTest {

// A session of `app` (bundle com.example.<app>) filed as work, with an id of its own.
inline ZurevEdaveMac::ActivitySession workSession(const std::string &app, ZurevEdavePlatform::Date start,
                                                  ZurevEdavePlatform::Date end) {
    ZurevEdaveMac::ActivitySession value;
    value.id = ZurevEdavePlatform::Uuid::random();
    value.appName = app;
    value.bundleID = "com.example." + app;
    value.category = "工作";
    value.start = start;
    value.end = end;
    return value;
}

}  // namespace ZurevEdaveTest
