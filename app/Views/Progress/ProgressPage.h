#pragma once

// The progress destination of the main window: the current period set beside
// the period of the same length before it, as a chart of daily focus and a
// table of seven measures. It reads the stores and writes nothing; the one
// control is the period length, which starts at 30 days each time the page
// is built.

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Progress/ProgressPageModel.h"

namespace ZurevEdaveMac {

class CoalescedRefresh;
class PageHeader;
class ProgressTrendChart;
class TavikPage;
class TavikPanel;
class TavikSegmentedPicker;

class ProgressPage : public TavikView {
    Q_OBJECT
public:
    ProgressPage(ProgressPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate, QWidget *parent = nullptr);

    // The shell's builder: the page over the application's stores, or
    // nothing (the shell's empty page) while they are not open.
    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    ProgressPageModel &model() { return *model_; }
    // Runs a pending render now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }

    TavikPage *scrollPage() const { return page_; }
    PageHeader *header() const { return header_; }
    TavikSegmentedPicker *rangePicker() const { return picker_; }
    ProgressTrendChart *trendChart() const { return chart_; }
    QWidget *comparisonTable() const { return table_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void environmentChanged() override;

private:
    void render();
    void renderPeriods(bool visible);
    QWidget *periodLabel(const QString &title, const QString &range, const char *name, QWidget *parent);

    ProgressPageModel *model_;
    CoalescedRefresh *refresh_;
    TavikPage *page_;
    PageHeader *header_ = nullptr;
    TavikSegmentedPicker *picker_ = nullptr;
    TavikPanel *periodPanel_ = nullptr;
    QWidget *chartSlot_ = nullptr;
    ProgressTrendChart *chart_ = nullptr;
    TavikPanel *tablePanel_ = nullptr;
    QWidget *table_ = nullptr;
    // The figures' build count and density last rendered, and the periods'.
    std::string renderedKey_;
    std::string renderedPeriodsKey_;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
