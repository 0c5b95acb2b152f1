#include "app/Views/Settings/SettingsRedesignView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Views/Settings/SettingsWindow.h"
#include "app/Design/AccountViews.h"
#include "app/Views/Settings/AISettingsView.h"
#include "app/Views/Settings/AppearanceSettingsView.h"
#include "app/Views/Settings/PrivacySettingsView.h"
#include "app/Views/Settings/RecordingSettingsView.h"
#include "app/Views/Settings/SettingsPages.h"
#include "app/Views/Settings/SettingsPresentation.h"
#include "app/Views/Settings/SettingsWindowChrome.h"

namespace ZurevEdaveMac {

namespace {

constexpr double railWidth = 168;
constexpr double rowMinimumHeight = 30;
constexpr double iconWidth = 18;
constexpr double rowRadius = 12;
constexpr double barWidth = 2.5;
constexpr double dotSide = 5;

// The rail's surface; pressing on it moves the window, as the window has no
// title bar to drag.
class SettingsRailView : public TavikView {
public:
    explicit SettingsRailView(QWidget *parent) : TavikView(parent) {
        setObjectName(QStringLiteral("settingsRail"));
        setFixedWidth(static_cast<int>(railWidth));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), railSurfaceNSColor().qcolor(dark()));
    }
    void mousePressEvent(QMouseEvent *event) override {
        QWindow *handle = window()->windowHandle();
        if (event->button() == Qt::LeftButton && handle != nullptr && handle->startSystemMove()) {
            event->accept();
            return;
        }
        // Where the platform cannot move the window itself, the window's own
        // drag handling takes the press.
        event->ignore();
    }
};

// An upright rule as tall as the window.
class VerticalRule : public TavikView {
public:
    explicit VerticalRule(QWidget *parent) : TavikView(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Color::strongSeparator().qcolor(dark()));
    }
};

class StatusDot : public TavikView {
public:
    StatusDot(ThemeColor color, QWidget *parent) : TavikView(parent), color_(std::move(color)) {
        setFixedSize(static_cast<int>(dotSide), static_cast<int>(dotSide));
    }
    void setColor(ThemeColor color) {
        color_ = std::move(color);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_.qcolor(dark()));
        p.drawEllipse(QRectF(0, 0, dotSide, dotSide));
    }

private:
    ThemeColor color_;
};

ThemeColor lineColor(SettingsWindowModel::LineColor color) {
    return color == SettingsWindowModel::LineColor::accent ? AppTheme::accent() : Color::tertiaryInk();
}

// A container whose stack pads itself by the density.
class PaddedBox : public TavikView {
public:
    PaddedBox(TavikStack::Axis axis, QMarginsF padding, double spacing, QWidget *parent)
        : TavikView(parent), padding_(padding), spacing_(spacing) {
        stack_ = new TavikStack(axis, this);
        stack_->setAlign(axis == TavikStack::Axis::vertical ? TavikStack::Align::fill : TavikStack::Align::center);
        environmentChanged();
    }
    TavikStack *stack() const { return stack_; }

protected:
    void environmentChanged() override {
        stack_->setPadding(metric(padding_.left()), metric(padding_.top()), metric(padding_.right()),
                           metric(padding_.bottom()));
        stack_->setStackSpacing(metric(spacing_));
        TavikView::environmentChanged();
    }

private:
    QMarginsF padding_;
    double spacing_;
    TavikStack *stack_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Rail row

SettingsRailRow::SettingsRailRow(SettingsCategory item, bool isSelected, std::function<void()> action,
                                 QWidget *parent)
    : TavikControl(parent), item_(item), selected_(isSelected) {
    setObjectName(QStringLiteral("settingsRail.") + toString(item));
    setAccessibleName(toString(item));
    setCheckable(true);
    setChecked(isSelected);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void SettingsRailRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setChecked(selected);
    update();
}

void SettingsRailRow::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    update();
}

QColor SettingsRailRow::fillColor() const {
    if (selected_) return AppTheme::accentSoft().qcolor(dark());
    if (hovered_) return Color::ink().opacity(0.05).qcolor(dark());
    return Qt::transparent;
}

QColor SettingsRailRow::titleColor() const {
    return (selected_ ? Color::ink() : Color::secondaryInk()).qcolor(dark());
}

QRectF SettingsRailRow::selectionBar() const {
    if (!selected_) return {};
    const double inset = metric(6);
    return QRectF(metric(1), inset, barWidth, std::max(0.0, height() - 2 * inset));
}

QSize SettingsRailRow::sizeHint() const {
    const double text = QFontMetricsF(tavikFont({13, QFont::DemiBold})).horizontalAdvance(toString(item_));
    const double width = 2 * metric(10) + iconWidth + metric(9) + text;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(rowMinimumHeight)};
}

