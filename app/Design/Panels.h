#pragma once

// The panel family: the card surface at three elevations, the standard panel
// with its header, icon wells and rules, and the rows, stats and headings that
// fill panels and pages.

#include <optional>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class TavikText;

enum class TavikPanelLevel { inline_, raised, floating };

// The two drop shadows of a level, contact first (empty for inline_).
std::vector<ShadowSpec> panelShadows(TavikPanelLevel level, bool dark);

// The tinted fill's two stops: the tint at 0.2 (dark) / 0.11 (light) times its
// own opacity, then the selected palette's surface for the scheme, opaque.
struct PanelTintStops {
    SRGBColor start;
    SRGBColor end;
};
PanelTintStops panelTintStops(const ThemeColor &tint, bool dark);

// Draws a card behind its children: fill, a 1-point border above the children
// and, at raised and floating, two shadows painted by a sibling underlay.
// `View.tavikPanelSurface(level, radius, tint)` as a container widget.
class TavikPanelSurface : public TavikView {
    Q_OBJECT
public:
    TavikPanelSurface(TavikPanelLevel level, double radius, std::optional<ThemeColor> tint = std::nullopt,
                      QWidget *parent = nullptr);
    TavikPanelLevel level() const { return level_; }
    double radius() const { return radius_; }
    void setLevel(TavikPanelLevel level);
    void setTint(std::optional<ThemeColor> tint);
    // Off: no fill, border or shadow; the children are drawn as they are.
    void setChromeEnabled(bool enabled);
    bool isChromeEnabled() const { return chrome_; }
    // Fill of the surface at a point (for probes): the plain colour or gradient.
    void paintFill(QPainter &painter, const QRectF &rect) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;
    bool event(QEvent *event) override;

private:
    TavikPanelLevel level_;
    double radius_;
    std::optional<ThemeColor> tint_;
    bool chrome_ = true;
    QWidget *border_ = nullptr;
    ShadowUnderlay *shadow_ = nullptr;
};

// A symbol in a tinted circle (tint at 0.12), the symbol at size / 2, medium.
class TavikIconWell : public TavikView {
    Q_OBJECT
public:
    TavikIconWell(const QString &systemImage, ThemeColor tint, double size, QWidget *parent = nullptr);
    double wellSize() const { return size_; }
    static double symbolPointSize(double size) { return size / 2; }
    QSize sizeHint() const override;
    double firstBaseline() const override { return -1; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString systemImage_;
    ThemeColor tint_;
    double size_;
};

// A horizontal line one point high, as wide as offered.
class TavikRule : public TavikView {
    Q_OBJECT
public:
    explicit TavikRule(ThemeColor color, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {0, 1}; }
    QSize minimumSizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor color_;
};

struct TavikPanelTitleContent {
    std::optional<QString> title;
    std::optional<QString> systemImage;
    std::optional<QString> detail;
    std::optional<ThemeColor> accent;
    std::optional<QString> trailingText;
};

// The standard panel header: mark, title, flexible space, detail and trailing
// text on one line, at least 44 high.
class TavikPanelTitle : public TavikView {
    Q_OBJECT
public:
    explicit TavikPanelTitle(const TavikPanelTitleContent &content, QWidget *parent = nullptr);
    TavikText *titleText() const { return title_; }
    TavikText *detailText() const { return detail_; }
    TavikText *trailingTextView() const { return trailing_; }
    QWidget *mark() const { return mark_; }
    TavikStack *row() const { return row_; }

protected:
    void environmentChanged() override;

private:
    TavikStack *row_;
    QWidget *mark_ = nullptr;
    TavikText *title_ = nullptr;
    TavikText *detail_ = nullptr;
    TavikText *trailing_ = nullptr;
};

// The standard card: an optional header above a padded content column, on a
// surface of radius 20.
class TavikPanel : public TavikPanelSurface {
    Q_OBJECT
public:
    TavikPanel(TavikPanelLevel level, std::optional<double> padding = std::nullopt,
               std::optional<ThemeColor> tint = std::nullopt, QWidget *parent = nullptr);
    // A panel whose header is a TavikPanelTitle built from `content`.
    TavikPanel(const TavikPanelTitleContent &title, TavikPanelLevel level, std::optional<double> padding = std::nullopt,
               std::optional<ThemeColor> tint = std::nullopt, QWidget *parent = nullptr);

