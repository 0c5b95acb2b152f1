#include "app/Design/ShellComponents.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

#include "app/Design/IconRegistry.h"

namespace ZurevEdaveMac {

namespace {

QPainterPath capsule(const QRectF &rect) {
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QWidget *containerWith(TavikStack *stack, QWidget *parent) {
    auto *w = new QWidget(parent);
    w->setLayout(stack);
    return w;
}

SRGBColor lerp(const SRGBColor &a, const SRGBColor &b, double t) {
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
            a.alpha + (b.alpha - a.alpha) * t};
}

// Blends towards a colour that may be clear: a clear end keeps the other
// end's hue and only fades its alpha.
SRGBColor fade(const SRGBColor &a, const SRGBColor &b, double t) {
    if (a.alpha == 0) return lerp(b.withAlpha(0), b, t);
    if (b.alpha == 0) return lerp(a, a.withAlpha(0), t);
    return lerp(a, b, t);
}

class StatusDot : public TavikView {
public:
    StatusDot(ThemeColor color, QWidget *parent) : TavikView(parent), color_(std::move(color)) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {5, 5}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_.qcolor(dark()));
        p.drawEllipse(QRectF(0, 0, 5, 5));
    }

private:
    ThemeColor color_;
};

}  // namespace

// ---------------------------------------------------------------------------

TavikPageBody::TavikPageBody(double maxWidth, double spacing, double topPadding, double bottomPadding,
                             bool showsIndicators, bool lazy, QWidget *parent)
    : TavikScrollPage(maxWidth, parent),
      spacing_(spacing),
      topPadding_(topPadding),
      bottomPadding_(bottomPadding),
      showsIndicators_(showsIndicators),
      lazy_(lazy) {
    environmentChanged();
}

void TavikPageBody::addLazyContent(std::function<QWidget *()> make, double estimatedHeight) {
    if (!lazy_) {
        addContent(make());
        return;
    }
    // A plain container: it lays the child out once built and lets shadows
    // pass over it.
    auto *slot = new QWidget;
    auto *stack = new TavikStack(TavikStack::Axis::vertical, slot);
    stack->setAlign(TavikStack::Align::fill);
    slot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slot->setFixedHeight(static_cast<int>(std::lround(metric(estimatedHeight))));
    addContent(slot);
    pending_.push_back({slot, std::move(make)});
    if (pending_.size() == 1) {
        scrollArea()->viewport()->installEventFilter(this);
        connect(scrollArea()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleBuild(); });
    }
    scheduleBuild();
}

void TavikPageBody::scheduleBuild() {
    if (buildScheduled_ || pending_.empty()) return;
    buildScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            buildScheduled_ = false;
            buildNearVisible();
        },
        Qt::QueuedConnection);
}

void TavikPageBody::buildNearVisible() {
    // A page that is not on screen has no visible region yet.
    if (pending_.empty() || !isVisible()) return;
    column()->activate();
    QWidget *viewport = scrollArea()->viewport();
    const int reach = viewport->height();
    const QRect near(0, -reach, viewport->width(), 3 * reach);
    bool built = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        const QRect inViewport(it->slot->mapTo(viewport, QPoint(0, 0)), it->slot->size());
        if (!inViewport.intersects(near)) {
            ++it;
            continue;
        }
        QWidget *child = it->make();
        child->setParent(it->slot);
        static_cast<TavikStack *>(it->slot->layout())->addWidget(child);
        it->slot->setMinimumHeight(0);
        it->slot->setMaximumHeight(QWIDGETSIZE_MAX);
        it->slot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        child->show();
        it = pending_.erase(it);
        built = true;
    }
    // The built children may be shorter than their estimates and pull more
    // placeholders into reach.
    if (built) scheduleBuild();
}

bool TavikPageBody::eventFilter(QObject *watched, QEvent *event) {
    if (watched == scrollArea()->viewport() && event->type() == QEvent::Resize) scheduleBuild();
    return TavikScrollPage::eventFilter(watched, event);
}

