#pragma once

// The health destination: the selected day's health measurements, the user's
// mood score with its editor, the state of the four sources and where each
// value comes from. It follows its stores and the date context itself; its
// only write is the mood score, which never touches the day's text or draft.

#include <functional>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Health/HealthFigures.h"

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class DataIngestionStore;
class LocationSourceStore;
class MoodScoreEditor;
class PageHeader;
class SourceHealthPanel;
class TavikButton;
class TavikPage;
class TavikPanel;
class ZazarStore;

class HealthPage : public TavikView {
    Q_OBJECT
public:
    struct Stores {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        DataIngestionStore *ingestion = nullptr;  // may be missing: the pipeline reads as paused
        LocationSourceStore *location = nullptr;  // may be missing: the location reads as missing
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
    };

    HealthPage(Stores stores, ZurevEdavePlatform::Date selectedDate, std::function<void()> onOpenSources,
               QWidget *parent = nullptr);

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    void setSelectedDate(ZurevEdavePlatform::Date date);
    // Runs a pending render now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }

    const MoodScoreDraft &moodDraft() const { return draft_; }
    const std::optional<QString> &moodError() const { return moodError_; }
    MoodScoreEditor *moodEditor() const { return editor_; }
    SourceHealthPanel *sourcePanel() const { return sources_; }
    PageHeader *header() const { return header_; }
    TavikButton *openSourcesButton() const { return openSources_; }
    TavikPage *scrollPage() const { return page_; }
    QWidget *metricRow() const { return metricRow_; }
    QWidget *evidenceRows() const { return evidenceRows_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();
    void showDraft();
    void saveMood();
    ZazarEntry currentEntry() const;

    Stores stores_;
    ZurevEdavePlatform::Date selectedDate_;
    std::function<void()> onOpenSources_;
    CoalescedRefresh *refresh_;
    TavikPage *page_;
    PageHeader *header_ = nullptr;
    TavikButton *openSources_ = nullptr;
    QWidget *metricRow_ = nullptr;
    MoodScoreEditor *editor_ = nullptr;
    SourceHealthPanel *sources_ = nullptr;
    QWidget *evidenceRows_ = nullptr;

    MoodScoreDraft draft_;
    std::optional<QString> moodError_;
    // What the last render showed: the day and its stored score, for the
    // editor's two reactions.
    std::optional<std::string> shownDay_;
    std::optional<std::int64_t> shownStoredMood_;
    std::vector<HealthMetric> shownMetrics_;
    std::vector<HealthEvidenceRow> shownEvidence_;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
