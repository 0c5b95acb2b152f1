#pragma once

// The progress page's model as its tests open it: over a diary and an
// activity store, on the test's clock, in Shanghai time.

#include <memory>

#include "app/Views/Progress/ProgressPageModel.h"
#include "app/Views/Today/TodayTestSupport.h"

namespace ZurevEdaveTest {

// `clock` is read at every ask, so a test moves the model's time by moving it.
inline std::unique_ptr<ZurevEdaveMac::ProgressPageModel> progressModel(ZurevEdaveMac::ZazarStore &store,
                                                                       ZurevEdaveMac::ActivityStore &activity,
                                                                       const ZurevEdavePlatform::Date &clock) {
    ZurevEdaveMac::ProgressPageModel::Stores stores;
    stores.store = &store;
    stores.activity = &activity;
    stores.clock = [&clock] { return clock; };
    stores.calendar = [] { return Today::shanghai(); };
    return std::make_unique<ZurevEdaveMac::ProgressPageModel>(stores, clock);
}

}  // namespace ZurevEdaveTest
