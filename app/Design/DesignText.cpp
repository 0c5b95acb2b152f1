// Fonts, the painted text and the symbol view.

#include "app/Design/DesignSystem.h"

#include <QFontMetricsF>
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
    // A layout pass asks each text for its size several times (natural,
    // minimum, height for the width, then the paint), and a page repeats many
    // texts: shaping once per text, font and width is enough.
    // The font itself is the key: its description as a string would be
    // written out at every lookup.
    struct Key {
        QString text;
        QFont font;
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
    Key key{s, font, width};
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
    const QFont font = tavikFont(font_);
    const auto lines = layoutLines(font, lineLimit_ == 1 ? -1 : width);
    const int n =
        lineLimit_ > 0 ? std::min<int>(lineLimit_, static_cast<int>(lines.size())) : static_cast<int>(lines.size());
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

bool TavikText::hasHeightForWidth() const {
    return lineLimit_ != 1;
}

int TavikText::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(measure(width).height()));
}

struct TavikText::Painted {
    QString text;
    FontSpec font;
    double width = 0;
    int lineLimit = 0;
    double lineSpacing = 0;
    Qt::Alignment alignment;
    // Each line shaped once, and the place of its top-left corner.
    std::vector<std::pair<QPointF, std::unique_ptr<QTextLayout>>> lines;
};

TavikText::~TavikText() = default;

void TavikText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double width = this->width();
    FontSpec fontSpec = font_;
    fontSpec.size = fittedSize(width);
    const QFont font = tavikFont(fontSpec);
    p.setFont(font);
    p.setPen(color_.qcolor(dark()));
    const QString s = shownText();
    const bool same = painted_ && painted_->text == s && painted_->font == fontSpec && painted_->width == width &&
                      painted_->lineLimit == lineLimit_ && painted_->lineSpacing == lineSpacing_ &&
                      painted_->alignment == alignment_;
    if (!same) {
        auto painted = std::make_unique<Painted>();
        painted->text = s;
        painted->font = fontSpec;
        painted->width = width;
        painted->lineLimit = lineLimit_;
        painted->lineSpacing = lineSpacing_;
        painted->alignment = alignment_;
        const QFontMetricsF fm(font);
        const auto lines = layoutLines(font, lineLimit_ == 1 ? -1 : width);
        const int total = static_cast<int>(lines.size());
        const int n = lineLimit_ > 0 ? std::min(lineLimit_, total) : total;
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
            if (segment.isEmpty()) continue;
            const double y = i * (lineHeight(font_.size) + lineSpacing_) + baselineOffset(font_.size);
            double x = 0;
            if (alignment_ & (Qt::AlignHCenter | Qt::AlignRight)) {
                const double w = fm.horizontalAdvance(segment);
                x = alignment_ & Qt::AlignHCenter ? (width - w) / 2 : width - w;
            }
            // One unwrapped line in the painter's direction, as a drawn string is.
            auto layout = std::make_unique<QTextLayout>(segment, font);
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setTextDirection(p.layoutDirection());
            layout->setTextOption(option);
            layout->setCacheEnabled(true);
            layout->beginLayout();
            QTextLine line = layout->createLine();
            line.setNumColumns(static_cast<int>(segment.size()));
            line.setPosition(QPointF(0, 0));
            layout->endLayout();
            // Its baseline where the string's would stand.
            painted->lines.emplace_back(QPointF(x, y - line.ascent()), std::move(layout));
        }
        painted_ = std::move(painted);
    }
    for (const auto &[at, layout] : painted_->lines) layout->draw(&p, at);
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
