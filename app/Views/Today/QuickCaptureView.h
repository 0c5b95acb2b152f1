#pragma once

// The tray window's quick capture: one sentence or link kept in today's quick
// notes without opening the main window, whether automatic journal drafts run,
// and the outcome of the diary store's latest save of any kind, all drawn from
// its model.

#include <functional>

#include "app/Design/DesignSystem.h"
#include "platform/Date.h"

class QPlainTextEdit;

namespace ZurevEdaveMac {

class QuickCaptureModel;
class TavikText;
class ZazarStore;

class QuickCaptureView : public TavikView {
    Q_OBJECT
public:
    static constexpr double fixedWidthPoints = 280;

    explicit QuickCaptureView(ZazarStore &store, std::function<ZurevEdavePlatform::Date()> clock = {},
                              QWidget *parent = nullptr);

    QuickCaptureModel &model() const { return *model_; }
    QPlainTextEdit *field() const { return field_; }
    QAbstractButton *saveButton() const { return save_; }
    TavikText *statusLine() const { return status_; }
    TavikText *draftState() const { return draftState_; }
    // Keeps the field's text in today's notes; a blank field does nothing.
    void save();
    void render();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;

private:
    void fitField();

    QuickCaptureModel *model_;
    TavikStack *stack_;
    QWidget *header_;
    QWidget *dot_;
    TavikText *draftState_;
    QPlainTextEdit *field_;
    QAbstractButton *save_;
    TavikText *error_;
    TavikText *status_;
};

}  // namespace ZurevEdaveMac
