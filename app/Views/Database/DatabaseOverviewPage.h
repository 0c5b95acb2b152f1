#pragma once

// The database destination: a read-only view of the local fact store, with
// the row count of each of its tables, the selected day's raw events,
// activities, episodes and analysis runs 40 to a page, and the day's goal as
// its one user record. It writes nothing.
//
// A render builds again only the panels whose content changed (the counts,
// the day's page, the goal); the day's rows are built as they come near the
// visible part of the page.

#include <optional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Database/DatabaseOverviewModel.h"

namespace ZurevEdaveMac {

class CoalescedRefresh;
class FilterChip;
class PageHeader;
class TavikPage;
class TavikPanel;
class TavikText;
class ZazarStore;

class DatabaseOverviewPage : public TavikView {
    Q_OBJECT
public:
    // `diary` gives the day's goal; without it the goal panel shows its empty state.
    DatabaseOverviewPage(DatabaseOverviewModel::Stores stores, ZazarStore *diary, ZurevEdavePlatform::Date selectedDate,
                         QWidget *parent = nullptr);

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    DatabaseOverviewModel &model() { return *model_; }
    void flushRendering();
    int renderCount() const { return renders_; }
    TavikPage *scrollPage() const { return page_; }
    PageHeader *header() const { return header_; }
    QAbstractButton *refreshButton() const { return refreshButton_; }
    TavikPanel *tablesPanel() const { return tables_; }
    TavikPanel *previewPanel() const { return preview_; }
    TavikPanel *goalPanel() const { return goal_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void environmentChanged() override;

private:
    void render();
    void renderTables();
    void renderPreview();
    void renderGoal();

    DatabaseOverviewModel *model_;
    ZazarStore *diary_;
    CoalescedRefresh *refresh_;
    TavikPage *page_;
    PageHeader *header_;
    QAbstractButton *refreshButton_;
    TavikPanel *facts_;
    TavikText *loadedAt_;
    TavikText *readError_;
    TavikPanel *tables_;
    TavikPanel *preview_;
    TavikPanel *goal_;
    int renders_ = 0;
    // What each panel was last built from.
    std::string tablesKey_, previewKey_;
    std::optional<std::string> goalKey_;
};

}  // namespace ZurevEdaveMac
