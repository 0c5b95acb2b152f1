#pragma once

// A rounded rectangle filled with one theme colour and outlined inside its
// edge with another: the editor box, the message box, the lock card.

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class RoundedBox : public TavikView {
    Q_OBJECT
public:
    RoundedBox(double radius, ThemeColor fill, ThemeColor border, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double radius_;
    ThemeColor fill_;
    ThemeColor border_;
};

}  // namespace ZurevEdaveMac
