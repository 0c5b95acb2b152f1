// Fonts, the painted text and the symbol view.

#include "app/Design/DesignSystem.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "app/Design/DesignSystemParts.h"
#include "app/Design/IconRegistry.h"

namespace ZurevEdaveMac {

// ---------------------------------------------------------------------------
// Fonts and text

QFont tavikFont(const FontSpec &fontSpec) {
    QFont font;
    switch (fontSpec.design) {
        case FontDesign::monospaced:
            font.setFamilies({QStringLiteral("Noto Sans Mono CJK SC")});
            break;
        case FontDesign::serif:
            font.setFamilies({QStringLiteral("Noto Serif CJK SC")});
            break;
        case FontDesign::standard:
        case FontDesign::rounded:
            font.setFamilies({QStringLiteral("Noto Sans CJK SC")});
            break;
    }
    font.setPixelSize(std::max(1, qRound(fontSpec.size)));
    font.setWeight(fontSpec.weight);
    if (fontSpec.tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, fontSpec.tracking);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void loadDesignFaces() {
    // The medium and semibold weights fall on the regular and bold faces.
    for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold})
        QFontMetricsF(tavikFont(FontSpec{13, weight})).horizontalAdvance(QStringLiteral("今天的记录"));
    // The menu bar's titles, in the toolkit's own font and its fallback.
    QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("文件"));
}

double lineHeight(double fontSize) {
    return fontSize * 1.2;
}
double baselineOffset(double fontSize) {
    return fontSize * 0.95;
}

QString plainTextToolTip(const QString &text) {
    if (text.isEmpty()) return {};
    // The paragraph makes the tooltip rich text, so the escaped markup shows as typed.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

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
    forgetLayout();
    updateGeometry();
    update();
}

void TavikText::setFontSpec(const FontSpec &font) {
    font_ = font;
    specFont_.reset();
    forgetLayout();
    updateGeometry();
    update();
}

void TavikText::setColor(const ThemeColor &color) {
    color_ = color;
    update();
}

void TavikText::setLineLimit(int lines) {
    lineLimit_ = std::max(0, lines);
    forgetLayout();
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(lineLimit_ != 1);
    setSizePolicy(policy);
    updateGeometry();
}

void TavikText::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    forgetLayout();
    updateGeometry();
}

void TavikText::setMinimumScaleFactor(double factor) {
    minimumScale_ = std::clamp(factor, 0.01, 1.0);
    forgetLayout();
    update();
}

void TavikText::setUppercase(bool uppercase) {
    uppercase_ = uppercase;
    forgetLayout();
    updateGeometry();
    update();
}

void TavikText::setMinimumTextWidth(double width) {
    minimumTextWidth_ = width;
    forgetLayout();
    updateGeometry();
}

void TavikText::setNeverElided(bool neverElided) {
    neverElided_ = neverElided;
    updateGeometry();
}

void TavikText::setTextAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    forgetLayout();
    update();
}

void TavikText::forgetLayout() {
    ellipsisWidth_.reset();
    measured_.clear();
    plan_ = {};
}

const QFont &TavikText::specFont() const {
    if (!specFont_) {
        specFont_ = tavikFont(font_);
        specFontKey_ = specFont_->key();
    }
    return *specFont_;
}

const QString &TavikText::specFontKey() const {
    specFont();
    return specFontKey_;
}

QString TavikText::shownText() const {
    QString s = uppercase_ ? text_.toUpper() : text_;
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

std::vector<TavikText::Line> TavikText::layoutLines(const QFont &font, const QString &fontKey, double width) const {
    const QString s = shownText();
    // A page repeats many texts: shaping once per text, font and width is
    // enough, whichever text asks.
    struct Key {
        QString text;
        QString font;
        double width;
        bool operator==(const Key &other) const {
            return width == other.width && text == other.text && font == other.font;
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const {
            return qHash(key.text) ^ (qHash(key.font) * 31) ^ std::hash<double>{}(key.width);
        }
    };
    static std::unordered_map<Key, std::vector<Line>, KeyHash> shaped;
    Key key{s, fontKey, width};
    if (auto found = shaped.find(key); found != shaped.end()) return found->second;
    // Bounded: the texts of a few pages; a page built again shapes again.
    if (shaped.size() >= 4096) shaped.clear();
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
    shaped.emplace(std::move(key), lines);
    return lines;
}

QSizeF TavikText::measure(double width) const {
    for (const auto &[at, size] : measured_)
        if (at == width) return size;
    const auto lines = layoutLines(specFont(), specFontKey(), lineLimit_ == 1 ? -1 : width);
    const int n =
        lineLimit_ > 0 ? std::min<int>(lineLimit_, static_cast<int>(lines.size())) : static_cast<int>(lines.size());
    double w = 0;
    for (int i = 0; i < n; ++i) w = std::max(w, lines[i].width);
    if (lineLimit_ > 0 && n < static_cast<int>(lines.size()) && width >= 0) w = width;
    if (width >= 0) w = std::min(w, width);
    w = std::max(w, minimumTextWidth_);
    const double h = n * lineHeight(font_.size) + (n - 1) * lineSpacing_;
    // Its natural size and the few widths a layout offers it.
    if (measured_.size() >= 4) measured_.erase(measured_.begin());
    measured_.emplace_back(width, QSizeF(w, h));
    return {w, h};
}

int TavikText::lineCount(double width) const {
    const auto lines = layoutLines(specFont(), specFontKey(), lineLimit_ == 1 ? -1 : width);
    const int n = static_cast<int>(lines.size());
    return lineLimit_ > 0 ? std::min(lineLimit_, n) : n;
}

double TavikText::fittedSize(double width) const {
    if (lineLimit_ != 1 || minimumScale_ >= 1 || width < 0) return font_.size;
    const QString s = shownText();
    const double natural = QFontMetricsF(specFont()).horizontalAdvance(s);
    if (natural <= width || natural <= 0) return font_.size;
    const double scale = std::max(minimumScale_, width / natural);
    return std::max(std::ceil(font_.size * minimumScale_), std::floor(font_.size * scale));
}

QString TavikText::displayedSingleLine(double width) const {
    FontSpec fontSpec = font_;
    fontSpec.size = fittedSize(width);
    QString s = shownText();
    s.replace(QChar::LineSeparator, QLatin1Char(' '));
    return QFontMetricsF(fontSpec == font_ ? specFont() : tavikFont(fontSpec)).elidedText(s, Qt::ElideRight, width);
}

QSize TavikText::sizeHint() const {
    const QSizeF s = measure(-1);
    return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

QSize TavikText::minimumSizeHint() const {
    const QSizeF natural = measure(-1);
    if (!ellipsisWidth_) ellipsisWidth_ = QFontMetricsF(specFont()).horizontalAdvance(QStringLiteral("…"));
    const double ellipsis = *ellipsisWidth_;
    double w = lineLimit_ == 1 ? ellipsis : std::max(font_.size * 2, ellipsis);
    w = std::max(std::min(w, natural.width()), minimumTextWidth_);
    if (neverElided_) w = std::max(w, natural.width());
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(lineHeight(font_.size)))};
}

bool TavikText::hasHeightForWidth() const {
    return lineLimit_ != 1;
}

int TavikText::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(measure(width).height()));
}