void SettingsRailRow::enterEvent(QEnterEvent *event) {
    setHovered(true);
    TavikControl::enterEvent(event);
}

void SettingsRailRow::leaveEvent(QEvent *event) {
    setHovered(false);
    TavikControl::leaveEvent(event);
}

void SettingsRailRow::paintEvent(QPaintEvent *) {
    const bool isDark = dark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, rowRadius, rowRadius);
    p.fillPath(shape, fillColor());
    if (selected_) {
        const QRectF bar = selectionBar();
        QPainterPath capsule;
        capsule.addRoundedRect(bar, barWidth / 2, barWidth / 2);
        p.fillPath(capsule, AppTheme::accent().qcolor(isDark));
    }
    double x = metric(10);
    const double top = (height() - lineHeight(13)) / 2;
    const double baseline = top + baselineOffset(13);
    const QColor iconColor = (selected_ ? AppTheme::accent() : Color::secondaryInk()).qcolor(isDark);
    const double side = 13;
    IconRegistry::paint(p, railSymbol(item_), QRectF(x, baseline - 13 * 0.36 - side / 2, iconWidth, side), side,
                        iconColor, QFont::Medium);
    x += iconWidth + metric(9);
    p.setFont(tavikFont({13, selected_ ? QFont::DemiBold : QFont::Normal}));
    p.setPen(titleColor());
    const double available = width() - x - metric(10);
    p.drawText(QPointF(x, baseline),
               QFontMetricsF(p.font()).elidedText(toString(item_), Qt::ElideRight, std::max(0.0, available)));
    // The ring only for focus that came from the keyboard, not for the
    // focus the window gives its first row when it opens.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(AppTheme::accent().qcolor(isDark), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), rowRadius - 1, rowRadius - 1);
    }
}

// ---------------------------------------------------------------------------
// Content