    void setHeader(QWidget *header);
    QWidget *header() const { return header_; }
    void addContent(QWidget *widget);
    TavikStack *contentLayout() const { return content_; }
    QWidget *contentColumn() const { return column_; }
    // The content padding in force: (padding or 18) × the density factor.
    double contentPadding() const;

protected:
    void environmentChanged() override;

private:
    std::optional<double> padding_;
    QWidget *header_ = nullptr;
    TavikStack *stack_;
    QWidget *column_;
    TavikStack *content_;
};

// The hairline below a row: a rule in the separator colour, set in on the
// leading side by leadingExtra + inset × density factor.
class TavikRowDivider : public TavikView {
    Q_OBJECT
public:
    TavikRowDivider(double inset, double leadingExtra, QWidget *parent = nullptr);
    double leadingInset() const;
    QSize sizeHint() const override { return {0, 1}; }
    QSize minimumSizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double inset_;
    double leadingExtra_;
};

// A labelled row with an optional symbol and the caller's trailing control.
class TavikPanelRow : public TavikView {
    Q_OBJECT
public:
    TavikPanelRow(const QString &title, const std::optional<QString> &detail, const std::optional<QString> &systemImage,
                  bool showsDivider, QWidget *content, QWidget *parent = nullptr);
    TavikText *titleText() const { return title_; }
    TavikText *detailText() const { return detail_; }
    TavikRowDivider *divider() const { return divider_; }
    QWidget *line() const { return line_; }

protected:
    void environmentChanged() override;

private:
    TavikStack *lineStack_;
    int spacerIndex_ = -1;
    TavikStack *texts_;
    QWidget *line_;
    TavikText *title_;
    TavikText *detail_ = nullptr;
    TavikRowDivider *divider_ = nullptr;
};

// A labelled row showing a value at its trailing edge.
class TavikValueRow : public TavikView {
    Q_OBJECT
public:
    TavikValueRow(const QString &title, const QString &value, const std::optional<QString> &detail,
                  ThemeColor valueTint, bool showsDivider, QWidget *parent = nullptr);
    TavikText *titleText() const { return title_; }
    TavikText *valueText() const { return value_; }
    TavikText *detailText() const { return detail_; }
    TavikRowDivider *divider() const { return divider_; }
    QWidget *line() const { return line_; }

protected:
    void environmentChanged() override;

private:
    TavikStack *lineStack_;
    int spacerIndex_ = -1;
    QWidget *line_;
    TavikText *title_;
    TavikText *value_;
    TavikText *detail_ = nullptr;
    TavikRowDivider *divider_ = nullptr;
};

// Small upper-case label over a group (10 semibold monospaced, tracking 0.9).
class TavikGroupLabel : public TavikText {
    Q_OBJECT
public:
    explicit TavikGroupLabel(const QString &text, QWidget *parent = nullptr);
};

class TavikSectionHeading : public TavikView {
    Q_OBJECT
public:
    TavikSectionHeading(const QString &title, const std::optional<QString> &detail,
                        const std::optional<QString> &kicker, QWidget *parent = nullptr);
    TavikText *titleText() const { return title_; }

protected:
    void environmentChanged() override;

private:
    TavikStack *stack_;
    TavikText *title_;
};

// One key figure: title, value (one line, shrinking to 0.7 before it is cut)
// and an optional note of at most two lines.
class TavikStat : public TavikView {
    Q_OBJECT
public:
    TavikStat(const QString &title, const QString &value, const std::optional<QString> &detail, FontSpec valueFont,
              QWidget *parent = nullptr);
    TavikText *valueText() const { return value_; }
    TavikText *detailText() const { return detail_; }

protected:
    void environmentChanged() override;

private:
    TavikStack *stack_;
    TavikText *value_;
    TavikText *detail_ = nullptr;
};

// The separator between stats: a 25 × 34 slot with a 1 × 1 mark at its centre.
class TavikStatDivider : public TavikView {
    Q_OBJECT
public:
    explicit TavikStatDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {25, 34}; }
    QSize minimumSizeHint() const override { return {25, 34}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A detail, kicker or note is shown only when present and not empty.
bool isShownText(const std::optional<QString> &text);

}  // namespace ZurevEdaveMac
