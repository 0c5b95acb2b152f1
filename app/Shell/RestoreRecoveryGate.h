#pragma once

// What the main window shows while the rollback of an interrupted restore has
// failed: why the data stay closed, the failure's text to copy, a retry and a
// quit button.

#include <functional>

#include "app/Design/DesignSystem.h"

class QLabel;

namespace ZurevEdaveMac {

class RestoreRecoveryGateView : public TavikView {
    Q_OBJECT
public:
    RestoreRecoveryGateView(const QString &message, std::function<void()> retry, std::function<void()> quit,
                            QWidget *parent = nullptr);
    QLabel *messageLabel() const { return message_; }
    QAbstractButton *retryButton() const { return retry_; }
    QAbstractButton *quitButton() const { return quit_; }
    QWidget *panel() const { return panel_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *message_;
    QAbstractButton *retry_;
    QAbstractButton *quit_;
    QWidget *panel_;
};

}  // namespace ZurevEdaveMac
