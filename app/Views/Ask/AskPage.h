#pragma once

// The Ask destination of the main window: the question bar, the model's
// answer when one was asked for, the local answer with its evidence or the
// suggested questions, the recent and the saved questions. The page keeps its
// widgets across store changes and renders once per turn of the event loop;
// the question bar is never rebuilt, so typing is never disturbed.

#include <QPointer>

#include <functional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "app/Library/AskEvidence.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Ask/AskPageModel.h"

#include <QLabel>

namespace ZurevEdaveMac {

class CoalescedRefresh;
class TavikButton;
class TavikPage;
class TavikSearchField;

class AskPage : public TavikView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openFootprints;
        std::function<void(const QString &title, const std::vector<AskEvidence> &items)> showEvidence;
    };

    AskPage(AskPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate, QString query, Actions actions,
            QWidget *parent = nullptr);

    // The shell's builder: the page over the application's stores, or
    // nothing (the shell's empty page) while they are not open.
    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    AskPageModel &model() { return *model_; }
    // Runs a pending render now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }

    TavikPage *scrollPage() const { return page_; }
    TavikSearchField *searchField() const { return field_; }
    TavikButton *searchButton() const { return searchButton_; }
    // The sections as shown; null while absent.
    QWidget *modelAnswerPanel() const { return aiPanel_; }
    QWidget *answerPanel() const { return answerPanel_; }
    QWidget *suggestionsPanel() const { return suggestionsPanel_; }
    QWidget *recentSection() const { return recent_; }
    QWidget *savedSection() const { return saved_; }
    QLabel *modelAnswerLabel() const { return aiAnswer_; }
    QLabel *summaryLabel() const { return summary_; }

    // After the entrance fade.
    static constexpr int prepareDelayMilliseconds = 400;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void environmentChanged() override;

private:
    void prepare();
    void render();
    void renderModelAnswer();
    void renderMain();
    void renderRecent();
    void renderSaved();
    QWidget *answerContent(QWidget *parent);
    QWidget *results(QWidget *parent);
    QWidget *emptyState(QWidget *parent);
    QWidget *suggestions(QWidget *parent);
    QWidget *evidenceBlock(const QString &title, const QString &symbol, const std::vector<QWidget *> &rows,
                           QWidget *parent);

    AskPageModel *model_;
    Actions actions_;
    CoalescedRefresh *refresh_;
    TavikPage *page_;
    TavikSearchField *field_;
    TavikButton *searchButton_;
    QWidget *aiSlot_;
    QWidget *mainSlot_;
    QWidget *recentSlot_;
    QWidget *savedSlot_;
    QPointer<QWidget> aiPanel_;
    QPointer<QWidget> answerPanel_;
    QPointer<QWidget> suggestionsPanel_;
    QPointer<QWidget> recent_;
    QPointer<QWidget> saved_;
    QPointer<QLabel> aiAnswer_;
    QPointer<QLabel> summary_;
    // What each rebuilt section was last made from.
    std::string aiKey_, mainKey_, recentKey_, savedKey_;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
