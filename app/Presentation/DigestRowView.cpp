#include "app/Presentation/DigestRowView.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/Capture/ActivityClassifier.h"
#include "app/Design/AppIconProvider.h"
#include "app/Design/IconRegistry.h"
#include "app/Presentation/TimelineAccessibility.h"
#include "app/Presentation/TimelineClock.h"
#include "app/Presentation/TimelinePainting.h"

namespace ZurevEdaveMac {

namespace {

using Kind = ActivityTimelineItem::Kind;

QString q(const std::string &text) {
    return QString::fromStdString(text);
}

// The marker on the spine: a line through the column and the kind's symbol.
class DigestMarker : public TavikView {
public:
    DigestMarker(DigestMarkerKind kind, QWidget *parent) : TavikView(parent), kind_(kind) {
        setFixedWidth(28);
        // The row stretches it to its own height; it must not ask for more,
        // or the row would take any spare height of the card it sits in.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {28, 9 + 20}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool isDark = dark();
        const QColor line =
            (kind_ == DigestMarkerKind::gap ? Color::strongSeparator() : Color::timelineSpine()).qcolor(isDark);
        p.setPen(QPen(line, 1.5, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(14, 0), QPointF(14, height()));
        const QPointF centre(14, 9 + 10);
        const QColor surface = Color::surface().qcolor(isDark);
        switch (kind_) {
            case DigestMarkerKind::activity:
                paintRingedCircle(p, centre, 20, surface, Color::timelineSpine().qcolor(isDark), 1.3);
                paintRingedCircle(p, centre, 10, AppTheme::accent().qcolor(isDark), {}, 0);
                break;
            case DigestMarkerKind::gap:
                paintRingedCircle(p, centre, 20, surface, AppTheme::neutral().opacity(0.5).qcolor(isDark), 1.4);
                break;
            case DigestMarkerKind::capture: {
                const QRectF outer(centre.x() - 9, centre.y() - 9, 18, 18);
                p.fillPath(roundedRectPath(outer, 5), AppTheme::neutralSoft().qcolor(isDark));
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(AppTheme::warning().opacity(0.7).qcolor(isDark), 1.2));
                p.drawPath(roundedRectPath(outer.adjusted(0.6, 0.6, -0.6, -0.6), 4.4));
                p.fillPath(roundedRectPath(QRectF(centre.x() - 3.5, centre.y() - 3.5, 7, 7), 2),
                           AppTheme::warning().qcolor(isDark));
                break;
            }
            case DigestMarkerKind::place: {
                const double side = 16 * 1.15;
                IconRegistry::paint(p, iconNamed("mappin.circle.fill"),
                                    QRectF(centre.x() - 10, centre.y() - 10, 20, 20), side,
                                    AppTheme::accent().qcolor(isDark), QFont::Medium);
                break;
            }
        }
    }

private:
    DigestMarkerKind kind_;
};

// A rounded card of radius 20 on a fill, with an optional outline.
class DigestSurface : public TavikView {
public:
    DigestSurface(ThemeColor fill, bool outlined, QWidget *parent)
        : TavikView(parent), fill_(std::move(fill)), outlined_(outlined) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.fillPath(roundedRectPath(r, 20), fill_.qcolor(dark()));
        if (outlined_) {
            p.setPen(QPen(Color::separator().opacity(0.55).qcolor(dark()), 0.7));
            p.drawPath(roundedRectPath(r.adjusted(0.35, 0.35, -0.35, -0.35), 20));
        }
    }

private:
    ThemeColor fill_;
    bool outlined_;
};

}  // namespace

// MARK: Logo

