#include "app/Presentation/TimelineRow.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

#include "app/Design/FocusRegistry.h"
#include "app/Design/IconRegistry.h"
#include "app/Presentation/TimelineAccessibility.h"
#include "app/Presentation/TimelinePainting.h"

namespace ZurevEdaveMac {

QLineF verticalSpine(const QRectF &rect) {
    return {QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom())};
}

namespace {

constexpr double timeColumn = 54;
constexpr double nodeColumn = 26;
constexpr double durationColumn = 78;
constexpr double controlColumn = 22;
// The star symbol at 9 points drawn in its glyph box.
constexpr double starSide = 9 * 1.15;

bool reduceMotion() {
    return TavikEnv::accessibility().reduceMotion;
}

void animate(TavikAnimatedValue *value, double target, double seconds) {
    if (reduceMotion())
        value->setImmediately(target);
    else
        value->animateTo(target, seconds, easeOutCurve());
}

}  // namespace

// MARK: Run toggle

TimelineRunToggle::TimelineRunToggle(TimelineRow *row) : QAbstractButton(row) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    rotation_ = new TavikAnimatedValue(
        -90, [this] { update(); }, this);
}

void TimelineRunToggle::setExpanded(bool expanded, int fragmentCount, bool animated) {
    const double target = expanded ? 0 : -90;
    if (animated)
        animate(rotation_, target, 0.14);
    else
        rotation_->setImmediately(target);
    setToolTip(TimelineRowContent::runToggleToolTip(fragmentCount, expanded));
    setAccessibleName(TimelineRowContent::runToggleAccessibleName(expanded));
}

double TimelineRunToggle::rotation() const {
    return rotation_->value();
}

void TimelineRunToggle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(rotation_->value());
    const double side = 9 * 1.15;
    IconRegistry::paint(p, iconNamed("chevron.down"), QRectF(-side / 2, -side / 2, side, side), side,
                        Color::secondaryInk().qcolor(TavikEnv::isDark(this)), QFont::DemiBold);
}

// MARK: Favourite star

TimelineRowStar::TimelineRowStar(TimelineRow *row) : QWidget(row) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("已收藏"));
}

void TimelineRowStar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    IconRegistry::paint(p, iconNamed("star.fill"), QRectF(rect()), starSide,
                        AppTheme::warning().qcolor(TavikEnv::isDark(this)));
}

// MARK: Row

struct TimelineRow::Metrics {
    double inset, timeTop, timeGap, nodeTop, contentTop, contentBottom, contentLeading, contentTrailing, lineGap,
        controlTop, ruleInset, ruleLeading, upperSpine, chipPadX, chipPadY, titleGap;
};

TimelineRow::Metrics TimelineRow::metrics() const {
    const bool child = row_.isChild;
    // A few compact lengths are not the usual fraction of the standard ones.
    const bool compact = density() == TavikDensity::compact;
    return {metric(8),
            metric(13),
            metric(1),
            compact ? 9.92 : 12,
            metric(13),
            metric(child ? 4 : 8),
            child ? metric(12) : 0,
            metric(12),
            metric(2),
            compact ? 7.92 : 10,
            metric(12),
            metric(1),
            compact ? 14.92 : 17,
            metric(6),
            metric(1),
            metric(8)};
}

TimelineRow::TimelineRow(QWidget *parent) : TavikView(parent) {
    installTimelineAccessibility();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, false);
    hover_ = new TavikAnimatedValue(
        0, [this] { update(); }, this);
    selection_ = new TavikAnimatedValue(
        0, [this] { update(); }, this);
}

void TimelineRow::setFocusRegistry(FocusRegistry *registry) {
    if (focus_ == registry) return;
    if (focus_) focus_->remove(focusID_, this);
    focus_ = registry;
    if (focus_ && !focusID_.isEmpty()) focus_->add(focusID_, this);
}