void TavikPageBody::showEvent(QShowEvent *event) {
    TavikScrollPage::showEvent(event);
    scheduleBuild();
}

void TavikPageBody::environmentChanged() {
    const double f = densityFactor(density());
    column()->setStackSpacing(spacing_ * f);
    column()->setPadding(metric(26), topPadding_ * f, metric(26), bottomPadding_ * f);
    TavikScrollPage::environmentChanged();
}

TavikPage::TavikPage(double maxWidth, double spacing, double topPadding, double bottomPadding, bool showsIndicators,
                     QWidget *parent)
    : TavikPageBody(maxWidth, spacing, topPadding, bottomPadding, showsIndicators, false, parent) {}

TavikHeaderBand::TavikHeaderBand(double maxWidth, double spacing, bool showsRule, QWidget *parent)
    : TavikView(parent), spacing_(spacing) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::fill);
    inner_ = new TavikStack(TavikStack::Axis::vertical);
    inner_->setMaximumContentWidth(maxWidth);
    outer->addWidget(containerWith(inner_, this));
    if (showsRule) {
        rule_ = new TavikRule(Color::separator(), this);
        outer->addWidget(rule_);
    }
    environmentChanged();
}

void TavikHeaderBand::addContent(QWidget *widget) {
    widget->setParent(inner_->parentWidget());
    inner_->addWidget(widget);
}

void TavikHeaderBand::environmentChanged() {
    inner_->setStackSpacing(spacing_ * densityFactor(density()));
    inner_->setPadding(metric(26), metric(20), metric(26), metric(16));
    TavikView::environmentChanged();
}

void TavikHeaderBand::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::workspace().qcolor(dark()));
}

// ---------------------------------------------------------------------------

TavikCapsuleBadge::TavikCapsuleBadge(const QString &text, QWidget *parent) : TavikView(parent), text_(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TavikCapsuleBadge::sizeHint() const {
    const double w = QFontMetricsF(tavikFont({10, QFont::DemiBold})).horizontalAdvance(text_) + 2 * metric(8);
    const double h = lineHeight(10) + 2 * metric(3);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

double TavikCapsuleBadge::firstBaseline() const { return metric(3) + baselineOffset(10); }

void TavikCapsuleBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    p.fillPath(capsule(QRectF(rect())), AppTheme::accentSoft().qcolor(isDark));
    p.setFont(tavikFont({10, QFont::DemiBold}));
    p.setPen(AppTheme::accent().qcolor(isDark));
    p.drawText(QPointF(metric(8), firstBaseline()), text_);
}

PageHeader::PageHeader(const QString &title, const std::optional<QString> &context,
                       const std::optional<QString> &badge, bool emphasis, QWidget *trailing, QWidget *parent)
    : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_ = new TavikStack(TavikStack::Axis::horizontal, this);
    row_->setAlign(TavikStack::Align::firstBaseline);
    block_ = new TavikStack(TavikStack::Axis::vertical);
    auto *block = containerWith(block_, this);
    titleLine_ = new TavikStack(TavikStack::Axis::horizontal);
    titleLine_->setAlign(TavikStack::Align::firstBaseline);
    auto *line = containerWith(titleLine_, block);
    title_ = new TavikText(title, {emphasis ? 26.0 : 22.0, QFont::DemiBold, FontDesign::rounded}, Color::ink(), line);
    titleLine_->addWidget(title_);
    if (isShownText(badge)) {
        badge_ = new TavikCapsuleBadge(*badge, line);
        titleLine_->addWidget(badge_);
    }
    block_->addWidget(line);
    if (isShownText(context)) {
        context_ = new TavikText(*context, {13}, Color::secondaryInk(), block);
        context_->setLineLimit(2);
        block_->addWidget(context_);
    }
    row_->addWidget(block);
    spacerIndex_ = row_->count();
    row_->addFlexibleSpace(12);
    if (trailing) {
        trailing->setParent(this);
        row_->addWidget(trailing);
    }
    environmentChanged();
}

