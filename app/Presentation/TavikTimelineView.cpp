#include "app/Presentation/TavikTimelineView.h"

#include <algorithm>
#include <iterator>

#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

#include "app/Design/FocusRegistry.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/SharedUI.h"
#include "app/Design/TavikScrollIndicator.h"
#include "app/Presentation/TimelineNowRow.h"
#include "app/Presentation/TimelineRow.h"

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
    void paintEvent(QPaintEvent *event) override { list_->exposed(event->rect()); }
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
                                 iconNamed("clock"),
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
    syncRows();
    empty_->setVisible(inputs_.lines().empty() && !inputs_.nowSession);
    nowRow_->setVisible(inputs_.nowSession.has_value());
    if (inputs_.nowSession) nowRow_->setSession(*inputs_.nowSession);
    placeRows();
    materializeVisibleRows();
    releaseSpares();
    updateGeometry();
    if (content_) content_->updateGeometry();
}

std::vector<TimelineDisplayList::Row> TavikTimelineView::displayRows() const {
    return TimelineDisplayList::rows(inputs_.lines(), inputs_.expandedRunIDs, inputs_.nowSession.has_value());
}

TimelineDisplayList::Row TavikTimelineView::lineOf(const Slot &slot) const {
    return {*slot.item, slot.isChild, slot.isFirst, slot.isLast, slot.isExpandedRun};
}

void TavikTimelineView::syncRows() {
    QHash<QString, TimelineRow *> kept;
    kept.reserve(rows_.size());
    slots_.clear();
    slots_.reserve(inputs_.lines().size());
    TimelineDisplayList::forEachRow(
        inputs_.lines(), inputs_.expandedRunIDs, inputs_.nowSession.has_value(),
        [&](const ActivityTimelineItem &item, bool isChild, bool isFirst, bool isLast, bool isExpandedRun) {
            Slot slot;
            slot.item = &item;
            slot.isChild = isChild;
            slot.isFirst = isFirst;
            slot.isLast = isLast;
            slot.isExpandedRun = isExpandedRun;
            slot.selected = inputs_.selectedItemID && *inputs_.selectedItemID == item.id;
            slot.focusID = focusID(inputs_.focusScope, item.id);
            // A line that has a row keeps it; the others wait until they come into view.
            const QString id = QString::fromStdString(TimelineDisplayList::rowID(item.id, isChild));
            if (TimelineRow *row = rows_.take(id)) {
                row->setRow(lineOf(slot), slot.selected, slot.focusID);
                slot.row = row;
                kept.insert(id, row);
            }
            slots_.push_back(std::move(slot));
        });
    // The rows of lines that went wait, in place and shown, for the lines coming into view.
    for (TimelineRow *gone : std::as_const(rows_)) spares_.push_back(gone);
    rows_ = std::move(kept);
}

void TavikTimelineView::releaseSpares() {
    for (TimelineRow *spare : spares_) {
        spare->hide();
        spare->deleteLater();
    }
    spares_.clear();
}

TimelineRow *TavikTimelineView::buildRow(std::size_t index) {
    Slot &slot = slots_[index];
    const QString id = QString::fromStdString(TimelineDisplayList::rowID(slot.item->id, slot.isChild));
    // A row already shown takes the line: showing a new widget costs far more
    // than new texts. Not the row with the keyboard focus: the focus would
    // stay on it while it shows another line.
    const auto spare = std::find_if(spares_.rbegin(), spares_.rend(),
                                    [](const TimelineRow *row) { return !row->hasFocus(); });
    if (spare != spares_.rend()) {
        TimelineRow *row = *spare;
        spares_.erase(std::next(spare).base());
        row->setRow(lineOf(slot), slot.selected, slot.focusID);
        slot.row = row;
        rows_.insert(id, row);
        return row;
    }
    auto *row = new TimelineRow(canvas());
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
    row->setRow(lineOf(slot), slot.selected, slot.focusID);
    slot.row = row;
    rows_.insert(id, row);
    row->show();
    return row;
}

