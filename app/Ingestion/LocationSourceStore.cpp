#include "app/Ingestion/LocationSourceStore.h"

#include <cmath>
#include <limits>

#include "app/Domain/RawEvent.h"
#include "app/Storage/V2Store.h"
#include "core/PlaceResolver.h"
#include "platform/Calendar.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

double distanceBetween(const LocationFix &a, const LocationFix &b) {
    return ZurevEdaveCore::PlaceClusterEngine::haversineDistance(a.latitude, a.longitude, b.latitude, b.longitude);
}

bool isDeniedOrRestricted(LocationAuthorization status) {
    return status == LocationAuthorization::denied || status == LocationAuthorization::restricted;
}

}  // namespace

LocationSourceStore::LocationSourceStore(V2Store *v2Store, QObject *parent)
    : LocationSourceStore(
          [v2Store] {
              Environment environment;
              environment.v2Store = v2Store;
              return environment;
          }(),
          parent) {}

LocationSourceStore::LocationSourceStore(Environment environment, QObject *parent)
    : QObject(parent), environment_(std::move(environment)) {
    provider_ = std::move(environment_.provider);
    if (!provider_) provider_ = PositioningLocationProvider::system();
    connect(provider_.get(), &LocationProvider::authorizationChanged, this,
            &LocationSourceStore::authorizationDidChange);
    connect(provider_.get(), &LocationProvider::locationsUpdated, this, &LocationSourceStore::didUpdateLocations);
    connect(provider_.get(), &LocationProvider::failed, this, &LocationSourceStore::didFail);
    authorizationStatus_ = provider_->authorizationStatus();
    restoreLatestLocation();
}

LocationSourceStore::~LocationSourceStore() = default;

Date LocationSourceStore::now() const {
    return environment_.clock ? environment_.clock() : Date::now();
}

V2Store &LocationSourceStore::factStore() {
    if (environment_.v2Store != nullptr) return *environment_.v2Store;
    if (!ownedFactStore_) ownedFactStore_ = std::make_unique<V2Store>();
    return *ownedFactStore_;
}

void LocationSourceStore::setConnected(bool value) {
    isConnected_ = value;
    Q_EMIT changed();
}

void LocationSourceStore::stopRecording() {
    provider_->stopUpdatingLocation();
    setConnected(false);
}

void LocationSourceStore::restoreLatestLocation() {
    const std::optional<RawEvent> event =
        factStore().latestRawEvent(RawEventSource::location, RawEventKind::locationUpdate);
    if (!event || !event->payload.latitude || !event->payload.longitude) return;
    const LocationFix fix{*event->payload.latitude, *event->payload.longitude,
                          event->payload.horizontalAccuracy.value_or(0), event->timestamp};
    latestLocation_ = fix;
    lastRecordedLocation_ = fix;
    lastRecordedAt_ = event->timestamp;
    latestPlaceName_ = event->payload.locationName;
}

void LocationSourceStore::connectSource() {
    errorMessage_.reset();
    isConnected_ = true;
    Q_EMIT changed();
    provider_->requestWhenInUseAuthorization();
    provider_->startUpdatingLocation();
}

void LocationSourceStore::authorizationDidChange() {
    authorizationStatus_ = provider_->authorizationStatus();
    if (authorizationStatus_ == LocationAuthorization::authorizedAlways) {
        if (isConnected_) provider_->startUpdatingLocation();
    } else if (isDeniedOrRestricted(authorizationStatus_)) {
        errorMessage_ = "系统位置权限未开启";
    }
    Q_EMIT changed();
}

void LocationSourceStore::didFail(const QString &description) {
    errorMessage_ = description.toStdString();
    Q_EMIT changed();
}

void LocationSourceStore::didUpdateLocations(const std::vector<LocationFix> &fixes) {
    if (fixes.empty()) return;
    const LocationFix fix = fixes.back();
    latestLocation_ = fix;
    record(fix);
    // The name comes from the places already known; a later fix that arrived
    // meanwhile keeps the name it has.
    if (const std::optional<std::string> name = knownPlaceName(fix);
        name && latestLocation_ && latestLocation_->timestamp.secondsSince(fix.timestamp) < 0.5)
        latestPlaceName_ = name;
    Q_EMIT changed();
}

std::optional<std::string> LocationSourceStore::knownPlaceName(const LocationFix &fix) {
    std::optional<std::string> name;
    double nearest = std::numeric_limits<double>::infinity();
    for (const ZurevEdaveCore::TavikPlace &place : factStore().places()) {
        std::optional<std::string> placeName;
        for (const auto &candidate : {place.userDefinedName, place.mapName}) {
            if (candidate && !ZurevEdavePlatform::Text::trimmed(*candidate).empty()) {
                placeName = candidate;
                break;
            }
        }
        if (!placeName) continue;
        const double distance = ZurevEdaveCore::PlaceClusterEngine::haversineDistance(fix.latitude, fix.longitude,
                                                                                      place.latitude, place.longitude);
        if (distance <= std::max(place.radiusMeters, minimumDistanceMeters) && distance < nearest) {
            nearest = distance;
            name = placeName;
        }
    }
    return name;
}

void LocationSourceStore::record(const LocationFix &fix) {
    if (fix.horizontalAccuracy < 0) return;
    if (std::trunc(now().secondsSince(fix.timestamp)) > maximumAgeSeconds) return;
    if (lastRecordedLocation_ && lastRecordedAt_ &&
        fix.timestamp.secondsSince(*lastRecordedAt_) < minimumIntervalSeconds &&
        distanceBetween(fix, *lastRecordedLocation_) < minimumDistanceMeters)
        return;

    RawEvent event;
    event.id = ZurevEdavePlatform::Uuid::random();
    event.timestamp = fix.timestamp;
    event.recordedAt = now();
    event.observedTimeZoneIdentifier = ZurevEdavePlatform::Calendar::current().timeZoneIdentifier();
    event.source = RawEventSource::location;
    event.kind = RawEventKind::locationUpdate;
    event.payload.latitude = fix.latitude;
    event.payload.longitude = fix.longitude;
    event.payload.horizontalAccuracy = fix.horizontalAccuracy;
    event.payload.locationName = latestPlaceName_;
    V2Store &store = factStore();
    if (store.insertRawEvent(event)) {
        if (!store.rebuildPlaces()) errorMessage_ = "地点投影写入失败：" + store.lastError().value_or("未知错误");
    } else {
        errorMessage_ = "位置事件写入失败：" + store.lastError().value_or("未知错误");
    }
    lastRecordedLocation_ = fix;
    lastRecordedAt_ = fix.timestamp;
}

SourceHealthState LocationSourceStore::statusState() const {
    if (errorMessage_ && !errorMessage_->empty()) return SourceHealthState::error;
    if (latestLocation_) return SourceHealthState::healthy;
    if (isConnected_) return SourceHealthState::collecting;
    if (isDeniedOrRestricted(authorizationStatus_)) return SourceHealthState::paused;
    return SourceHealthState::missing;
}

std::string LocationSourceStore::statusDetail() const {
    if (errorMessage_ && !errorMessage_->empty()) return *errorMessage_;
    if (latestPlaceName_ && !latestPlaceName_->empty()) return "最近位置：" + *latestPlaceName_;
    if (latestLocation_) return "最近位置已在本机收到";
    if (isConnected_) return "等待位置权限或定位结果";
    if (isDeniedOrRestricted(authorizationStatus_)) return "系统位置权限未开启";
    return "点击连接位置后开始";
}

}  // namespace ZurevEdaveMac
