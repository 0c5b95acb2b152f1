#include "app/Views/Settings/AppearanceSettingsView.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/SettingsControls.h"
#include "app/Views/Settings/AppearanceSettingsModel.h"
#include "app/Views/Settings/SettingsPages.h"
#include "app/Views/Settings/SettingsPresentation.h"

namespace ZurevEdaveMac {

namespace {

// Holds the palette grid at the height its rows need at its present width.
// The page measures its minimum at the narrowest width, one column, which
// would leave the space of eight rows under three.
class FittedGridBox : public QWidget {
public:
    explicit FittedGridBox(QWidget *parent) : QWidget(parent) {}

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        if (layout() == nullptr) return;
        const int needed = layout()->heightForWidth(width());
        if (needed > 0 && needed != maximumHeight()) setFixedHeight(needed);
    }
};

constexpr double swatchSide = 16;
constexpr double swatchOverlap = 5;
constexpr double cardRadius = 12;
constexpr double checkSize = 14;

double swatchStripWidth() {
    return 3 * swatchSide - 2 * swatchOverlap;
}

}  // namespace

namespace AppearanceOptions {

QString tagline(TavikPalette palette) {
    switch (palette) {
        case TavikPalette::seafoam:
            return QStringLiteral("冷静 · 可信 · 工具感");
        case TavikPalette::celadon:
            return QStringLiteral("沃岚与草木的气息");
        case TavikPalette::sunrise:
            return QStringLiteral("清晨的第一杯茶");
        case TavikPalette::iris:
            return QStringLiteral("柔和的想象力");
        case TavikPalette::berry:
            return QStringLiteral("纸页间的一点胭脂");
        case TavikPalette::moke:
            return QStringLiteral("仪器般的沉稳钢青");
        case TavikPalette::cocoa:
            return QStringLiteral("旧书页与咖啡的暖意");
        case TavikPalette::blossom:
            return QStringLiteral("三月的樱花");
    }
    return {};
}

QString modeLabel(const QString &raw) {
    if (raw == QLatin1String("system")) return QStringLiteral("跟随系统");
    if (raw == QLatin1String("light")) return QStringLiteral("浅色");
    if (raw == QLatin1String("dark")) return QStringLiteral("深色");
    return raw;
}

QString densityLabel(const QString &raw) {
    if (raw == QLatin1String("standard")) return QStringLiteral("标准");
    if (raw == QLatin1String("compact")) return QStringLiteral("紧凑");
    return raw;
}

std::array<SRGBColor, 3> swatches(TavikPalette palette, bool dark) {
    // The card's own palette, read from its theme: not the palette in use.
    const TavikPaletteTheme theme = paletteTheme(palette);
    const TavikPaletteColorSet &set = dark ? theme.dark : theme.light;
    return {colorFromHexText(set.canvas), colorFromHexText(set.accent), colorFromHexText(set.accentSoft)};
}

}  // namespace AppearanceOptions

// ---------------------------------------------------------------------------
// Palette card

PaletteCard::PaletteCard(TavikPalette palette, bool isSelected, QWidget *parent)
    : TavikControl(parent), palette_(palette), selected_(isSelected) {
    setObjectName(QStringLiteral("palette.") + toString(palette));
    setAccessibleName(QStringLiteral("配色 ") + paletteDisplayName(palette));
    setCheckable(true);
    setChecked(isSelected);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::array<SRGBColor, 3> PaletteCard::swatchColors() const {
    return AppearanceOptions::swatches(palette_, dark());
}

QMarginsF PaletteCard::padding() const {
    return QMarginsF(metric(12), metric(9), metric(12), metric(9));
}

FontSpec PaletteCard::nameFont() const {
    return {13, selected_ ? QFont::DemiBold : QFont::Medium};
}

FontSpec PaletteCard::taglineFont() const {
    return {10};
}

QSize PaletteCard::sizeHint() const {
    const QMarginsF pad = padding();
    const double texts = lineHeight(13) + metric(1) + lineHeight(10);
    const double height = pad.top() + std::max(swatchSide, texts) + pad.bottom();
    return {210, static_cast<int>(std::ceil(height))};
}

QSize PaletteCard::minimumSizeHint() const {
    return {static_cast<int>(swatchStripWidth() + 2 * metric(12)), sizeHint().height()};
}

void PaletteCard::paintEvent(QPaintEvent *) {
    const bool isDark = dark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, cardRadius, cardRadius);
    p.fillPath(shape, (selected_ ? AppTheme::accentSoft() : Color::surface()).qcolor(isDark));
    p.setPen(QPen((selected_ ? AppTheme::accent().opacity(0.55) : Color::border()).qcolor(isDark), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius - 0.5, cardRadius - 0.5);

    const QRectF inner = r.marginsRemoved(padding());
    const double spacing = metric(10);
    double x = inner.left();
    const double centreY = inner.center().y();
    const std::array<SRGBColor, 3> colors = swatchColors();
    for (const SRGBColor &color : colors) {
        const QRectF circle(x, centreY - swatchSide / 2, swatchSide, swatchSide);
        p.setPen(Qt::NoPen);
        p.setBrush(color.toQColor());
        p.drawEllipse(circle);
        p.setPen(QPen(Color::border().qcolor(isDark), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        x += swatchSide - swatchOverlap;
    }
    x = inner.left() + swatchStripWidth() + spacing;
    double right = inner.right();
    if (selected_) {
        const QRectF check(right - checkSize, centreY - checkSize / 2, checkSize, checkSize);
        IconRegistry::paint(p, iconNamed("checkmark.circle.fill"), check, checkSize, AppTheme::accent().qcolor(isDark));
        right -= checkSize + spacing;
    }
    right -= metric(4);
    const double textWidth = std::max(0.0, right - x);
    const double texts = lineHeight(13) + metric(1) + lineHeight(10);
    const double top = centreY - texts / 2;
    QFont name = tavikFont(nameFont());
    p.setFont(name);
    p.setPen(Color::ink().qcolor(isDark));
    p.drawText(QPointF(x, top + baselineOffset(13)),
               QFontMetricsF(name).elidedText(paletteDisplayName(palette_), Qt::ElideRight, textWidth));
    QFont tagline = tavikFont(taglineFont());
    p.setFont(tagline);
    p.setPen(Color::tertiaryInk().qcolor(isDark));
    p.drawText(QPointF(x, top + lineHeight(13) + metric(1) + baselineOffset(10)),
               QFontMetricsF(tagline).elidedText(AppearanceOptions::tagline(palette_), Qt::ElideRight, textWidth));
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::accent().qcolor(isDark), 1.5));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), cardRadius - 1, cardRadius - 1);
    }
}