void TavikText::planPaint(int widthInPixels) const {
    const double width = widthInPixels;
    FontSpec fontSpec = font_;
    fontSpec.size = fittedSize(width);
    const bool fitted = fontSpec.size != font_.size;
    const QFont font = fitted ? tavikFont(fontSpec) : specFont();
    const QFontMetricsF fm(font);
    const QString s = shownText();
    const auto lines = layoutLines(font, fitted ? font.key() : specFontKey(), lineLimit_ == 1 ? -1 : width);
    const int total = static_cast<int>(lines.size());
    const int n = lineLimit_ > 0 ? std::min(lineLimit_, total) : total;
    plan_ = {};
    plan_.width = widthInPixels;
    plan_.font = font;
    for (int i = 0; i < n; ++i) {
        QString segment = s.mid(lines[i].start, lines[i].length);
        const bool cut = (i == n - 1 && n < total);
        if (cut) segment = s.mid(lines[i].start);
        segment.replace(QChar::LineSeparator, QLatin1Char(' '));
        // Shaping is the paint's cost: a line is measured only when it may
        // not fit, and again only when it is placed off the leading edge.
        const bool mayOverflow = cut || lines[i].width > width - 1.0;
        if (mayOverflow && (cut || fm.horizontalAdvance(segment) > width + 0.5))
            segment = fm.elidedText(cut ? segment : segment.trimmed(), Qt::ElideRight, width);
        while (!cut && segment.endsWith(QLatin1Char(' '))) segment.chop(1);
        const double y = i * (lineHeight(font_.size) + lineSpacing_) + baselineOffset(font_.size);
        double x = 0;
        if (alignment_ & (Qt::AlignHCenter | Qt::AlignRight)) {
            const double w = fm.horizontalAdvance(segment);
            x = alignment_ & Qt::AlignHCenter ? (width - w) / 2 : width - w;
        }
        plan_.lines.push_back({std::move(segment), QPointF(x, y), nullptr});
    }
}

// A line shaped once: drawing a string shapes it anew at every paint, and a
// window's repaint draws every text on it again. Laid out as the string is
// drawn, it draws the same glyphs at the same places.
struct TavikText::PreparedLine {
    QTextLayout layout;
    // From the line's top, where the string's baseline is.
    double ascent = 0;
    // The painter's direction it was shaped for: it orders a line of mixed scripts.
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

void TavikText::paintEvent(QPaintEvent *) {
    // Cut, elided and placed once per width: a repaint only draws.
    if (plan_.width != width()) planPaint(width());
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(plan_.font);
    p.setPen(color_.qcolor(dark()));
    // Most texts are painted once: a line is kept shaped only from a second
    // paint of the same plan on, which costs what drawing the string does.
    paintedPrepared_ = plan_.paintedOnce;
    plan_.paintedOnce = true;
    for (PaintedLine &line : plan_.lines) {
        if (!paintedPrepared_) {
            p.drawText(line.at, line.text);
            continue;
        }
        if (!line.prepared || line.prepared->direction != p.layoutDirection()) {
            auto prepared = std::make_shared<PreparedLine>();
            prepared->direction = p.layoutDirection();
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setTextDirection(p.layoutDirection());
            prepared->layout.setText(line.text);
            prepared->layout.setFont(plan_.font);
            prepared->layout.setTextOption(option);
            prepared->layout.setCacheEnabled(true);
            prepared->layout.beginLayout();
            QTextLine laid = prepared->layout.createLine();
            if (laid.isValid()) {
                laid.setLineWidth(std::numeric_limits<int>::max() / 256.0);
                laid.setPosition(QPointF(0, 0));
                prepared->ascent = laid.ascent();
            }
            prepared->layout.endLayout();
            line.prepared = std::move(prepared);
        }
        line.prepared->layout.draw(&p, line.at - QPointF(0, line.prepared->ascent));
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

}  // namespace ZurevEdaveMac
