#include "app/Views/Progress/ProgressViews.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/Capture/ActivityClassifier.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Presentation/ReviewViews.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

// A filled circle of 7 by 7 before a legend text.
class LegendDot : public TavikView {
public:
    LegendDot(ThemeColor color, QWidget *parent) : TavikView(parent), color_(std::move(color)) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_.qcolor(dark()));
        painter.drawEllipse(QRectF(0, 0, 7, 7));
    }

private:
    ThemeColor color_;
};

QWidget *legendItem(const ThemeColor &color, const std::string &label, QWidget *parent, double spacing) {
    QWidget *item = todayStack(TavikStack::Axis::horizontal, spacing, TavikStack::Align::center, parent);
    stackOf(item)->addWidget(new LegendDot(color, item));
    auto *text = new TavikText(qs(label), {11}, Color::secondaryInk(), item);
    text->setLineLimit(1);
    stackOf(item)->addWidget(text);
    return item;
}

}  // namespace

ProgressHourAxis ProgressHourAxis::make(double maximumHours) {
    ProgressHourAxis axis;
    if (!(maximumHours > 0) || !std::isfinite(maximumHours)) {
        axis.top = 1;
        axis.ticks = {0, 0.25, 0.5, 0.75, 1};
        return axis;
    }
    // Steps a duration label reads well at: quarter hours up to whole hours.
    static const double steps[] = {0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 24};
    double step = steps[std::size(steps) - 1];
    for (const double candidate : steps) {
        if (std::ceil(maximumHours / candidate - 1e-9) <= 4) {
            step = candidate;
            break;
        }
    }
    // The axis ends a step above the highest value, so its line and dot are
    // drawn whole inside the plot, even when that value is a whole step.
    const int count = static_cast<int>(std::floor(maximumHours / step + 1e-9)) + 1;
    axis.top = step * count;
    for (int i = 0; i <= count; ++i) axis.ticks.push_back(step * i);
    return axis;
}

ProgressTrendChart::ProgressTrendChart(std::vector<ProgressTrendPoint> current,
                                       std::vector<ProgressTrendPoint> previous, int dayCount,
                                       std::int64_t currentCoverage, std::int64_t previousCoverage, QWidget *parent)
    : TavikView(parent), current_(std::move(current)), previous_(std::move(previous)), dayCount_(dayCount) {
    setObjectName(QStringLiteral("progressTrend"));
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::fill);
    panel_ = new TavikPanel(TavikPanelTitleContent{QStringLiteral("每日实时专注"), QStringLiteral("chart.xyaxis.line"),
                                                   std::nullopt, AppTheme::accent(), std::nullopt},
                            TavikPanelLevel::inline_, std::nullopt, std::nullopt, this);
    outer->addWidget(panel_);
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(12), TavikStack::Align::fill, panel_);
    if (current_.empty() && previous_.empty()) {
        EmptyStateView::Content empty;
        empty.title = QStringLiteral("这两个周期都没有足够的实时足迹绘制趋势。");
        empty.message = QStringLiteral("未记录的日期留空，不按零计算。");
        empty.symbol = iconNamed("chart.line.uptrend.xyaxis");
        empty.showsChrome = false;
        auto *state = new EmptyStateView(empty, column);
        state->setObjectName(QStringLiteral("progressTrendEmpty"));
        stackOf(column)->addWidget(state);
    } else {
        chartView_ = new QChartView(column);
        chartView_->setObjectName(QStringLiteral("progressChart"));
        chartView_->setRenderHint(QPainter::Antialiasing);
        chartView_->setFrameShape(QFrame::NoFrame);
        chartView_->setFixedHeight(210);
        chartView_->setStyleSheet(QStringLiteral("background: transparent"));
        chartView_->setAttribute(Qt::WA_TranslucentBackground);
        buildChart();
        stackOf(column)->addWidget(chartView_);
    }
    QWidget *legend = todayStack(TavikStack::Axis::horizontal, metric(16), TavikStack::Align::center, column);
    legend->setObjectName(QStringLiteral("progressLegend"));
    stackOf(legend)->addWidget(
        legendItem(Color::tavikBlue(), ProgressFigures::legendText(true, currentCoverage, dayCount_), legend, metric(6)));
    stackOf(legend)->addWidget(legendItem(Color::secondaryInk(),
                                          ProgressFigures::legendText(false, previousCoverage, dayCount_), legend,
                                          metric(6)));
    stackOf(legend)->addFlexibleSpace(0);
    stackOf(column)->addWidget(legend);
    stackOf(column)->addWidget(new TavikText(
        QStringLiteral("横轴按周期中的第几天对齐；断线表示当天没有实时片段，不代表专注为零。"), {11},
        Color::secondaryInk(), column));
    panel_->addContent(column);
}

QChart *ProgressTrendChart::chart() const {
    return chartView_ != nullptr ? chartView_->chart() : nullptr;
}

void ProgressTrendChart::environmentChanged() {
    if (chartView_ != nullptr) buildChart();
    TavikView::environmentChanged();
}

