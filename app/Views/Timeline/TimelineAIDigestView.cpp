#include "app/Views/Timeline/TimelineAIDigestView.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "app/Design/IconRegistry.h"
#include "app/Design/LazyRowList.h"
#include "app/Design/SharedUI.h"
#include "app/Presentation/DigestRowView.h"
#include "app/Presentation/TimelineClock.h"
#include "app/Presentation/TimelinePainting.h"
#include "app/Timeline/WorkerRelease.h"

namespace ZurevEdaveMac {

namespace {

using Kind = ActivityTimelineItem::Kind;

// A card on the strong surface, radius 20; the digest card carries the accent
// capsule over its leading edge.
class DigestOverviewCard : public TavikView {
public:
    DigestOverviewCard(bool accentEdge, QWidget *parent) : TavikView(parent), accentEdge_(accentEdge) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedRectPath(QRectF(rect()), 20), Color::strongSurface().qcolor(dark()));
        if (accentEdge_)
            p.fillPath(roundedRectPath(QRectF(0, 10, 2.5, std::max(0, height() - 20)), 1.25),
                       AppTheme::accent().opacity(0.7).qcolor(dark()));
    }

private:
    bool accentEdge_;
};

// A small indeterminate progress spinner.
class DigestSpinner : public TavikView {
public:
    explicit DigestSpinner(QWidget *parent) : TavikView(parent) {
        setFixedSize(14, 14);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Color::secondaryInk().qcolor(dark()), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(1.5, 1.5, 11, 11), -angle_ * 16, 270 * 16);
    }

private:
    int angle_ = 0;
};

}  // namespace

TimelineAIDigestView::TimelineAIDigestView(QWidget *parent) : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);
    stack_->setPadding(8, 12, 8, 12);
    stack_->setStackSpacing(16);
}

void TimelineAIDigestView::setActions(Actions actions) {
    actions_ = std::move(actions);
    // A kept row would still call the old actions.
    for (auto &[id, view] : spare_) view->deleteLater();
    spare_.clear();
}

namespace {

bool sameRow(const DigestRow &a, const DigestRow &b) {
    if (a.kind != b.kind) return false;
    if (a.kind == DigestRow::Kind::item) return a.item == b.item;
    return a.isAI == b.isAI && a.segment == b.segment && a.sources == b.sources;
}

}  // namespace

TavikText *TimelineAIDigestView::addText(QWidget *parent, const QString &text, FontSpec font, ThemeColor color) {
    return new TavikText(text, font, std::move(color), parent);
}

void TimelineAIDigestView::setInputs(Inputs inputs) {
    // The page hands its inputs on every change of the day or the selection;
    // rows are widgets, so the same inputs must not make them again.
    if (body_ && inputs == inputs_) return;
    const auto calendar = ZurevEdavePlatform::Calendar::current();
    const auto fits = [&](const std::shared_ptr<const DigestLayout> &layout) {
        return layout && layout->isOf(inputs.digest, inputs.foldedItems, calendar);
    };
    // A digest that came after the day's build, or inputs handed without
    // rows: the rows are made here, once for the same digest and items.
    if (!fits(inputs.layout)) {
        releaseOnWorker(std::exchange(
            inputs.layout, fits(inputs_.layout)
                               ? inputs_.layout
                               : TimelineDigestLayout::layout(inputs.digest, inputs.foldedItems, calendar)));
    }
    Inputs previous = std::exchange(inputs_, std::move(inputs));
    // The day before's rows may be held here last.
    releaseOnWorker(std::make_pair(std::move(previous.foldedItems), std::move(previous.layout)));
    rebuild();
}

