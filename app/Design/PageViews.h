#pragma once

// The small views of the Today page: a hero number, the divider between hero
// numbers, a category bar, the "今天" chip, the recording capsule and a
// button whose whole row takes the click.

#include <QPointer>

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class TavikText;

// Title, value (one line, shrinking to 0.6 before it is cut) and a caption of
// at most two lines; takes the width offered.
class TodayHeroStat : public TavikView {
    Q_OBJECT
public:
    TodayHeroStat(const QString &title, const QString &value, const QString &caption, FontSpec valueFont,
                  QWidget *parent = nullptr);
    TavikText *valueText() const { return value_; }
    TavikText *captionText() const { return caption_; }
    // New figures in place: only a text that differs is laid out and drawn.
    void setFigures(const QString &value, const QString &caption);

protected:
    void environmentChanged() override;

private:
    QString title_;
    TavikStack *stack_;
    TavikText *value_;
    TavikText *caption_;
};

// A 1 × 46 rule in the separator colour with 16 points on each side.
class TodayStatDivider : public TavikView {
    Q_OBJECT
public:
    explicit TodayStatDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {33, 46}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One category: name and time over a 7-point track filled to its share.
class TodayCategoryBar : public TavikView {
    Q_OBJECT
public:
    TodayCategoryBar(const QString &name, const QString &durationText, ThemeColor tint, double fraction,
                     QWidget *parent = nullptr);
    double fraction() const { return fraction_; }
    // New figures in place: only what differs is laid out and drawn.
    void setFigures(const QString &durationText, double fraction);
    // The filled width at a track width: the share, at least 4 when positive.
    static double fillWidth(double fraction, double trackWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;

private:
    QString name_;
    TavikStack *stack_;
    TavikText *duration_;
    QWidget *track_;
    ThemeColor tint_;
    double fraction_;
};

// A short label on a filled capsule (the "今天" chip).
class TodayCapsule : public TavikView {
    Q_OBJECT
public:
    TodayCapsule(QWidget *content, ThemeColor fill, std::optional<ThemeColor> stroke, double horizontal,
                 double vertical, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor fill_;
    std::optional<ThemeColor> stroke_;
};

// A plain button over a row of views: the whole rectangle takes the click,
// the row is tinted with the chip colour while hovered.
class TodayRowButton : public QAbstractButton {
    Q_OBJECT
public:
    TodayRowButton(QWidget *content, double cornerRadius, bool tintsOnHover, QWidget *parent = nullptr);
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void hoverChanged(bool hovered);
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QWidget *content_;
    double radius_;
    bool tintsOnHover_;
    bool hovered_ = false;
};

// A filled circle of a fixed side.
class TodayDot : public TavikView {
    Q_OBJECT
public:
    TodayDot(double side, ThemeColor color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor color_;
};

// A widget holding a TavikStack as its layout, in one call.
QWidget *todayStack(TavikStack::Axis axis, double spacing, TavikStack::Align align, QWidget *parent = nullptr);
TavikStack *stackOf(QWidget *widget);


// The widgets a render builds, kept by what they show (a signature of every
// value a builder reads): the next render takes back each one it would build
// the same and builds only the rest, so an unchanged section or row keeps its
// widget, its hover and focus, and is neither laid out nor drawn again.
class TodayWidgetReuse {
public:
    explicit TodayWidgetReuse(QWidget *root) : root_(root) {}

    // Starts a render: the last render's widgets wait to be taken back.
    void begin();
    // The last render's widget of the signature, or the one `build` makes.
    QWidget *take(const std::string &signature, const std::function<QWidget *()> &build);
    // The stack holds exactly `widgets`, in order; what it held and no longer
    // holds goes at end() unless taken back.
    void fill(TavikStack *stack, const std::vector<QWidget *> &widgets);
    // Ends a render: what was neither taken back nor lies inside a widget that
    // was goes (hidden now, deleted by the loop); `keep` widgets inside what
    // goes move to the root first.
    void end(std::initializer_list<QWidget *> keep);
    // Nothing is taken back at the next render (the environment changed).
    void forget() { forget_ = true; }
    // Widgets the running or last render built rather than took back.
    int builtCount() const { return built_; }

private:
    QWidget *root_;
    std::unordered_multimap<std::string, QPointer<QWidget>> previous_;
    std::unordered_multimap<std::string, QPointer<QWidget>> current_;
    std::unordered_set<QWidget *> taken_;
    std::vector<QPointer<QWidget>> dropped_;
    std::vector<QPointer<QWidget>> reused_;
    bool forget_ = false;
    int built_ = 0;
};

}  // namespace ZurevEdaveMac
