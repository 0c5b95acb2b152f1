#include "app/Design/DesignSystem.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Design/IconRegistry.h"

namespace ZurevEdaveMac {

namespace {
const char *const environmentProperty = "_tavikEnvironment";

// An SF Symbol set in a font of `size` is drawn in a square of this side.
double symbolSide(double fontSize) { return fontSize * 1.15; }
}  // namespace

QRect roundedRect(const QRectF &rect) {
    const int left = qRound(rect.left());
    const int top = qRound(rect.top());
    const int right = qRound(rect.left() + rect.width());
    const int bottom = qRound(rect.top() + rect.height());
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// ---------------------------------------------------------------------------
// Environment

QEvent::Type TavikAppEnvironment::changeEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TavikAppEnvironment::TavikAppEnvironment(QWidget *root) : QObject(root), root_(root) {}

TavikAppEnvironment *TavikAppEnvironment::apply(QWidget *root, TavikDensity density, bool prefersHighContrast,
                                                TavikPalette palette, std::optional<ColorScheme> colorScheme) {
    // A desktop appearance change or a palette selection redraws every
    // window at once, whatever the shell does next.
    static const bool followsDesktop = [] {
        auto redrawAll = [] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *env = TavikAppEnvironment::find(top)) env->applyTint();
                broadcast(top);
            }
        };
        QObject::connect(&AppearanceProvider::shared(), &AppearanceProvider::changed, redrawAll);
        QObject::connect(&PaletteController::shared(), &PaletteController::paletteChanged, redrawAll);
        return true;
    }();
    Q_UNUSED(followsDesktop);
    auto *env = root->findChild<TavikAppEnvironment *>(QString(), Qt::FindDirectChildrenOnly);
    if (!env) {
        env = new TavikAppEnvironment(root);
        root->setProperty(environmentProperty, QVariant::fromValue<QObject *>(env));
    }
    env->values_ = {density, prefersHighContrast, palette, colorScheme};
    env->applyTint();
    broadcast(root);
    return env;
}

void TavikAppEnvironment::applyTint() {
    if (!root_) return;
    const bool dark = TavikEnv::isDark(root_);
    QPalette pal = root_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, Color::tavikBlue().qcolor(dark));
        pal.setColor(group, QPalette::HighlightedText, Color::ctaText().qcolor(dark));
    }
    pal.setColor(QPalette::Window, Color::workspace().qcolor(dark));
    pal.setColor(QPalette::WindowText, Color::ink().qcolor(dark));
    pal.setColor(QPalette::Base, Color::editor().qcolor(dark));
    pal.setColor(QPalette::Text, Color::ink().qcolor(dark));
    pal.setColor(QPalette::PlaceholderText, Color::tertiaryInk().qcolor(dark));
    pal.setColor(QPalette::Button, Color::chip().qcolor(dark));
    pal.setColor(QPalette::ButtonText, Color::ink().qcolor(dark));
    pal.setColor(QPalette::ToolTipBase, Color::strongSurface().qcolor(dark));
    pal.setColor(QPalette::ToolTipText, Color::ink().qcolor(dark));
    root_->setPalette(pal);
}

TavikAppEnvironment *TavikAppEnvironment::find(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(environmentProperty);
        if (v.isValid()) return qobject_cast<TavikAppEnvironment *>(v.value<QObject *>());
    }
    return nullptr;
}

void TavikAppEnvironment::broadcast(QWidget *widget) {
    if (!widget) return;
    QEvent event(changeEventType());
    QCoreApplication::sendEvent(widget, &event);
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        QEvent e(changeEventType());
        QCoreApplication::sendEvent(child, &e);
    }
}

namespace TavikEnv {
TavikEnvironmentValues values(const QWidget *widget) {
    if (auto *env = TavikAppEnvironment::find(widget)) return env->values();
    return {};
}
TavikDensity density(const QWidget *widget) { return values(widget).density; }
bool highContrast(const QWidget *widget) { return values(widget).highContrast; }
TavikPalette palette(const QWidget *widget) { return values(widget).palette; }
bool isDark(const QWidget *widget) {
    if (auto scheme = values(widget).colorScheme) return *scheme == ColorScheme::dark;
    return AppearanceProvider::shared().systemPrefersDark();
}
AccessibilitySettings accessibility() { return AppearanceProvider::shared().accessibility(); }
double metric(const QWidget *widget, double standard) { return densityValue(standard, density(widget)); }
}  // namespace TavikEnv

TavikView::TavikView(QWidget *parent) : QWidget(parent) {}

bool TavikView::event(QEvent *event) {
    const auto type = event->type();
    if (type == TavikAppEnvironment::changeEventType()) {
        environmentChanged();
        return true;
    }
    if (type == QEvent::Polish || (type == QEvent::ParentChange && testAttribute(Qt::WA_WState_Polished)))
        environmentChanged();
    return QWidget::event(event);
}

void TavikView::environmentChanged() {
    if (layout()) layout()->invalidate();
    updateGeometry();
    update();
}

