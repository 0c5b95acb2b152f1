#pragma once

// Which known place a location fix names: the nearest place whose reach
// (its radius plus 50 m, and never less than 250 m) contains the fix.

#include <vector>

#include "app/Capture/ActivityStore.h"
#include "core/IdentityAndEvents.h"
#include "core/PlaceResolver.h"

namespace ZurevEdaveMac::ActivityPlaces {

// Great-circle distance in metres (haversine on a sphere of mean radius).
double distanceMetres(double latitudeA, double longitudeA, double latitudeB, double longitudeB);
// Nothing without a position or when no place reaches the fix; equal
// distances go to the smaller place id.
const ZurevEdaveCore::TavikPlace *nearestPlace(const ZurevEdaveCore::TavikEventPayload &payload,
                                               const std::vector<ZurevEdaveCore::TavikPlace> &places);
// The place visits of the day of `day` as the fact store `facts` holds them,
// as timeline rows; safe on any thread over a store of that thread's own (a
// reader).
std::vector<ActivityTimelinePlaceMarker> dayMarkers(V2Store &facts, ZurevEdavePlatform::Date day);

}  // namespace ZurevEdaveMac::ActivityPlaces
