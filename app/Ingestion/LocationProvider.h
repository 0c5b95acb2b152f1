#pragma once

// Where this computer's position fixes come from. The location source talks
// only to this interface: the system provider is Qt Positioning's default
// source (GeoClue where the desktop offers it; none gives no fixes), the
// replay provider reads NMEA sentences from a file or buffer, and the
// scripted provider is driven by hand.

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "platform/Date.h"

class QGeoPositionInfoSource;
class QIODevice;

namespace ZurevEdaveMac {

// One position fix. A negative horizontal accuracy marks an invalid fix.
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = -1;  // metres
    ZurevEdavePlatform::Date timestamp;
};

// The authorisation states, numbered as the location settings of the desktop
// platforms number them.
enum class LocationAuthorization : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

class LocationProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LocationProvider() override = default;

    virtual LocationAuthorization authorizationStatus() const = 0;
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;

Q_SIGNALS:
    void authorizationChanged();
    // New fixes, oldest first.
    void locationsUpdated(const std::vector<ZurevEdaveMac::LocationFix> &fixes);
    void failed(const QString &description);
};

// A provider over a Qt Positioning source: fixes closer than the distance
// filter (100 m) to the last delivered one are held back; an access error of
// the source reads as denied.
class PositioningLocationProvider : public LocationProvider {
    Q_OBJECT
public:
    static constexpr double distanceFilterMeters = 100.0;

    // The desktop's default source; without one the provider never delivers.
    static std::unique_ptr<PositioningLocationProvider> system();
    // NMEA sentences replayed from `device` as they are read (the device is
    // not owned and must outlive the provider).
    static std::unique_ptr<PositioningLocationProvider> nmeaReplay(QIODevice *device);

    explicit PositioningLocationProvider(QGeoPositionInfoSource *source, QObject *parent = nullptr);

    bool hasSource() const { return source_ != nullptr; }
    LocationAuthorization authorizationStatus() const override { return status_; }
    void requestWhenInUseAuthorization() override;
    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;

private:
    QGeoPositionInfoSource *source_ = nullptr;
    LocationAuthorization status_ = LocationAuthorization::notDetermined;
    std::unique_ptr<LocationFix> lastDelivered_;
};

// Driven by hand: tests and QA runs set the authorisation and deliver fixes.
class ScriptedLocationProvider : public LocationProvider {
    Q_OBJECT
public:
    using LocationProvider::LocationProvider;

    LocationAuthorization authorizationStatus() const override { return status_; }
    void requestWhenInUseAuthorization() override { ++authorizationRequests; }
    void startUpdatingLocation() override { ++startRequests; }
    void stopUpdatingLocation() override { ++stopRequests; }

    void setAuthorization(LocationAuthorization status);
    void deliver(const std::vector<LocationFix> &fixes) { Q_EMIT locationsUpdated(fixes); }
    void fail(const QString &description) { Q_EMIT failed(description); }

    int authorizationRequests = 0;
    int startRequests = 0;
    int stopRequests = 0;

private:
    LocationAuthorization status_ = LocationAuthorization::notDetermined;
};

}  // namespace ZurevEdaveMac