TavikControl::TavikControl(QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

bool TavikControl::event(QEvent *event) {
    const auto type = event->type();
    if (type == TavikAppEnvironment::changeEventType()) {
        environmentChanged();
        return true;
    }
    if (type == QEvent::Polish || (type == QEvent::ParentChange && testAttribute(Qt::WA_WState_Polished)))
        environmentChanged();
    return QAbstractButton::event(event);
}

void TavikControl::environmentChanged() {
    updateGeometry();
    update();
}

// ---------------------------------------------------------------------------
// Fonts and text

QFont tavikFont(const FontSpec &fontSpec) {
    QFont font;
    font.setFamilies({fontSpec.design == FontDesign::monospaced ? QStringLiteral("Noto Sans Mono CJK SC")
                                                            : QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(std::max(1, qRound(fontSpec.size)));
    font.setWeight(fontSpec.weight);
    if (fontSpec.tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, fontSpec.tracking);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

double lineHeight(double fontSize) { return fontSize * 1.2; }
double baselineOffset(double fontSize) { return fontSize * 0.95; }

TavikText::TavikText(const QString &text, FontSpec font, ThemeColor color, QWidget *parent)
    : TavikView(parent), text_(text), font_(font), color_(std::move(color)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TavikText::setText(const QString &text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void TavikText::setFontSpec(const FontSpec &font) {
    font_ = font;
    updateGeometry();
    update();
}

void TavikText::setColor(const ThemeColor &color) {
    color_ = color;
    update();
}

void TavikText::setLineLimit(int lines) {
    lineLimit_ = std::max(0, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(lineLimit_ != 1);
    setSizePolicy(policy);
    updateGeometry();
}

void TavikText::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    updateGeometry();
}

void TavikText::setMinimumScaleFactor(double factor) {
    minimumScale_ = std::clamp(factor, 0.01, 1.0);
    update();
}

void TavikText::setUppercase(bool uppercase) {
    uppercase_ = uppercase;
    updateGeometry();
    update();
}

void TavikText::setMinimumTextWidth(double width) {
    minimumTextWidth_ = width;
    updateGeometry();
}

void TavikText::setTextAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QString TavikText::shownText() const {
    QString s = uppercase_ ? text_.toUpper() : text_;
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

std::vector<TavikText::Line> TavikText::layoutLines(const QFont &font, double width) const {
    const QString s = shownText();
    std::vector<Line> lines;
    QTextLayout layout(s, font);
    QTextOption option;
    option.setWrapMode(width < 0 ? QTextOption::ManualWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width < 0 ? 1e7 : std::max(1.0, width));
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextWidth()});
    }
    layout.endLayout();
    if (lines.empty()) lines.push_back({0, 0, 0});
    return lines;
}

QSizeF TavikText::measure(double width) const {
    const QFont font = tavikFont(font_);
    const auto lines = layoutLines(font, lineLimit_ == 1 ? -1 : width);
    const int n = lineLimit_ > 0 ? std::min<int>(lineLimit_, static_cast<int>(lines.size()))
                                 : static_cast<int>(lines.size());
    double w = 0;
    for (int i = 0; i < n; ++i) w = std::max(w, lines[i].width);
    if (lineLimit_ > 0 && n < static_cast<int>(lines.size()) && width >= 0) w = width;
    if (width >= 0) w = std::min(w, width);
    w = std::max(w, minimumTextWidth_);
    const double h = n * lineHeight(font_.size) + (n - 1) * lineSpacing_;
    return {w, h};
}

int TavikText::lineCount(double width) const {
    const auto lines = layoutLines(tavikFont(font_), lineLimit_ == 1 ? -1 : width);
    const int n = static_cast<int>(lines.size());
    return lineLimit_ > 0 ? std::min(lineLimit_, n) : n;
}

double TavikText::fittedSize(double width) const {
    if (lineLimit_ != 1 || minimumScale_ >= 1 || width < 0) return font_.size;
    const QString s = shownText();
    const double natural = QFontMetricsF(tavikFont(font_)).horizontalAdvance(s);
    if (natural <= width || natural <= 0) return font_.size;
    const double scale = std::max(minimumScale_, width / natural);
    return std::max(std::ceil(font_.size * minimumScale_), std::floor(font_.size * scale));
}

QString TavikText::displayedSingleLine(double width) const {
    FontSpec fontSpec = font_;
    fontSpec.size = fittedSize(width);
    QString s = shownText();
    s.replace(QChar::LineSeparator, QLatin1Char(' '));
    return QFontMetricsF(tavikFont(fontSpec)).elidedText(s, Qt::ElideRight, width);
}

QSize TavikText::sizeHint() const {
    const QSizeF s = measure(-1);
    return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

QSize TavikText::minimumSizeHint() const {
    const QSizeF natural = measure(-1);
    const double ellipsis = QFontMetricsF(tavikFont(font_)).horizontalAdvance(QStringLiteral("…"));
    double w = lineLimit_ == 1 ? ellipsis : std::max(font_.size * 2, ellipsis);
    w = std::max(std::min(w, natural.width()), minimumTextWidth_);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(lineHeight(font_.size)))};
}

bool TavikText::hasHeightForWidth() const { return lineLimit_ != 1; }

int TavikText::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(measure(width).height()));
}

void TavikText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double width = this->width();
    FontSpec fontSpec = font_;
    fontSpec.size = fittedSize(width);
    const QFont font = tavikFont(fontSpec);
    p.setFont(font);
    p.setPen(color_.qcolor(dark()));
    const QFontMetricsF fm(font);
    const QString s = shownText();
    const auto lines = layoutLines(font, lineLimit_ == 1 ? -1 : width);
    const int total = static_cast<int>(lines.size());
    const int n = lineLimit_ > 0 ? std::min(lineLimit_, total) : total;
    for (int i = 0; i < n; ++i) {
        QString segment = s.mid(lines[i].start, lines[i].length);
        const bool cut = (i == n - 1 && n < total);
        if (cut) segment = s.mid(lines[i].start);
        segment.replace(QChar::LineSeparator, QLatin1Char(' '));
        if (cut || fm.horizontalAdvance(segment) > width + 0.5)
            segment = fm.elidedText(cut ? segment : segment.trimmed(), Qt::ElideRight, width);
        while (!cut && segment.endsWith(QLatin1Char(' '))) segment.chop(1);
        const double y = i * (lineHeight(font_.size) + lineSpacing_) + baselineOffset(font_.size);
        double x = 0;
        const double w = fm.horizontalAdvance(segment);
        if (alignment_ & Qt::AlignHCenter) x = (width - w) / 2;
        else if (alignment_ & Qt::AlignRight) x = width - w;
        p.drawText(QPointF(x, y), segment);
    }
}

TavikSymbol::TavikSymbol(const QString &symbol, double pointSize, QFont::Weight weight, ThemeColor color,
                         QWidget *parent)
    : TavikView(parent), symbol_(symbol), pointSize_(pointSize), weight_(weight), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TavikSymbol::setSymbol(const QString &symbol) {
    symbol_ = symbol;
    update();
}

void TavikSymbol::setColor(const ThemeColor &color) {
    color_ = color;
    update();
}

void TavikSymbol::setFrameWidth(double width) {
    frameWidth_ = width;
    updateGeometry();
}

QSize TavikSymbol::sizeHint() const {
    const double w = frameWidth_ > 0 ? frameWidth_ : symbolSide(pointSize_);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(lineHeight(pointSize_)))};
}

void TavikSymbol::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Symbols centre on the middle of the capitals, like a glyph on the line.
    const double cy = baselineOffset(pointSize_) - pointSize_ * 0.36;
    const QRectF box(0, cy - height(), width(), 2.0 * height());
    IconRegistry::paint(p, symbol_, box, symbolSide(pointSize_), color_.qcolor(dark()), weight_);
}