void TimelineAIDigestView::rebuild() {
    // Spare rows not taken since the last rebuild are not wanted any more;
    // the rows made since are the spares of this one.
    for (auto &[id, view] : spare_) view->deleteLater();
    spare_.clear();
    if (!spareRows_) {
        spareRows_ = new QWidget(this);
        spareRows_->hide();
    }
    for (DigestRowView *view : rowViews_) {
        if (!spare_.emplace(view->row().id(), view).second) continue;
        view->setParent(spareRows_);
    }
    if (body_) {
        stack_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    cardTexts_.clear();
    sectionTitles_.clear();
    rowViews_.clear();
    sectionLists_.clear();
    basisEntries_.clear();
    empty_ = nullptr;
    basisToggle_ = nullptr;
    connect_ = nullptr;

    auto *bodyStack = new TavikStack(TavikStack::Axis::vertical);
    bodyStack->setAlign(TavikStack::Align::fill);
    bodyStack->setStackSpacing(16);
    body_ = stackContainer(bodyStack, this);
    if (inputs_.digest) {
        variant_ = CardVariant::digest;
        bodyStack->addWidget(makeDigestCard(body_));
    } else if (inputs_.isGenerating) {
        variant_ = CardVariant::generating;
        bodyStack->addWidget(makeGeneratingCard(body_));
    } else {
        variant_ = CardVariant::message;
        bodyStack->addWidget(makeMessageCard(body_));
    }

    const std::shared_ptr<const DigestLayout> &layout = inputs_.layout;
    if (layout->sections.empty()) {
        auto *emptyStack = new TavikStack(TavikStack::Axis::vertical);
        emptyStack->setPadding(0, 12, 0, 12);
        emptyStack->setAlign(TavikStack::Align::fill);
        QWidget *emptyBox = stackContainer(emptyStack, body_);
        empty_ = new EmptyStateView({QStringLiteral("这一天还没有可整理的应用记录。"),
                                     QStringLiteral("有快记时会在下方显示；未记录的时段不会被补成活动。"),
                                     iconNamed("sun.horizon"),
                                     std::nullopt,
                                     {},
                                     std::nullopt,
                                     {},
                                     false},
                                    emptyBox);
        emptyStack->addWidget(empty_);
        bodyStack->addWidget(emptyBox);
    } else {
        for (std::size_t sectionIndex = 0; sectionIndex < layout->sections.size(); ++sectionIndex) {
            const DigestSection &section = layout->sections[sectionIndex];
            auto *sectionStack = new TavikStack(TavikStack::Axis::vertical);
            sectionStack->setAlign(TavikStack::Align::fill);
            sectionStack->setStackSpacing(8);
            QWidget *box = stackContainer(sectionStack, body_);
            auto *titleStack = new TavikStack(TavikStack::Axis::vertical);
            titleStack->setPadding(0, 4, 0, 0);
            QWidget *titleBox = stackContainer(titleStack, box);
            TavikText *title = addText(titleBox, section.title, {21, QFont::Normal, FontDesign::serif}, Color::ink());
            titleStack->addWidget(title);
            sectionTitles_.push_back(title);
            sectionStack->addWidget(titleBox);
            // A busy day has rows far below the first screen: they are made
            // as they come near.
            LazyRowList::Style style;
            style.dividers = false;
            style.spacing = 4;
            style.blockSize = rowBlockSize;
            style.firstBlockAtOnce = false;
            // The list of a body being replaced may outlive its layout, which
            // is released on a worker: it holds the layout weakly.
            auto *rowList = new LazyRowList(
                static_cast<int>(section.rows.size()),
                [this, weak = std::weak_ptr<const DigestLayout>(layout), sectionIndex](int index, QWidget *parent) {
                    const std::shared_ptr<const DigestLayout> shown = weak.lock();
                    if (!shown) return new QWidget(parent);
                    const DigestRow &row = shown->sections[sectionIndex].rows[static_cast<std::size_t>(index)];
                    if (const auto spare = spare_.find(row.id());
                        spare != spare_.end() && sameRow(spare->second->row(), row)) {
                        DigestRowView *view = spare->second;
                        spare_.erase(spare);
                        view->setParent(parent);
                        rowViews_.push_back(view);
                        return static_cast<QWidget *>(view);
                    }
                    // Only the rows that come near are copied out of the shared layout.
                    auto *view = new DigestRowView(row, actions_.onSelectItem, parent);
                    rowViews_.push_back(view);
                    return static_cast<QWidget *>(view);
                },
                estimatedRowHeight, nullptr, style, box);
            sectionLists_.push_back(rowList);
            sectionStack->addWidget(rowList);
            bodyStack->addWidget(box);
        }
    }
    stack_->addWidget(body_);
    body_->show();
    // The revealed row keeps what stands above it made: a scroll to it still lands.
    if (revealedItemID_) revealItem(std::string(*revealedItemID_), revealedRowsAbove_);
    updateGeometry();
}

namespace {

bool rowShows(const DigestRow &row, const std::string &itemID) {
    if (row.kind == DigestRow::Kind::item) return row.item.holds(itemID);
    return std::any_of(row.sources.begin(), row.sources.end(),
                       [&](const ActivityTimelineItem &source) { return source.holds(itemID); });
}

}  // namespace

QWidget *TimelineAIDigestView::revealItem(const std::string &itemID, int rowsAbove) {
    revealedItemID_.reset();
    const std::shared_ptr<const DigestLayout> &layout = inputs_.layout;
    if (!layout || layout->sections.size() != sectionLists_.size()) return nullptr;
    for (std::size_t section = 0; section < layout->sections.size(); ++section) {
        const std::vector<DigestRow> &rows = layout->sections[section].rows;
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const DigestRow &row) { return rowShows(row, itemID); });
        if (found == rows.end()) continue;
        const int index = static_cast<int>(found - rows.begin());
        QWidget *row = sectionLists_[section]->revealRow(index, rowsAbove);
        // What the rows above it in this section leave is made at the ends of the sections before.
        for (int left = rowsAbove - index, above = static_cast<int>(section) - 1; left > 0 && above >= 0; --above) {
            LazyRowList *list = sectionLists_[static_cast<std::size_t>(above)];
            list->revealRow(list->count() - 1, left - 1);
            left -= list->count();
        }
        revealedItemID_ = itemID;
        revealedRowsAbove_ = rowsAbove;
        return row;
    }
    return nullptr;
}

