#pragma once

// One row of the AI digest view: a start time, a marker on the spine and the
// content — a segment card (icons and names of its applications, title,
// summary, time range and duration, provenance and the list of items it rests
// on) or a quick note, place or unrecorded stretch by itself.

#include <functional>
#include <optional>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/DigestRow.h"
#include "app/Presentation/TimelinePainting.h"

namespace ZurevEdaveMac {

class TavikText;

enum class DigestMarkerKind { activity, gap, capture, place };

// An application's icon, 21 points square; "app.dashed" on the chip colour
// without one. The icon is asked for after the logo's first frame in view
// (which shows the fallback) and again for a new application.
class TimelineAppLogo : public TavikView {
    Q_OBJECT
public:
    explicit TimelineAppLogo(TimelineAppToken token, QWidget *parent = nullptr);
    void setToken(TimelineAppToken token);
    const TimelineAppToken &token() const { return token_; }
    bool hasImage() const { return image_.has_value(); }
    QSize sizeHint() const override { return {21, 21}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void lookUp();
    TimelineAppToken token_;
    std::optional<QIcon> image_;
    std::optional<std::string> lookedUpFor_;
    bool lookupQueued_ = false;
};

// A plain area that takes clicks (no chrome). It takes keyboard focus (Space
// and Return press it) and shows a focus ring while focused from the keyboard. As a disclosure
// label it opens and closes its content and turns its chevron down while open.
class DigestClickArea : public TavikView {
    Q_OBJECT
public:
    explicit DigestClickArea(std::function<void()> onClick, QWidget *parent = nullptr);
    void click();
    // Makes the area the label of content (hidden at first).
    void makeDisclosure(QWidget *content, TavikSymbol *chevron);
    bool isDisclosure() const { return content_ != nullptr; }
    bool isExpanded() const { return content_ && !content_->isHidden(); }
    // What assistive technology reads: the accessible name when one is
    // set, else the texts the area shows, joined.
    QString spokenText() const;
    bool showsFocusRing() const { return focusRing_.shown && hasFocus(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<void()> onClick_;
    QWidget *content_ = nullptr;
    TavikSymbol *chevron_ = nullptr;
    FocusRingState focusRing_;
};

class DigestRowView : public TavikView {
    Q_OBJECT
public:
    DigestRowView(DigestRow row, std::function<void(const ActivityTimelineItem &)> onSelectItem,
                  QWidget *parent = nullptr);

    const DigestRow &row() const { return row_; }
    // Segment rows: the card's main area, the evidence label and its lines.
    DigestClickArea *mainButton() const { return main_; }
    DigestClickArea *evidenceToggle() const { return evidenceToggle_; }
    std::vector<DigestClickArea *> evidenceLines() const { return evidenceLines_; }
    bool isEvidenceExpanded() const;
    std::vector<TimelineAppLogo *> logos() const { return logos_; }
    // Every text the row shows, in order (what a person reads).
    QStringList visibleTexts() const;

    static DigestMarkerKind markerKind(const ActivityTimelineItem &item);

protected:
    void environmentChanged() override;

private:
    void buildSegment();
    void buildItem();
    TavikText *addText(QWidget *parent, const QString &text, FontSpec font, ThemeColor color);

    DigestRow row_;
    std::function<void(const ActivityTimelineItem &)> onSelectItem_;
    TavikStack *stack_;
    QWidget *card_ = nullptr;
    TavikStack *cardStack_ = nullptr;
    DigestClickArea *main_ = nullptr;
    DigestClickArea *evidenceToggle_ = nullptr;
    QWidget *evidenceList_ = nullptr;
    std::vector<DigestClickArea *> evidenceLines_;
    std::vector<TimelineAppLogo *> logos_;
    std::vector<TavikText *> texts_;
};

}  // namespace ZurevEdaveMac
