#pragma once

// The review of a period: the heading with the range picker, the summary
// figures, the daily rhythm, the time distribution with the switch sentence,
// the monthly letter editor, the AI reading and the copy and export row.
//
// A view made and removed on demand over the stores and a selected day: the
// review page holds it under its page header, the memory page in a card with
// a compact heading. Leaving or closing it writes the letter's unsaved text as
// its month's draft. It renders once per turn of the event loop after its
// model changed; a letter keystroke renders nothing.

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Library/AskEvidence.h"
#include "app/Presentation/ReviewPageModel.h"

class QLabel;

namespace ZurevEdaveMac {

class CoalescedRefresh;
class TavikInlineNotice;
class TavikPanel;
class TavikSegmentedPicker;
class ReviewLetterEditor;
class ReviewSwitch;

class ReviewContentView : public TavikView {
    Q_OBJECT
public:
    // Called with "AI 结论依据" and the chips shown when a chip is tapped.
    using RevealEvidence = std::function<void(const QString &title, const std::vector<AskEvidence> &items)>;
    // Asks for the file to export to, suggesting a name; nothing when cancelled.
    using ChooseExportPath = std::function<std::optional<QString>(QWidget *parent, const QString &suggestedName)>;

    ReviewContentView(ReviewPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate, bool showsHeader,
                      RevealEvidence onRevealEvidence = {}, QWidget *parent = nullptr);
    ~ReviewContentView() override;

    ReviewPageModel &model() { return *model_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    void setChooseExportPath(ChooseExportPath choose) { chooseExportPath_ = std::move(choose); }
    // The platform's save dialog with a Markdown default suffix.
    static std::optional<QString> runSaveDialog(QWidget *parent, const QString &suggestedName);
    // Runs a pending render now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }

    void copyMarkdown();
    void exportMarkdown();

    TavikSegmentedPicker *rangePicker() const { return picker_; }
    ReviewLetterEditor *letterEditor() const { return editor_; }
    TavikText *letterTitle() const { return letterTitle_; }
    // "另一台设备已修改这个月的沃岚信" with the way to the saved letter.
    TavikInlineNotice *letterChangedNotice() const { return letterNotice_; }
    TavikText *letterEvidence() const { return letterEvidence_; }
    TavikText *letterMessageText() const { return letterMessage_; }
    QAbstractButton *saveLetterButton() const { return saveLetter_; }
    QAbstractButton *favoriteButton() const { return favorite_; }
    QAbstractButton *copyLetterButton() const { return copyLetter_; }
    QAbstractButton *copyMarkdownButton() const { return copyMarkdown_; }
    QAbstractButton *exportMarkdownButton() const { return exportMarkdown_; }
    QAbstractButton *runButton() const { return run_; }
    ReviewSwitch *titlesSwitch() const { return titlesSwitch_; }
    QLabel *answerLabel() const { return answer_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void environmentChanged() override;

private:
    void render();
    QWidget *heading();
    void renderLocal();
    void renderLetter();
    void renderAI();
    QWidget *summary(QWidget *parent);
    QWidget *rhythm(QWidget *parent);
    QWidget *distribution(QWidget *parent);
    QWidget *letterSection(QWidget *parent);
    QWidget *actionRow(QWidget *parent);

    ReviewPageModel *model_;
    RevealEvidence onRevealEvidence_;
    ChooseExportPath chooseExportPath_;
    bool showsHeader_;
    CoalescedRefresh *refresh_;
    TavikStack *column_;
    TavikSegmentedPicker *picker_ = nullptr;
    TavikPanel *summaryPanel_ = nullptr;
    TavikPanel *rhythmPanel_ = nullptr;
    TavikPanel *distributionPanel_ = nullptr;
    TavikPanel *letterPanel_ = nullptr;
    TavikPanel *aiPanel_ = nullptr;
    std::vector<QWidget *> sections_;
    ReviewLetterEditor *editor_ = nullptr;
    TavikText *letterTitle_ = nullptr;
    TavikInlineNotice *letterNotice_ = nullptr;
    TavikText *letterEvidence_ = nullptr;
    TavikText *letterMessage_ = nullptr;
    QAbstractButton *saveLetter_ = nullptr;
    QAbstractButton *favorite_ = nullptr;
    QAbstractButton *copyLetter_ = nullptr;
    QAbstractButton *copyMarkdown_ = nullptr;
    QAbstractButton *exportMarkdown_ = nullptr;
    QAbstractButton *run_ = nullptr;
    ReviewSwitch *titlesSwitch_ = nullptr;
    QLabel *answer_ = nullptr;
    // What the rebuilt parts were last made from.
    std::string localKey_;
    std::string aiKey_;
    bool shown_ = false;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