void PageHeader::environmentChanged() {
    row_->setStackSpacing(metric(12));
    row_->setFlexibleSpaceLength(spacerIndex_, metric(12));
    block_->setStackSpacing(metric(3));
    titleLine_->setStackSpacing(metric(8));
    TavikView::environmentChanged();
}

// ---------------------------------------------------------------------------

SidebarNavRow::SidebarNavRow(const QString &title, const QString &symbol, const std::optional<QString> &shortcut,
                             const std::optional<QString> &badge, bool badgeIsCount, bool isSelected,
                             TavikAction action, QWidget *parent)
    : TavikControl(parent),
      title_(title),
      symbol_(symbol),
      shortcut_(shortcut),
      badge_(badge),
      badgeIsCount_(badgeIsCount),
      selected_(isSelected) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setChecked(isSelected);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hover_ = new TavikAnimatedValue(0, [this] { update(); }, this);
    selection_ = new TavikAnimatedValue(isSelected ? 1 : 0, [this] { update(); }, this);
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void SidebarNavRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setChecked(selected);
    if (TavikEnv::accessibility().reduceMotion) selection_->setImmediately(selected ? 1 : 0);
    else selection_->animateTo(selected ? 1 : 0, 0.2, easeOutCurve());
    update();
}

void SidebarNavRow::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    if (TavikEnv::accessibility().reduceMotion) hover_->setImmediately(hovered ? 1 : 0);
    else hover_->animateTo(hovered ? 1 : 0, 0.14, easeOutCurve());
}

QRectF SidebarNavRow::pillRect() const {
    const double inset = metric(8);
    return QRectF(inset, 0, std::max(0.0, width() - 2 * inset), height());
}

double SidebarNavRow::contentHeight() const {
    double h = lineHeight(13);
    if (badge_ && badgeIsCount_) h = std::max(h, lineHeight(10) + 2 * metric(2));
    return h;
}

QSize SidebarNavRow::sizeHint() const {
    const double titleWidth = QFontMetricsF(tavikFont({13, QFont::DemiBold})).horizontalAdvance(title_);
    const double w = 2 * metric(8) + 2 * metric(10) + 18 + metric(9) + titleWidth + metric(9) + metric(4) + 40;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(std::max(minimumHeight, contentHeight())))};
}

QSize SidebarNavRow::minimumSizeHint() const {
    return {static_cast<int>(std::ceil(2 * metric(8) + 2 * metric(10) + 18)),
            static_cast<int>(std::ceil(std::max(minimumHeight, contentHeight())))};
}

SidebarNavRow::Colors SidebarNavRow::colorsFor(bool hovered, bool selected) const {
    const bool isDark = dark();
    if (selected)
        return {AppTheme::accentSoft().resolve(isDark), AppTheme::accent().resolve(isDark), Color::ink().resolve(isDark)};
    if (hovered) {
        const SRGBColor fill = TavikEnv::accessibility().reduceTransparency ? Color::surface().resolve(isDark)
                                                                            : Color::ink().opacity(0.05).resolve(isDark);
        return {fill, Color::ink().resolve(isDark), Color::ink().resolve(isDark)};
    }
    const SRGBColor clear{0, 0, 0, 0};
    if (TavikEnv::highContrast(this)) return {clear, Color::ink().resolve(isDark), Color::ink().resolve(isDark)};
    return {clear, Color::secondaryInk().resolve(isDark), Color::secondaryInk().resolve(isDark)};
}

QColor SidebarNavRow::fillColor() const { return colorsFor(hovered_, selected_).fill.toQColor(); }
QColor SidebarNavRow::iconColor() const { return colorsFor(hovered_, selected_).icon.toQColor(); }
QColor SidebarNavRow::titleColor() const { return colorsFor(hovered_, selected_).title.toQColor(); }

