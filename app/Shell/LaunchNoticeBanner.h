#pragma once

// The launch notices above the main window's content: one warning panel with
// each notice's title and text and a
// button that dismisses them. Hidden while there is nothing to show.

#include <QPointer>

#include "app/Design/DesignSystem.h"

class QAbstractButton;

namespace ZurevEdaveMac {

class LaunchNotices;

class LaunchNoticeBanner : public TavikView {
    Q_OBJECT
public:
    explicit LaunchNoticeBanner(LaunchNotices &notices, QWidget *parent = nullptr);
    QAbstractButton *dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    LaunchNotices &notices_;
    QWidget *list_ = nullptr;
    QAbstractButton *dismiss_ = nullptr;
};

}  // namespace ZurevEdaveMac
