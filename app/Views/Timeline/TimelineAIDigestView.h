#pragma once

// The day as the chat model organised it, laid over the day's timeline: an
// overview card (the digest's overview and what it rests on; or why there is
// no digest) above the day's rows in day-part sections. Pure: rebuilt from its
// inputs, effects only through three callbacks.

#include <functional>
#include <tuple>
#include <map>
#include <string>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Views/Timeline/TimelineDigestLayout.h"

namespace ZurevEdaveMac {

class DigestClickArea;
class DigestRowView;
class EmptyStateView;
class LazyRowList;
class TavikText;

class TimelineAIDigestView : public TavikView {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<TimelineDigest> digest;
        // The day's folded items (short fragment runs folded into run items).
        SharedTimelineItems foldedItems;
        bool isStale = false;
        bool isGenerating = false;
        bool automaticAnalysisEnabled = true;
        bool hasVerifiedConnection = false;
        std::optional<ZurevEdavePlatform::Date> lastUpdated;
        std::optional<std::string> errorMessage;
        // The rows made ahead with the day's build; used only when made of
        // this digest and these items, else the view makes them itself.
        // Never compared: it follows from the rest.
        std::shared_ptr<const DigestLayout> layout;
        const std::vector<ActivityTimelineItem> &folded() const { return rowsOf(foldedItems); }
        // Everything but the rows.
        auto withoutRows() const {
            return std::tie(digest, isStale, isGenerating, automaticAnalysisEnabled, hasVerifiedConnection, lastUpdated,
                            errorMessage);
        }
        // The same shared rows compare equal without reading them.
        friend bool operator==(const Inputs &a, const Inputs &b) {
            return a.withoutRows() == b.withoutRows() && (a.foldedItems == b.foldedItems || a.folded() == b.folded());
        }
    };
    struct Actions {
        std::function<void(const ActivityTimelineItem &)> onSelectItem;
        std::function<void()> onOpenSettings;
        std::function<void()> onOpenJournal;
    };
    enum class CardVariant { digest, generating, message };
    // Rows are made in blocks as they come near the visible part of the page.
    static constexpr int rowBlockSize = 4;
    static constexpr double estimatedRowHeight = 88;

    explicit TimelineAIDigestView(QWidget *parent = nullptr);
    void setActions(Actions actions);
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    CardVariant cardVariant() const { return variant_; }
    // Texts of the overview card, in order.
    QStringList cardTexts() const;
    std::vector<QString> sectionTitles() const;
    // The rows made so far (all of a short day), in the order they were made.
    std::vector<DigestRowView *> rowViews() const { return rowViews_; }
    // The row that shows the item (itself, a fragment of its run, or a
    // source of a segment), made now with the `rowsAbove` rows before it
    // (across sections); null when no row shows it. The rows farther above
    // keep their estimate: a busy day makes only what a scroll there shows.
    QWidget *revealItem(const std::string &itemID, int rowsAbove);
    // The row of the item revealed last, made again with the view's rows
    // (and the rows above it) until forgotten; null without one.
    QWidget *revealedRow() const;
    void forgetRevealedItem() { revealedItemID_.reset(); }
    EmptyStateView *emptyState() const { return empty_; }
    DigestClickArea *basisToggle() const { return basisToggle_; }
    std::vector<DigestClickArea *> basisEntries() const { return basisEntries_; }
    DigestClickArea *connectLink() const { return connect_; }

protected:
    void environmentChanged() override;

private:
    void rebuild();
    QWidget *makeDigestCard(QWidget *parent);
    QWidget *makeGeneratingCard(QWidget *parent);
    QWidget *makeMessageCard(QWidget *parent);
    TavikText *addText(QWidget *parent, const QString &text, FontSpec font, ThemeColor color);

    Inputs inputs_;
    Actions actions_;
    CardVariant variant_ = CardVariant::message;
    TavikStack *stack_;
    QWidget *body_ = nullptr;
    std::vector<TavikText *> cardTexts_;
    std::vector<TavikText *> sectionTitles_;
    std::vector<DigestRowView *> rowViews_;
    // Each section's list, in the layout's order.
    std::vector<LazyRowList *> sectionLists_;
    std::optional<std::string> revealedItemID_;
    int revealedRowsAbove_ = 0;
    // Rows made for the previous inputs, by row id, out of sight: a row of
    // the new inputs with the same data takes its view instead of a new one
    // (a new session changes a busy day's last rows, not the others).
    QWidget *spareRows_ = nullptr;
    std::map<std::string, DigestRowView *> spare_;
    std::vector<DigestClickArea *> basisEntries_;
    EmptyStateView *empty_ = nullptr;
    DigestClickArea *basisToggle_ = nullptr;
    DigestClickArea *connect_ = nullptr;
};

}  // namespace ZurevEdaveMac
