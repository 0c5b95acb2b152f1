#include "app/Views/Database/DatabaseOverviewPage.h"

#include "app/Design/IconRegistry.h"
#include "app/Design/LazyRowList.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DateContext.h"
#include "app/Design/PageViews.h"
#include "app/Design/SectionViews.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

TavikPanel *titledPanel(const QString &title, QWidget *parent) {
    auto *panel = new TavikPanel(TavikPanelTitleContent{title, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                 TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
    panel->contentLayout()->setAlign(TavikStack::Align::fill);
    return panel;
}

EmptyStateView *emptyState(const QString &title, const QString &message, QWidget *parent) {
    EmptyStateView::Content content;
    content.title = title;
    content.message = message;
    content.symbol = iconNamed("tray");
    content.showsChrome = false;
    return new EmptyStateView(content, parent);
}

// One record of the day: its time, title, two lines of detail and source.
QWidget *previewRow(const DatabasePreviewRow &row, QWidget *parent) {
    QWidget *line = todayStack(TavikStack::Axis::horizontal, 10, TavikStack::Align::leading, parent);
    line->setObjectName(QStringLiteral("databasePreviewRow"));
    stackOf(line)->setPadding(0, TavikEnv::metric(parent, 5), 0, TavikEnv::metric(parent, 5));
    auto *time = new TavikText(qs(row.time), {12, QFont::Normal, FontDesign::monospaced}, Color::secondaryInk(), line);
    time->setFixedWidth(58);
    stackOf(line)->addWidget(time);
    QWidget *texts = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::fill, line);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *rowTitle = new TavikText(qs(row.title), {13, QFont::Medium}, Color::ink(), texts);
    rowTitle->setLineLimit(1);
    stackOf(texts)->addWidget(rowTitle);
    auto *detail = new TavikText(qs(row.detail), {12}, Color::secondaryInk(), texts);
    detail->setLineLimit(2);
    stackOf(texts)->addWidget(detail);
    stackOf(line)->addWidget(texts);
    stackOf(line)->addWidget(new TavikText(qs(row.source), {11}, Color::tertiaryInk(), line));
    return line;
}

QString dayLabel(ZurevEdavePlatform::Date date) {
    const std::string locale = ZurevEdavePlatform::DateFormat::userLocaleId();
    return qs(ZurevEdavePlatform::DateFormat::formatSkeleton(
        date, "yMMMd", locale, ZurevEdavePlatform::Calendar::current().timeZoneIdentifier()));
}

}  // namespace