void TimelineRow::setRow(TimelineDisplayList::Row row, bool isSelected, const QString &focusID) {
    const bool first = !hasRow_;
    // A row the list hands another line (another day's) takes its looks at
    // once, like a new row: nothing eases from the line it showed before.
    const bool fresh = first || row.id() != row_.id();
    hasRow_ = true;
    if (focusID != focusID_) {
        if (focus_) {
            focus_->remove(focusID_, this);
            focus_->add(focusID, this);
        }
        focusID_ = focusID;
    }
    if (first || !(row == row_)) {
        const bool expandedChanged = !fresh && row.isExpandedRun != row_.isExpandedRun;
        row_ = std::move(row);
        content_ = TimelineRowContent::make(row_.item, row_.isChild, row_.isExpandedRun);
        setAccessibleName(content_.accessibilityLabel);
        setToolTip(plainTextToolTip(content_.title));
        measuredWidth_ = -1;
        if (content_.isRun) {
            if (!toggle_) {
                toggle_ = new TimelineRunToggle(this);
                connect(toggle_, &QAbstractButton::clicked, this, [this] {
                    if (actions_.onToggleRun) actions_.onToggleRun();
                });
            }
            toggle_->setExpanded(row_.isExpandedRun, content_.fragmentCount, expandedChanged);
            toggle_->show();
        } else if (toggle_) {
            toggle_->hide();
        }
        if (content_.isFavorite && !star_) star_ = new TimelineRowStar(this);
        if (star_) star_->setVisible(content_.isFavorite);
        if (content_.needsReview && !badge_)
            badge_ = new StatusBadge(QStringLiteral("待确认"), StatusTone::attention, this);
        if (badge_) badge_->setVisible(content_.needsReview);
        updateGeometry();
        placeChildren();
        update();
    }
    if (first || isSelected != selected_) {
        selected_ = isSelected;
        if (fresh)
            selection_->setImmediately(isSelected ? 1 : 0);
        else
            animate(selection_, isSelected ? 1 : 0, 0.2);
        update();
    }
}

QRectF TimelineRow::contentRect() const {
    const Metrics m = metrics();
    const double buttonWidth = width() - controlColumn;
    const double left = m.inset + timeColumn + nodeColumn + m.contentLeading;
    const double right = buttonWidth - m.inset - durationColumn - m.contentTrailing;
    return {left, m.contentTop, std::max(0.0, right - left), 0};
}

int TimelineRow::detailLineCount(double width) const {
    if (content_.detail.isEmpty()) return 0;
    if (row_.isChild) return 1;
    const QFont font = tavikFont({13});
    return QFontMetricsF(font).horizontalAdvance(content_.detail) > width ? 2 : 1;
}

int TimelineRow::heightForWidth(int width) const {
    if (width == measuredWidth_) return measuredHeight_;
    const Metrics m = metrics();
    const double buttonWidth = width - controlColumn;
    const double contentWidth = std::max(0.0, buttonWidth - m.inset - durationColumn - m.contentTrailing -
                                                  (m.inset + timeColumn + nodeColumn + m.contentLeading));
    double content = m.contentTop + lineHeight(13);
    if (const int lines = detailLineCount(contentWidth))
        content += m.lineGap + lines * lineHeight(row_.isChild ? 11 : 13);
    content += m.contentBottom;
    double time = m.timeTop + lineHeight(12);
    if (content_.endText) time += m.timeGap + lineHeight(11);
    const double node = m.nodeTop + 19;
    const double control = m.controlTop + controlColumn;
    measuredWidth_ = width;
    measuredHeight_ = static_cast<int>(std::ceil(std::max({content, time, node, control})));
    return measuredHeight_;
}

QSize TimelineRow::sizeHint() const {
    return {560, heightForWidth(560)};
}

struct TimelineRow::TitleLine {
    QString title;
    double baseline = 0;
    // Empty when the row shows no chip or star.
    QRectF chip;
    QRectF star;
    double badgeX = 0;
};

// Title, chip, star and review badge on one baseline; the title gives way
// (cut in the middle) so the marks after it always stay whole.
TimelineRow::TitleLine TimelineRow::titleLine() const {
    const Metrics m = metrics();
    const QRectF c = contentRect();
    const QFontMetricsF titleMetrics(tavikFont({13, row_.isChild ? QFont::Medium : QFont::DemiBold}));
    const double chipWidth =
        content_.categoryChip
            ? QFontMetricsF(tavikFont({10, QFont::Medium})).horizontalAdvance(*content_.categoryChip) + 2 * m.chipPadX
            : 0;
    const bool badge = badge_ && content_.needsReview;
    double budget = c.width();
    if (content_.categoryChip) budget -= m.titleGap + chipWidth;
    if (content_.isFavorite) budget -= m.titleGap + starSide;
    if (badge) budget -= m.titleGap + badge_->sizeHint().width();

    TitleLine line;
    line.title = titleMetrics.elidedText(content_.title, Qt::ElideMiddle, std::max(0.0, budget));
    line.baseline = c.top() + baselineOffset(13);
    double x = c.left() + titleMetrics.horizontalAdvance(line.title);
    if (content_.categoryChip) {
        x += m.titleGap;
        const double chipHeight = lineHeight(10) + 2 * m.chipPadY;
        line.chip = QRectF(x, line.baseline - baselineOffset(10) - m.chipPadY, chipWidth, chipHeight);
        x += chipWidth;
    }
    if (content_.isFavorite) {
        x += m.titleGap;
        line.star = QRectF(x, line.baseline - starSide * 0.85, starSide, starSide);
        x += starSide;
    }
    line.badgeX = x + m.titleGap;
    return line;
}

