#pragma once

// The review page's small views: one day of the rhythm (its score, its bar
// and its date), the bar of a category, a labelled switch and the framed
// letter editor.

#include <QAbstractButton>

#include <optional>
#include <vector>

#include "app/Design/DesignSystem.h"

class QPlainTextEdit;

namespace ZurevEdaveMac {

// One day of the rhythm: a bar 56 high whose height is the day's share of
// the longest day (at least 8). Its score (or "—") and its date label are
// drawn by the row's `ReviewRhythmMoods` and `ReviewRhythmDates`: a label
// may be wider than its column.
class ReviewRhythmColumn : public TavikView {
    Q_OBJECT
public:
    static constexpr double barArea = 56;

    ReviewRhythmColumn(const QString &moodText, bool hasMood, double duration, double scale, const QString &dateLabel,
                       QWidget *parent = nullptr);
    QString moodText() const { return mood_; }
    QString dateLabel() const { return date_; }
    bool hasMood() const { return hasMood_; }
    double barHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mood_;
    bool hasMood_;
    double duration_;
    double scale_;
    QString date_;
};

// A row of labels over or under a row of rhythm columns, each centred on
// its column (into the gaps beside it where the column is narrower) and
// kept inside the row.
class ReviewRhythmLabels : public TavikView {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The row is as high as a line of font, and at least minimumHeight.
    ReviewRhythmLabels(QWidget *bars, FontSpec font, double minimumHeight, QWidget *parent);
    QWidget *bars_;
    FontSpec font_;
    double minimumHeight_;
};

// The scores over the columns: every day's.
class ReviewRhythmMoods : public ReviewRhythmLabels {
    Q_OBJECT
public:
    explicit ReviewRhythmMoods(QWidget *bars, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The date labels under the columns. A label that would touch the one
// before it is left out, except the last day's, which takes its
// neighbour's place.
class ReviewRhythmDates : public ReviewRhythmLabels {
    Q_OBJECT
public:
    struct Placed {
        QString text;
        QRectF rect;
    };
    explicit ReviewRhythmDates(QWidget *bars, QWidget *parent = nullptr);
    // The labels as drawn at the current geometry, in this view's coordinates.
    std::vector<Placed> placedLabels() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A category's time as a bar 7 high over a full-width track.
class ReviewCategoryBar : public TavikView {
    Q_OBJECT
public:
    ReviewCategoryBar(double duration, double scale, bool neutral, QWidget *parent = nullptr);
    bool isNeutral() const { return neutral_; }
    // The filled width at the bar's current width.
    double fillWidth() const;
    QSize sizeHint() const override { return {0, 7}; }
    QSize minimumSizeHint() const override { return {0, 7}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double duration_;
    double scale_;
    bool neutral_;
};

// A switch with its label at the trailing side, tinted with the accent when on.
class ReviewSwitch : public QAbstractButton {
    Q_OBJECT
public:
    ReviewSwitch(const QString &label, bool on, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The plain-text editor of the letter on the editor colour, in a rounded
// frame; between 120 and 180 high, following its text.
class ReviewLetterEditor : public TavikView {
    Q_OBJECT
public:
    explicit ReviewLetterEditor(QWidget *parent = nullptr);
    QPlainTextEdit *field() const { return field_; }
    // Replaces the text when it differs, keeping the cursor where it can.
    void setText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 120}; }

Q_SIGNALS:
    // The user changed the text.
    void edited(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void environmentChanged() override;

private:
    QPlainTextEdit *field_;
    bool settingText_ = false;
    int shownHeight_ = 150;
    void followText();
};

}  // namespace ZurevEdaveMac
