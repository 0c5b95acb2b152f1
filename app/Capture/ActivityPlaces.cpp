#include "app/Capture/ActivityPlaces.h"

#include <algorithm>
#include <cmath>

namespace ZurevEdaveMac::ActivityPlaces {

double distanceMetres(double latitudeA, double longitudeA, double latitudeB, double longitudeB) {
    constexpr double radians = M_PI / 180;
    const double dLatitude = (latitudeB - latitudeA) * radians;
    const double dLongitude = (longitudeB - longitudeA) * radians;
    const double a = std::sin(dLatitude / 2) * std::sin(dLatitude / 2) +
                     std::cos(latitudeA * radians) * std::cos(latitudeB * radians) * std::sin(dLongitude / 2) *
                         std::sin(dLongitude / 2);
    return 12742000 * std::atan2(std::sqrt(a), std::sqrt(std::max(1 - a, 0.0)));
}

const ZurevEdaveCore::TavikPlace *nearestPlace(const ZurevEdaveCore::TavikEventPayload &payload,
                                               const std::vector<ZurevEdaveCore::TavikPlace> &places) {
    if (!payload.latitude || !payload.longitude) return nullptr;
    const ZurevEdaveCore::TavikPlace *best = nullptr;
    double bestDistance = 0;
    for (const ZurevEdaveCore::TavikPlace &place : places) {
        const double d = distanceMetres(*payload.latitude, *payload.longitude, place.latitude, place.longitude);
        if (!(d <= std::max(place.radiusMeters + 50, 250.0))) continue;
        if (!best || d < bestDistance || (d == bestDistance && place.id < best->id)) {
            best = &place;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace ZurevEdaveMac::ActivityPlaces
