#pragma once

// The quick-note sheet over the main window: one short note filed under the
// selected day, saved with Ctrl+Return or the save button.

#include <functional>

#include "app/Design/DesignSystem.h"
#include "platform/Date.h"

class QPlainTextEdit;

namespace ZurevEdaveMac {

class ZazarStore;
class FeedbackCenter;

class QuickNoteSheet : public TavikView {
    Q_OBJECT
public:
    QuickNoteSheet(ZazarStore &store, ZurevEdavePlatform::Date date, FeedbackCenter &feedback,
                   std::function<void()> dismiss, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return editor_; }
    QAbstractButton *saveButton() const { return save_; }
    QAbstractButton *closeButton() const { return close_; }
    ZurevEdavePlatform::Date date() const { return date_; }
    void save();
    void focusEditor();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateSaveEnabled();
    ZazarStore &store_;
    ZurevEdavePlatform::Date date_;
    FeedbackCenter &feedback_;
    std::function<void()> dismiss_;
    QPlainTextEdit *editor_;
    QAbstractButton *save_;
    QAbstractButton *close_;
};

}  // namespace ZurevEdaveMac