QString TimelineRow::shownTitle() const {
    return titleLine().title;
}

void TimelineRow::placeChildren() {
    const Metrics m = metrics();
    if (toggle_) toggle_->setGeometry(width() - static_cast<int>(controlColumn), qRound(m.controlTop), 22, 22);
    if (!star_ && !(badge_ && content_.needsReview)) return;
    // On the title's baseline, after the title and chip.
    const TitleLine line = titleLine();
    if (star_ && content_.isFavorite) star_->setGeometry(line.star.toAlignedRect());
    if (badge_ && content_.needsReview) {
        const QSize size = badge_->sizeHint();
        badge_->setGeometry(
            QRect(qRound(line.badgeX), qRound(line.baseline - badge_->firstBaseline()), size.width(), size.height()));
    }
}

void TimelineRow::resizeEvent(QResizeEvent *) {
    placeChildren();
}

void TimelineRow::environmentChanged() {
    measuredWidth_ = -1;
    placeChildren();
    TavikView::environmentChanged();
}

void TimelineRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    const Metrics m = metrics();
    const double h = height();
    const double buttonWidth = width() - controlColumn;
    const double selection = selection_->value();
    const double hover = hover_->value();
    const bool gap = content_.isGap;

    // Background: accent-soft when selected, a faint ink while hovered.
    const QRectF button(0, 0, buttonWidth, h);
    if (hover > 0 && selection < 1)
        p.fillPath(roundedRectPath(button, 12), Color::ink().opacity(0.05 * hover * (1 - selection)).qcolor(isDark));
    if (selection > 0)
        p.fillPath(roundedRectPath(button, 12), AppTheme::accentSoft().opacity(selection).qcolor(isDark));

    // Spine down the middle of the node column.
    const double spineX = m.inset + timeColumn + nodeColumn / 2;
    const QColor spineColor = (gap ? Color::strongSeparator() : Color::timelineSpine()).qcolor(isDark);
    if (!row_.isFirst)
        paintSpineSegment(p, verticalSpine(QRectF(spineX - 1, 0, 2, m.upperSpine)), spineColor, content_.dashedSpine);
    if (!row_.isLast)
        paintSpineSegment(p, verticalSpine(QRectF(spineX - 1, m.upperSpine, 2, h - m.upperSpine)), spineColor,
                          content_.dashedSpine);

    // Time column.
    const QRectF timeRect(m.inset, m.timeTop, timeColumn, lineHeight(12));
    paintTextLine(p, content_.startText, tavikFont({12, QFont::DemiBold, FontDesign::monospaced}),
                  (gap ? Color::tertiaryInk() : Color::ink()).qcolor(isDark), timeRect, Qt::AlignRight, 12);
    if (content_.endText)
        paintTextLine(p, *content_.endText, tavikFont({11, QFont::Normal, FontDesign::monospaced}),
                      Color::tertiaryInk().qcolor(isDark),
                      QRectF(m.inset, m.timeTop + lineHeight(12) + m.timeGap, timeColumn, lineHeight(11)),
                      Qt::AlignRight, 11);

    // Node, with the halo behind a selected one.
    const QPointF nodeCentre(spineX, m.nodeTop + 9.5);
    if (selection > 0) {
        p.setOpacity(selection);
        paintRingedCircle(p, nodeCentre, 25, AppTheme::accent().opacity(0.14).qcolor(isDark),
                          AppTheme::accent().opacity(0.55).qcolor(isDark), 1);
        p.setOpacity(1);
    }
    paintTimelineNode(p, content_.node, nodeCentre, isDark);

    // Title line and detail line.
    const QRectF c = contentRect();
    const TitleLine line = titleLine();
    p.setFont(tavikFont({13, row_.isChild ? QFont::Medium : QFont::DemiBold}));
    p.setPen((gap ? Color::secondaryInk() : Color::ink()).qcolor(isDark));
    p.drawText(QPointF(c.left(), line.baseline), line.title);
    if (!line.chip.isEmpty()) {
        p.fillPath(roundedRectPath(line.chip, line.chip.height() / 2), Color::chip().qcolor(isDark));
        p.setFont(tavikFont({10, QFont::Medium}));
        p.setPen((*content_.categoryChip == QStringLiteral("快记") ? AppTheme::accent() : Color::tertiaryInk())
                     .qcolor(isDark));
        p.drawText(QPointF(line.chip.left() + m.chipPadX, line.baseline), *content_.categoryChip);
    }
    if (!content_.detail.isEmpty()) {
        const double size = row_.isChild ? 11 : 13;
        paintWrappedText(p, content_.detail, tavikFont({size}), Color::secondaryInk().qcolor(isDark),
                         QPointF(c.left(), c.top() + lineHeight(13) + m.lineGap), c.width(), row_.isChild ? 1 : 2,
                         size);
    }

    // Duration column.
    if (!content_.durationText.isEmpty())
        paintShrinkingTextLine(
            p, content_.durationText, {12, QFont::DemiBold, FontDesign::monospaced},
            (gap ? Color::tertiaryInk() : Color::secondaryInk()).qcolor(isDark),
            QRectF(buttonWidth - m.inset - durationColumn, m.timeTop, durationColumn, lineHeight(12)), 0.85);

    // Selection rule.
    if (selection > 0) {
        const QRectF rule(m.ruleLeading, m.ruleInset, 2.5, std::max(0.0, h - 2 * m.ruleInset));
        p.fillPath(roundedRectPath(rule, 1.25), AppTheme::accent().opacity(selection).qcolor(isDark));
    }

    if (focusRing_.shown && hasFocus()) paintFocusRing(p, button, 12, isDark);

    // The hover chevron of rows that are not runs.
    if (!content_.isRun) {
        const double visible = std::max(hover, selection);
        if (visible > 0) {
            const double side = 10 * 1.15;
            const QRectF frame(buttonWidth, m.controlTop, controlColumn, controlColumn);
            p.setOpacity(visible);
            IconRegistry::paint(p, iconNamed("chevron.right"), frame, side, Color::tertiaryInk().qcolor(isDark),
                                QFont::DemiBold);
            p.setOpacity(1);
        }
    }
}

