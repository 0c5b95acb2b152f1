#include "app/Ingestion/LocationProvider.h"

#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>

#include "core/PlaceResolver.h"

namespace ZurevEdaveMac {

namespace {

// Metres of error per unit of dilution of precision, for NMEA sources that
// report only the dilution.
constexpr double nmeaRangeErrorMeters = 5.0;

LocationFix fixOf(const QGeoPositionInfo &info) {
    LocationFix fix;
    fix.latitude = info.coordinate().latitude();
    fix.longitude = info.coordinate().longitude();
    fix.horizontalAccuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                 ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                 : -1;
    fix.timestamp =
        ZurevEdavePlatform::Date::fromUnix(static_cast<double>(info.timestamp().toMSecsSinceEpoch()) / 1000.0);
    return fix;
}

}  // namespace

std::unique_ptr<PositioningLocationProvider> PositioningLocationProvider::system() {
    return std::make_unique<PositioningLocationProvider>(QGeoPositionInfoSource::createDefaultSource(nullptr));
}

std::unique_ptr<PositioningLocationProvider> PositioningLocationProvider::nmeaReplay(QIODevice *device) {
    auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode);
    source->setUserEquivalentRangeError(nmeaRangeErrorMeters);
    source->setDevice(device);
    return std::make_unique<PositioningLocationProvider>(source);
}

PositioningLocationProvider::PositioningLocationProvider(QGeoPositionInfoSource *source, QObject *parent)
    : LocationProvider(parent), source_(source) {
    if (source_ == nullptr) return;
    source_->setParent(this);
    source_->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    connect(source_, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
        if (!info.isValid()) return;
        const LocationFix fix = fixOf(info);
        if (lastDelivered_ &&
            ZurevEdaveCore::PlaceClusterEngine::haversineDistance(lastDelivered_->latitude, lastDelivered_->longitude,
                                                                  fix.latitude, fix.longitude) < distanceFilterMeters)
            return;
        lastDelivered_ = std::make_unique<LocationFix>(fix);
        Q_EMIT locationsUpdated({fix});
    });
    connect(source_, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        if (error == QGeoPositionInfoSource::AccessError) {
            status_ = LocationAuthorization::denied;
            Q_EMIT authorizationChanged();
            return;
        }
        if (error == QGeoPositionInfoSource::ClosedError)
            Q_EMIT failed(QStringLiteral("定位来源已关闭"));
        else if (error != QGeoPositionInfoSource::NoError && error != QGeoPositionInfoSource::UpdateTimeoutError)
            Q_EMIT failed(QStringLiteral("定位来源出错"));
    });
}

void PositioningLocationProvider::requestWhenInUseAuthorization() {
    // The desktop asks the user itself when the source first runs; a source
    // that exists counts as allowed until it reports an access error.
    if (source_ == nullptr || status_ != LocationAuthorization::notDetermined) return;
    status_ = LocationAuthorization::authorizedAlways;
    Q_EMIT authorizationChanged();
}

void PositioningLocationProvider::startUpdatingLocation() {
    if (source_ != nullptr) source_->startUpdates();
}

void PositioningLocationProvider::stopUpdatingLocation() {
    if (source_ != nullptr) source_->stopUpdates();
}

void ScriptedLocationProvider::setAuthorization(LocationAuthorization status) {
    status_ = status;
    Q_EMIT authorizationChanged();
}

}  // namespace ZurevEdaveMac
