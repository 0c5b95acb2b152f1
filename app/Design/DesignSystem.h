#pragma once

// The design system's foundations for Qt widgets: the appearance environment
// that a window root installs and every view below reads, fonts, the painted
// text and symbol primitives, a stack layout that keeps fractional spacings
// until it places its children, shadows painted from cached blurred images,
// animations, and the button looks, brand mark, status badge and equal-width
// row.

#include <QAbstractButton>
#include <QEasingCurve>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QLayout>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/Design/Appearance.h"
#include "app/Design/Palettes.h"
#include "app/Design/Theme.h"

class QTimer;
class QVariantAnimation;

namespace ZurevEdaveMac {

// ---------------------------------------------------------------------------
// Environment

struct TavikEnvironmentValues {
    TavikDensity density = TavikDensity::standard;
    bool highContrast = false;
    TavikPalette palette = TavikPalette::seafoam;
    // Absent: follow the desktop's light/dark preference.
    std::optional<ColorScheme> colorScheme;
    bool operator==(const TavikEnvironmentValues &) const = default;
};

// Installed once at the root of a window's content. Widgets below it read its
// values each time they lay out or paint; content outside every environment
// sees the defaults (standard, no high contrast, seafoam, no scheme).
class TavikAppEnvironment : public QObject {
    Q_OBJECT
public:
    // Installs the values at root, or updates the ones installed there, then
    // tells every widget below (tint: the root's palette takes the accent).
    static TavikAppEnvironment *apply(QWidget *root, TavikDensity density, bool prefersHighContrast,
                                      TavikPalette palette, std::optional<ColorScheme> colorScheme);
    // The nearest environment at or above widget; null outside every one.
    static TavikAppEnvironment *find(const QWidget *widget);
    // Sends the environment-change event to widget and every widget below it.
    static void broadcast(QWidget *widget);
    static QEvent::Type changeEventType();

    const TavikEnvironmentValues &values() const { return values_; }
    QWidget *root() const { return root_; }

    ~TavikAppEnvironment() override;

private:
    TavikAppEnvironment(QWidget *root);
    void applyTint();

    QPointer<QWidget> root_;
    const QWidget *registeredRoot_;
    TavikEnvironmentValues values_;
};

namespace TavikEnv {
TavikEnvironmentValues values(const QWidget *widget);
TavikDensity density(const QWidget *widget);
bool highContrast(const QWidget *widget);
TavikPalette palette(const QWidget *widget);
// The environment's colour scheme when it has one, else the desktop's.
bool isDark(const QWidget *widget);
AccessibilitySettings accessibility();
// The density rule applied with the widget's density.
double metric(const QWidget *widget, double standard);
}  // namespace TavikEnv

// Base of the design system's widgets: re-reads the environment whenever it
// changes, when the widget moves to another parent and before it is first
// shown.
class TavikView : public QWidget {
    Q_OBJECT
public:
    explicit TavikView(QWidget *parent = nullptr);

    TavikDensity density() const { return TavikEnv::density(this); }
    bool dark() const { return TavikEnv::isDark(this); }
    bool highContrast() const { return TavikEnv::highContrast(this); }
    double metric(double standard) const { return TavikEnv::metric(this, standard); }
    // Distance from the top to the first text baseline, for rows aligned on
    // baselines; negative when the view has none (its bottom edge counts).
    virtual double firstBaseline() const { return -1; }

protected:
    bool event(QEvent *event) override;
    // Re-apply density-dependent metrics; the default relayouts and repaints.
    virtual void environmentChanged();
};

// Base of the design system's own buttons and controls: re-reads the
// environment like TavikView.
class TavikControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit TavikControl(QWidget *parent = nullptr);
    TavikDensity density() const { return TavikEnv::density(this); }
    bool dark() const { return TavikEnv::isDark(this); }
    double metric(double standard) const { return TavikEnv::metric(this, standard); }

protected:
    bool event(QEvent *event) override;
    virtual void environmentChanged();
};

// ---------------------------------------------------------------------------
// Fonts and text

enum class FontDesign { standard, monospaced, rounded, serif };

