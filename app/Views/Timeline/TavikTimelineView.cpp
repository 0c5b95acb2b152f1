#include "app/Views/Timeline/TavikTimelineView.h"

#include <QScrollArea>

#include <cmath>

#include "app/Design/FocusRegistry.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/SharedUI.h"
#include "app/Design/TavikScrollIndicator.h"
#include "app/Views/Timeline/TimelineNowRow.h"
#include "app/Views/Timeline/TimelineRow.h"

namespace ZurevEdaveMac {

namespace {

// The canvas inside the list's own scroll view: as tall as the list needs at
// its width.
class TimelineCanvas : public QWidget {
public:
    explicit TimelineCanvas(TavikTimelineView *list) : list_(list) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return list_->heightForWidth(width); }
    QSize sizeHint() const override { return {560, list_->heightForWidth(560)}; }

private:
    TavikTimelineView *list_;
};

}  // namespace

QString TavikTimelineView::focusID(const QString &scope, const std::string &itemID) {
    return scope + QLatin1Char(':') + QString::fromStdString(itemID);
}

TavikTimelineView::TavikTimelineView(bool isScrollable, FocusRegistry *focus, QWidget *parent)
    : TavikView(parent),
      isScrollable_(isScrollable),
      focus_(focus),
      clock_([] { return ZurevEdavePlatform::Date::now(); }) {
    QSizePolicy policy(QSizePolicy::Expanding, isScrollable ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    policy.setHeightForWidth(!isScrollable);
    setSizePolicy(policy);
    if (isScrollable_) {
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->viewport()->setAutoFillBackground(false);
        content_ = new TimelineCanvas(this);
        content_->setAutoFillBackground(false);
        scroll_->setWidget(content_);
        TavikScrollIndicator::attach(scroll_);
        motion_ = new TavikScrollMotion(scroll_);
    }
    empty_ = new EmptyStateView({QStringLiteral("这一天还没有记录。"),
                                 QStringLiteral("使用身边的应用后，带来源的事实会在这里出现。"),
                                 sfSymbol("clock"),
                                 std::nullopt,
                                 {},
                                 std::nullopt,
                                 {},
                                 false},
                                canvas());
    nowRow_ = new TimelineNowRow([this] { return clock_(); }, canvas());
    nowRow_->hide();
}

QWidget *TavikTimelineView::canvas() const {
    return content_ ? content_ : const_cast<TavikTimelineView *>(this);
}

void TavikTimelineView::setClock(std::function<ZurevEdavePlatform::Date()> clock) {
    clock_ = std::move(clock);
}

void TavikTimelineView::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    syncRows(displayRows());
    empty_->setVisible(inputs_.items.empty() && !inputs_.nowSession);
    nowRow_->setVisible(inputs_.nowSession.has_value());
    if (inputs_.nowSession) nowRow_->setSession(*inputs_.nowSession);
    updateGeometry();
    if (content_) content_->updateGeometry();
    placeRows();
}

std::vector<TimelineDisplayList::Row> TavikTimelineView::displayRows() const {
    return TimelineDisplayList::rows(inputs_.items, inputs_.expandedRunIDs, inputs_.nowSession.has_value());
}

void TavikTimelineView::syncRows(std::vector<TimelineDisplayList::Row> lines) {
    QHash<QString, TimelineRow *> kept;
    kept.reserve(static_cast<qsizetype>(lines.size()));
    ordered_.clear();
    ordered_.reserve(lines.size());
    for (TimelineDisplayList::Row &line : lines) {
        const QString id = QString::fromStdString(line.id());
        TimelineRow *row = rows_.take(id);
        if (!row) {
            row = new TimelineRow(canvas());
            row->setFocusRegistry(focus_);
            // The row's line is read when the action fires, so a kept row acts on its current item.
            row->setActions({[this, row] {
                                 const QString focusID = row->focusID();
                                 if (focus_) focus_->setFocusedID(focusID);
                                 if (actions_.onSelect) actions_.onSelect(row->row().item, focusID);
                             },
                             [this, row] {
                                 if (actions_.onToggleRun) actions_.onToggleRun(row->row().item);
                             },
                             [this] {
                                 if (actions_.onWriteNote) actions_.onWriteNote();
                             }});
        }
        const bool selected = inputs_.selectedItemID && *inputs_.selectedItemID == line.item.id;
        const QString lineFocus = focusID(inputs_.focusScope, line.item.id);
        row->setRow(std::move(line), selected, lineFocus);
        row->show();
        kept.insert(id, row);
        ordered_.push_back(row);
    }
    for (TimelineRow *gone : std::as_const(rows_)) {
        gone->hide();
        gone->deleteLater();
    }
    rows_ = std::move(kept);
}

TimelineRow *TavikTimelineView::rowWidget(const std::string &rowID) const {
    return rows_.value(QString::fromStdString(rowID), nullptr);
}

std::vector<TimelineRow *> TavikTimelineView::rowWidgets() const {
    return ordered_;
}

int TavikTimelineView::emptyHeight(int width) const {
    // Asked by the scroll view while the list is still being made.
    if (!empty_) return 0;
    const int h = empty_->heightForWidth(width);
    return h > 0 ? h : empty_->sizeHint().height();
}

double TavikTimelineView::layoutHeight(double width) const {
    const int w = static_cast<int>(width);
    if (inputs_.items.empty() && !inputs_.nowSession) return 2 * metric(16) + emptyHeight(w);
    double h = 0;
    for (TimelineRow *row : ordered_) h += row->heightForWidth(w);
    if (inputs_.nowSession) h += nowRow_->heightForWidth(w);
    return h + metric(12);
}

int TavikTimelineView::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(layoutHeight(width)));
}

QSize TavikTimelineView::sizeHint() const {
    if (isScrollable_) return {560, 320};
    return {560, heightForWidth(560)};
}

void TavikTimelineView::placeRows() {
    QWidget *surface = canvas();
    if (scroll_) {
        scroll_->setGeometry(rect());
        content_->setMinimumHeight(heightForWidth(scroll_->viewport()->width()));
    }
    const int w = surface == this ? width() : scroll_->viewport()->width();
    if (inputs_.items.empty() && !inputs_.nowSession) {
        const int inset = qRound(metric(16));
        empty_->setGeometry(0, inset, w, emptyHeight(w));
        return;
    }
    int y = 0;
    for (TimelineRow *row : ordered_) {
        const int h = row->heightForWidth(w);
        const QRect frame(0, y, w, h);
        if (row->geometry() != frame) row->setGeometry(frame);
        y += h;
    }
    if (inputs_.nowSession) nowRow_->setGeometry(0, y, w, nowRow_->heightForWidth(w));
}

void TavikTimelineView::resizeEvent(QResizeEvent *) {
    placeRows();
}

void TavikTimelineView::environmentChanged() {
    updateGeometry();
    placeRows();
    TavikView::environmentChanged();
}

void TavikTimelineView::revealRow(const std::string &rowID, bool animated) {
    if (!motion_) return;
    if (TimelineRow *row = rowWidget(rowID)) motion_->scrollTo(row, ScrollAnchor::center, animated);
}

}  // namespace ZurevEdaveMac