// ---------------------------------------------------------------------------
// Stack layout

namespace {
constexpr double unbounded = 1e7;

bool isShown(QLayoutItem *item) { return item->spacerItem() || !item->isEmpty(); }

double itemBaseline(QLayoutItem *item, double width, double height) {
    QWidget *w = item->widget();
    if (w) {
        if (auto *view = qobject_cast<TavikView *>(w)) {
            const double b = view->firstBaseline();
            if (b >= 0) return b;
        }
        if (auto *button = qobject_cast<TavikButton *>(w)) return button->firstBaseline();
        if (auto *stack = qobject_cast<TavikStack *>(w->layout())) {
            const double b = stack->firstBaseline(width);
            if (b >= 0) return b;
        }
    } else if (auto *stack = qobject_cast<TavikStack *>(item->layout())) {
        const double b = stack->firstBaseline(width);
        if (b >= 0) return b;
    }
    return height;
}
}  // namespace

TavikStack::TavikStack(Axis axis, QWidget *parent) : QLayout(parent), axis_(axis) {
    setContentsMargins(0, 0, 0, 0);
    QLayout::setSpacing(0);
}

TavikStack::~TavikStack() {
    for (QLayoutItem *item : items_) delete item;
}

void TavikStack::setStackSpacing(double spacing) {
    if (spacing_ == spacing) return;
    spacing_ = spacing;
    invalidate();
}

void TavikStack::setPadding(double left, double top, double right, double bottom) {
    const QMarginsF m(left, top, right, bottom);
    if (m == padding_) return;
    padding_ = m;
    invalidate();
}

void TavikStack::setAlign(Align align) {
    align_ = align;
    invalidate();
}

void TavikStack::setMinimumCrossLength(double length) {
    if (minimumCross_ == length) return;
    minimumCross_ = length;
    invalidate();
}

void TavikStack::setMaximumContentWidth(double width) {
    if (maxContentWidth_ == width) return;
    maxContentWidth_ = width;
    invalidate();
}