QWidget *TimelineAIDigestView::revealedRow() const {
    if (!revealedItemID_) return nullptr;
    for (DigestRowView *view : rowViews_)
        if (rowShows(view->row(), *revealedItemID_)) return view;
    return nullptr;
}

QWidget *TimelineAIDigestView::makeDigestCard(QWidget *parent) {
    const TimelineDigest &digest = *inputs_.digest;
    auto *card = new DigestOverviewCard(true, parent);
    auto *stack = new TavikStack(TavikStack::Axis::vertical, card);
    stack->setAlign(TavikStack::Align::fill);
    stack->setPadding(12);
    stack->setStackSpacing(4);

    auto *headerStack = new TavikStack(TavikStack::Axis::horizontal);
    headerStack->setStackSpacing(4);
    headerStack->setAlign(TavikStack::Align::center);
    QWidget *header = stackContainer(headerStack, card);
    headerStack->addWidget(new TavikSymbol(iconNamed("sparkles"), 12, QFont::Normal, AppTheme::accent(), header));
    cardTexts_.push_back(addText(header, QStringLiteral("AI 整理的一天"), {12, QFont::DemiBold}, AppTheme::accent()));
    headerStack->addWidget(cardTexts_.back());
    headerStack->addFlexibleSpace();
    if (inputs_.isGenerating) {
        headerStack->addWidget(new DigestSpinner(header));
        cardTexts_.push_back(addText(header, QStringLiteral("正在更新"), {10}, Color::tertiaryInk()));
        headerStack->addWidget(cardTexts_.back());
    } else if (inputs_.isStale) {
        cardTexts_.push_back(addText(header, QStringLiteral("记录有更新"), {10}, Color::tertiaryInk()));
        headerStack->addWidget(cardTexts_.back());
    }
    if (inputs_.lastUpdated) {
        const QString prefix = inputs_.isStale ? QStringLiteral("依据旧记录 · ") : QStringLiteral("更新于 ");
        cardTexts_.push_back(
            addText(header, prefix + timelineClockTime(*inputs_.lastUpdated), {10}, Color::tertiaryInk()));
        headerStack->addWidget(cardTexts_.back());
    }
    stack->addWidget(header);

    cardTexts_.push_back(addText(card, TimelineDigestLayout::visibleOverview(digest, inputs_.folded()),
                                 {16, QFont::Normal, FontDesign::serif}, Color::ink()));
    stack->addWidget(cardTexts_.back());

    // The overview basis, collapsed at first.
    const auto items = TimelineDigestLayout::overviewItems(digest, inputs_.folded());
    auto *listStack = new TavikStack(TavikStack::Axis::vertical);
    listStack->setAlign(TavikStack::Align::fill);
    listStack->setStackSpacing(2);
    listStack->setPadding(0, 4, 0, 0);
    QWidget *list = stackContainer(listStack, card);
    basisToggle_ = new DigestClickArea({}, card);
    auto *toggleStack = new TavikStack(TavikStack::Axis::horizontal, basisToggle_);
    toggleStack->setStackSpacing(4);
    toggleStack->setAlign(TavikStack::Align::center);
    auto *chevron = new TavikSymbol(iconNamed("chevron.right"), 9, QFont::DemiBold, AppTheme::accent(), basisToggle_);
    chevron->setFrameWidth(10);
    toggleStack->addWidget(chevron);
    cardTexts_.push_back(addText(basisToggle_,
                                 QStringLiteral("查看概览依据 · %1 条")
                                     .arg(TimelineDigestLayout::overviewBasisCount(digest, inputs_.folded())),
                                 {11}, AppTheme::accent()));
    toggleStack->addWidget(cardTexts_.back());
    toggleStack->addFlexibleSpace();
    stack->addWidget(basisToggle_);

    auto addEntry = [&](const QString &symbol, const QString &label, std::function<void()> action) {
        auto *entry = new DigestClickArea(std::move(action), list);
        auto *entryStack = new TavikStack(TavikStack::Axis::horizontal, entry);
        entryStack->setStackSpacing(4);
        entryStack->setAlign(TavikStack::Align::center);
        entryStack->addWidget(new TavikSymbol(symbol, 11, QFont::Normal, Color::secondaryInk(), entry));
        entryStack->addWidget(addText(entry, label, {11}, Color::secondaryInk()));
        entryStack->addFlexibleSpace();
        entry->setObjectName(label);
        basisEntries_.push_back(entry);
        listStack->addWidget(entry);
    };
    for (const ActivityTimelineItem &item : items) {
        const bool note = item.kind == Kind::capture;
        auto onSelect = actions_.onSelectItem;
        addEntry(note ? iconNamed("square.and.pencil") : iconNamed("circle.fill"),
                 (note ? QStringLiteral("快记 · ") : QStringLiteral("活动 · ")) + timelineClockTime(item.start),
                 [onSelect, item] {
                     if (onSelect) onSelect(item);
                 });
    }
    for (const std::string &date : digest.overviewZazarDates) {
        auto onOpen = actions_.onOpenJournal;
        addEntry(iconNamed("book.closed"), QStringLiteral("日记 · ") + QString::fromStdString(date), [onOpen] {
            if (onOpen) onOpen();
        });
    }
    basisToggle_->makeDisclosure(list, chevron);
    stack->addWidget(list);
    return card;
}

