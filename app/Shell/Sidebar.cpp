#include "app/Shell/Sidebar.h"

#include "app/Design/IconRegistry.h"

#include <QPainter>
#include <QScrollArea>

#include "app/Design/Panels.h"
#include "app/Design/TavikScrollIndicator.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Presentation/DateContext.h"
#include "app/Shell/SidebarDateNavigator.h"

namespace ZurevEdaveMac {

const std::vector<SidebarSection> &sidebarSections() {
    using D = TavikDestination;
    static const std::vector<SidebarSection> sections = {
        {QStringLiteral("一天"), {D::today, D::timeline, D::dailyReview, D::habitReview}},
        {QStringLiteral("生活"), {D::health, D::footprints, D::workLearn}},
        {QStringLiteral("记忆"), {D::memory, D::ask, D::progress}},
        {QStringLiteral("系统"), {D::database, D::sources}},
    };
    return sections;
}

QString sidebarRowLabel(TavikDestination destination, int pendingHabitCards, bool journalHasUnsavedChanges) {
    if (destination == TavikDestination::timeline && journalHasUnsavedChanges)
        return QStringLiteral("时间线，有未保存的日记草稿");
    const int n = destination == TavikDestination::habitReview ? pendingHabitCards : 0;
    if (n > 0)
        return title(destination) + QStringLiteral("，有 ") + QString::number(n) + QStringLiteral(" 个观察想和你聊聊");
    return title(destination);
}

SourceHealthState pipelineHealth(const std::optional<std::string> &lastError, bool isRunning, bool enabled,
                                 const std::optional<ZurevEdavePlatform::Date> &lastIngestedAt) {
    return pipelineState(lastError, isRunning, enabled, lastIngestedAt);
}

SourceHealthState pipelineHealth(const DataIngestionStore *ingestion, bool factsUnusable, bool activityUnstorable) {
    if (factsUnusable || activityUnstorable) return SourceHealthState::error;
    if (ingestion == nullptr) return SourceHealthState::missing;
    return pipelineHealth(ingestion->lastError(), ingestion->isRunning(), ingestion->enabled(),
                          ingestion->lastIngestedAt());
}

std::vector<SidebarFooter::StatusLine> sidebarStatusLines(SourceHealthState location, SourceHealthState pipeline) {
    std::vector<SidebarFooter::StatusLine> lines = {
        {sourceHealthColor(location), QStringLiteral("地点足迹 · ") + sourceHealthLabel(location)},
        {sourceHealthColor(pipeline), QStringLiteral("项目数据管道 · ") + sourceHealthLabel(pipeline)},
    };
    if (lines.size() > 3) lines.resize(3);
    return lines;
}

ShellSidebar::ShellSidebar(DateContextStore &dateContext, Actions actions, QWidget *parent)
    : TavikView(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(216);
    column_ = new TavikStack(TavikStack::Axis::vertical, this);
    column_->setAlign(TavikStack::Align::fill);
    column_->addWidget(new SidebarIdentity(this));

    auto *navigatorBox = new QWidget(this);
    auto *navigatorStack = new TavikStack(TavikStack::Axis::vertical, navigatorBox);
    navigatorStack->setAlign(TavikStack::Align::fill);
    navigatorStack->setPadding(12, 2, 12, 10);
    navigator_ = new SidebarDateNavigator(dateContext, navigatorBox);
    navigatorStack->addWidget(navigator_);
    column_->addWidget(navigatorBox);
    column_->addWidget(new TavikRule(Color::separator(), this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sidebarList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    listContent_ = new QWidget();
    listContent_->setAutoFillBackground(false);
    scroll->setWidget(listContent_);
    TavikScrollIndicator::attach(scroll);
    column_->addWidget(scroll);
    column_->addWidget(new TavikRule(Color::separator(), this));
    rebuildList();
}

SidebarNavRow *ShellSidebar::row(TavikDestination destination) const {
    for (const auto &[d, row] : rows_)
        if (d == destination) return row;
    return nullptr;
}

void ShellSidebar::update(const Model &model) {
    // The ingestion store announces every application switch: the same
    // model keeps the rows it has.
    if (model == model_) return;
    // Another page: only the selection moves (its rows animate it). A journal
    // draft that starts or ends changes only what the rows are called: the
    // first key typed into the journal must not draw the list again. The
    // list is drawn again only when what the rows show changes.
    Model moved = model_;
    moved.destination = model.destination;
    moved.journalHasUnsavedChanges = model.journalHasUnsavedChanges;
    model_ = model;
    if (moved == model && !rows_.empty()) {
        for (const auto &[d, row] : rows_) {
            row->setSelected(d == model.destination);
            row->setAccessibleName(sidebarRowLabel(d, model_.pendingHabitCards, model_.journalHasUnsavedChanges));
        }
        return;
    }
    rebuildList();
}

void ShellSidebar::rebuildList() {
    ++rebuilds_;
    delete listContent_->layout();
    for (QObject *child : listContent_->children())
        if (child->isWidgetType()) delete child;
    rows_.clear();
    fixedRows_.clear();
    auto *stack = new TavikStack(TavikStack::Axis::vertical, listContent_);
    stack->setAlign(TavikStack::Align::fill);
    stack->setPadding(0, 0, 0, 10);
    for (const SidebarSection &section : sidebarSections()) {
        auto *group = new SidebarGroup(section.title, listContent_);
        for (TavikDestination d : section.destinations) {
            const int n = d == TavikDestination::habitReview ? model_.pendingHabitCards : 0;
            const std::optional<QString> badge = n > 0 ? std::optional<QString>(QString::number(n)) : std::nullopt;
            auto *row = new SidebarNavRow(title(d), symbol(d), navigationShortcut(d).label, badge,
                                          d == TavikDestination::habitReview, d == model_.destination, [this, d] {
                                              if (actions_.navigate) actions_.navigate(d);
                                          });
            row->setObjectName(QString::fromLatin1(toString(d).data(), static_cast<int>(toString(d).size())));
            row->setAccessibleName(sidebarRowLabel(d, model_.pendingHabitCards, model_.journalHasUnsavedChanges));
            group->addRow(row);
            rows_.emplace_back(d, row);
        }
        stack->addWidget(group);
    }
    const auto fixedRow = [this](const QString &title, const char *symbolName, const QKeySequence &keys,
                                 std::function<void()> action) {
        auto *row =
            new SidebarNavRow(title, iconNamed(symbolName), shortcutLabel(keys), std::nullopt, false, false, [action] {
                if (action) action();
            });
        fixedRows_.push_back(row);
        return row;
    };
    auto *shortcuts = new SidebarGroup(QStringLiteral("快捷"), listContent_);
    shortcuts->addRow(
        fixedRow(QStringLiteral("命令面板"), "command", AppShortcuts::commandPalette(), actions_.openCommandPalette));
    shortcuts->addRow(
        fixedRow(QStringLiteral("写一句"), "square.and.pencil", AppShortcuts::writeNote(), actions_.writeNote));
    stack->addWidget(shortcuts);
    auto *settings = new SidebarGroup(QStringLiteral("设置"), listContent_);
    settings->addRow(fixedRow(QStringLiteral("设置"), "gearshape", AppShortcuts::settings(), actions_.openSettings));
    stack->addWidget(settings);
    stack->addFlexibleSpace(0);
    for (QObject *child : listContent_->children())
        if (child->isWidgetType()) static_cast<QWidget *>(child)->show();

    if (footer_ != nullptr) {
        column_->removeWidget(footer_);
        delete footer_;
    }
    footer_ = new SidebarFooter(
        sidebarStatusLines(model_.location, model_.pipeline),
        [this] {
            if (actions_.openSettings) actions_.openSettings();
        },
        this);
    footer_->setToolTip(model_.pipelineDetail);
    footer_->setAccessibleDescription(model_.pipelineDetail);
    column_->addWidget(footer_);
    footer_->show();
}

void ShellSidebar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::sidebarSurface().qcolor(dark()));
    p.fillRect(QRectF(width() - 1, 0, 1, height()), Color::separator().qcolor(dark()));
}

}  // namespace ZurevEdaveMac