DatabaseOverviewPage::DatabaseOverviewPage(DatabaseOverviewModel::Stores stores, ZazarStore *diary,
                                           ZurevEdavePlatform::Date selectedDate, QWidget *parent)
    : TavikView(parent), diary_(diary) {
    setObjectName(QStringLiteral("page-database"));
    model_ = new DatabaseOverviewModel(std::move(stores), selectedDate, this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    page_ = new TavikPage(920, 18, 20, 40, false, this);

    auto *refresh = new TavikButton(QStringLiteral("刷新"), smallAction(false), nullptr);
    refresh->setObjectName(QStringLiteral("databaseRefresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { model_->refresh(); });
    refreshButton_ = refresh;
    header_ = new PageHeader(QStringLiteral("数据库"), dayLabel(selectedDate) + QStringLiteral(" · V2 本地事实层"),
                             std::nullopt, false, refresh, this);
    header_->setObjectName(QStringLiteral("databaseHeader"));

    facts_ = titledPanel(QStringLiteral("本地事实层"), this);
    QWidget *line = todayStack(TavikStack::Axis::horizontal, 12, TavikStack::Align::leading, facts_);
    stackOf(line)->addWidget(new TavikIconWell(iconNamed("cylinder.split.1x2"), AppTheme::accent(), 34, line));
    QWidget *texts = todayStack(TavikStack::Axis::vertical, 4, TavikStack::Align::fill, line);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(texts)->addWidget(new TavikText(QStringLiteral("本机数据库"), {14, QFont::DemiBold}, Color::ink(), texts));
    stackOf(texts)->addWidget(
        new TavikText(QStringLiteral("原始事件保持可追溯，派生活动和分析可以重新生成。当前页面只读，不修改用户数据。"),
                      {12}, Color::secondaryInk(), texts));
    loadedAt_ = new TavikText(QString(), {11}, Color::tertiaryInk(), texts);
    loadedAt_->setObjectName(QStringLiteral("databaseLoadedAt"));
    stackOf(texts)->addWidget(loadedAt_);
    readError_ = new TavikText(QString(), {12}, AppTheme::error(), texts);
    readError_->setObjectName(QStringLiteral("databaseReadError"));
    readError_->setVisible(false);
    stackOf(texts)->addWidget(readError_);
    stackOf(line)->addWidget(texts);
    facts_->addContent(line);

    tables_ = titledPanel(QStringLiteral("数据表 · 全库"), this);
    tables_->setObjectName(QStringLiteral("databaseTables"));
    preview_ = titledPanel(QStringLiteral("当日记录 · 0 条"), this);
    preview_->setObjectName(QStringLiteral("databasePreview"));
    goal_ = titledPanel(QStringLiteral("用户记录"), this);
    goal_->setObjectName(QStringLiteral("databaseGoal"));

    const std::vector<QWidget *> animated{header_, facts_, tables_, preview_};
    for (std::size_t i = 0; i < animated.size(); ++i) {
        TavikAppear::apply(animated[i], static_cast<int>(i));
        page_->addContent(animated[i]);
    }
    page_->addContent(goal_);

    connect(model_, &DatabaseOverviewModel::changed, refresh_, &CoalescedRefresh::request);
    if (diary_ != nullptr) {
        connect(diary_, &ZazarStore::dataChanged, refresh_, &CoalescedRefresh::request);
        connect(diary_, &ZazarStore::localStateChanged, refresh_, &CoalescedRefresh::request);
    }
    model_->appear();
    render();
}

QWidget *DatabaseOverviewPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.v2Store == nullptr) return nullptr;
    DatabaseOverviewModel::Stores stores;
    stores.store = services.v2Store;
    if (DateContextStore *dates = services.dateContext) stores.clock = [dates] { return dates->now(); };
    auto *page = new DatabaseOverviewPage(std::move(stores), services.store, context.selectedDate);
    if (DateContextStore *dates = services.dateContext) {
        DatabaseOverviewModel *model = &page->model();
        connect(dates, &DateContextStore::selectedDateChanged, model,
                [model, dates] { model->setSelectedDate(dates->selectedDate()); });
    }
    return page;
}

void DatabaseOverviewPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::database, &DatabaseOverviewPage::build,
                              PageRefresh::observesOwnInputs);
}

void DatabaseOverviewPage::flushRendering() {
    refresh_->flush();
}

void DatabaseOverviewPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
}

void DatabaseOverviewPage::environmentChanged() {
    // Sizes follow the density: every panel is built again.
    tablesKey_.clear();
    previewKey_.clear();
    goalKey_.reset();
    refresh_->request();
    TavikView::environmentChanged();
}

void DatabaseOverviewPage::render() {
    ++renders_;
    const DatabaseOverviewModel &m = *model_;
    header_->contextText()->setText(dayLabel(m.selectedDate()) + QStringLiteral(" · V2 本地事实层"));
    loadedAt_->setVisible(m.lastLoadedAt().has_value());
    if (m.lastLoadedAt())
        loadedAt_->setText(QStringLiteral("最近读取 ") + qs(ZurevEdavePlatform::DateFormat::shortTime(*m.lastLoadedAt())));
    readError_->setVisible(m.readError().has_value());
    if (m.readError()) readError_->setText(QStringLiteral("数据库读取失败：") + qs(*m.readError()));
    renderTables();
    renderPreview();
    renderGoal();
}

