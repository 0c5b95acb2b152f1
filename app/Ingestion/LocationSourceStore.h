#pragma once

// This computer's own position fixes as location raw events of the fact store,
// from which the fact store derives the user's places; the latest fix and its
// place name for the pages. Nothing is recorded until the user connects the
// source. A fix's name comes only from places already known (the user's own
// name, else the stored map name): there is no reverse geocoding here, so a
// new place has no name.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "app/Ingestion/LocationProvider.h"
#include "app/Ingestion/SourceHealthState.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class V2Store;

class LocationSourceStore : public QObject {
    Q_OBJECT
public:
    static constexpr double maximumAgeSeconds = 300;
    static constexpr double minimumIntervalSeconds = 60;
    static constexpr double minimumDistanceMeters = 100;

    struct Environment {
        V2Store *v2Store = nullptr;                       // created on first use when null
        std::unique_ptr<LocationProvider> provider;       // the system provider when null
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
    };

    explicit LocationSourceStore(V2Store *v2Store = nullptr, QObject *parent = nullptr);
    explicit LocationSourceStore(Environment environment, QObject *parent = nullptr);
    ~LocationSourceStore() override;

    LocationAuthorization authorizationStatus() const { return authorizationStatus_; }
    const std::optional<LocationFix> &latestLocation() const { return latestLocation_; }
    const std::optional<std::string> &latestPlaceName() const { return latestPlaceName_; }
    bool isConnected() const { return isConnected_; }
    // The footprints page disconnects by stopping the provider's updates and
    // clearing this flag.
    void setConnected(bool value);
    // Stops the provider's updates and clears the flag, in one step; the
    // error, the latest fix and its name stay.
    void stopRecording();
    const std::optional<std::string> &errorMessage() const { return errorMessage_; }
    LocationProvider &provider() { return *provider_; }

    // Asks for authorisation and starts location updates.
    void connectSource();
    SourceHealthState statusState() const;
    std::string statusDetail() const;

    V2Store &factStore();

Q_SIGNALS:
    void changed();

private:
    void authorizationDidChange();
    void didUpdateLocations(const std::vector<LocationFix> &fixes);
    void didFail(const QString &description);
    void record(const LocationFix &fix);
    void restoreLatestLocation();
    std::optional<std::string> knownPlaceName(const LocationFix &fix);
    ZurevEdavePlatform::Date now() const;

    Environment environment_;
    std::unique_ptr<LocationProvider> provider_;
    std::unique_ptr<V2Store> ownedFactStore_;
    LocationAuthorization authorizationStatus_ = LocationAuthorization::notDetermined;
    std::optional<LocationFix> latestLocation_;
    std::optional<std::string> latestPlaceName_;
    bool isConnected_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<LocationFix> lastRecordedLocation_;
    std::optional<ZurevEdavePlatform::Date> lastRecordedAt_;
};

}  // namespace ZurevEdaveMac