void TavikStack::addFlexibleSpace(double minLength) {
    const int len = static_cast<int>(std::ceil(minLength));
    if (axis_ == Axis::horizontal)
        addItem(new QSpacerItem(len, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    else
        addItem(new QSpacerItem(0, len, QSizePolicy::Minimum, QSizePolicy::Expanding));
    spacerLengths_[items_.back()] = minLength;
}

void TavikStack::setFlexibleSpaceLength(int index, double minLength) {
    if (index < 0 || index >= count()) return;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    if (!item->spacerItem()) return;
    spacerLengths_[item] = minLength;
    invalidate();
}

double TavikStack::spacerLength(QLayoutItem *item) const {
    auto it = spacerLengths_.find(item);
    if (it != spacerLengths_.end()) return it->second;
    const QSize s = item->sizeHint();
    return axis_ == Axis::horizontal ? s.width() : s.height();
}

void TavikStack::addItem(QLayoutItem *item) {
    items_.push_back(item);
    invalidate();
}

QLayoutItem *TavikStack::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

QLayoutItem *TavikStack::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    spacerLengths_.erase(item);
    invalidate();
    return item;
}

void TavikStack::invalidate() {
    cachedWidth_ = -1;
    QLayout::invalidate();
}

TavikStack::Solved TavikStack::solve(const QRectF &rect, bool heightOpen) const {
    Solved out;
    out.frames.assign(items_.size(), QRectF());
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (isShown(items_[i])) shown.push_back(i);
    const double left = rect.left() + padding_.left();
    const double top = rect.top() + padding_.top();
    const double innerWidth = std::max(0.0, rect.width() - padding_.left() - padding_.right());
    const double gaps = shown.empty() ? 0 : spacing_ * static_cast<double>(shown.size() - 1);

    if (axis_ == Axis::horizontal) {
        const double avail = innerWidth - gaps;
        std::vector<double> w(items_.size(), 0), lo(items_.size(), 0);
        std::vector<bool> expands(items_.size(), false);
        double sum = 0;
        for (std::size_t i : shown) {
            QLayoutItem *item = items_[i];
            if (item->spacerItem()) {
                w[i] = lo[i] = spacerLength(item);
                expands[i] = true;
            } else {
                const double mn = item->minimumSize().width();
                const double mx = item->maximumSize().width();
                w[i] = std::clamp<double>(item->sizeHint().width(), mn, std::max(mn, mx));
                lo[i] = mn;
                expands[i] = item->expandingDirections() & Qt::Horizontal;
            }
            sum += w[i];
        }
        if (sum <= avail) {
            std::size_t expanders = 0;
            for (std::size_t i : shown) expanders += expands[i];
            if (expanders) {
                const double share = (avail - sum) / static_cast<double>(expanders);
                for (std::size_t i : shown)
                    if (expands[i]) w[i] += share;
            }
        } else {
            double slack = 0;
            for (std::size_t i : shown) slack += w[i] - lo[i];
            if (slack > 0) {
                const double ratio = std::min(1.0, (sum - avail) / slack);
                for (std::size_t i : shown) w[i] -= (w[i] - lo[i]) * ratio;
            }
        }
        std::vector<double> h(items_.size(), 0), b(items_.size(), 0);
        double contentHeight = 0, above = 0, below = 0;
        for (std::size_t i : shown) {
            QLayoutItem *item = items_[i];
            if (item->spacerItem()) continue;
            const int iw = static_cast<int>(std::lround(w[i]));
            double hi = item->hasHeightForWidth() ? item->heightForWidth(iw) : item->sizeHint().height();
            hi = std::clamp<double>(hi, item->minimumSize().height(),
                                    std::max(item->minimumSize().height(), item->maximumSize().height()));
            h[i] = hi;
            contentHeight = std::max(contentHeight, hi);
            if (align_ == Align::firstBaseline) {
                b[i] = itemBaseline(item, w[i], hi);
                above = std::max(above, b[i]);
                below = std::max(below, hi - b[i]);
            }
        }
        if (align_ == Align::firstBaseline) contentHeight = above + below;
        const double total = std::max(padding_.top() + contentHeight + padding_.bottom(), minimumCross_);
        const double boxHeight = heightOpen ? total : rect.height();
        const double innerHeight = std::max(0.0, boxHeight - padding_.top() - padding_.bottom());
        const double blockTop = top + (innerHeight - contentHeight) / 2;
        double x = left;
        for (std::size_t i : shown) {
            double y = blockTop, hi = h[i];
            switch (align_) {
            case Align::leading: break;
            case Align::center: y = blockTop + (contentHeight - hi) / 2; break;
            case Align::trailing: y = blockTop + contentHeight - hi; break;
            case Align::firstBaseline: y = blockTop + above - b[i]; break;
            case Align::fill:
                y = top;
                hi = innerHeight;
                break;
            }
            out.frames[i] = QRectF(x, y, std::max(0.0, w[i]), items_[i]->spacerItem() ? 0 : hi);
            x += w[i] + spacing_;
        }
        out.height = total;
        if (align_ == Align::firstBaseline && !shown.empty()) out.baseline = blockTop - rect.top() + above;
        else {
            for (std::size_t i : shown)
                if (!items_[i]->spacerItem()) {
                    out.baseline = out.frames[i].top() - rect.top() + itemBaseline(items_[i], w[i], h[i]);
                    break;
                }
        }
        return out;
    }

    // Vertical.
    const double columnWidth = maxContentWidth_ >= 0 ? std::min(innerWidth, maxContentWidth_) : innerWidth;
    std::vector<double> w(items_.size(), 0), h(items_.size(), 0), xs(items_.size(), left);
    std::vector<bool> expands(items_.size(), false);
    double sum = 0;
    for (std::size_t i : shown) {
        QLayoutItem *item = items_[i];
        if (item->spacerItem()) {
            h[i] = spacerLength(item);
            expands[i] = true;
            sum += h[i];
            continue;
        }
        const QSize mn = item->minimumSize(), mx = item->maximumSize();
        const bool fill = align_ == Align::fill || (item->expandingDirections() & Qt::Horizontal);
        const double pref = std::clamp<double>(item->sizeHint().width(), mn.width(), std::max(mn.width(), mx.width()));
        double wi = fill ? std::min<double>(columnWidth, mx.width()) : std::min(pref, columnWidth);
        wi = std::max(wi, std::min<double>(mn.width(), columnWidth));
        w[i] = wi;
        if (align_ == Align::center) xs[i] = left + (columnWidth - wi) / 2;
        else if (align_ == Align::trailing) xs[i] = left + columnWidth - wi;
        const int iw = static_cast<int>(std::lround(wi));
        double hi = item->hasHeightForWidth() ? item->heightForWidth(iw) : item->sizeHint().height();
        hi = std::clamp<double>(hi, mn.height(), std::max(mn.height(), mx.height()));
        h[i] = hi;
        expands[i] = item->expandingDirections() & Qt::Vertical;
        sum += hi;
    }
    const double contentHeight = sum + gaps;
    const double total = std::max(padding_.top() + contentHeight + padding_.bottom(), minimumCross_);
    if (!heightOpen) {
        const double extra = rect.height() - total;
        std::size_t expanders = 0;
        for (std::size_t i : shown) expanders += expands[i];
        if (extra > 0 && expanders) {
            const double share = extra / static_cast<double>(expanders);
            for (std::size_t i : shown)
                if (expands[i]) h[i] += share;
        }
    }
    double y = top;
    for (std::size_t i : shown) {
        out.frames[i] = QRectF(xs[i], y, w[i], h[i]);
        if (out.baseline < 0 && !items_[i]->spacerItem())
            out.baseline = y - rect.top() + itemBaseline(items_[i], w[i], h[i]);
        y += h[i] + spacing_;
    }
    out.height = total;
    return out;
}

std::vector<QRectF> TavikStack::frames(const QRectF &rect) const { return solve(rect, false).frames; }

double TavikStack::measuredHeight(double width) const { return solve(QRectF(0, 0, width, 0), true).height; }

double TavikStack::firstBaseline(double width) const { return solve(QRectF(0, 0, width, 0), true).baseline; }

double TavikStack::naturalWidth() const {
    double w = 0;
    std::size_t n = 0;
    for (QLayoutItem *item : items_) {
        if (!isShown(item)) continue;
        ++n;
        const double iw = item->spacerItem() ? (axis_ == Axis::horizontal ? spacerLength(item) : 0)
                                             : item->sizeHint().width();
        w = axis_ == Axis::horizontal ? w + iw : std::max(w, iw);
    }
    if (axis_ == Axis::horizontal && n > 1) w += spacing_ * static_cast<double>(n - 1);
    if (axis_ == Axis::vertical && maxContentWidth_ >= 0) w = std::min(w, maxContentWidth_);
    return w + padding_.left() + padding_.right();
}

QSize TavikStack::sizeHint() const {
    const double w = naturalWidth();
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(measuredHeight(std::ceil(w))))};
}

QSize TavikStack::minimumSize() const {
    double w = 0;
    std::size_t n = 0;
    for (QLayoutItem *item : items_) {
        if (!isShown(item)) continue;
        ++n;
        const double iw = item->spacerItem() ? (axis_ == Axis::horizontal ? spacerLength(item) : 0)
                                             : item->minimumSize().width();
        w = axis_ == Axis::horizontal ? w + iw : std::max(w, iw);
    }
    if (axis_ == Axis::horizontal && n > 1) w += spacing_ * static_cast<double>(n - 1);
    w += padding_.left() + padding_.right();
    const int width = static_cast<int>(std::ceil(w));
    const double h = axis_ == Axis::horizontal ? sizeHint().height() : std::min(measuredHeight(naturalWidth()), 1e5);
    return {width, static_cast<int>(std::ceil(std::max<double>(h, minimumCross_)))};
}

Qt::Orientations TavikStack::expandingDirections() const {
    Qt::Orientations o;
    for (QLayoutItem *item : items_) {
        if (!isShown(item)) continue;
        if (item->spacerItem()) o |= (axis_ == Axis::horizontal ? Qt::Horizontal : Qt::Vertical);
        else o |= item->expandingDirections();
    }
    return o;
}

int TavikStack::heightForWidth(int width) const {
    if (cachedWidth_ != width) {
        cachedWidth_ = width;
        cachedHeight_ = static_cast<int>(std::ceil(measuredHeight(width) - 1e-9));
    }
    return cachedHeight_;
}

void TavikStack::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const Solved solved = solve(QRectF(rect), false);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (isShown(items_[i])) items_[i]->setGeometry(roundedRect(solved.frames[i]));
}

// ---------------------------------------------------------------------------
// Shadows