struct FontSpec {
    double size = 13;
    QFont::Weight weight = QFont::Normal;
    FontDesign design = FontDesign::standard;
    double tracking = 0;  // extra space after every character
    bool operator==(const FontSpec &) const = default;
};

// "Noto Sans CJK SC" (monospaced: "Noto Sans Mono CJK SC", serif: "Noto Serif
// CJK SC") at the size in
// logical pixels. The rounded design has no CJK counterpart and uses the
// standard face.
QFont tavikFont(const FontSpec &fontSpec);
// Loads the faces the pages and menus draw with: the first text measured in a face
// reads and parses its file, which can then happen while the start waits
// for something else.
void loadDesignFaces();
// Line box of one line of text in the font: height and baseline from the top.
// Fixed ratios of the size keep rows close to the design's heights whatever the
// face's own (tall) ascent and descent are.
double lineHeight(double fontSize);
double baselineOffset(double fontSize);
// A tooltip that shows text verbatim: markup in it (a title a model wrote)
// is escaped, never read as rich text.
QString plainTextToolTip(const QString &text);

// A text drawn verbatim in a font and a theme colour, wrapping to as many
// lines as it needs (or at most lineLimit, the last one cut with an
// ellipsis). One-line texts may first shrink down to minimumScaleFactor.
class TavikText : public TavikView {
    Q_OBJECT
public:
    TavikText(const QString &text, FontSpec font, ThemeColor color, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    FontSpec fontSpec() const { return font_; }
    void setFontSpec(const FontSpec &font);
    void setColor(const ThemeColor &color);
    // 0: no limit.
    void setLineLimit(int lines);
    int lineLimit() const { return lineLimit_; }
    void setLineSpacing(double spacing);
    void setMinimumScaleFactor(double factor);
    void setUppercase(bool uppercase);
    // The text takes at least this width (its own width is left-aligned in it).
    void setMinimumTextWidth(double width);
    // A text that names a value (a date, a number, a count, a kind, a
    // status) is never elided: its minimum width is its whole width, so the
    // free text beside it gives way instead.
    void setNeverElided(bool neverElided);
    bool isNeverElided() const { return neverElided_; }
    void setTextAlignment(Qt::Alignment alignment);
    Qt::Alignment textAlignment() const { return alignment_; }

    // The size the text needs at a width (negative: unconstrained).
    QSizeF measure(double width) const;
    // Number of lines drawn at a width.
    int lineCount(double width) const;
    // The text as drawn on one line at width: elided when it does not fit.
    QString displayedSingleLine(double width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    double firstBaseline() const override { return baselineOffset(font_.size); }

    // Whether the last paint drew lines shaped at an earlier paint (tests).
    bool paintedPreparedLines() const { return paintedPrepared_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString shownText() const;
    struct Line {
        int start;
        int length;
        double width;
    };
    std::vector<Line> layoutLines(const QFont &font, const QString &fontKey, double width) const;
    double fittedSize(double width) const;
    // The font of the text's font description and its key, made once per description.
    const QFont &specFont() const;
    const QString &specFontKey() const;
    // What is drawn at a width: each line's text, cut and elided, and where
    // it starts.
    struct PreparedLine;
    struct PaintedLine {
        QString text;
        QPointF at;
        // The line shaped and placed once, for the paints after the first.
        std::shared_ptr<const PreparedLine> prepared;
    };
    struct PaintPlan {
        int width = -1;
        QFont font;
        std::vector<PaintedLine> lines;
        bool paintedOnce = false;
    };
    void planPaint(int width) const;
    // Forgets what was worked out from the text and its shape.
    void forgetLayout();

    QString text_;
    FontSpec font_;
    ThemeColor color_;
    int lineLimit_ = 0;
    double lineSpacing_ = 0;
    double minimumScale_ = 1;
    double minimumTextWidth_ = 0;
    bool uppercase_ = false;
    bool neverElided_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    // A layout pass asks a text for its sizes many times over and a frame
    // may paint it more than once: each answer is worked out once until the
    // text or its shape changes.
    mutable std::optional<QFont> specFont_;
    mutable QString specFontKey_;
    mutable std::optional<double> ellipsisWidth_;
    mutable std::vector<std::pair<double, QSizeF>> measured_;
    mutable PaintPlan plan_;
    bool paintedPrepared_ = false;
};

// A symbol name drawn as an icon set in a font size, in a frame (by
// default a square of the line height) with its baseline like a text's.
class TavikSymbol : public TavikView {
    Q_OBJECT
public:
    TavikSymbol(const QString &symbol, double pointSize, QFont::Weight weight, ThemeColor color,
                QWidget *parent = nullptr);
    void setSymbol(const QString &symbol);
    void setColor(const ThemeColor &color);
    // A fixed frame width (0: the symbol's own size).
    void setFrameWidth(double width);
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    double firstBaseline() const override { return baselineOffset(pointSize_); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    double pointSize_;
    QFont::Weight weight_;
    ThemeColor color_;
    double frameWidth_ = 0;
};

// ---------------------------------------------------------------------------
// Stack layout

// A horizontal or vertical stack whose spacing, padding and minimum length are
// doubles; positions are computed unrounded and rounded only when children are
// placed. Hidden children take no space and no spacing. Children that can
// expand along the main axis (and flexible spaces) share the space left over;
// when space is short, children that may shrink (minimum below preferred)
// give it up in proportion to how much they can.
class TavikStack : public QLayout {
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };
    // Cross-axis placement. firstBaseline only applies to horizontal stacks.
    enum class Align { leading, center, trailing, firstBaseline, fill };

    explicit TavikStack(Axis axis, QWidget *parent = nullptr);
    ~TavikStack() override;

    void setStackSpacing(double spacing);
    double stackSpacing() const { return spacing_; }
    void setPadding(double left, double top, double right, double bottom);
    void setPadding(double all) { setPadding(all, all, all, all); }
    QMarginsF padding() const { return padding_; }
    void setAlign(Align align);
    // Minimum length across the main axis, padding included (a row's minimum
    // height); the content is centred in the extra.
    void setMinimumCrossLength(double length);
    // Vertical stacks: the content column is at most this wide, at the leading
    // edge of the padded area.
    void setMaximumContentWidth(double width);
    // A space of at least minLength that takes the space left over.
    void addFlexibleSpace(double minLength = 0);
    // Sets the minimum length of a flexible space added earlier.
    void setFlexibleSpaceLength(int index, double minLength);

    // The frames of the visible items in rect, unrounded, in item order
    // (hidden items get an empty frame).
    std::vector<QRectF> frames(const QRectF &rect) const;
    // The height the stack needs at a width (padding included).
    double measuredHeight(double width) const;
    double naturalWidth() const;
    double firstBaseline(double width) const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    struct Solved {
        std::vector<QRectF> frames;
        double height = 0;
        double baseline = -1;
    };
    Solved solve(const QRectF &rect, bool heightOpen) const;
    double spacerLength(QLayoutItem *item) const;

    Axis axis_;
    Align align_ = Align::leading;
    double spacing_ = 0;
    QMarginsF padding_;
    double minimumCross_ = 0;
    double maxContentWidth_ = -1;
    std::vector<QLayoutItem *> items_;
    std::map<QLayoutItem *, double> spacerLengths_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = -1;
    // What the stack worked out since it was last invalidated: its children's
    // sizes are asked again only after one of them changed, not each time an
    // enclosing stack measures itself.
    mutable std::optional<double> naturalWidth_;
    mutable std::optional<QSize> sizeHint_;
    mutable std::optional<QSize> minimumSize_;
    mutable std::optional<Qt::Orientations> expanding_;
    mutable std::vector<std::pair<double, Solved>> measured_;
    const Solved &measure(double width) const;
};

// ---------------------------------------------------------------------------
// Shadows

struct ShadowSpec {
    double opacity = 0;  // of black
    double radius = 0;   // blur radius, as the design gives it
    double dx = 0;
    double dy = 0;
    bool operator==(const ShadowSpec &) const = default;
};

// The shadows of an opaque rounded rectangle of `size` with corner `radius`,
// cast in order: each layer is cast by the shape together with the layers
// before it and lies behind them. The image covers the shape's rectangle
// grown by `margin` on every side (in logical pixels), at the device pixel
// ratio. A blur radius r is a Gaussian of standard deviation r / 2.
QImage renderShadowImage(const QSizeF &size, double cornerRadius, const std::vector<ShadowSpec> &layers,
                         double devicePixelRatio, double *margin);

// Paints a widget's shadows from a cached image. It lives in the nearest
// ancestor that draws something of its own (plain layout containers are
// passed through, so they do not clip the shadow), stacked just below the
// branch that holds the target, and follows the target's geometry and
// visibility, so the shadows fall on whatever the host draws beneath.
class ShadowUnderlay : public QWidget {
    Q_OBJECT
public:
    using Provider = std::function<std::vector<ShadowSpec>()>;
    ShadowUnderlay(QWidget *target, double cornerRadius, Provider provider);
    void setCornerRadius(double radius);
    // Recomputes the layers (after an appearance or state change).
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    // The host and the plain containers between it and the target.
    void rebuildChain();

    QPointer<QWidget> target_;
    QPointer<QWidget> host_;
    QPointer<QWidget> branch_;
    std::vector<QPointer<QWidget>> chain_;
    double cornerRadius_;
    Provider provider_;
    std::vector<ShadowSpec> layers_;
    double margin_ = 0;
    QImage image_;
    QSize imageFor_;
};

// ---------------------------------------------------------------------------
// Animation

// The standard ease-out and ease-in timing curves (cubic Bézier
// 0, 0, 0.58, 1 and 0.42, 0, 1, 1).
QEasingCurve easeOutCurve();
QEasingCurve easeInCurve();

// A value that moves to a target over a duration, or at once when motion is
// reduced or the duration is zero. Calls onChange on every step.
class TavikAnimatedValue : public QObject {
    Q_OBJECT
public:
    TavikAnimatedValue(double initial, std::function<void()> onChange, QObject *parent = nullptr);
    double value() const { return value_; }
    double target() const { return target_; }
    bool isRunning() const;
    void animateTo(double target, double seconds, const QEasingCurve &curve, double delaySeconds = 0);
    void setImmediately(double value);

private:
    double value_;
    double target_;
    std::function<void()> onChange_;
    QVariantAnimation *animation_ = nullptr;
    QTimer *delay_ = nullptr;
};

// Entry animation of a page section: fades in from 0 and rises 10 points, 0.28 s
// ease-out after index × 0.05 s, once per widget; at once under Reduce Motion.
struct AppearFrame {
    double opacity;
    double offsetY;
};
// The state at `seconds` after first showing (pure; negative: not yet shown).
AppearFrame appearFrame(double seconds, int index, bool reduceMotion);

namespace TavikAppear {
// Applies the entry animation to a section.
void apply(QWidget *section, int index);
}  // namespace TavikAppear

// ---------------------------------------------------------------------------
// Buttons

enum class ButtonLookKind { primary, secondary, smallAction, iconAction, link };

struct ButtonLook {
    ButtonLookKind kind = ButtonLookKind::secondary;
    bool flag = false;  // smallAction: dark; iconAction: prominent
    bool operator==(const ButtonLook &) const = default;
};
ButtonLook primaryCTA();
ButtonLook secondaryCTA();
ButtonLook smallAction(bool dark);
ButtonLook iconAction(bool prominent);
ButtonLook linkAction();

// What a look draws: the table of looks as data.
struct ButtonLookStyle {
    FontSpec font;
    ThemeColor foreground;
    std::optional<ThemeColor> fill;         // absent: no fill
    std::optional<ThemeGradient> gradient;  // primary: the call-to-action gradient
    std::optional<ThemeColor> border;       // absent: no border (transparent counts as one)
    QMarginsF padding;
    std::optional<QSizeF> fixedSize;
    double cornerRadius = 9;
    bool shadow = false;
};
ButtonLookStyle buttonLookStyle(const ButtonLook &look);
// The primary look's shadow: black 0.32 (dark) / 0.14 (light), radius 8, y 3.
ShadowSpec primaryButtonShadow(bool dark);
inline constexpr double disabledButtonOpacity = 0.45;
inline constexpr double pressedLabelOpacity = 0.75;

// A button drawn in one of the looks, with a text, a symbol or both as its
// label. The label dims to 0.75 while pressed (0.14 s ease-out, at once under
// Reduce Motion); a disabled button is drawn at 0.45 as a whole.
class TavikButton : public QAbstractButton {
    Q_OBJECT
public:
    TavikButton(const QString &text, ButtonLook look, QWidget *parent = nullptr);
    // A symbol-only button; accessibleName becomes its accessible name and
    // tooltip when not empty.
    static TavikButton *symbolButton(const QString &symbol, ButtonLook look, const QString &accessibleName,
                                     QWidget *parent = nullptr);

    void setLook(ButtonLook look);
    ButtonLook look() const { return look_; }
    void setSymbol(const QString &symbol);
    QString symbol() const { return symbol_; }
    double labelOpacity() const;
    double firstBaseline() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Everything the layer's pixels depend on; the layer is drawn again only
    // when this changes.
    struct LayerKey {
        ButtonLook look;
        QSize size;
        double dpr = 1;
        double labelOpacity = 1;
        QString text;
        QString symbol;
        QFont font;
        QColor foreground, fill, border, gradientStart, gradientEnd;
        bool operator==(const LayerKey &) const = default;
    };
    LayerKey layerKey(const ButtonLookStyle &style, bool dark) const;
    void updateShadow();

    ButtonLook look_;
    QString symbol_;
    TavikAnimatedValue *pressOpacity_;
    ShadowUnderlay *shadow_ = nullptr;
    QImage layer_;
    std::optional<LayerKey> layerKey_;
};

// A plain button: its label only (text or symbol), no chrome.
class TavikPlainButton : public QAbstractButton {
    Q_OBJECT
public:
    TavikPlainButton(const QString &text, FontSpec font, ThemeColor color, QWidget *parent = nullptr);
    static TavikPlainButton *symbolButton(const QString &symbol, double pointSize, QFont::Weight weight,
                                          ThemeColor color, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    FontSpec font_;
    ThemeColor color_;
};

// The application's mark: a white leaf on the call-to-action gradient.
class BrandMark : public TavikView {
    Q_OBJECT
public:
    explicit BrandMark(double size, QWidget *parent = nullptr);
    double markSize() const { return size_; }
    // Symbol size (size × 0.46) and corner radius (size × 0.3).
    static double symbolSize(double size) { return size * 0.46; }
    static double cornerRadius(double size) { return size * 0.3; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double size_;
};

enum class StatusTone { positive, neutral, attention, critical };

struct StatusToneStyle {
    ThemeColor color;
    ThemeColor fill;
    QString symbol;
};
StatusToneStyle statusToneStyle(StatusTone tone);

// A capsule stating a status in a few words, in the tone's colours.
class StatusBadge : public TavikView {
    Q_OBJECT
public:
    StatusBadge(const QString &text, StatusTone tone, QWidget *parent = nullptr);
    void setText(const QString &text);
    void setTone(StatusTone tone);
    QString text() const { return text_; }
    StatusTone tone() const { return tone_; }
    // The colour of text and mark: ink under high contrast, else the tone's.
    ThemeColor statusColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    double firstBaseline() const override { return 4 + baselineOffset(10); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    StatusTone tone_;
};

// ---------------------------------------------------------------------------
// Equal-width row

struct EqualWidthColumns {
    double width = 0;
    std::vector<double> x;  // offsets from the row's left edge
};
// Columns of equal width: (W − spacing × gaps, at least 0) / columns.
EqualWidthColumns equalWidthColumns(double width, double spacing, int count);
// The width the row reports for a proposal (920 when the width is open).
double equalWidthRowWidth(std::optional<double> proposedWidth);

// Lays its children side by side in columns of equal width, each at the
// top-leading corner of its column.
class EqualWidthRow : public QLayout {
    Q_OBJECT
public:
    explicit EqualWidthRow(double spacing, QWidget *parent = nullptr);
    ~EqualWidthRow() override;
    double rowSpacing() const { return spacing_; }
    // The unrounded frames of the children in rect.
    std::vector<QRectF> frames(const QRectF &rect) const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    double rowHeight(double columnWidth) const;
    double spacing_;
    std::vector<QLayoutItem *> items_;
};

// Rounds a rectangle's edges to whole pixels, for placing widgets.
QRect roundedRect(const QRectF &rect);

}  // namespace ZurevEdaveMac