TimelineAppLogo::TimelineAppLogo(TimelineAppToken token, QWidget *parent)
    : TavikView(parent), token_(std::move(token)) {
    setFixedSize(21, 21);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TimelineAppLogo::setToken(TimelineAppToken token) {
    const bool changed = token.bundleID != token_.bundleID;
    token_ = std::move(token);
    if (changed && isVisible()) update();
}

void TimelineAppLogo::lookUp() {
    if (lookedUpFor_ == token_.bundleID) return;
    lookedUpFor_ = token_.bundleID;
    image_ = token_.bundleID.empty() ? std::nullopt : AppIconProvider::current().icon(q(token_.bundleID));
    update();
}

void TimelineAppLogo::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    const QRectF r(0, 0, 21, 21);
    const QPainterPath shape = roundedRectPath(r, 5);
    p.save();
    p.setClipPath(shape);
    if (image_) {
        image_->paint(&p, r.toRect());
    } else {
        p.fillRect(r, Color::chip().qcolor(isDark));
        const double side = 11 * 1.15;
        IconRegistry::paint(p, iconNamed("app.dashed"), r, side, Color::tertiaryInk().qcolor(isDark));
    }
    p.restore();
    p.setPen(QPen(Color::surface().qcolor(isDark), 1.2));
    p.drawPath(roundedRectPath(r.adjusted(0.6, 0.6, -0.6, -0.6), 4.4));
    // The first frame shows the fallback: the lookup (an icon theme search and
    // an image drawn, tens of milliseconds for the first logos of a process)
    // runs once this frame is out, and only for logos that were painted, that is
    // in view. Queued on the logo, it ends with it.
    if (lookedUpFor_ != token_.bundleID && !lookupQueued_) {
        lookupQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                lookupQueued_ = false;
                lookUp();
            },
            Qt::QueuedConnection);
    }
}

// MARK: Click area