void ProgressTrendChart::buildChart() {
    const bool isDark = dark();
    const QColor accent = AppTheme::accent().qcolor(isDark);
    const QColor secondary = Color::secondaryInk().qcolor(isDark);
    const QColor separator = Color::separator().qcolor(isDark);
    const QList<QRgb> colors{accent.rgba(), secondary.rgba(), separator.rgba()};
    if (colors == builtColors_ && chartView_->chart() != nullptr && !chartView_->chart()->series().isEmpty()) return;
    builtColors_ = colors;

    auto *chart = new QChart();
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    // Room on the right for the last day's label, which is centred on its value.
    chart->setMargins(QMargins(0, 6, 28, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);

    auto *xAxis = new QCategoryAxis(chart);
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    xAxis->setRange(0, std::max(dayCount_ - 1, 1));
    for (const int day : ProgressFigures::axisDays(dayCount_))
        xAxis->append(qs(ProgressFigures::axisDayLabel(day)), day);
    double maximum = 0;
    for (const auto *points : {&current_, &previous_})
        for (const ProgressTrendPoint &point : *points) maximum = std::max(maximum, point.hours);
    const ProgressHourAxis hours = ProgressHourAxis::make(maximum);
    auto *yAxis = new QCategoryAxis(chart);
    yAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    yAxis->setRange(0, hours.top);
    for (const double tick : hours.ticks) yAxis->append(qs(ActivityFormatter::time(tick * 3600)), tick);
    const QFont labelFont = tavikFont({10, QFont::Normal, FontDesign::monospaced});
    for (QCategoryAxis *axis : {xAxis, yAxis}) {
        axis->setLabelsFont(labelFont);
        axis->setLabelsColor(secondary);
        axis->setGridLineColor(separator);
        axis->setLinePenColor(separator);
        axis->setGridLineVisible(true);
        axis->setMinorGridLineVisible(false);
        axis->setLineVisible(false);
    }
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    // One line per run of days, one set of dots per period; the current
    // period is drawn last so it lies on top.
    const auto addPeriod = [&](const std::vector<ProgressTrendPoint> &points, const QColor &color, double width,
                               double markerArea) {
        std::map<int, QLineSeries *> lines;
        auto *dots = new QScatterSeries(chart);
        dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        dots->setMarkerSize(std::sqrt(markerArea));
        dots->setColor(color);
        // Borderless: a bordered marker measures its bounds by stroking its
        // outline, for every one of up to 730 dots.
        dots->setPen(QPen(Qt::NoPen));
        for (const ProgressTrendPoint &point : points) {
            QLineSeries *&line = lines[point.segment];
            if (line == nullptr) {
                line = new QLineSeries(chart);
                line->setName(qs(point.series()));
                QPen pen(color);
                pen.setWidthF(width);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                line->setPen(pen);
            }
            line->append(point.dayIndex, point.hours);
            dots->append(point.dayIndex, point.hours);
        }
        for (auto &[segment, line] : lines) {
            chart->addSeries(line);
            line->attachAxis(xAxis);
            line->attachAxis(yAxis);
        }
        chart->addSeries(dots);
        dots->attachAxis(xAxis);
        dots->attachAxis(yAxis);
    };
    addPeriod(previous_, secondary, 1.5, 18);
    addPeriod(current_, accent, 2.5, 28);

    QChart *old = chartView_->chart();
    chartView_->setChart(chart);
    delete old;
}

ProgressComparisonRow::ProgressComparisonRow(const ProgressMetricComparison &row, QWidget *parent)
    : TavikView(parent), row_(row) {
    setObjectName(qs("progressRow:" + row.title));
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);

    QWidget *values = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::firstBaseline, this);
    values_ = stackOf(values);
    QWidget *title = todayStack(TavikStack::Axis::horizontal, 6, TavikStack::Align::center, values);
    title->setFixedWidth(static_cast<int>(titleWidth));
    stackOf(title)->addWidget(new TavikSymbol(iconNamed(row.symbol.c_str()), 12, QFont::Normal, Color::secondaryInk(), title));
    auto *titleText = new TavikText(qs(row.title), {13}, Color::ink(), title);
    titleText->setLineLimit(1);
    stackOf(title)->addWidget(titleText);
    values_->addWidget(title);
    const auto value = [&](const std::string &text, FontSpec font, const ThemeColor &color, const char *name) {
        auto *view = new TavikText(qs(text), font, color, values);
        view->setObjectName(QString::fromLatin1(name));
        view->setLineLimit(1);
        view->setMinimumScaleFactor(0.8);
        view->setFixedWidth(static_cast<int>(valueWidth));
        values_->addWidget(view);
    };
    value(row.current, {14, QFont::DemiBold, FontDesign::monospaced}, Color::ink(), "current");
    value(row.previous, {13, QFont::Normal, FontDesign::monospaced}, Color::secondaryInk(), "previous");
    auto *change = new TavikText(qs(row.change), {13}, AppTheme::accent(), values);
    change->setObjectName(QStringLiteral("change"));
    change->setLineLimit(2);
    change->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    values_->addWidget(change);
    stack_->addWidget(values);

    QWidget *coverage = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, this);
    coverage_ = stackOf(coverage);
    auto *note = new TavikText(qs(row.coverage), {11}, Color::secondaryInk(), coverage);
    note->setObjectName(QStringLiteral("coverage"));
    coverage_->addWidget(note);
    stack_->addWidget(coverage);
    setAccessibleName(qs(row.title + "，本周期 " + row.current + "，上一周期 " + row.previous + "，" + row.change +
                         "，" + row.coverage));
    environmentChanged();
}

void ProgressComparisonRow::environmentChanged() {
    stack_->setStackSpacing(metric(5));
    stack_->setPadding(0, metric(10), 0, metric(10));
    values_->setStackSpacing(metric(12));
    coverage_->setPadding(160, 0, 0, 0);
    TavikView::environmentChanged();
}

}  // namespace ZurevEdaveMac