namespace {

// Three box blurs approximate a Gaussian of standard deviation sigma.
void boxSizes(double sigma, int sizes[3]) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? wl : wu;
}

void boxBlurPass(const std::vector<float> &src, std::vector<float> &dst, int w, int h, int r, bool horizontal) {
    const int outer = horizontal ? h : w;
    const int len = horizontal ? w : h;
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    for (int o = 0; o < outer; ++o) {
        auto at = [&](int i) -> float {
            if (i < 0 || i >= len) return 0.0f;
            return horizontal ? src[static_cast<std::size_t>(o) * w + i] : src[static_cast<std::size_t>(i) * w + o];
        };
        float acc = 0;
        for (int i = -r; i <= r; ++i) acc += at(i);
        for (int i = 0; i < len; ++i) {
            const float v = acc * scale;
            if (horizontal) dst[static_cast<std::size_t>(o) * w + i] = v;
            else dst[static_cast<std::size_t>(i) * w + o] = v;
            acc += at(i + r + 1) - at(i - r);
        }
    }
}

void gaussianBlur(std::vector<float> &data, int w, int h, double sigma) {
    if (sigma < 0.3) return;
    int sizes[3];
    boxSizes(sigma, sizes);
    std::vector<float> tmp(data.size());
    for (int s : sizes) {
        const int r = (s - 1) / 2;
        boxBlurPass(data, tmp, w, h, r, true);
        boxBlurPass(tmp, data, w, h, r, false);
    }
}

}  // namespace

QImage renderShadowImage(const QSizeF &size, double cornerRadius, const std::vector<ShadowSpec> &layers,
                         double dpr, double *marginOut) {
    double margin = 0;
    for (const ShadowSpec &s : layers) margin += 1.5 * s.radius + std::max(std::abs(s.dx), std::abs(s.dy)) + 1;
    margin = std::ceil(margin);
    if (marginOut) *marginOut = margin;
    const int w = static_cast<int>(std::ceil((size.width() + 2 * margin) * dpr));
    const int h = static_cast<int>(std::ceil((size.height() + 2 * margin) * dpr));
    if (w <= 0 || h <= 0 || layers.empty()) return {};

    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin), size), cornerRadius, cornerRadius);
        p.fillPath(path, Qt::black);
    }
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<float> cast(n), result(n, 0.0f), layer(n);
    for (int y = 0; y < h; ++y) {
        const uchar *row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) cast[static_cast<std::size_t>(y) * w + x] = row[x] / 255.0f;
    }
    for (const ShadowSpec &s : layers) {
        std::vector<float> blurred = cast;
        gaussianBlur(blurred, w, h, s.radius / 2.0 * dpr);
        const int ox = static_cast<int>(std::lround(s.dx * dpr));
        const int oy = static_cast<int>(std::lround(s.dy * dpr));
        const auto opacity = static_cast<float>(s.opacity);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x - ox, sy = y - oy;
                const float v = (sx < 0 || sy < 0 || sx >= w || sy >= h)
                                    ? 0.0f
                                    : blurred[static_cast<std::size_t>(sy) * w + sx] * opacity;
                layer[static_cast<std::size_t>(y) * w + x] = v;
            }
        // The new layer lies behind what was cast before it and is cast, with
        // it, by the next layer.
        for (std::size_t i = 0; i < n; ++i) {
            result[i] = result[i] + layer[i] * (1.0f - result[i]);
            cast[i] = cast[i] + layer[i] * (1.0f - cast[i]);
        }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(static_cast<int>(std::lround(result[static_cast<std::size_t>(y) * w + x] * 255.0f)), 0, 255);
            row[x] = qRgba(0, 0, 0, a);
        }
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

ShadowUnderlay::ShadowUnderlay(QWidget *target, double cornerRadius, Provider provider)
    : QWidget(nullptr), target_(target), cornerRadius_(cornerRadius), provider_(std::move(provider)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    rebuildChain();
    refresh();
}

namespace {
// A container that only lays out its children: the shadow may pass over it.
bool isPlainContainer(const QWidget *w) {
    if (w->metaObject() != &QWidget::staticMetaObject || w->autoFillBackground() || w->isWindow()) return false;
    // The widget of a scroll area is where its content's shadows belong.
    const QWidget *parent = w->parentWidget();
    if (parent && qobject_cast<const QAbstractScrollArea *>(parent->parentWidget())) return false;
    return parent != nullptr;
}
}  // namespace

void ShadowUnderlay::rebuildChain() {
    for (const auto &w : chain_)
        if (w) w->removeEventFilter(this);
    if (host_) host_->removeEventFilter(this);
    chain_.clear();
    host_ = nullptr;
    branch_ = nullptr;
    if (!target_) return;
    QWidget *branch = target_;
    QWidget *host = target_->parentWidget();
    chain_.push_back(target_);
    while (host && isPlainContainer(host)) {
        chain_.push_back(host);
        branch = host;
        host = host->parentWidget();
    }
    for (const auto &w : chain_) w->installEventFilter(this);
    host_ = host;
    branch_ = branch;
    // A host without a parent of its own may become a plain container once it
    // is placed (a row built before it joins the page): its parent change
    // moves the shadow further up.
    if (host) host->installEventFilter(this);
    if (!host) {
        hide();
        if (parentWidget()) setParent(nullptr);
        return;
    }
    if (parentWidget() != host) setParent(host);
}

void ShadowUnderlay::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    image_ = {};
    update();
}

void ShadowUnderlay::refresh() {
    auto layers = provider_ ? provider_() : std::vector<ShadowSpec>{};
    layers.erase(std::remove_if(layers.begin(), layers.end(), [](const ShadowSpec &s) { return s.opacity <= 0; }),
                 layers.end());
    if (layers != layers_) {
        layers_ = std::move(layers);
        image_ = {};
    }
    follow();
    update();
}

bool ShadowUnderlay::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        rebuildChain();
        follow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        if (watched == target_ || std::find(chain_.begin(), chain_.end(), watched) != chain_.end()) follow();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShadowUnderlay::follow() {
    if (!target_ || !host_ || !branch_ || layers_.empty() || !target_->isVisibleTo(host_)) {
        hide();
        return;
    }
    double margin = 0;
    for (const ShadowSpec &s : layers_) margin += 1.5 * s.radius + std::max(std::abs(s.dx), std::abs(s.dy)) + 1;
    margin_ = std::ceil(margin);
    const int m = static_cast<int>(margin_);
    const QRect inHost(target_->mapTo(host_, QPoint(0, 0)), target_->size());
    setGeometry(inHost.adjusted(-m, -m, m, m));
    stackUnder(branch_);
    show();
}

