#pragma once

// The habit review destination: the current batch of question cards with a
// conversation inside each, the habits the user asked to remember, the
// replicated confirmations that wait for a decision and the review rhythm.
// Opening it starts a due review (one evaluation per entry, behind the
// store's own guard). It draws its model's figures and hands every action to
// the model; its lists are rebuilt each time the model published.

#include <QHash>

#include <functional>
#include <map>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Views/Habit/HabitReviewFigures.h"
#include "core/SharedUserState.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

class AIAssistantStore;
class HabitCadenceMenu;
class HabitPageModel;
class HabitReviewCardView;
class HabitReviewStore;
class HabitRhythmPanel;
class PageHeader;
class TavikButton;
class TavikPage;
class TavikPanel;
class TavikText;

class HabitReviewPage : public TavikView {
    Q_OBJECT
public:
    struct Environment {
        HabitReviewStore *habits = nullptr;
        AIAssistantStore *ai = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
        std::function<void()> onOpenTimeline;
        bool animatesEntrance = true;
    };

    explicit HabitReviewPage(Environment environment, QWidget *parent = nullptr);
    ~HabitReviewPage() override;

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    void flushRendering();
    int renderCount() const { return renders_; }
    bool showsRail() const { return showsRail_; }
    int evaluationCount() const;
    HabitPageModel *model() const { return model_; }

    PageHeader *header() const { return header_; }
    HabitCadenceMenu *headerMenu() const { return headerMenu_; }
    QWidget *mainColumn() const { return main_; }
    QWidget *rail() const { return rail_; }
    TavikPage *scrollPage() const { return page_; }
    std::vector<HabitReviewCardView *> cardViews() const;
    TavikPanel *confirmationsPanel() const { return confirmations_; }
    TavikPanel *rememberedPanel() const { return remembered_; }
    TavikPanel *overviewPanel() const { return overview_; }
    TavikPanel *emptyPanel() const { return empty_; }
    HabitRhythmPanel *rhythmPanel() const { return rhythm_; }
    const std::optional<ZurevEdavePlatform::Uuid> &evidenceCardID() const { return evidenceCardID_; }
    // Texts a person reads in the main column (or the rail), in order.
    QStringList visibleTexts(QWidget *area = nullptr) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();
    TavikPanel *confirmationsPanel(QWidget *parent);
    QWidget *confirmationRow(const ZurevEdaveCore::TavikSharedStateRecord &record, QWidget *parent);
    void resolve(const ZurevEdaveCore::TavikSharedStateRecord &record,
                 ZurevEdaveCore::TavikPendingConfirmationResolution resolution);
    TavikPanel *overviewPanel(QWidget *parent);
    TavikPanel *rememberedPanel(QWidget *parent);
    TavikPanel *emptyStatePanel(QWidget *parent);
    HabitReviewCardView *cardView(const HabitReviewCard &card, std::size_t index);
    void updateWidths();

    Environment environment_;
    HabitPageModel *model_;
    TavikPage *page_;
    PageHeader *header_ = nullptr;
    HabitCadenceMenu *headerMenu_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *main_ = nullptr;
    QWidget *rail_ = nullptr;
    TavikPanel *confirmations_ = nullptr;
    TavikPanel *overview_ = nullptr;
    TavikPanel *remembered_ = nullptr;
    TavikPanel *empty_ = nullptr;
    HabitRhythmPanel *rhythm_ = nullptr;
    // Card views by card id, kept across renders so an unsent reply stays.
    std::map<ZurevEdavePlatform::Uuid, HabitReviewCardView *> cards_;

    // The page's own view state.
    std::optional<ZurevEdavePlatform::Uuid> evidenceCardID_;
    std::map<ZurevEdavePlatform::Uuid, QString> confirmationCorrections_;

    bool showsRail_ = false;
    bool entered_ = false;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
