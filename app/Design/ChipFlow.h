#pragma once

// The wrapping layout of chip rows: children in their order, left to right at
// their ideal sizes, a new line whenever the next child would pass the right
// edge; one spacing between chips on a line and between lines. Lines are
// left- and top-aligned; a child is never shrunk, stretched or cut.

#include <QLayout>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace ZurevEdaveMac {

// The size the wrapped lines take for children of these ideal sizes. Without
// a width everything stays on one line; a width of 0 puts every child on a
// line of its own and reports width 0.
QSizeF chipFlowSize(const std::vector<QSizeF> &sizes, double spacing, std::optional<double> width);
// The frame of each child placed in bounds (bounds of width 0 never wrap).
std::vector<QRectF> chipFlowFrames(const std::vector<QSizeF> &sizes, double spacing, const QRectF &bounds);

class ChipFlow : public QLayout {
    Q_OBJECT
public:
    explicit ChipFlow(double spacing, QWidget *parent = nullptr);
    ~ChipFlow() override;

    double flowSpacing() const { return spacing_; }
    void setFlowSpacing(double spacing);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    // One line: the width unlimited.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    std::vector<QLayoutItem *> shownItems() const;
    static std::vector<QSizeF> idealSizes(const std::vector<QLayoutItem *> &items);

    double spacing_;
    std::vector<QLayoutItem *> items_;
};

}  // namespace ZurevEdaveMac
