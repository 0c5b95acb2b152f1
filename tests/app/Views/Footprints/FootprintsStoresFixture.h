#pragma once

// The Today stores at 23:00 plus a location store whose position source the
// test scripts, for the footprints page and its model.

#include <memory>

#include "../Today/TodayStoresFixture.h"
#include "app/Ingestion/LocationSourceStore.h"

namespace ZurevEdaveTest::Today {

class FootprintsStoresFixture : public TodayStoresFixture {
protected:
    void SetUp() override {
        TodayStoresFixture::SetUp();
        openStores();
        clock = at(23);
        ZurevEdaveMac::LocationSourceStore::Environment environment;
        environment.v2Store = facts.get();
        auto provider = std::make_unique<ZurevEdaveMac::ScriptedLocationProvider>();
        scripted = provider.get();
        environment.provider = std::move(provider);
        location = std::make_unique<ZurevEdaveMac::LocationSourceStore>(std::move(environment));
    }

    ZurevEdaveMac::ScriptedLocationProvider *scripted = nullptr;
    std::unique_ptr<ZurevEdaveMac::LocationSourceStore> location;
};

}  // namespace ZurevEdaveTest::Today