SettingsRedesignView::SettingsRedesignView(AppServices &services, QWidget *parent)
    : TavikView(parent), services_(services) {
    setObjectName(QStringLiteral("settingsContent"));
    model_ = new SettingsWindowModel(services.defaults, PaletteController::shared(), this);
    rebuildRefresh_ = new CoalescedRefresh([this] { rebuild(); }, this);
    restyleRefresh_ = new CoalescedRefresh([this] { restyle(); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(model_, &SettingsWindowModel::selectionChanged, this, [this] { showSelected(); });
    connect(model_, &SettingsWindowModel::paletteChanged, rebuildRefresh_, &CoalescedRefresh::request);
    connect(model_, &SettingsWindowModel::appearancePreferencesChanged, restyleRefresh_, &CoalescedRefresh::request);

    rebuild();
    // The hosting window is configured once it holds the content, a turn later.
    QTimer::singleShot(0, this, [this] {
        sized_ = true;
        SettingsWindowSurface::sync(this, *model_, true);
    });
}

SettingsRedesignView::~SettingsRedesignView() = default;

void SettingsRedesignView::registerWithSettingsWindow() {
    SettingsPages::registerPage(SettingsCategory::account, [](SettingsPageContext &context) -> QWidget * {
        if (context.services.account == nullptr) return nullptr;
        return new MacAccountSettingsView(*context.services.account);
    });
    RecordingSettingsView::registerPage();
    AISettingsView::registerPage();
    AppearanceSettingsView::registerPage();
    PrivacySettingsView::registerPage();
    SettingsWindowController::setContentBuilder([](AppServices &services) -> QWidget * {
        return new SettingsRedesignView(services);
    });
}

void SettingsRedesignView::select(SettingsCategory category) {
    model_->select(category);
}

SettingsRailRow *SettingsRedesignView::railRow(SettingsCategory category) const {
    for (SettingsRailRow *row : rows_)
        if (row->item() == category) return row;
    return nullptr;
}

QStringList SettingsRedesignView::footerTexts() const {
    QStringList texts;
    for (TavikText *text : footerTexts_) texts << text->text();
    return texts;
}

void SettingsRedesignView::flushRendering() {
    rebuildRefresh_->flush();
    restyleRefresh_->flush();
}

void SettingsRedesignView::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    flushRendering();
}

void SettingsRedesignView::rebuild() {
    ++rebuilds_;
    if (identity_ != nullptr) {
        identity_->hide();
        identity_->deleteLater();
    }
    rows_.clear();
    footerTexts_.clear();
    footerDots_.clear();
    page_ = nullptr;
    header_ = nullptr;
    headerBand_ = nullptr;

    identity_ = new QWidget(this);
    identity_->setObjectName(QStringLiteral("settingsIdentity"));
    auto *row = new QHBoxLayout(identity_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = makeRail(identity_);
    row->addWidget(rail_);
    row->addWidget(new VerticalRule(identity_));
    column_ = new QWidget(identity_);
    column_->setObjectName(QStringLiteral("settingsColumn"));
    auto *columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    row->addWidget(column_, 1);
    static_cast<QVBoxLayout *>(layout())->addWidget(identity_);
    TavikAppear::apply(rail_, 0);
    TavikAppear::apply(column_, 1);
    showSelected();
    setFooterLines();
    if (isVisible()) identity_->show();
    // A new surface: the window takes the palette's background and its size
    // again (only once the window holds the content).
    if (sized_) SettingsWindowSurface::sync(this, *model_, true);
}

void SettingsRedesignView::restyle() {
    ++restyles_;
    SettingsWindowSurface::sync(this, *model_, false);
    setFooterLines();
}

QWidget *SettingsRedesignView::makeRail(QWidget *parent) {
    auto *rail = new SettingsRailView(parent);
    auto *stack = new TavikStack(TavikStack::Axis::vertical, rail);
    stack->setAlign(TavikStack::Align::fill);

    auto *controlsBox = new PaddedBox(TavikStack::Axis::horizontal, QMarginsF(18, 12, 18, 2), 0, rail);
    controls_ = new WindowControls(controlsBox);
    controlsBox->stack()->addWidget(controls_);
    controlsBox->stack()->addFlexibleSpace(0);
    stack->addWidget(controlsBox);
    stack->addWidget(new SidebarIdentity(rail));
    stack->addWidget(new TavikRule(Color::separator(), rail));

    auto *labelBox = new PaddedBox(TavikStack::Axis::vertical, QMarginsF(18, 10, 18, 2), 0, rail);
    labelBox->stack()->setAlign(TavikStack::Align::leading);
    labelBox->stack()->addWidget(new TavikGroupLabel(QStringLiteral("设置"), labelBox));
    stack->addWidget(labelBox);

    auto *rowsBox = new PaddedBox(TavikStack::Axis::vertical, QMarginsF(8, 0, 8, 0), 1, rail);
    for (SettingsCategory category : allSettingsCategories) {
        auto *row = new SettingsRailRow(category, category == model_->selected(),
                                        [this, category] { select(category); }, rowsBox);
        rows_.push_back(row);
        rowsBox->stack()->addWidget(row);
    }
    stack->addWidget(rowsBox);
    stack->addFlexibleSpace(0);
    stack->addWidget(new TavikRule(Color::separator(), rail));

    auto *footer = new PaddedBox(TavikStack::Axis::vertical, QMarginsF(14, 9, 14, 9), 4, rail);
    footer->setObjectName(QStringLiteral("settingsRailFooter"));
    for (int line = 0; line < 3; ++line) {
        auto *lineBox = new PaddedBox(TavikStack::Axis::horizontal, QMarginsF(), 5, footer);
        auto *dot = new StatusDot(Color::tertiaryInk(), lineBox);
        auto *text = new TavikText(QString(), {10}, Color::secondaryInk(), lineBox);
        text->setLineLimit(1);
        // Takes the rest of the line and is cut at its end when longer.
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        text->setMinimumWidth(0);
        lineBox->stack()->addWidget(dot);
        lineBox->stack()->addWidget(text);
        footerDots_.push_back(dot);
        footerTexts_.push_back(text);
        footer->stack()->addWidget(lineBox);
    }
    stack->addWidget(footer);
    return rail;
}

void SettingsRedesignView::setFooterLines() {
    const std::vector<SettingsWindowModel::StatusLine> lines = model_->railStatusLines();
    for (std::size_t i = 0; i < lines.size() && i < footerTexts_.size(); ++i) {
        footerTexts_[i]->setText(lines[i].text);
        static_cast<StatusDot *>(footerDots_[i])->setColor(lineColor(lines[i].color));
    }
}

void SettingsRedesignView::showSelected() {
    const SettingsCategory selected = model_->selected();
    for (SettingsRailRow *row : rows_) row->setSelected(row->item() == selected);
    auto *columnLayout = static_cast<QVBoxLayout *>(column_->layout());
    // The previous page goes with its view state.
    for (QWidget *old : {headerBand_, page_}) {
        if (old == nullptr) continue;
        columnLayout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    auto *band = new TavikHeaderBand(652, 8, true, column_);
    header_ = new PageHeader(toString(selected), subtitle(selected), std::nullopt, false, nullptr, band);
    band->addContent(header_);
    headerBand_ = band;
    SettingsPageContext context{services_, *model_};
    page_ = SettingsPages::build(selected, context);
    page_->setParent(column_);
    columnLayout->addWidget(headerBand_);
    columnLayout->addWidget(page_, 1);
    if (column_->isVisible()) {
        headerBand_->show();
        page_->show();
    }
}

}  // namespace ZurevEdaveMac