void ShadowUnderlay::paintEvent(QPaintEvent *) {
    if (!target_ || layers_.empty()) return;
    const double dpr = devicePixelRatioF();
    if (image_.isNull() || imageFor_ != target_->size() || image_.devicePixelRatio() != dpr) {
        double margin = 0;
        image_ = renderShadowImage(QSizeF(target_->size()), cornerRadius_, layers_, dpr, &margin);
        imageFor_ = target_->size();
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image_);
}

// ---------------------------------------------------------------------------
// Animation

QEasingCurve easeOutCurve() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
}

QEasingCurve easeInCurve() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    return c;
}

TavikAnimatedValue::TavikAnimatedValue(double initial, std::function<void()> onChange, QObject *parent)
    : QObject(parent), value_(initial), target_(initial), onChange_(std::move(onChange)) {}

bool TavikAnimatedValue::isRunning() const {
    return (animation_ && animation_->state() == QAbstractAnimation::Running) || (delay_ && delay_->isActive());
}

void TavikAnimatedValue::setImmediately(double value) {
    if (animation_) animation_->stop();
    if (delay_) delay_->stop();
    target_ = value;
    if (value_ != value) {
        value_ = value;
        if (onChange_) onChange_();
    }
}

void TavikAnimatedValue::animateTo(double target, double seconds, const QEasingCurve &curve, double delaySeconds) {
    if (seconds <= 0) {
        setImmediately(target);
        return;
    }
    if (target == target_ && isRunning()) return;
    target_ = target;
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            value_ = v.toDouble();
            if (onChange_) onChange_();
        });
    }
    animation_->stop();
    if (delay_) delay_->stop();
    auto start = [this, target, seconds, curve] {
        animation_->setStartValue(value_);
        animation_->setEndValue(target);
        animation_->setDuration(static_cast<int>(std::lround(seconds * 1000)));
        animation_->setEasingCurve(curve);
        animation_->start();
    };
    if (delaySeconds > 0) {
        if (!delay_) {
            delay_ = new QTimer(this);
            delay_->setSingleShot(true);
        }
        delay_->disconnect();
        connect(delay_, &QTimer::timeout, this, start);
        delay_->start(static_cast<int>(std::lround(delaySeconds * 1000)));
    } else {
        start();
    }
}

AppearFrame appearFrame(double seconds, int index, bool reduceMotion) {
    if (seconds < 0) return {0, 10};
    if (reduceMotion) return {1, 0};
    const double delay = static_cast<double>(index) * 0.05;
    const double progress = std::clamp((seconds - delay) / 0.28, 0.0, 1.0);
    if (progress >= 1) return {1, 0};
    const double eased = easeOutCurve().valueForProgress(progress);
    return {eased, 10 * (1 - eased)};
}

