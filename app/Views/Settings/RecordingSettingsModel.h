#pragma once

// The recording page as values: what its five groups show, derived from the
// stores on every call, and what its controls do to the stores. Its only
// state of its own is view state (the footprint-clearing confirmation and a
// retention period that waits for confirmation), which starts over with the
// page.

#include <QObject>
#include <QString>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Capture/ActivityStore.h"
#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class AIAssistantStore;
class DataIngestionStore;
class ZazarStore;

class RecordingSettingsModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        AIAssistantStore *ai = nullptr;
        DataIngestionStore *ingestion = nullptr;
    };
    struct Badge {
        QString text;
        StatusTone tone = StatusTone::neutral;
        friend bool operator==(const Badge &, const Badge &) = default;
    };
    // The daily collection's four sources, in the order of their switches.
    enum class Source { health, chrome, notes, screenTime };
    static constexpr std::array<Source, 4> allSources = {Source::health, Source::chrome, Source::notes,
                                                         Source::screenTime};
    struct StatusLine {
        enum class Kind { record, ingested, sourceModified, status, error };
        Kind kind;
        QString text;
        friend bool operator==(const StatusLine &, const StatusLine &) = default;
    };

    explicit RecordingSettingsModel(Stores stores, QObject *parent = nullptr);
    const Stores &stores() const { return stores_; }

    // MARK: Live capture

    Badge recordingBadge() const;
    QString trackingDetail() const;
    bool capturesTitles() const;
    bool showsPermissionRow() const;
    QString permissionDetail() const;
    QString permissionButtonTitle() const;
    bool pauseEnabled() const;
    QString pauseDetail() const;
    int pauseStartMinutes() const;
    int pauseEndMinutes() const;
    QString storageSummary() const;
    QString startStopTitle() const;

    void setCapturesTitles(bool on);
    // Asks again whether window titles can be read, stores the answer and
    // restarts title sampling.
    void checkPermission();
    void setPauseEnabled(bool on);
    // A picked time also switches the pause schedule on.
    void pickPauseStart(int minutes);
    void pickPauseEnd(int minutes);
    void toggleTracking();

    bool showsClearActivityConfirmation() const { return showsClearActivity_; }
    void askToClearActivity();
    // Either button closes it; only the destructive one clears.
    void closeClearActivityConfirmation(bool confirmed);

    // MARK: Application categories

    static constexpr std::size_t categoryLimit = 12;
    // None while the store sums the applications' times on its worker.
    std::optional<std::vector<CategoryAppOption>> categoryOptions() const;
    // "已记录 " and the duration in words.
    static QString categoryDetail(double seconds);
    // The menu's items ("自动" stands for no override, the empty text) in order.
    static const std::vector<std::pair<QString, QString>> &categoryChoices();
    // The stored override of the application, "" when there is none.
    QString categoryValue(const std::string &bundleID) const;
    void pickCategory(const std::string &bundleID, const QString &value);

    // MARK: Daily collection

    QString sourceDetail() const;
    Badge collectionBadge() const;
    QString timingDetail() const;
    bool scheduleEnabled() const;
    int captureMinutes() const;
    void setScheduleEnabled(bool on);
    void pickCaptureTime(int minutes);

    static QString sourceLabel(Source source);
    bool collects(Source source) const;
    // Writes all four flags, the chosen one with its new value, then the
    // store's status line.
    void setCollects(Source source, bool on);

    // Menu order: 永久保留, 90, 180, 365 days.
    static const std::vector<std::pair<QString, int>> &retentionChoices();
    int retentionDays() const;
    // Applies at once, or waits for confirmation when the period gets shorter.
    void pickRetention(int days);
    const std::optional<int> &pendingRetentionDays() const { return pendingRetention_; }
    void closeRetentionConfirmation(bool confirmed);
    static QString retentionConfirmationTitle();
    static QString retentionConfirmationButton(int days);
    static QString retentionConfirmationMessage(int days);

    std::vector<StatusLine> collectionStatusLines() const;
    void chooseSource(const std::filesystem::path &file);
    void captureNow();

    // MARK: Collection snapshot export

    QString exportDetail() const;
    QString exportFirstButtonTitle() const;
    bool canExportNow() const;
    bool showsStopExport() const;
    std::optional<QString> exportMessage() const;
    void setExportPath(const std::filesystem::path &file);
    void exportNow();
    void stopExport();

    // MARK: Diary baseline snapshot

    QString baselineTitle() const;
    QString baselineDetail() const;
    bool showsDisconnect() const;
    std::optional<QString> baselineError() const;
    // Reads the chosen file once to prove it can be read (a regular file of
    // at most maximumBaselineBytes), then connects it; a failed read only
    // reports why.
    void connectBaseline(const std::filesystem::path &file);
    void reloadBaseline();
    void disconnectBaseline();
    static constexpr std::size_t maximumBaselineBytes = 256u * 1024u * 1024u;

Q_SIGNALS:
    // The page's own view state changed.
    void changed();

private:
    Stores stores_;
    bool showsClearActivity_ = false;
    std::optional<int> pendingRetention_;
};

// "2025年3月8日 22:30": abbreviated date and short time of the user's locale.
QString settingsDateTime(ZurevEdavePlatform::Date date);

}  // namespace ZurevEdaveMac
