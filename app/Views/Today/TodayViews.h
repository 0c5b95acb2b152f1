#pragma once

// The small views of the Today page: a hero number, the divider between hero
// numbers, a category bar, the "今天" chip, the recording capsule and a
// button whose whole row takes the click.

#include <functional>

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

protected:
    void environmentChanged() override;

private:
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
    // The filled width at a track width: the share, at least 4 when positive.
    static double fillWidth(double fraction, double trackWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;

private:
    TavikStack *stack_;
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

}  // namespace ZurevEdaveMac