namespace {

class AppearEffect : public QGraphicsEffect {
public:
    explicit AppearEffect(QObject *parent) : QGraphicsEffect(parent) {}
    void setFrame(AppearFrame frame) {
        frame_ = frame;
        update();
    }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override { return rect.adjusted(0, 0, 0, 10); }
    void draw(QPainter *painter) override {
        if (frame_.opacity <= 0) return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        painter->setOpacity(painter->opacity() * frame_.opacity);
        painter->drawPixmap(QPointF(offset) + QPointF(0, frame_.offsetY), pixmap);
        painter->restore();
    }

private:
    AppearFrame frame_{0, 10};
};

class AppearController : public QObject {
public:
    AppearController(QWidget *section, int index) : QObject(section), section_(section), index_(index) {
        if (!TavikEnv::accessibility().reduceMotion) {
            effect_ = new AppearEffect(section);
            section->setGraphicsEffect(effect_);
        }
        section->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == section_ && event->type() == QEvent::Show && !appeared_) {
            appeared_ = true;
            if (!effect_ || TavikEnv::accessibility().reduceMotion) {
                finish();
            } else {
                clock_.start();
                timer_ = new QTimer(this);
                connect(timer_, &QTimer::timeout, this, [this] { tick(); });
                timer_->start(16);
                tick();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void tick() {
        const double t = static_cast<double>(clock_.elapsed()) / 1000.0;
        effect_->setFrame(appearFrame(t, index_, false));
        if (t >= static_cast<double>(index_) * 0.05 + 0.28) finish();
    }
    void finish() {
        if (timer_) timer_->stop();
        if (effect_) {
            section_->setGraphicsEffect(nullptr);  // deletes it
            effect_ = nullptr;
        }
    }

    QWidget *section_;
    int index_;
    bool appeared_ = false;
    AppearEffect *effect_ = nullptr;
    QTimer *timer_ = nullptr;
    QElapsedTimer clock_;
};

}  // namespace

void TavikAppear::apply(QWidget *section, int index) { new AppearController(section, index); }

// ---------------------------------------------------------------------------
// Buttons

ButtonLook primaryCTA() { return {ButtonLookKind::primary, false}; }
ButtonLook secondaryCTA() { return {ButtonLookKind::secondary, false}; }
ButtonLook smallAction(bool dark) { return {ButtonLookKind::smallAction, dark}; }
ButtonLook iconAction(bool prominent) { return {ButtonLookKind::iconAction, prominent}; }
ButtonLook linkAction() { return {ButtonLookKind::link, false}; }

ButtonLookStyle buttonLookStyle(const ButtonLook &look) {
    ButtonLookStyle s;
    switch (look.kind) {
    case ButtonLookKind::primary:
        s.font = {12, QFont::DemiBold};
        s.foreground = Color::ctaText();
        s.gradient = Color::ctaGradient();
        s.padding = QMarginsF(12, 6, 12, 6);
        s.shadow = true;
        break;
    case ButtonLookKind::secondary:
        s.font = {12, QFont::Normal};
        s.foreground = Color::ink();
        s.fill = Color::surface();
        s.border = Color::border();
        s.padding = QMarginsF(12, 6, 12, 6);
        break;
    case ButtonLookKind::smallAction:
        s.font = {11, look.flag ? QFont::DemiBold : QFont::Normal};
        s.foreground = look.flag ? Color::ctaText() : Color::secondaryInk();
        s.fill = look.flag ? Color::ctaBackground() : Color::chip();
        s.border = look.flag ? ThemeColor::clear() : Color::border();
        s.padding = QMarginsF(10, 5, 10, 5);
        break;
    case ButtonLookKind::iconAction:
        s.font = {12, QFont::Medium};
        s.foreground = look.flag ? Color::ctaText() : Color::secondaryInk();
        s.fill = look.flag ? Color::ctaBackground() : Color::chip();
        s.border = look.flag ? ThemeColor::clear() : Color::border();
        s.fixedSize = QSizeF(26, 26);
        break;
    case ButtonLookKind::link:
        s.font = {13, QFont::Normal};
        s.foreground = AppTheme::accent();
        s.cornerRadius = 0;
        break;
    }
    return s;
}

ShadowSpec primaryButtonShadow(bool dark) { return {dark ? 0.32 : 0.14, 8, 0, 3}; }

namespace {

QSizeF labelSize(const FontSpec &font, const QString &text, const QString &symbol) {
    double w = 0;
    if (!symbol.isEmpty()) w += symbolSide(font.size);
    if (!text.isEmpty()) {
        if (!symbol.isEmpty()) w += 5;
        w += QFontMetricsF(tavikFont(font)).horizontalAdvance(text);
    }
    return {w, lineHeight(font.size)};
}

// Draws a text and/or symbol label centred in rect.
void paintLabel(QPainter &p, const QRectF &rect, const FontSpec &font, const QString &text, const QString &symbol,
                const QColor &color) {
    const QSizeF size = labelSize(font, text, symbol);
    double x = rect.left() + (rect.width() - size.width()) / 2;
    const double top = rect.top() + (rect.height() - lineHeight(font.size)) / 2;
    const double baseline = top + baselineOffset(font.size);
    if (!symbol.isEmpty()) {
        const double side = symbolSide(font.size);
        const QRectF box(x, baseline - font.size * 0.36 - side / 2, side, side);
        IconRegistry::paint(p, symbol, box, side, color, font.weight);
        x += side + (text.isEmpty() ? 0 : 5);
    }
    if (!text.isEmpty()) {
        p.setFont(tavikFont(font));
        p.setPen(color);
        p.drawText(QPointF(x, baseline), text);
    }
}

QPainterPath roundedPath(const QRectF &rect, double radius) {
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

}  // namespace

TavikButton::TavikButton(const QString &text, ButtonLook look, QWidget *parent)
    : QAbstractButton(parent), look_(look) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    pressOpacity_ = new TavikAnimatedValue(1.0, [this] { update(); }, this);
    auto pressChanged = [this] {
        const double target = isDown() ? pressedLabelOpacity : 1.0;
        if (TavikEnv::accessibility().reduceMotion) pressOpacity_->setImmediately(target);
        else pressOpacity_->animateTo(target, 0.14, easeOutCurve());
    };
    connect(this, &QAbstractButton::pressed, this, pressChanged);
    connect(this, &QAbstractButton::released, this, pressChanged);
    updateShadow();
}

TavikButton *TavikButton::symbolButton(const QString &symbol, ButtonLook look, const QString &accessibleName,
                                       QWidget *parent) {
    auto *button = new TavikButton(QString(), look, parent);
    button->setSymbol(symbol);
    if (!accessibleName.isEmpty()) {
        button->setAccessibleName(accessibleName);
        button->setToolTip(accessibleName);
    }
    return button;
}

void TavikButton::setLook(ButtonLook look) {
    look_ = look;
    updateShadow();
    updateGeometry();
    update();
}

void TavikButton::setSymbol(const QString &symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

double TavikButton::labelOpacity() const { return pressOpacity_->value(); }

double TavikButton::firstBaseline() const {
    const ButtonLookStyle s = buttonLookStyle(look_);
    const double h = s.fixedSize ? s.fixedSize->height() : s.padding.top() + lineHeight(s.font.size) + s.padding.bottom();
    return (h - lineHeight(s.font.size)) / 2 + baselineOffset(s.font.size);
}

QSize TavikButton::sizeHint() const {
    const ButtonLookStyle s = buttonLookStyle(look_);
    if (s.fixedSize) return s.fixedSize->toSize();
    const QSizeF label = labelSize(s.font, text(), symbol_);
    return {static_cast<int>(std::ceil(label.width() + s.padding.left() + s.padding.right())),
            static_cast<int>(std::ceil(label.height() + s.padding.top() + s.padding.bottom()))};
}

bool TavikButton::event(QEvent *event) {
    const auto type = event->type();
    if (type == TavikAppEnvironment::changeEventType()) {
        updateShadow();
        update();
        return true;
    }
    if (type == QEvent::EnabledChange || type == QEvent::Polish) updateShadow();
    return QAbstractButton::event(event);
}

void TavikButton::updateShadow() {
    if (!buttonLookStyle(look_).shadow) {
        delete shadow_;
        shadow_ = nullptr;
        return;
    }
    if (!shadow_) {
        shadow_ = new ShadowUnderlay(this, 9, [this] {
            ShadowSpec s = primaryButtonShadow(TavikEnv::isDark(this));
            // The shadow is cast by the faded button.
            if (!isEnabled()) s.opacity *= disabledButtonOpacity;
            return std::vector<ShadowSpec>{s};
        });
    }
    shadow_->refresh();
}

void TavikButton::paintEvent(QPaintEvent *) {
    const bool dark = TavikEnv::isDark(this);
    const ButtonLookStyle s = buttonLookStyle(look_);
    const double dpr = devicePixelRatioF();
    // Drawn as one layer, so the disabled opacity fades fill, border and label
    // together.
    QImage layer(QSize(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const QPainterPath shape = roundedPath(r, s.cornerRadius);
        if (s.gradient) p.fillPath(shape, s.gradient->diagonal(r, dark));
        else if (s.fill) p.fillPath(shape, s.fill->qcolor(dark));
        if (s.border) {
            QPen pen(s.border->qcolor(dark), 1);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), s.cornerRadius - 0.5));
        }
        p.setOpacity(labelOpacity());
        QRectF labelRect = r;
        if (!s.fixedSize) labelRect = r.marginsRemoved(s.padding);
        paintLabel(p, labelRect, s.font, text(), symbol_, s.foreground.qcolor(dark));
    }
    QPainter p(this);
    p.setOpacity(isEnabled() ? 1.0 : disabledButtonOpacity);
    p.drawImage(QPointF(0, 0), layer);
}

TavikPlainButton::TavikPlainButton(const QString &text, FontSpec font, ThemeColor color, QWidget *parent)
    : QAbstractButton(parent), font_(font), color_(std::move(color)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

TavikPlainButton *TavikPlainButton::symbolButton(const QString &symbol, double pointSize, QFont::Weight weight,
                                                 ThemeColor color, QWidget *parent) {
    auto *button = new TavikPlainButton(QString(), {pointSize, weight}, std::move(color), parent);
    button->symbol_ = symbol;
    return button;
}

QSize TavikPlainButton::sizeHint() const {
    const QSizeF s = labelSize(font_, text(), symbol_);
    return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

void TavikPlainButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.6);
    else if (!isEnabled()) p.setOpacity(0.45);
    paintLabel(p, QRectF(rect()), font_, text(), symbol_, color_.qcolor(TavikEnv::isDark(this)));
}

BrandMark::BrandMark(double size, QWidget *parent) : TavikView(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize BrandMark::sizeHint() const {
    const int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void BrandMark::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size_, size_);
    p.fillPath(roundedPath(r, cornerRadius(size_)), Color::ctaGradient().diagonal(r, dark()));
    const double side = symbolSide(symbolSize(size_));
    IconRegistry::paint(p, sfSymbol("leaf.fill"), r, side, Qt::white, QFont::DemiBold);
}

StatusToneStyle statusToneStyle(StatusTone tone) {
    switch (tone) {
    case StatusTone::positive: return {AppTheme::ok(), AppTheme::okSoft(), sfSymbol("checkmark.circle")};
    case StatusTone::neutral: return {AppTheme::neutral(), AppTheme::neutralSoft(), sfSymbol("minus.circle")};
    case StatusTone::attention:
        return {AppTheme::warning(), AppTheme::warningSoft(), sfSymbol("exclamationmark.triangle")};
    case StatusTone::critical: return {AppTheme::error(), AppTheme::errorSoft(), sfSymbol("xmark.octagon")};
    }
    return {AppTheme::neutral(), AppTheme::neutralSoft(), sfSymbol("minus.circle")};
}

StatusBadge::StatusBadge(const QString &text, StatusTone tone, QWidget *parent)
    : TavikView(parent), text_(text), tone_(tone) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void StatusBadge::setText(const QString &text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void StatusBadge::setTone(StatusTone tone) {
    tone_ = tone;
    update();
}

ThemeColor StatusBadge::statusColor() const {
    return highContrast() ? Color::ink() : statusToneStyle(tone_).color;
}

QSize StatusBadge::sizeHint() const {
    const bool symbol = TavikEnv::accessibility().differentiateWithoutColor;
    const double mark = symbol ? symbolSide(10) : 5;
    const double textWidth = QFontMetricsF(tavikFont({10, QFont::Medium})).horizontalAdvance(text_);
    return {static_cast<int>(std::ceil(9 + mark + 5 + textWidth + 9)),
            static_cast<int>(std::ceil(4 + lineHeight(10) + 4))};
}

void StatusBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    const StatusToneStyle style = statusToneStyle(tone_);
    const QColor color = statusColor().qcolor(isDark);
    const QRectF r(rect());
    const double radius = r.height() / 2;
    p.fillPath(roundedPath(r, radius), style.fill.qcolor(isDark));
    if (highContrast()) {
        p.setPen(QPen(Color::ink().opacity(0.55).qcolor(isDark), 1));
        p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    }
    const double rowTop = 4;
    const double midY = rowTop + lineHeight(10) / 2;
    double x = 9;
    if (TavikEnv::accessibility().differentiateWithoutColor) {
        const double side = symbolSide(10);
        IconRegistry::paint(p, style.symbol, QRectF(x, midY - side / 2, side, side), side, color, QFont::DemiBold);
        x += side;
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(x, midY - 2.5, 5, 5));
        x += 5;
    }
    x += 5;
    p.setFont(tavikFont({10, QFont::Medium}));
    p.setPen(color);
    p.drawText(QPointF(x, rowTop + baselineOffset(10)), text_);
}

