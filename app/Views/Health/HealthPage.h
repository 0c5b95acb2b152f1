#pragma once

// The health destination: the selected day's health measurements, the user's
// mood score with its editor, the state of the four sources and where each
// value comes from. It draws its model's figures and hands the editor's
// intents to the model; it follows the date context itself.

#include <functional>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Health/HealthFigures.h"
#include "app/Views/Health/HealthPageModel.h"

namespace ZurevEdaveMac {

class MoodScoreEditor;
class PageHeader;
class SourceHealthPanel;
class TavikButton;
class TavikPage;
class TavikPanel;

class HealthPage : public TavikView {
    Q_OBJECT
public:
    using Stores = HealthPageModel::Stores;

    HealthPage(Stores stores, ZurevEdavePlatform::Date selectedDate, std::function<void()> onOpenSources,
               QWidget *parent = nullptr);

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    void setSelectedDate(ZurevEdavePlatform::Date date);
    // Runs a pending render now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }

    HealthPageModel *model() const { return model_; }
    const MoodScoreDraft &moodDraft() const { return model_->moodDraft(); }
    const std::optional<QString> &moodError() const { return model_->moodError(); }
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

    HealthPageModel *model_;
    std::function<void()> onOpenSources_;
    TavikPage *page_;
    PageHeader *header_ = nullptr;
    TavikButton *openSources_ = nullptr;
    QWidget *metricRow_ = nullptr;
    MoodScoreEditor *editor_ = nullptr;
    SourceHealthPanel *sources_ = nullptr;
    QWidget *evidenceRows_ = nullptr;

    // What the last render showed, so unchanged rows are not built again.
    std::vector<HealthMetric> shownMetrics_;
    std::vector<HealthEvidenceRow> shownEvidence_;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
