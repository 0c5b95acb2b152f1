#pragma once

// The health page without its widgets: the selected day's measurements, its
// evidence rows and the four source rows, read again from the stores once per
// turn of the event loop after any of them published, and the mood score
// draft with its error. The only write is the mood score, which never
// touches the day's text or draft.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Views/Health/HealthFigures.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class DataIngestionStore;
class LocationSourceStore;
class ZazarStore;

class HealthPageModel : public QObject {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        DataIngestionStore *ingestion = nullptr;  // may be missing: the pipeline reads as paused
        LocationSourceStore *location = nullptr;  // may be missing: the location reads as missing
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
    };
    // What the page shows of the selected day.
    struct Figures {
        std::string dayKey;
        QString dateText;
        std::optional<std::int64_t> storedMood;
        std::vector<HealthMetric> metrics;
        std::vector<HealthEvidenceRow> evidence;
        std::vector<SourceHealthItem> sources;
    };

    HealthPageModel(Stores stores, ZurevEdavePlatform::Date selectedDate, QObject *parent = nullptr);
    ~HealthPageModel() override;

    ZurevEdavePlatform::Date selectedDate() const { return selectedDate_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    const Figures &figures() const { return figures_; }
    // Makes pending figures now (before a screenshot, in tests).
    void flush();

    const MoodScoreDraft &moodDraft() const { return draft_; }
    const std::optional<QString> &moodError() const { return moodError_; }

    // The user's intents on the mood editor.
    void recordMood();
    void writeMood(double value);
    void pressMood();
    void cancelMood();
    // Saves the draft's score on the selected day; a refusal is kept as its
    // text and the edit stays open.
    void saveMood();

Q_SIGNALS:
    // The figures were made again (and the draft may have followed them).
    void changed();
    // The draft or its error changed by an intent; published at once.
    void draftChanged();

private:
    void rebuild();
    ZurevEdavePlatform::Date now() const;

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    CoalescedRefresh *updates_;
    Figures figures_;
    MoodScoreDraft draft_;
    std::optional<QString> moodError_;
    // The day and its stored score the draft last followed.
    std::optional<std::string> shownDay_;
    std::optional<std::int64_t> shownStoredMood_;
};

}  // namespace ZurevEdaveMac