// ---------------------------------------------------------------------------
// Equal-width row

EqualWidthColumns equalWidthColumns(double width, double spacing, int count) {
    const int gaps = count >= 2 ? count - 1 : 0;
    const int columns = count >= 2 ? count : 1;
    EqualWidthColumns out;
    out.width = std::max(width - spacing * gaps, 0.0) / columns;
    for (int i = 0; i < count; ++i) out.x.push_back(i * (out.width + spacing));
    return out;
}

double equalWidthRowWidth(std::optional<double> proposedWidth) { return proposedWidth.value_or(920.0); }

EqualWidthRow::EqualWidthRow(double spacing, QWidget *parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

EqualWidthRow::~EqualWidthRow() {
    for (QLayoutItem *item : items_) delete item;
}

void EqualWidthRow::addItem(QLayoutItem *item) {
    items_.push_back(item);
    invalidate();
}

QLayoutItem *EqualWidthRow::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

QLayoutItem *EqualWidthRow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

double EqualWidthRow::rowHeight(double columnWidth) const {
    double h = 0;
    for (QLayoutItem *item : items_) {
        const int w = static_cast<int>(std::lround(columnWidth));
        h = std::max<double>(h, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
    }
    return h;
}

QSize EqualWidthRow::sizeHint() const {
    const double width = equalWidthRowWidth(std::nullopt);
    const auto columns = equalWidthColumns(width, spacing_, count());
    return {static_cast<int>(width), static_cast<int>(std::ceil(rowHeight(columns.width)))};
}

QSize EqualWidthRow::minimumSize() const { return {0, 0}; }

int EqualWidthRow::heightForWidth(int width) const {
    const auto columns = equalWidthColumns(width, spacing_, count());
    return static_cast<int>(std::ceil(rowHeight(columns.width)));
}

std::vector<QRectF> EqualWidthRow::frames(const QRectF &rect) const {
    const auto columns = equalWidthColumns(rect.width(), spacing_, count());
    const double h = rect.height();
    std::vector<QRectF> out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QSize max = items_[i]->maximumSize();
        out.emplace_back(rect.left() + columns.x[i], rect.top(), std::min<double>(columns.width, max.width()),
                         std::min<double>(h, max.height()));
    }
    return out;
}

void EqualWidthRow::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const auto f = frames(QRectF(rect));
    for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->setGeometry(roundedRect(f[i]));
}

}  // namespace ZurevEdaveMac
