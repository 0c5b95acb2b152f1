#include "app/Shell/CommandPalette.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/TavikScrollIndicator.h"

namespace ZurevEdaveMac {

namespace {

CommandItem page(const char *id, const char *title, TavikDestination destination, const char *keywords) {
    return CommandItem{QString::fromUtf8(id),
                       QString::fromUtf8(title),
                       symbol(destination),
                       QString::fromUtf8(keywords),
                       navigationShortcut(destination).label,
                       CommandItem::Action::navigate,
                       destination};
}

// One command row: symbol, title, flexible space, shortcut text.
class CommandRow : public QAbstractButton {
public:
    CommandRow(const CommandItem &item, QWidget *parent) : QAbstractButton(parent), item_(item) {
        setText(item.title);
        setAccessibleName(item.title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setHighlighted(bool highlighted) {
        if (highlighted_ == highlighted) return;
        highlighted_ = highlighted;
        update();
    }
    bool isHighlighted() const { return highlighted_; }
    QSize sizeHint() const override { return {420, 30}; }
    QSize minimumSizeHint() const override { return {120, 30}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool isDark = TavikEnv::isDark(this);
        const QRectF box = rect();
        if (highlighted_) {
            QPainterPath path;
            path.addRoundedRect(box, 9, 9);
            p.fillPath(path, AppTheme::accent().qcolor(isDark));
        }
        const QColor symbolColor = (highlighted_ ? Color::ctaText() : AppTheme::accent()).qcolor(isDark);
        const QColor titleColor = (highlighted_ ? Color::ctaText() : Color::ink()).qcolor(isDark);
        const QColor shortcutColor =
            (highlighted_ ? Color::ctaText().opacity(0.8) : Color::tertiaryInk()).qcolor(isDark);
        double x = 8;
        IconRegistry::paint(p, item_.symbol, QRectF(x, 0, 20, box.height()), 12, symbolColor, QFont::Medium);
        x += 20 + 8;
        double right = box.width() - 8;
        if (item_.shortcutText) {
            const QFont font = tavikFont(FontSpec{10, QFont::DemiBold, FontDesign::monospaced});
            p.setFont(font);
            p.setPen(shortcutColor);
            const double w = QFontMetricsF(font).horizontalAdvance(*item_.shortcutText);
            p.drawText(QRectF(right - w, 0, w, box.height()), Qt::AlignVCenter | Qt::AlignRight, *item_.shortcutText);
            right -= w + 8;
        }
        const QFont font = tavikFont(FontSpec{14});
        p.setFont(font);
        p.setPen(titleColor);
        p.drawText(QRectF(x, 0, right - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font).elidedText(item_.title, Qt::ElideRight, right - x));
    }

private:
    CommandItem item_;
    bool highlighted_ = false;
};

}  // namespace

const std::vector<CommandItem> &CommandPalette::all() {
    using D = TavikDestination;
    static const std::vector<CommandItem> rows = [] {
        std::vector<CommandItem> r = {
            page("today", "前往今日", D::today, "today 今天 首页"),
            page("timeline", "打开时间线", D::timeline, "timeline 时间线 足迹"),
            page("daily-review", "打开每日复盘", D::dailyReview, "review 复盘 回顾"),
            page("habit-review", "打开习惯回顾", D::habitReview, "habit review 习惯 回顾 确认 规律"),
            page("health", "查看健康", D::health, "health 健康 睡眠 心情 运动"),
            page("footprints", "查看足迹", D::footprints, "footprints 足迹 地点 位置"),
            page("work-learn", "查看学习与工作", D::workLearn, "work learn 学习 工作 项目"),
            page("memory", "前往记忆", D::memory, "memory 记忆 搜索"),
            page("ask", "前往询问", D::ask, "ask 询问 提问"),
            page("progress", "查看进展", D::progress, "progress 进展 对比 趋势"),
            page("database", "打开数据库", D::database, "database 数据库 原始数据 证据"),
            page("sources", "查看数据源", D::sources, "sources 数据源 权限 采集"),
        };
        r.push_back({QStringLiteral("note"), QStringLiteral("写一句快记"), iconNamed("square.and.pencil"),
                     QStringLiteral("note 快记 写"), shortcutLabel(AppShortcuts::writeNote()),
                     CommandItem::Action::writeNote, std::nullopt});
        r.push_back({QStringLiteral("refresh"), QStringLiteral("立即采集"), iconNamed("arrow.clockwise"),
                     QStringLiteral("refresh 采集 刷新"), std::nullopt, CommandItem::Action::refresh, std::nullopt});
        r.push_back({QStringLiteral("source"), QStringLiteral("打开数据源…"), iconNamed("folder"),
                     QStringLiteral("source 数据 导入"), std::nullopt, CommandItem::Action::openSource, std::nullopt});
        return r;
    }();
    return rows;
}

std::vector<CommandItem> CommandPalette::filtered(const QString &query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return all();
    std::vector<CommandItem> result;
    for (const CommandItem &item : all())
        if (item.title.toLower().contains(q) || item.keywords.toLower().contains(q)) result.push_back(item);
    return result;
}

int CommandPalette::movedDown(int index, int count) {
    return count == 0 ? 0 : std::min(count - 1, index + 1);
}
int CommandPalette::movedUp(int index, int count) {
    return count == 0 ? 0 : std::max(0, index - 1);
}

CommandPaletteView::CommandPaletteView(Actions actions, QWidget *parent)
    : TavikView(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("commandPalette"));
    setFixedWidth(460);
    auto *column = new TavikStack(TavikStack::Axis::vertical, this);
    column->setAlign(TavikStack::Align::fill);