bool SidebarNavRow::hitButton(const QPoint &pos) const { return pillRect().contains(QPointF(pos)); }

void SidebarNavRow::mouseMoveEvent(QMouseEvent *event) {
    setHovered(pillRect().contains(event->position()));
    TavikControl::mouseMoveEvent(event);
}

void SidebarNavRow::leaveEvent(QEvent *event) {
    setHovered(false);
    TavikControl::leaveEvent(event);
}

void SidebarNavRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = hover_->value(), s = selection_->value();
    const Colors idle = colorsFor(false, false), hovered = colorsFor(true, false), selected = colorsFor(false, true);
    const SRGBColor fill = fade(fade(idle.fill, hovered.fill, h), selected.fill, s);
    const SRGBColor icon = lerp(lerp(idle.icon, hovered.icon, h), selected.icon, s);
    const SRGBColor titleColor = lerp(lerp(idle.title, hovered.title, h), selected.title, s);
    const QRectF pill = pillRect();
    if (fill.alpha > 0) {
        QPainterPath path;
        path.addRoundedRect(pill, 12, 12);
        p.fillPath(path, fill.toQColor());
    }
    if (s > 0) {
        const double inset = metric(6);
        p.setOpacity(s);
        p.fillPath(capsule(QRectF(pill.left() + metric(1), inset, 2.5, std::max(0.0, height() - 2 * inset))),
                   AppTheme::accent().qcolor(dark()));
        p.setOpacity(1);
    }
    const double left = pill.left() + metric(10);
    const double right = pill.right() - metric(10);
    const double top = (height() - lineHeight(13)) / 2;
    const double baseline = top + baselineOffset(13);
    // Icon, centred in an 18-wide frame.
    const double side = 13 * 1.15;
    IconRegistry::paint(p, symbol_, QRectF(left, baseline - 13 * 0.36 - side / 2, 18, side), side, icon.toQColor(),
                        QFont::Medium);
    // Trailing items first, so the title gets what is left.
    double trailing = right;
    if (showsShortcut()) {
        const QFont font = tavikFont({10, QFont::DemiBold, FontDesign::monospaced});
        const double w = QFontMetricsF(font).horizontalAdvance(*shortcut_);
        p.setFont(font);
        p.setPen(Color::tertiaryInk().qcolor(dark()));
        p.drawText(QPointF(trailing - w, top + (lineHeight(13) - lineHeight(10)) / 2 + baselineOffset(10)), *shortcut_);
        trailing -= w + metric(9);
    }
    if (badge_) {
        if (badgeIsCount_) {
            const QFont font = tavikFont({10, QFont::Bold});
            const double tw = QFontMetricsF(font).horizontalAdvance(*badge_);
            const double bw = tw + 2 * metric(6), bh = lineHeight(10) + 2 * metric(2);
            const QRectF box(trailing - bw, (height() - bh) / 2, bw, bh);
            p.fillPath(capsule(box), AppTheme::accent().qcolor(dark()));
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QPointF(box.left() + metric(6), box.top() + metric(2) + baselineOffset(10)), *badge_);
            trailing -= bw + metric(9);
        } else {
            const QFont font = tavikFont({10, QFont::Medium});
            const double tw = QFontMetricsF(font).horizontalAdvance(*badge_);
            p.setFont(font);
            p.setPen(AppTheme::warning().qcolor(dark()));
            p.drawText(QPointF(trailing - tw, top + (lineHeight(13) - lineHeight(10)) / 2 + baselineOffset(10)),
                       *badge_);
            trailing -= tw + metric(9);
        }
    }
    const double titleLeft = left + 18 + metric(9);
    // The title ends a gap, the flexible space's minimum and a gap before the
    // first trailing item (or the padding when there is none).
    const double titleWidth = std::max(0.0, trailing - metric(4) - metric(9) - titleLeft);
    const QFont titleFont = tavikFont({13, selected_ ? QFont::DemiBold : QFont::Normal});
    p.setFont(titleFont);
    p.setPen(titleColor.toQColor());
    p.drawText(QPointF(titleLeft, baseline), QFontMetricsF(titleFont).elidedText(title_, Qt::ElideRight, titleWidth));
}

