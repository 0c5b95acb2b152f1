#pragma once

// The right-hand detail panel of the main window: a fixed header with the
// close button above one content view chosen by the kind of the subject (a
// timeline item with its annotation form, the evidence of an answer, an
// archived day, a long-term memory or a monthly letter). The view state lives
// in the panel's model and outlives changes of subject; the content is built
// again once per event-loop turn after a change, never inside the handler of
// the button that caused it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "app/Views/Inspector/InspectorPanelModel.h"

class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QScrollArea;

namespace ZurevEdaveMac {

class CoalescedRefresh;
class TavikPanel;
class TavikText;
struct ActivityTimelineItem;
struct AskEvidence;
struct MemoryArchiveDay;

class InspectorPanel : public TavikView {
    Q_OBJECT
public:
    InspectorPanel(InspectorPanelModel::Stores stores, std::function<void()> onClose, QWidget *parent = nullptr);
    ~InspectorPanel() override;

    InspectorPanelModel &model() { return *model_; }
    void setContent(std::optional<InspectorContent> content);
    // A timeline item's session rows: as many as the first frame builds, and
    // how many each later turn of the event loop adds until all are shown.
    static constexpr std::size_t sessionRowsAtOnce = 12;
    static constexpr std::size_t sessionRowsPerTurn = 16;

    // Runs a pending rebuild now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }

    QAbstractButton *closeButton() const { return close_; }
    TavikText *headerTitle() const { return headerTitle_; }
    QWidget *contentWidget() const { return body_; }
    TavikText *feedbackLine() const { return feedbackLine_; }
    QMessageBox *deleteConfirmation() const { return confirmation_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void environmentChanged() override;

private:
    void render();
    void layoutParts();
    void showDeleteConfirmation();
    void updateFeedbackLine();

    // A titled inline card whose content spans its width.
    TavikPanel *section(const QString &title, QWidget *parent);
    QWidget *buildEmpty(QWidget *parent);
    QWidget *buildEpisode(const ActivityTimelineItem &item, QWidget *parent);
    QWidget *buildEditor(QWidget *parent);
    QWidget *buildEvidence(const std::string &title, const std::vector<AskEvidence> &items, QWidget *parent);
    QWidget *buildArchiveDay(const MemoryArchiveDay &day, QWidget *parent);
    QWidget *buildMemory(const Memory &memory, QWidget *parent);
    QWidget *buildReflection(const MonthlyLetter &letter, QWidget *parent);

    InspectorPanelModel *model_;
    std::function<void()> onClose_;
    CoalescedRefresh *refresh_;
    QWidget *header_;
    TavikText *headerTitle_;
    QAbstractButton *close_;
    QScrollArea *scroll_;
    QWidget *body_ = nullptr;
    TavikText *feedbackLine_ = nullptr;
    QMessageBox *confirmation_ = nullptr;
    // What the content was last built from: the subject's records and the
    // view state; a change of the message alone only rewrites the feedback
    // line, so a form being typed in keeps focus.
    std::optional<InspectorContent> renderedContent_;
    std::string renderedKey_;
    // Bumped by the library's confirmations and source episodes.
    int libraryRevision_ = 0;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