DigestClickArea::DigestClickArea(std::function<void()> onClick, QWidget *parent)
    : TavikView(parent), onClick_(std::move(onClick)) {
    installTimelineAccessibility();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void DigestClickArea::click() {
    if (content_) {
        content_->setVisible(content_->isHidden());
        if (chevron_) chevron_->setSymbol(iconNamed(isExpanded() ? "chevron.down" : "chevron.right"));
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
    if (onClick_) onClick_();
}

void DigestClickArea::makeDisclosure(QWidget *content, TavikSymbol *chevron) {
    content_ = content;
    chevron_ = chevron;
    content_->hide();
    if (chevron_) chevron_->setSymbol(iconNamed("chevron.right"));
}

QString DigestClickArea::spokenText() const {
    if (!accessibleName().isEmpty()) return accessibleName();
    QStringList parts;
    for (const TavikText *text : findChildren<TavikText *>())
        if (!text->text().isEmpty() && text->isVisibleTo(this)) parts << text->text();
    return parts.join(QStringLiteral("，"));
}

void DigestClickArea::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void DigestClickArea::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    TavikView::keyPressEvent(event);
}

void DigestClickArea::paintEvent(QPaintEvent *) {
    if (!focusRing_.shown || !hasFocus()) return;
    QPainter p(this);
    paintFocusRing(p, QRectF(rect()), 6, dark());
}

void DigestClickArea::focusInEvent(QFocusEvent *event) {
    focusRing_.focusIn(event->reason());
    update();
    TavikView::focusInEvent(event);
}

void DigestClickArea::focusOutEvent(QFocusEvent *event) {
    focusRing_.focusOut(event->reason());
    update();
    TavikView::focusOutEvent(event);
}

// MARK: Row

DigestMarkerKind DigestRowView::markerKind(const ActivityTimelineItem &item) {
    switch (item.kind) {
        case Kind::gap:
            return DigestMarkerKind::gap;
        case Kind::capture:
            return DigestMarkerKind::capture;
        case Kind::place:
            return DigestMarkerKind::place;
        case Kind::activity:
            break;
    }
    return DigestMarkerKind::activity;
}

DigestRowView::DigestRowView(DigestRow row, std::function<void(const ActivityTimelineItem &)> onSelectItem,
                             QWidget *parent)
    : TavikView(parent), row_(std::move(row)), onSelectItem_(std::move(onSelectItem)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_ = new TavikStack(TavikStack::Axis::horizontal, this);
    stack_->setAlign(TavikStack::Align::fill);

    // Time column: 58 wide, the start right-aligned 12 below the top.
    auto *timeStack = new TavikStack(TavikStack::Axis::vertical);
    timeStack->setPadding(0, 12, 0, 0);
    timeStack->setAlign(TavikStack::Align::fill);
    QWidget *time = stackContainer(timeStack, this);
    time->setFixedWidth(58);
    TavikText *timeText = addText(time, timelineClockTime(row_.start()), {11, QFont::Normal, FontDesign::monospaced},
                                  Color::secondaryInk());
    timeText->setTextAlignment(Qt::AlignRight);
    // At the top of the row: a vertical stack leaves its spare height below
    // its items (a flexible space there would ask the row for more).
    timeStack->addWidget(timeText);
    stack_->addWidget(time);

    auto *marker = new DigestMarker(
        row_.kind == DigestRow::Kind::segment ? DigestMarkerKind::activity : markerKind(row_.item), this);
    stack_->addWidget(marker);
    if (row_.kind == DigestRow::Kind::segment)
        buildSegment();
    else
        buildItem();
    environmentChanged();
}

TavikText *DigestRowView::addText(QWidget *parent, const QString &text, FontSpec font, ThemeColor color) {
    auto *label = new TavikText(text, font, std::move(color), parent);
    texts_.push_back(label);
    return label;
}

void DigestRowView::buildSegment() {
    const DigestSegmentFigures figures = DigestSegmentFigures::make(row_);
    auto *card = new DigestSurface(Color::strongSurface(), true, this);
    card_ = card;
    cardStack_ = new TavikStack(TavikStack::Axis::vertical, card);
    cardStack_->setAlign(TavikStack::Align::fill);

    // Main area: icons, title and summary, time range and duration.
    // The clicks read the row's own items (the areas are this view's
    // children): a busy segment's sources hold thousands of sessions.
    main_ = new DigestClickArea(
        [this] {
            if (!row_.sources.empty() && onSelectItem_) onSelectItem_(row_.sources.front());
        },
        card);
    auto *mainStack = new TavikStack(TavikStack::Axis::horizontal, main_);
    mainStack->setAlign(TavikStack::Align::leading);
    mainStack->setStackSpacing(8);

    auto *iconStack = new TavikStack(TavikStack::Axis::horizontal);
    iconStack->setStackSpacing(-5);
    iconStack->setPadding(0, 1, 0, 0);
    iconStack->setAlign(TavikStack::Align::center);
    QWidget *icons = stackContainer(iconStack, main_);
    const std::size_t shown = figures.tokens.size() >= 3 ? 2 : figures.tokens.size();
    for (std::size_t i = 0; i < shown; ++i) {
        auto *logo = new TimelineAppLogo(figures.tokens[i], icons);
        logos_.push_back(logo);
        iconStack->addWidget(logo);
    }
    if (figures.tokens.size() >= 3) {
        // 7 points before the count, past the strip's overlap.
        auto *moreStack = new TavikStack(TavikStack::Axis::horizontal);
        moreStack->setPadding(7 + 5, 0, 0, 0);
        QWidget *more = stackContainer(moreStack, icons);
        moreStack->addWidget(addText(more, QStringLiteral("+%1").arg(figures.tokens.size() - 2), {10, QFont::Medium},
                                     Color::secondaryInk()));
        iconStack->addWidget(more);
    }
    icons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mainStack->addWidget(icons);

    auto *textStack = new TavikStack(TavikStack::Axis::vertical);
    textStack->setStackSpacing(metric(2));
    textStack->setAlign(TavikStack::Align::fill);
    QWidget *textColumn = stackContainer(textStack, main_);
    textColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    textStack->addWidget(addText(textColumn, figures.title, {16, QFont::Medium, FontDesign::serif}, Color::ink()));
    textStack->addWidget(addText(textColumn, figures.summary, {13}, Color::secondaryInk()));
    mainStack->addWidget(textColumn);

    auto *figureStack = new TavikStack(TavikStack::Axis::vertical);
    figureStack->setStackSpacing(metric(2));
    figureStack->setAlign(TavikStack::Align::trailing);
    QWidget *figureColumn = stackContainer(figureStack, main_);
    figureColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    TavikText *range = addText(figureColumn, q(ActivityFormatter::timeRange(figures.start, figures.end)),
                               {11, QFont::Normal, FontDesign::monospaced}, Color::tertiaryInk());
    range->setLineLimit(1);
    figureStack->addWidget(range);
    const QString total = q(ActivityFormatter::time(figures.total));
    figureStack->addWidget(
        addText(figureColumn, total, {10, QFont::Normal, FontDesign::monospaced}, Color::tertiaryInk()));
    // Read without the icon strip, which is hidden from assistive technology.
    main_->setAccessibleName(
        QStringList{figures.title, figures.summary, range->text(), total}.join(QStringLiteral("，")));
    mainStack->addWidget(figureColumn);
    cardStack_->addWidget(main_);

    // Provenance line.
    auto *provenanceStack = new TavikStack(TavikStack::Axis::horizontal);
    provenanceStack->setStackSpacing(4);
    provenanceStack->setAlign(TavikStack::Align::center);
    QWidget *provenance = stackContainer(provenanceStack, card);
    const QString caption = appNamesCaption(figures.tokens);
    if (!caption.isEmpty()) provenanceStack->addWidget(addText(provenance, caption, {10}, Color::tertiaryInk()));
    provenanceStack->addWidget(addText(provenance, figures.badge, {10, QFont::Medium},
                                       figures.badgeIsAI ? AppTheme::accent() : Color::secondaryInk()));
    if (figures.showsLimitedDetail)
        provenanceStack->addWidget(addText(provenance, QStringLiteral("内容细节有限"), {10}, Color::tertiaryInk()));
    provenanceStack->addFlexibleSpace();
    cardStack_->addWidget(provenance);

    // Evidence list, collapsed at first.
    evidenceToggle_ = new DigestClickArea({}, card);
    auto *toggleStack = new TavikStack(TavikStack::Axis::horizontal, evidenceToggle_);
    toggleStack->setStackSpacing(4);
    toggleStack->setAlign(TavikStack::Align::center);
    auto *chevron =
        new TavikSymbol(iconNamed("chevron.right"), 9, QFont::DemiBold, Color::secondaryInk(), evidenceToggle_);
    chevron->setFrameWidth(10);
    toggleStack->addWidget(chevron);
    toggleStack->addWidget(addText(evidenceToggle_, QStringLiteral("查看依据 · %1 条").arg(figures.evidenceCount), {11},
                                   Color::secondaryInk()));
    toggleStack->addFlexibleSpace();
    cardStack_->addWidget(evidenceToggle_);

    auto *listStack = new TavikStack(TavikStack::Axis::vertical);
    listStack->setStackSpacing(2);
    listStack->setPadding(0, 4, 0, 0);
    listStack->setAlign(TavikStack::Align::fill);
    evidenceList_ = stackContainer(listStack, card);
    for (std::size_t index = 0; index < row_.sources.size(); ++index) {
        const ActivityTimelineItem &source = row_.sources[index];
        auto *line = new DigestClickArea(
            [this, index] {
                if (onSelectItem_) onSelectItem_(row_.sources[index]);
            },
            evidenceList_);
        line->setObjectName(q(source.id));
        auto *lineStack = new TavikStack(TavikStack::Axis::horizontal, line);
        lineStack->setStackSpacing(8);
        lineStack->setAlign(TavikStack::Align::firstBaseline);
        lineStack->addWidget(addText(line, timelineClockTime(source.start), {10, QFont::Normal, FontDesign::monospaced},
                                     Color::tertiaryInk()));
        QStringList names;
        for (const TimelineAppUsage &app : source.apps()) names << q(app.name);
        if (!names.isEmpty()) {
            TavikText *appNames = addText(line, names.join(QStringLiteral("、")), {11}, Color::secondaryInk());
            appNames->setLineLimit(1);
            lineStack->addWidget(appNames);
        }
        lineStack->addFlexibleSpace();
        lineStack->addWidget(new TavikSymbol(iconNamed("arrow.up.right"), 9, QFont::Medium, AppTheme::accent(), line));
        evidenceLines_.push_back(line);
        listStack->addWidget(line);
    }
    evidenceToggle_->makeDisclosure(evidenceList_, chevron);
    cardStack_->addWidget(evidenceList_);
    stack_->addWidget(card_);
}

void DigestRowView::buildItem() {
    const ActivityTimelineItem &item = row_.item;
    if (item.kind == Kind::gap) {
        auto *gapStack = new TavikStack(TavikStack::Axis::horizontal);
        gapStack->setPadding(0, 8, 0, 8);
        gapStack->setAlign(TavikStack::Align::center);
        QWidget *gap = stackContainer(gapStack, this);
        gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        gapStack->addWidget(addText(gap, QStringLiteral("这一段没有记录"), {13}, Color::secondaryInk()));
        gapStack->addFlexibleSpace();
        gapStack->addWidget(addText(gap, q(ActivityFormatter::timeRange(item.start, item.end)),
                                    {11, QFont::Normal, FontDesign::monospaced}, Color::tertiaryInk()));
        stack_->addWidget(gap);
        return;
    }
    if (item.kind == Kind::capture && item.capture) {
        card_ = new DigestSurface(AppTheme::neutralSoft(), false, this);
        cardStack_ = new TavikStack(TavikStack::Axis::vertical, card_);
        cardStack_->setStackSpacing(2);
        cardStack_->setPadding(8);
        cardStack_->setAlign(TavikStack::Align::fill);
        cardStack_->addWidget(addText(card_, QStringLiteral("我写下的一句"), {10, QFont::Medium}, AppTheme::warning()));
        cardStack_->addWidget(
            addText(card_, q(item.capture->text), {16, QFont::Normal, FontDesign::serif}, Color::ink()));
        stack_->addWidget(card_);
        return;
    }
    if (item.placeMarker) {
        card_ = new DigestSurface(AppTheme::accentSoft().opacity(0.45), false, this);
        cardStack_ = new TavikStack(TavikStack::Axis::vertical, card_);
        cardStack_->setStackSpacing(2);
        cardStack_->setPadding(8);
        cardStack_->setAlign(TavikStack::Align::fill);
        cardStack_->addWidget(addText(card_, q(item.placeMarker->title), {13, QFont::DemiBold}, Color::ink()));
        cardStack_->addWidget(addText(card_, q(item.placeMarker->detail), {11}, Color::secondaryInk()));
        stack_->addWidget(card_);
        return;
    }
    stack_->addFlexibleSpace();
}

void DigestRowView::environmentChanged() {
    if (row_.kind == DigestRow::Kind::segment && cardStack_) {
        cardStack_->setStackSpacing(metric(4));
        cardStack_->setPadding(metric(12), metric(8), metric(12), metric(8));
    }
    TavikView::environmentChanged();
}

bool DigestRowView::isEvidenceExpanded() const {
    return evidenceList_ && !evidenceList_->isHidden();
}

QStringList DigestRowView::visibleTexts() const {
    QStringList texts;
    for (TavikText *text : texts_)
        if (text->isVisibleTo(const_cast<DigestRowView *>(this))) texts << text->text();
    return texts;
}

}  // namespace ZurevEdaveMac
