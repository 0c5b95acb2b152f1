#pragma once

// The shell's left column: brand block, date navigator, the twelve pages in
// four sections, the shortcut and settings rows, and a footer with the
// location and data-pipeline status lines.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Design/ShellComponents.h"
#include "app/Presentation/SourceHealth.h"
#include "app/Presentation/Destinations.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class DataIngestionStore;
class DateContextStore;
class SidebarDateNavigator;

struct SidebarSection {
    QString title;
    std::vector<TavikDestination> destinations;
};
const std::vector<SidebarSection> &sidebarSections();

// The accessibility label of a destination row.
QString sidebarRowLabel(TavikDestination destination, int pendingHabitCards, bool journalHasUnsavedChanges);

// The data pipeline's state from the ingestion store's published values, by
// the source-health rule (error, collecting, missing or healthy, paused).
SourceHealthState pipelineHealth(const std::optional<std::string> &lastError, bool isRunning, bool enabled,
                                 const std::optional<ZurevEdavePlatform::Date> &lastIngestedAt);
// A facts database that cannot take anything, or activity that cannot be
// written, holds the pipeline at `error` whatever the ingestion store says.
SourceHealthState pipelineHealth(const DataIngestionStore *ingestion, bool factsUnusable,
                                 bool activityUnstorable = false);
// The footer's lines: location first, then the data pipeline (at most three).
std::vector<SidebarFooter::StatusLine> sidebarStatusLines(SourceHealthState location, SourceHealthState pipeline);

class ShellSidebar : public TavikView {
    Q_OBJECT
public:
    struct Model {
        TavikDestination destination = TavikDestination::today;
        int pendingHabitCards = 0;
        bool journalHasUnsavedChanges = false;
        SourceHealthState location = SourceHealthState::missing;
        SourceHealthState pipeline = SourceHealthState::missing;
        // Why the pipeline has a problem, shown as the footer's tooltip.
        QString pipelineDetail;
        friend bool operator==(const Model &, const Model &) = default;
    };
    struct Actions {
        std::function<void(TavikDestination)> navigate;
        std::function<void()> openCommandPalette;
        std::function<void()> writeNote;
        std::function<void()> openSettings;
    };
    ShellSidebar(DateContextStore &dateContext, Actions actions, QWidget *parent = nullptr);

    // Redraws the rows and the footer for the shell's current state.
    void update(const Model &model);
    const Model &model() const { return model_; }
    SidebarNavRow *row(TavikDestination destination) const;
    const std::vector<SidebarNavRow *> &fixedRows() const { return fixedRows_; }
    SidebarFooter *footer() const { return footer_; }
    SidebarDateNavigator *dateNavigator() const { return navigator_; }
    int rebuildCount() const { return rebuilds_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildList();
    Actions actions_;
    Model model_;
    bool built_ = false;
    int rebuilds_ = 0;
    SidebarDateNavigator *navigator_;
    QWidget *listContent_;
    TavikStack *column_;
    std::vector<std::pair<TavikDestination, SidebarNavRow *>> rows_;
    std::vector<SidebarNavRow *> fixedRows_;
    SidebarFooter *footer_ = nullptr;
};

}  // namespace ZurevEdaveMac