void DatabaseOverviewPage::renderTables() {
    const DatabaseOverviewModel &m = *model_;
    // Loading shows only while there are no counts yet.
    const std::string key = std::to_string(m.countsVersion()) + "|" + std::to_string(m.rows().empty() && m.isLoading());
    if (key == tablesKey_) return;
    tablesKey_ = key;
    clearSection(tables_->contentLayout());
    if (m.rows().empty() && m.isLoading()) {
        tables_->addContent(new TavikText(QStringLiteral("正在读取…"), {12}, Color::secondaryInk(), tables_));
    } else if (m.rows().empty()) {
        tables_->addContent(emptyState(QStringLiteral("数据库还没有可展示的表。"),
                                       QStringLiteral("实时记录开始写入后，V2 事实层的表会出现在这里。"), tables_));
    }
    for (std::size_t i = 0; i < m.rows().size(); ++i) {
        const DatabaseTableCount &row = m.rows()[i];
        QWidget *line = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::firstBaseline, tables_);
        line->setObjectName(QStringLiteral("databaseTableRow"));
        stackOf(line)->setPadding(0, metric(6), 0, metric(6));
        stackOf(line)->addWidget(new TavikText(qs(std::string(title(row.table))), {13}, Color::ink(), line));
        stackOf(line)->addWidget(new TavikText(qs(std::string(toString(row.table))),
                                               {10, QFont::Normal, FontDesign::monospaced}, Color::tertiaryInk(), line));
        stackOf(line)->addFlexibleSpace(0);
        auto *count = new TavikText(qs(DatabaseLabels::count(row.count)), {12, QFont::Normal, FontDesign::monospaced},
                                    row.count ? Color::ink() : Color::tertiaryInk(), line);
        count->setObjectName(QStringLiteral("databaseCount"));
        stackOf(line)->addWidget(count);
        tables_->addContent(line);
        if (i + 1 < m.rows().size()) tables_->addContent(new TavikRowDivider(0, 0, tables_));
    }
    showStackTogether(tables_->contentLayout());
}