QRect TavikTimelineView::visibleArea() const {
    if (scroll_) {
        const QWidget *viewport = scroll_->viewport();
        return {0, scroll_->verticalScrollBar()->value(), viewport->width(), viewport->height()};
    }
    // Not on screen yet: the first window's worth.
    if (!isVisible()) return {0, 0, width(), 1200};
    return visibleRegion().boundingRect();
}

bool TavikTimelineView::materializeVisibleRows() {
    materializeScheduled_ = false;
    bool built = false;
    // Building changes heights, which may bring further lines into view.
    for (int pass = 0; pass < 4; ++pass) {
        QRect area = visibleArea();
        // A window of lines beyond each edge, so that a short scroll finds them built.
        area.adjust(0, -area.height() - 200, 0, area.height() + 200);
        bool builtNow = false;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const Slot &slot = slots_[i];
            if (slot.row) continue;
            if (!inputs_.materializeAllRows && (slot.y + slot.height < area.top() || slot.y > area.bottom())) continue;
            buildRow(i);
            builtNow = true;
        }
        if (!builtNow) break;
        built = true;
        placeRows();
    }
    if (built) {
        updateGeometry();
        if (content_) content_->updateGeometry();
    }
    return built;
}

void TavikTimelineView::scheduleMaterialize() {
    if (materializeScheduled_) return;
    materializeScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        if (materializeScheduled_) materializeVisibleRows();
    });
}

void TavikTimelineView::exposed(const QRect &area) {
    for (const Slot &slot : slots_)
        if (!slot.row && slot.y < area.bottom() && slot.y + slot.height > area.top()) {
            scheduleMaterialize();
            return;
        }
}

TimelineRow *TavikTimelineView::rowWidget(const std::string &rowID) const {
    return rows_.value(QString::fromStdString(rowID), nullptr);
}

std::vector<TimelineRow *> TavikTimelineView::rowWidgets() const {
    std::vector<TimelineRow *> rows;
    rows.reserve(slots_.size());
    for (const Slot &slot : slots_)
        if (slot.row) rows.push_back(slot.row);
    return rows;
}

int TavikTimelineView::emptyHeight(int width) const {
    // Asked by the scroll view while the list is still being made.
    if (!empty_) return 0;
    const int h = empty_->heightForWidth(width);
    return h > 0 ? h : empty_->sizeHint().height();
}

int TavikTimelineView::estimatedRowHeight() const {
    return static_cast<int>(std::ceil(metric(56)));
}

double TavikTimelineView::layoutHeight(double width) const {
    const int w = static_cast<int>(width);
    if (inputs_.lines().empty() && !inputs_.nowSession) return 2 * metric(16) + emptyHeight(w);
    // A line not built yet counts as a row with one detail line.
    const int estimate = estimatedRowHeight();
    double h = 0;
    for (const Slot &slot : slots_) h += slot.row ? slot.row->heightForWidth(w) : estimate;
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
    if (inputs_.lines().empty() && !inputs_.nowSession) {
        const int inset = qRound(metric(16));
        empty_->setGeometry(0, inset, w, emptyHeight(w));
        return;
    }
    const int estimate = estimatedRowHeight();
    int y = 0;
    for (Slot &slot : slots_) {
        slot.y = y;
        slot.height = slot.row ? slot.row->heightForWidth(w) : estimate;
        if (slot.row) {
            const QRect frame(0, y, w, slot.height);
            if (slot.row->geometry() != frame) slot.row->setGeometry(frame);
        }
        y += slot.height;
    }
    if (inputs_.nowSession) nowRow_->setGeometry(0, y, w, nowRow_->heightForWidth(w));
}

void TavikTimelineView::resizeEvent(QResizeEvent *) {
    placeRows();
    scheduleMaterialize();
}

void TavikTimelineView::paintEvent(QPaintEvent *event) {
    exposed(event->rect());
}

void TavikTimelineView::showEvent(QShowEvent *event) {
    scheduleMaterialize();
    TavikView::showEvent(event);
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
