#pragma once

// The Today page: the selected day at a glance. A header with quick actions
// and the recording state, the AI judgement of the day, three hero numbers,
// the time breakdown beside the goal and further facts, the habit review
// entry and the inbox of slices that need the user's word, with the sheet in
// which the user corrects the day's understanding.
//
// The page renders again from the stores whenever one of them announces a
// change, at most once per turn of the event loop, and keeps its view states
// (in its model) while it stays on screen, also across days.

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Today/TodayPageModel.h"
#include "app/Design/PageViews.h"

class QComboBox;
class QPlainTextEdit;

namespace ZurevEdaveMac {

class CoalescedRefresh;
class DailyGoalControl;
class TavikPage;
class TavikPanel;
class TavikDayRibbon;

class TodayDashboardView : public TavikView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openTimeline;
        std::function<void(const std::string &itemID)> openTimelineItem;
        std::function<void()> openJournal;
        std::function<void(const ActivityTimelineItem &item, const std::string &focusID)> selectTimelineItem;
        std::function<void()> showCapture;
        std::function<void(const QString &question)> openAsk;
        std::function<void()> openFootprints;
        std::function<void()> openSettings;
        std::function<void()> openHabitReview;
        // The shell's inspector source focus: the identifier of the inbox row
        // that takes keyboard focus.
        std::function<void(std::optional<std::string> focusID)> setInspectorSourceFocusID;
    };

    TodayDashboardView(TodayPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate,
                       int habitReviewPendingCount, Actions actions, QWidget *parent = nullptr);
    ~TodayDashboardView() override;

    // The shell's builder: the page over the application's stores, or nothing
    // (the shell's empty page) while they are not open. The page follows the
    // date context and the stores itself.
    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    TodayPageModel &model() { return *model_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    void setHabitReviewPendingCount(int count);
    void setActions(Actions actions);
    // Runs a pending render now (tests, screenshots).
    void flushRendering();
    // Keyboard focus back to the inbox row named by the identifier (the
    // inspector it opened has closed); false when the row is gone.
    bool returnFocus(const std::string &focusID);
    int renderCount() const { return renders_; }
    // Widgets the last render built rather than kept from the one before.
    int builtWidgetCount() const { return reuse_.builtCount(); }
    const TodayRenderData &lastRender() const { return *data_; }

    TavikPage *scrollPage() const { return page_; }
    DailyGoalControl *goalControl() const { return goal_; }
    TavikDayRibbon *ribbon() const { return ribbon_; }
    QAbstractButton *generateButton() const { return generate_; }
    QWidget *correctionSheet() const { return sheet_; }
    QComboBox *correctionPicker() const { return picker_; }
    QPlainTextEdit *correctionField() const { return correctionField_; }
    QAbstractButton *correctionSaveButton() const { return correctionSave_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void environmentChanged() override;

private:
    void render();
    QWidget *reportHeader(QWidget *parent);
    QWidget *recordingStatusControl(QWidget *parent);
    void updateRecordingDetail(QWidget *header);
    QWidget *dayBrief(QWidget *parent);
    QWidget *briefJudgement(QWidget *brief);
    QWidget *briefActions(QWidget *brief);
    QWidget *briefCorrectionSaved(QWidget *brief);
    QWidget *dailyMoments(QWidget *parent);
    QWidget *reportInsights(QWidget *parent);
    QWidget *dailyEvidenceLinks(QWidget *parent);
    QWidget *glanceHero(QWidget *parent);
    QWidget *insightRow(QWidget *parent);
    QWidget *timeBreakdown(QWidget *parent);
    QWidget *factsPanel(QWidget *parent);
    QWidget *habitReviewEntry(QWidget *parent);
    QWidget *evidenceInbox(QWidget *parent);
    QWidget *reviewRow(const TodayReviewRowModel &review, QWidget *parent);
    void syncCorrectionSheet();
    void layoutSheet();

    TodayPageModel::Stores stores_;
    Actions actions_;
    int habitReviewPendingCount_;
    TodayPageModel *model_;
    CoalescedRefresh *refresh_;
    TavikPage *page_;
    QWidget *sections_;
    TavikPanel *goalPanel_;
    // Kept across renders with only its content rebuilt: its raised shadow is
    // drawn again only when its size changes.
    TavikPanel *briefPanel_;
    DailyGoalControl *goal_;
    // Kept across renders with its hover state, given the day's items each time.
    TavikDayRibbon *ribbon_;
    QAbstractButton *generate_ = nullptr;
    QWidget *scrim_ = nullptr;
    QPointer<QWidget> sheet_;
    // The snapshot of the render that presented the sheet.
    std::optional<TodaySnapshot> sheetSnapshot_;
    QComboBox *picker_ = nullptr;
    QPlainTextEdit *correctionField_ = nullptr;
    QAbstractButton *correctionSave_ = nullptr;
    // The model's data as the last render showed it.
    const TodayRenderData *data_ = nullptr;
    TodayWidgetReuse reuse_{this};
    bool appeared_ = false;
    bool animated_ = false;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
