#pragma once

// The memory destination of the main window: one search field and a scope
// over durable memories, saved letters and the archive of days, and a card
// that holds the periodic review in place. The header band stays put while
// the body scrolls; rows of long lists are built as they come near.
//
// The page renders once per turn of the event loop after its model changed;
// a keystroke renders nothing until the search text is applied. The review
// card is built when it opens and destroyed when it closes, so it starts
// afresh each time, and what was typed in its letter is kept as the month's
// draft when it closes or the page goes away.

#include <QPointer>

#include <functional>
#include <string>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Memory/MemoryPageModel.h"
#include "app/Views/Memory/MemoryViews.h"
#include "app/Presentation/ReviewContentView.h"
#include "app/Presentation/ReviewPageModel.h"

namespace ZurevEdaveMac {

class CoalescedRefresh;
class TavikHeaderBand;
class TavikPanel;
class TavikPageBody;
class TavikSearchField;
class TavikSegmentedPicker;
class TavikText;

class MemoryPage : public TavikView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const MemoryArchiveDay &)> inspectArchive;
        std::function<void(const Memory &)> inspectMemory;
        std::function<void(const MonthlyLetter &)> inspectReflection;
    };

    MemoryPage(MemoryPageModel::Stores stores, ReviewPageModel::Stores reviewStores,
               ZurevEdavePlatform::Date selectedDate, Actions actions, QWidget *parent = nullptr);

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    MemoryPageModel &model() { return *model_; }
    void setSelectedDate(ZurevEdavePlatform::Date date);
    // Runs a pending render now (tests, screenshots).
    void flushRendering();
    int renderCount() const { return renders_; }

    TavikSearchField *searchField() const { return field_; }
    TavikSegmentedPicker *scopePicker() const { return picker_; }
    TavikPageBody *body() const { return body_; }
    // Null while the card is closed.
    ReviewContentView *reviewContent() const { return review_; }
    QWidget *reviewCard() const { return card_; }
    QWidget *durableSection() const { return durableSlot_; }
    QWidget *reflectionSection() const { return reflectionSlot_; }
    QWidget *archiveSection() const { return archiveSlot_; }
    LazyRowList *durableList() const { return durableList_; }
    LazyRowList *archiveList() const { return archiveList_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void environmentChanged() override;

private:
    void render();
    void renderReviewCard();
    void renderDurable(const MemoryPageModel::Lists &lists);
    void renderReflections(const MemoryPageModel::Lists &lists);
    void renderArchive(const MemoryPageModel::Lists &lists);
    QWidget *headingRow(const QString &title, const QString &detail, QWidget *trailing, QWidget *parent);
    TavikPanel *sectionPanel(QWidget *parent);
    // The section comes first on the page in the scope.
    bool leadsPage(MemoryPresentation::Section section) const;

    MemoryPageModel *model_;
    ReviewPageModel::Stores reviewStores_;
    ZurevEdavePlatform::Date selectedDate_;
    Actions actions_;
    CoalescedRefresh *refresh_;
    TavikHeaderBand *band_;
    TavikPageBody *body_;
    TavikSearchField *field_;
    TavikSegmentedPicker *picker_;
    QWidget *reviewSlot_;
    QWidget *durableSlot_;
    QWidget *reflectionSlot_;
    QWidget *archiveSlot_;
    QPointer<QWidget> card_;
    QPointer<ReviewContentView> review_;
    QPointer<LazyRowList> durableList_;
    QPointer<LazyRowList> archiveList_;
    QPointer<QAbstractButton> reviewToggle_;
    std::string durableKey_, reflectionKey_, archiveKey_;
    bool shown_ = false;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
