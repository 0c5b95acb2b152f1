#pragma once

// The working values of one capture run, shared by the steps of the run as it
// moves between the main thread and the worker.

#include <optional>
#include <string>
#include <vector>

#include "app/Ingestion/DataIngestionStore.h"

namespace ZurevEdaveMac {

struct DataIngestionStore::CaptureRun {
    bool runsAIAnalysis = false;
    // Set on the main thread by a newer request or stop(); a run that has not
    // started never starts, a started one ends at its next checkpoint.
    bool cancelled = false;
    IngestedUserData ios;
    std::optional<std::string> exportWarning;
    std::string today;
    // The phone data's hash, or why it could not be taken.
    std::string hash;
    std::optional<std::string> hashFailure;
    ChromeHistoryReader::ReadResult chrome;
    std::vector<DailyNoteEntry> notes;

    // The day's record, built on the main thread and then only read, by the
    // writes on the worker and after them on the main thread.
    DailyCaptureRecord record;
    bool collectedHealth = true;
    // What the writes found, read on the main thread once they have ended.
    std::optional<std::string> recordWriteFailure;
    std::optional<SnapshotRefusal> snapshotRefusal;
    bool savedToDatabase = false;
    // The retention period the purge kept, when one ran and purged.
    std::optional<int> purgedToDays;
};

}  // namespace ZurevEdaveMac