QWidget *TimelineAIDigestView::makeGeneratingCard(QWidget *parent) {
    auto *card = new DigestOverviewCard(false, parent);
    auto *stack = new TavikStack(TavikStack::Axis::horizontal, card);
    stack->setPadding(12);
    stack->setStackSpacing(8);
    stack->setAlign(TavikStack::Align::center);
    stack->addWidget(new DigestSpinner(card));
    auto *textStack = new TavikStack(TavikStack::Axis::vertical);
    textStack->setStackSpacing(2);
    QWidget *texts = stackContainer(textStack, card);
    cardTexts_.push_back(addText(texts, QStringLiteral("AI 正在整理这一天"), {12, QFont::Medium}, Color::ink()));
    textStack->addWidget(cardTexts_.back());
    cardTexts_.push_back(
        addText(texts, QStringLiteral("先显示已有记录，整理完成后会自动更新。"), {11}, Color::secondaryInk()));
    textStack->addWidget(cardTexts_.back());
    stack->addWidget(texts);
    stack->addFlexibleSpace();
    return card;
}

QWidget *TimelineAIDigestView::makeMessageCard(QWidget *parent) {
    auto *card = new DigestOverviewCard(false, parent);
    auto *stack = new TavikStack(TavikStack::Axis::vertical, card);
    stack->setPadding(12);
    stack->setStackSpacing(4);
    stack->setAlign(TavikStack::Align::fill);
    QString message;
    if (inputs_.errorMessage)
        message = QString::fromStdString(*inputs_.errorMessage);
    else if (inputs_.automaticAnalysisEnabled)
        message = QStringLiteral("先按本机记录展示；自动整理完成后会在这里出现。");
    else
        message = QStringLiteral("自动采集与 AI 整理已关闭，当前显示本机记录。");
    cardTexts_.push_back(addText(card, message, {13}, Color::secondaryInk()));
    stack->addWidget(cardTexts_.back());
    if (!inputs_.hasVerifiedConnection) {
        auto onOpen = actions_.onOpenSettings;
        connect_ = new DigestClickArea(
            [onOpen] {
                if (onOpen) onOpen();
            },
            card);
        auto *linkStack = new TavikStack(TavikStack::Axis::horizontal, connect_);
        cardTexts_.push_back(
            addText(connect_, QStringLiteral("连接模型以启用自动整理"), {11, QFont::Medium}, AppTheme::accent()));
        linkStack->addWidget(cardTexts_.back());
        linkStack->addFlexibleSpace();
        stack->addWidget(connect_);
    }
    return card;
}

QStringList TimelineAIDigestView::cardTexts() const {
    QStringList texts;
    for (TavikText *text : cardTexts_) texts << text->text();
    return texts;
}

std::vector<QString> TimelineAIDigestView::sectionTitles() const {
    std::vector<QString> titles;
    for (TavikText *title : sectionTitles_) titles.push_back(title->text());
    return titles;
}

void TimelineAIDigestView::environmentChanged() {
    TavikView::environmentChanged();
}

}  // namespace ZurevEdaveMac
