#pragma once

// The health page's mood score editor: it draws what it is handed and reports
// through signals; it keeps no data. The page's source rows use the shared
// source health panel.

#include <functional>
#include <vector>

#include "app/Design/Panels.h"
#include "app/Views/Health/HealthFigures.h"

class QSlider;

namespace ZurevEdaveMac {

class TavikButton;
class TavikText;

// The mood score editor: the header with its title and "记录心情", the
// slider with its scale, the hint, "取消" / "保存评分" and the error line.
class MoodScoreEditor : public TavikView {
    Q_OBJECT
public:
    explicit MoodScoreEditor(QWidget *parent = nullptr);
    // Puts the draft on screen. The slider is moved under a signal blocker:
    // a value set here is never taken for the user's choice.
    void show(const MoodScoreDraft &draft, const std::optional<QString> &error);

    QSlider *slider() const { return slider_; }
    TavikText *titleText() const { return title_; }
    TavikButton *recordButton() const { return record_; }
    TavikButton *cancelButton() const { return cancel_; }
    TavikButton *saveButton() const { return save_; }
    TavikText *hintText() const { return hint_; }
    TavikText *errorText() const { return error_; }

Q_SIGNALS:
    void recordRequested();
    void sliderWritten(int value);
    void sliderPressed();
    void cancelRequested();
    void saveRequested();

private:
    TavikText *title_;
    TavikButton *record_;
    QWidget *sliderGroup_;
    QSlider *slider_;
    TavikText *hint_;
    QWidget *buttons_;
    TavikButton *cancel_;
    TavikButton *save_;
    TavikText *error_;
};

}  // namespace ZurevEdaveMac