// ---------------------------------------------------------------------------

SidebarGroup::SidebarGroup(const QString &title, QWidget *parent) : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);
    labelBox_ = new TavikStack(TavikStack::Axis::vertical);
    auto *box = containerWith(labelBox_, this);
    labelBox_->addWidget(new TavikGroupLabel(title, box));
    stack_->addWidget(box);
    environmentChanged();
}

void SidebarGroup::addRow(QWidget *row) {
    row->setParent(this);
    stack_->addWidget(row);
}

void SidebarGroup::environmentChanged() {
    stack_->setStackSpacing(metric(1));
    labelBox_->setPadding(metric(18), metric(10), metric(18), metric(2));
    TavikView::environmentChanged();
}

SidebarIdentity::SidebarIdentity(QWidget *parent) : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_ = new TavikStack(TavikStack::Axis::horizontal, this);
    row_->setAlign(TavikStack::Align::center);
    row_->addWidget(new BrandMark(26, this));
    texts_ = new TavikStack(TavikStack::Axis::vertical);
    auto *column = containerWith(texts_, this);
    texts_->addWidget(new TavikText(QCoreApplication::translate("SidebarIdentity", "沃岚日记"),
                                    {13, QFont::DemiBold}, Color::ink(), column));
    texts_->addWidget(new TavikText(QCoreApplication::translate("SidebarIdentity", "本机证据库"), {10},
                                    Color::secondaryInk(), column));
    row_->addWidget(column);
    row_->addFlexibleSpace(0);
    environmentChanged();
}

void SidebarIdentity::environmentChanged() {
    row_->setStackSpacing(metric(9));
    row_->setPadding(metric(18), metric(12), metric(18), metric(10));
    texts_->setStackSpacing(metric(1));
    TavikView::environmentChanged();
}

bool SidebarFooter::StatusLine::operator==(const StatusLine &other) const {
    return text == other.text && color.resolve(false) == other.color.resolve(false) &&
           color.resolve(true) == other.color.resolve(true);
}

SidebarFooter::SidebarFooter(std::vector<StatusLine> statusLines, TavikAction onOpenSettings, QWidget *parent)
    : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new TavikStack(TavikStack::Axis::vertical, this);
    column_->setAlign(TavikStack::Align::fill);
    for (std::size_t i = 0; i < statusLines.size(); ++i) {
        auto *row = new TavikStack(TavikStack::Axis::horizontal);
        row->setAlign(TavikStack::Align::center);
        auto *line = containerWith(row, this);
        row->addWidget(new StatusDot(statusLines[i].color, line));
        auto *text = new TavikText(statusLines[i].text, {10}, Color::secondaryInk(), line);
        text->setLineLimit(1);
        row->addWidget(text);
        spacerIndexes_.push_back(row->count());
        row->addFlexibleSpace(4);
        if (i + 1 == statusLines.size()) {
            settings_ = new TavikPlainButton(QStringLiteral("设置"), {10}, AppTheme::accent(), line);
            if (onOpenSettings) connect(settings_, &QAbstractButton::clicked, this, [onOpenSettings] { onOpenSettings(); });
            row->addWidget(settings_);
        }
        rows_.push_back(row);
        column_->addWidget(line);
    }
    environmentChanged();
}

void SidebarFooter::environmentChanged() {
    column_->setStackSpacing(metric(4));
    column_->setPadding(metric(14), metric(9), metric(14), metric(9));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setStackSpacing(metric(5));
        rows_[i]->setFlexibleSpaceLength(spacerIndexes_[i], metric(4));
    }
    TavikView::environmentChanged();
}

}  // namespace ZurevEdaveMac
