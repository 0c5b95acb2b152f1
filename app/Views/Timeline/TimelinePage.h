#pragma once

// The timeline page: a header band that stays in place (title, the day's
// context line and the quick-note button), and a scrolling column of the
// journal card, the timeline card (AI digest or record list with search and
// filter chips) and the card of notes written later for the day. It draws
// its TimelinePageModel and forwards the user's actions to it; the editor,
// the search field, the list and the digest view are kept across refreshes
// so that typing and scrolling are never interrupted.

#include <QPointer>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Views/Timeline/TimelinePageModel.h"

class QPlainTextEdit;
class QTimer;

namespace ZurevEdaveMac {

class EmptyStateView;
class FilterChip;
class FocusRegistry;
class PageHeader;
class SettingsFootnote;
class TavikButton;
class TavikInlineNotice;
class TavikPageBody;
class TavikPanel;
class TavikSearchField;
class TavikText;
class TavikTimelineView;
class TavikDayRibbon;
class TimelineDayOverview;
class TimelineAIDigestView;
class CoalescedRefresh;

class TimelinePage : public TavikView {
    Q_OBJECT
public:
    TimelinePage(TimelinePageModel::Environment environment, ZurevEdavePlatform::Date selectedDate,
                 QWidget *parent = nullptr);
    ~TimelinePage() override;

    TimelinePageModel &model() { return *model_; }
    // Draws what changed now (tests, screenshots).
    void flush();

    PageHeader *header() const { return header_; }
    TavikDayRibbon *ribbon() const { return ribbon_; }
    TimelineDayOverview *overview() const { return overview_; }
    TavikPageBody *body() const { return body_; }
    TavikPanel *journalCard() const { return journalCard_; }
    QPlainTextEdit *journalEditor() const { return editor_; }
    // "另一台设备已修改这一天的日记" with the way to the saved text.
    TavikInlineNotice *journalChangedNotice() const { return journalNotice_; }
    TavikPanel *timelineCard() const { return timelineCard_; }
    // How often the journal card was drawn again.
    int journalRenderCount() const { return journalRenders_; }
    TavikPanel *retrospectiveCard() const { return retrospectiveCard_; }
    FilterChip *digestChip() const { return digestChip_; }
    FilterChip *rawChip() const { return rawChip_; }
    static constexpr int searchPauseMilliseconds = 250;
    TavikSearchField *searchField() const { return search_; }
    TavikButton *clearFiltersButton() const { return clearFilters_; }
    const std::vector<FilterChip *> &filterChips() const { return chips_; }
    TavikTimelineView *listView() const { return list_; }
    TimelineAIDigestView *digestView() const { return digest_; }
    EmptyStateView *noMatchesView() const { return noMatches_; }
    TavikInlineNotice *titleNotice() const { return notice_; }
    // Every text the page shows, for tests that look as a person would.
    QStringList visibleTexts() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void environmentChanged() override;

private:
    void buildHeader(QWidget *band);
    void buildJournalCard();
    void buildTimelineCard();
    void refreshTimeline();
    // The raw records' toolbar and list after a filter change.
    void refreshDisplayed();
    void refreshLoading();
    void refreshJournal();
    void refreshDigest();
    void refreshToolbar(const ActivityTimeline &timeline);
    void refreshRetrospective(const ActivityTimeline &timeline);
    void scroll(const TimelineScrollTarget &target, bool animated);
    void confirmDiscard();

    std::unique_ptr<FocusRegistry> focus_;
    TimelinePageModel *model_;

    PageHeader *header_ = nullptr;
    TavikDayRibbon *ribbon_ = nullptr;
    TavikPageBody *body_ = nullptr;
    QWidget *overviewSlot_ = nullptr;
    TimelineDayOverview *overview_ = nullptr;
    // The build of the day the ribbon's composed rows, the overview and the
    // retrospective card were made from, and what else the overview showed.
    std::shared_ptr<const ActivityTimeline> shownTimeline_;
    std::shared_ptr<const std::set<std::string>> composedIDs_;
    bool overviewToday_ = false;
    bool overviewWritten_ = false;

    TavikPanel *journalCard_ = nullptr;
    // What the journal's and the day's card headers were made with.
    std::optional<QStringList> journalHeader_;
    std::optional<QStringList> timelineHeader_;
    QWidget *journalCollapsed_ = nullptr;
    TavikText *journalPreview_ = nullptr;
    TavikButton *journalOpen_ = nullptr;
    QWidget *journalExpanded_ = nullptr;
    TavikInlineNotice *journalNotice_ = nullptr;
    QPlainTextEdit *editor_ = nullptr;
    TavikText *editorPlaceholder_ = nullptr;
    TavikText *journalCount_ = nullptr;
    TavikText *journalStatus_ = nullptr;
    TavikButton *discardButton_ = nullptr;
    TavikButton *saveButton_ = nullptr;
    TavikButton *doneButton_ = nullptr;
    TavikText *journalError_ = nullptr;
    bool discardShown_ = false;

    TavikPanel *timelineCard_ = nullptr;
    FilterChip *digestChip_ = nullptr;
    FilterChip *rawChip_ = nullptr;
    TavikText *pendingText_ = nullptr;
    QWidget *noticeSlot_ = nullptr;
    TavikInlineNotice *notice_ = nullptr;
    QWidget *toolbar_ = nullptr;
    TavikSearchField *search_ = nullptr;
    QTimer *searchPause_ = nullptr;
    // A save or a keystroke tells the card several times in one turn (the
    // diary, the editor's buffers, the model): it is drawn once, after the
    // handler that caused it.
    CoalescedRefresh *journalRefresh_ = nullptr;
    int journalRenders_ = 0;
    TavikButton *clearFilters_ = nullptr;
    QWidget *chipRow_ = nullptr;
    std::vector<FilterChip *> chips_;
    TavikTimelineView *list_ = nullptr;
    EmptyStateView *noMatches_ = nullptr;
    QWidget *noMatchesSlot_ = nullptr;
    SettingsFootnote *foldingNote_ = nullptr;
    TimelineAIDigestView *digest_ = nullptr;
    // The model's evaluation whose items the digest view holds (none yet: -1).
    int digestEvaluation_ = -1;

    TavikPanel *retrospectiveCard_ = nullptr;
    QWidget *retrospectiveSlot_ = nullptr;
};

}  // namespace ZurevEdaveMac
