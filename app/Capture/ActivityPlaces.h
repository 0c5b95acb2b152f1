#pragma once

// Which known place a location fix names: the nearest place whose reach
// (its radius plus 50 m, and never less than 250 m) contains the fix.

#include <vector>

#include "core/IdentityAndEvents.h"
#include "core/PlaceResolver.h"

namespace ZurevEdaveMac::ActivityPlaces {

// Great-circle distance in metres (haversine on a sphere of mean radius).
double distanceMetres(double latitudeA, double longitudeA, double latitudeB, double longitudeB);
// Nothing without a position or when no place reaches the fix; equal
// distances go to the smaller place id.
const ZurevEdaveCore::TavikPlace *nearestPlace(const ZurevEdaveCore::TavikEventPayload &payload,
                                               const std::vector<ZurevEdaveCore::TavikPlace> &places);

}  // namespace ZurevEdaveMac::ActivityPlaces