    search_ = new TavikSearchField(QStringLiteral("命令…"), QString(), iconNamed("magnifyingglass"), true, this);
    search_->clearButton()->setAccessibleName(QStringLiteral("清除命令"));
    search_->clearButton()->setToolTip(QStringLiteral("清除搜索词"));
    search_->lineEdit()->installEventFilter(this);
    search_->setOnSubmit([this] { runSelected(); });
    connect(search_, &TavikSearchField::textWritten, this, [this](const QString &text) { setQuery(text); });
    auto *searchBox = new QWidget(this);
    auto *searchStack = new TavikStack(TavikStack::Axis::vertical, searchBox);
    searchStack->setPadding(12);
    searchStack->setAlign(TavikStack::Align::fill);
    search_->setParent(searchBox);
    searchStack->addWidget(search_);
    column->addWidget(searchBox);
    column->addWidget(new TavikRule(Color::separator(), this));

    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("commandList"));
    column->addWidget(list_);
    EmptyStateView::Content content;
    content.title = QStringLiteral("没有匹配的命令");
    content.message = QStringLiteral("换个词试试，或按 Esc 关闭。");
    content.symbol = iconNamed("magnifyingglass");
    content.showsChrome = false;
    auto *emptyBox = new QWidget(this);
    auto *emptyStack = new TavikStack(TavikStack::Axis::vertical, emptyBox);
    emptyStack->setPadding(12);
    emptyStack->setAlign(TavikStack::Align::fill);
    emptyStack->addWidget(new EmptyStateView(content, emptyBox));
    empty_ = emptyBox;
    column->addWidget(empty_);
    column->addWidget(new TavikRule(Color::separator(), this));

    auto *hints = new QWidget(this);
    auto *hintRow = new TavikStack(TavikStack::Axis::horizontal, hints);
    hintRow->setAlign(TavikStack::Align::center);
    hintRow->setStackSpacing(8);
    hintRow->setPadding(12, 4, 12, 4);
    hintRow->addFlexibleSpace(0);
    for (const char *hint : {"↑↓ 选择", "·", "↩ 执行", "·", "esc 关闭"}) {
        const bool dot = std::string_view(hint) == "·";
        hintRow->addWidget(new TavikText(QString::fromUtf8(hint), FontSpec{10},
                                         dot ? Color::tertiaryInk() : Color::secondaryInk(), hints));
    }
    column->addWidget(hints);
    rebuildRows();
}

void CommandPaletteView::setQuery(const QString &query) {
    if (search_->text() != query) search_->setText(query);
    query_ = query;
    selection_ = 0;
    rebuildRows();
}

bool CommandPaletteView::showsEmptyState() const {
    return filtered_.empty();
}

void CommandPaletteView::rebuildRows() {
    filtered_ = CommandPalette::filtered(query_);
    delete list_->layout();
    for (QAbstractButton *button : rowButtons_) delete button;
    rowButtons_.clear();
    auto *stack = new TavikStack(TavikStack::Axis::vertical, list_);
    stack->setAlign(TavikStack::Align::fill);
    stack->setStackSpacing(2);
    stack->setPadding(4);
    for (const CommandItem &item : filtered_) {
        auto *row = new CommandRow(item, list_);
        connect(row, &QAbstractButton::clicked, this, [this, item] { run(item); });
        stack->addWidget(row);
        rowButtons_.push_back(row);
    }
    list_->setVisible(!filtered_.empty());
    empty_->setVisible(filtered_.empty());
    refreshHighlight();
    if (layout() != nullptr) layout()->invalidate();
    adjustSize();
}

void CommandPaletteView::refreshHighlight() {
    for (std::size_t i = 0; i < rowButtons_.size(); ++i)
        static_cast<CommandRow *>(rowButtons_[i])->setHighlighted(static_cast<int>(i) == selection_);
}

void CommandPaletteView::moveDown() {
    selection_ = CommandPalette::movedDown(selection_, static_cast<int>(filtered_.size()));
    refreshHighlight();
}

void CommandPaletteView::moveUp() {
    selection_ = CommandPalette::movedUp(selection_, static_cast<int>(filtered_.size()));
    refreshHighlight();
}

void CommandPaletteView::runSelected() {
    const int n = static_cast<int>(filtered_.size());
    if (n == 0 || selection_ >= n) return;
    run(filtered_[static_cast<std::size_t>(selection_)]);
}

void CommandPaletteView::run(const CommandItem &chosen) {
    // The palette closes first, so a command that opens another sheet does so
    // after the palette has gone; nothing of the palette is used after it.
    const CommandItem item = chosen;
    const Actions actions = actions_;
    if (actions.dismiss) actions.dismiss();
    switch (item.action) {
        case CommandItem::Action::navigate:
            if (actions.onNavigate && item.destination) actions.onNavigate(*item.destination);
            break;
        case CommandItem::Action::writeNote:
            if (actions.onWriteNote) actions.onWriteNote();
            break;
        case CommandItem::Action::refresh:
            if (actions.onRefresh) actions.onRefresh();
            break;
        case CommandItem::Action::openSource:
            if (actions.onOpenSource) actions.onOpenSource();
            break;
    }
}

void CommandPaletteView::focusSearch() {
    search_->setFocused(true);
}

bool CommandPaletteView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == search_->lineEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
            case Qt::Key_Down:
                moveDown();
                return true;
            case Qt::Key_Up:
                moveUp();
                return true;
            case Qt::Key_Escape:
                if (actions_.dismiss) actions_.dismiss();
                return true;
            default:
                break;
        }
    }
    return TavikView::eventFilter(watched, event);
}

void CommandPaletteView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::strongSurface().qcolor(dark()));
}

}  // namespace ZurevEdaveMac