void DatabaseOverviewPage::renderPreview() {
    const DatabaseOverviewModel &m = *model_;
    const std::string key = std::to_string(m.previewVersion()) + "|" +
                            std::to_string(m.previewRows().empty() && m.isLoading()) + "|" +
                            std::to_string(static_cast<int>(m.selectedTable())) + "|" +
                            std::to_string(m.previewWindow().pageIndex);
    if (key == previewKey_) return;
    previewKey_ = key;
    if (auto *title = qobject_cast<TavikPanelTitle *>(preview_->header())) title->titleText()->setText(qs(m.previewTitle()));
    clearSection(preview_->contentLayout());
    QWidget *chips = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, preview_);
    for (V2Table table : DatabaseOverviewModel::previewTables) {
        auto *chip = new FilterChip(qs(std::string(title(table))), table == m.selectedTable(), chips);
        chip->setObjectName(QStringLiteral("databaseChip"));
        connect(chip, &QAbstractButton::clicked, this, [this, table] { model_->selectTable(table); });
        stackOf(chips)->addWidget(chip);
    }
    stackOf(chips)->addFlexibleSpace(0);
    preview_->addContent(chips);
    if (m.showsPager()) {
        QWidget *pager = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, preview_);
        auto *text = new TavikText(qs(m.pagerText()), {12, QFont::Normal, FontDesign::monospaced},
                                   Color::secondaryInk(), pager);
        text->setObjectName(QStringLiteral("databasePager"));
        stackOf(pager)->addWidget(text);
        stackOf(pager)->addFlexibleSpace(0);
        auto *newer = new TavikButton(QStringLiteral("较新"), smallAction(false), pager);
        newer->setObjectName(QStringLiteral("databaseNewer"));
        newer->setEnabled(m.canShowNewer());
        connect(newer, &QAbstractButton::clicked, this, [this] { model_->showNewer(); });
        stackOf(pager)->addWidget(newer);
        auto *older = new TavikButton(QStringLiteral("较早"), smallAction(false), pager);
        older->setObjectName(QStringLiteral("databaseOlder"));
        older->setEnabled(m.canShowOlder());
        connect(older, &QAbstractButton::clicked, this, [this] { model_->showOlder(); });
        stackOf(pager)->addWidget(older);
        preview_->addContent(pager);
    }
    if (m.previewRows().empty() && !m.previewReadable()) {
        preview_->addContent(emptyState(QStringLiteral("这一天的记录暂时无法读取。"),
                                        qs(m.readError().value_or(std::string())), preview_));
    } else if (m.previewRows().empty() && !m.isLoading()) {
        QWidget *holder = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, preview_);
        stackOf(holder)->setPadding(0, metric(6), 0, 0);
        stackOf(holder)->addWidget(emptyState(QStringLiteral("这一天暂无 ") + qs(std::string(title(m.selectedTable()))) +
                                                  QStringLiteral(" 记录。"),
                                              QStringLiteral("换一个日期或刷新试试；页面只读，不会修改任何数据。"), holder));
        preview_->addContent(holder);
    }
    if (!m.previewRows().empty()) {
        // The rows go with the model's list of this render: a later load
        // builds the panel again, so a row never outlives its list.
        auto rows = std::make_shared<const std::vector<DatabasePreviewRow>>(m.previewRows());
        LazyRowList::Style style;
        // Below the counts when the page opens: made as they come near.
        style.firstBlockAtOnce = false;
        preview_->addContent(new LazyRowList(
            static_cast<int>(rows->size()),
            [rows](int index, QWidget *parent) -> QWidget * {
                return previewRow((*rows)[static_cast<std::size_t>(index)], parent);
            },
            56, page_->scrollArea(), style, preview_));
    }
    showStackTogether(preview_->contentLayout());
}

void DatabaseOverviewPage::renderGoal() {
    const DatabaseOverviewModel &m = *model_;
    const std::optional<DailyGoal> goal = diary_ != nullptr ? diary_->dailyGoal(m.selectedDate()) : std::nullopt;
    const std::string key = goal ? goal->title + "|" + std::to_string(goal->isCompleted) : std::string();
    if (key == goalKey_) return;
    goalKey_ = key;
    clearSection(goal_->contentLayout());
    if (!goal) {
        goal_->addContent(emptyState(QStringLiteral("这一天没有用户设定的目标记录。"),
                                     QStringLiteral("在 Today 设定每日主目标后，它会作为用户记录出现在这里。"), goal_));
    } else {
        QWidget *line = todayStack(TavikStack::Axis::horizontal, 10, TavikStack::Align::center, goal_);
        line->setObjectName(QStringLiteral("databaseGoalLine"));
        stackOf(line)->addWidget(new TavikSymbol(goal->isCompleted ? iconNamed("checkmark.circle.fill") : iconNamed("target"),
                                                 16, QFont::Medium, goal->isCompleted ? AppTheme::ok() : AppTheme::accent(),
                                                 line));
        QWidget *texts = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::fill, line);
        texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(texts)->addWidget(new TavikText(qs(goal->title), {13, QFont::Medium}, Color::ink(), texts));
        stackOf(texts)->addWidget(new TavikText(goal->isCompleted ? QStringLiteral("用户手动确认完成")
                                                                  : QStringLiteral("用户目标 · 进行中"),
                                                {11}, Color::secondaryInk(), texts));
        stackOf(line)->addWidget(texts);
        stackOf(line)->addWidget(new TavikText(QStringLiteral("加密本地状态"), {11}, Color::tertiaryInk(), line));
        goal_->addContent(line);
    }
    showStackTogether(goal_->contentLayout());
}

}  // namespace ZurevEdaveMac
