#pragma once

// The progress page's small views: the chart of daily focus hours of both
// periods laid over each other by day of the period, and one row of the
// comparison table.

#include <vector>

#include <QColor>
#include <QList>

#include "app/Design/DesignSystem.h"
#include "app/Views/Progress/ProgressFigures.h"

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
QT_END_NAMESPACE

namespace ZurevEdaveMac {

class TavikPanel;

// The y axis of the chart: 0 to `top` hours with about four marks on readable
// steps; `top` lies above the highest value.
struct ProgressHourAxis {
    double top = 1;
    std::vector<double> ticks;
    static ProgressHourAxis make(double maximumHours);
};

// The panel "每日实时专注": the chart (or its empty state), the legend and the note.
class ProgressTrendChart : public TavikView {
    Q_OBJECT
public:
    ProgressTrendChart(std::vector<ProgressTrendPoint> current, std::vector<ProgressTrendPoint> previous, int dayCount,
                       std::int64_t currentCoverage, std::int64_t previousCoverage, QWidget *parent = nullptr);
    // Null in the empty state.
    QChartView *chartView() const { return chartView_; }
    QChart *chart() const;
    TavikPanel *panel() const { return panel_; }

protected:
    void environmentChanged() override;

private:
    void buildChart();
    std::vector<ProgressTrendPoint> current_;
    std::vector<ProgressTrendPoint> previous_;
    int dayCount_;
    TavikPanel *panel_;
    QChartView *chartView_ = nullptr;
    // The colours the chart was last built with: a change of environment that
    // keeps them (a first polish, a density change) builds nothing.
    QList<QRgb> builtColors_;
};

// One measure: title with its symbol, both values and the change, and the
// note below the value columns.
class ProgressComparisonRow : public TavikView {
    Q_OBJECT
public:
    static constexpr double titleWidth = 148;
    static constexpr double valueWidth = 108;

    explicit ProgressComparisonRow(const ProgressMetricComparison &row, QWidget *parent = nullptr);
    const ProgressMetricComparison &row() const { return row_; }

protected:
    void environmentChanged() override;

private:
    ProgressMetricComparison row_;
    TavikStack *stack_;
    TavikStack *values_;
    TavikStack *coverage_;
};

}  // namespace ZurevEdaveMac