// ---------------------------------------------------------------------------
// Page

AppearanceSettingsView::AppearanceSettingsView(SettingsWindowModel &window, QWidget *parent)
    : TavikView(parent), model_(new AppearanceSettingsModel(window, this)) {
    setObjectName(QStringLiteral("appearanceSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new SettingsPage(652, this);
    layout->addWidget(page_);

    auto *palettes = new SettingsGroup(QStringLiteral("配色方案"),
                                       QStringLiteral("八套主题色，浅色与深色各自调校；切换立即生效，选择会被记住。"), page_);
    auto *gridBox = new FittedGridBox(palettes);
    gridBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid_ = new AdaptiveGrid(210, 10, 10, gridBox);
    const AppearanceSettingsModel::Figures &figures = model_->figures();
    for (TavikPalette palette : allPalettes()) {
        auto *card = new PaletteCard(palette, palette == figures.palette, gridBox);
        grid_->addWidget(card);
        cards_.push_back(card);
        connect(card, &QAbstractButton::clicked, model_, [this, palette] { model_->selectPalette(palette); });
    }
    palettes->addContent(gridBox);
    page_->addContent(palettes);

    const auto pickerGroup = [this](const QString &title, const QString &detail, const QString &rowTitle,
                                    const QString &rowDetail, QWidget *picker) {
        auto *group = new SettingsGroup(title, detail, page_);
        TavikPanel *panel = SettingsLayout::rowPanel(group);
        panel->addContent(new TavikPanelRow(rowTitle, rowDetail, std::nullopt, false, picker, panel));
        group->addContent(panel);
        page_->addContent(group);
    };
    QVariantList modes{QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")};
    mode_ = new TavikSegmentedPicker(QStringLiteral("显示模式"), figures.modeRaw, modes,
                                     [](const QVariant &raw) { return AppearanceOptions::modeLabel(raw.toString()); });
    mode_->setObjectName(QStringLiteral("appearance.mode"));
    pickerGroup(QStringLiteral("显示模式"), QStringLiteral("跟随系统会使用 macOS 当前外观；选择浅色或深色只影响沃岚日记。"),
                QStringLiteral("外观"), QStringLiteral("应用到整个窗口"), mode_);
    QVariantList densities;
    for (TavikDensity density : allDensities()) densities << toString(density);
    density_ = new TavikSegmentedPicker(QStringLiteral("内容密度"), figures.densityRaw, densities,
                                        [](const QVariant &raw) { return AppearanceOptions::densityLabel(raw.toString()); });
    density_->setObjectName(QStringLiteral("appearance.density"));
    pickerGroup(QStringLiteral("内容密度"), QStringLiteral("标准模式留白更多；紧凑模式收紧间距，字号保持不变。"),
                QStringLiteral("密度"), QStringLiteral("影响面板内边距与行高"), density_);

    connect(mode_, &TavikSegmentedPicker::selectionWritten, this,
            [this](const QVariant &option) { model_->setMode(option.toString()); });
    connect(density_, &TavikSegmentedPicker::selectionWritten, this,
            [this](const QVariant &option) { model_->setDensity(option.toString()); });
    connect(model_, &AppearanceSettingsModel::changed, this, [this] {
        mode_->setSelection(model_->figures().modeRaw);
        density_->setSelection(model_->figures().densityRaw);
    });
    environmentChanged();
}

void AppearanceSettingsView::registerPage() {
    SettingsPages::registerPage(SettingsCategory::appearance, [](SettingsPageContext &context) -> QWidget * {
        return new AppearanceSettingsView(context.window);
    });
}

void AppearanceSettingsView::environmentChanged() {
    grid_->setSpacings(metric(10), metric(10));
    TavikView::environmentChanged();
}

}  // namespace ZurevEdaveMac
