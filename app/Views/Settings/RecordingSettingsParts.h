#pragma once

// The widgets of the recording page's groups that its updates reach, shared
// by the sources that build and update them.

#include <QWidget>

#include <string>
#include <vector>

#include "app/Capture/ActivityStore.h"
#include "app/Views/Settings/RecordingSettingsView.h"

namespace ZurevEdaveMac {

struct RecordingSettingsView::LiveCapture {
    TavikPanelRow *status = nullptr;
    StatusBadge *badge = nullptr;
    TavikSwitch *titles = nullptr;
    TavikPanelRow *permissionRow = nullptr;
    TavikButton *permission = nullptr;
    TavikPanelRow *pauseRow = nullptr;
    TavikSwitch *pause = nullptr;
    QWidget *pickers = nullptr;
    MinuteOfDayPicker *pauseStart = nullptr;
    MinuteOfDayPicker *pauseEnd = nullptr;
    TavikPanelRow *storage = nullptr;
    TavikButton *startStop = nullptr;
    TavikButton *clear = nullptr;
};

struct RecordingSettingsView::Categories {
    TavikPanel *panel = nullptr;
    // What the rows were made for: the options and their categories.
    std::optional<std::vector<CategoryAppOption>> shownOptions;
    std::vector<QString> shownValues;
    bool built = false;
    std::vector<QWidget *> content;
};

struct RecordingSettingsView::DailyCollection {
    TavikPanelRow *status = nullptr;
    StatusBadge *badge = nullptr;
    TavikPanelRow *timing = nullptr;
    TavikSwitch *schedule = nullptr;
    MinuteOfDayPicker *time = nullptr;
    std::vector<TavikSwitch *> sources;
    SettingsMenu *retention = nullptr;
    QWidget *statusColumn = nullptr;
    TavikText *record = nullptr;
    TavikText *ingested = nullptr;
    TavikText *sourceModified = nullptr;
    TavikText *statusLine = nullptr;
    TavikText *errorLine = nullptr;
    TavikButton *chooseSource = nullptr;
    TavikButton *captureNow = nullptr;
};

struct RecordingSettingsView::SnapshotExport {
    TavikPanelRow *row = nullptr;
    TavikButton *choose = nullptr;
    TavikButton *exportNow = nullptr;
    TavikButton *stop = nullptr;
    QWidget *messageBox = nullptr;
    TavikText *message = nullptr;
};

struct RecordingSettingsView::Baseline {
    TavikPanelRow *row = nullptr;
    TavikButton *connect = nullptr;
    TavikButton *reload = nullptr;
    TavikButton *disconnect = nullptr;
    QWidget *errorBox = nullptr;
    TavikText *error = nullptr;
};

}  // namespace ZurevEdaveMac