double TimelineRow::hoverProgress() const {
    return hover_->value();
}

double TimelineRow::selectionProgress() const {
    return selection_->value();
}

void TimelineRow::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    animate(hover_, hovered ? 1 : 0, 0.14);
}

void TimelineRow::enterEvent(QEnterEvent *) {
    setHovered(true);
}

void TimelineRow::leaveEvent(QEvent *) {
    setHovered(false);
}

// The enclosing scroll view scrolls; the lines then move under a pointer that
// stays where it is, and the toolkit tells no line it left or came under it.
// Once the scroll is done, the hover of every line follows the pointer.
void TimelineRow::wheelEvent(QWheelEvent *event) {
    event->ignore();
    if (!parentWidget()) return;
    QTimer::singleShot(0, parentWidget(), [lines = QPointer<QWidget>(parentWidget())] {
        if (!lines) return;
        const QPoint pointer = QCursor::pos();
        for (TimelineRow *row : lines->findChildren<TimelineRow *>(Qt::FindDirectChildrenOnly))
            row->setHovered(row->isVisible() && row->rect().contains(row->mapFromGlobal(pointer)));
    });
}

void TimelineRow::select() {
    if (actions_.onSelect) actions_.onSelect();
}

void TimelineRow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        event->position().x() < width() - controlColumn)
        select();
}

void TimelineRow::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            select();
            event->accept();
            return;
        default:
            TavikView::keyPressEvent(event);
    }
}

void TimelineRow::focusInEvent(QFocusEvent *event) {
    focusRing_.focusIn(event->reason());
    update();
    if (focus_) focus_->elementFocused(focusID_);
    TavikView::focusInEvent(event);
}

void TimelineRow::focusOutEvent(QFocusEvent *event) {
    focusRing_.focusOut(event->reason());
    update();
    if (focus_ && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        focus_->elementUnfocused(focusID_);
    TavikView::focusOutEvent(event);
}

void TimelineRow::copyPlainText(const QString &text) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QMenu *TimelineRow::makeContextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    for (const TimelineRowMenuEntry &entry :
         TimelineRowContent::menu(row_.item, row_.isChild, selected_, row_.isExpandedRun)) {
        QAction *action = menu->addAction(entry.title);
        switch (entry.action) {
            case TimelineRowAction::select:
                connect(action, &QAction::triggered, this, [this] { select(); });
                break;
            case TimelineRowAction::toggleRun:
                connect(action, &QAction::triggered, this, [this] {
                    if (actions_.onToggleRun) actions_.onToggleRun();
                });
                break;
            case TimelineRowAction::writeNote:
                connect(action, &QAction::triggered, this, [this] {
                    if (actions_.onWriteNote) actions_.onWriteNote();
                });
                break;
            case TimelineRowAction::copySummary: {
                const QString summary = QString::fromStdString(row_.item.summary());
                connect(action, &QAction::triggered, this, [summary] { copyPlainText(summary); });
                break;
            }
            case TimelineRowAction::copyReference: {
                const QString reference = QString::fromStdString(row_.item.evidenceRef().value_or(""));
                connect(action, &QAction::triggered, this, [reference] { copyPlainText(reference); });
                break;
            }
        }
    }
    return menu;
}

void TimelineRow::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace ZurevEdaveMac
