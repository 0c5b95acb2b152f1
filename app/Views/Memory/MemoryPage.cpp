#include "app/Views/Memory/MemoryPage.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>

#include <algorithm>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DateContext.h"
#include "app/Design/SectionViews.h"
#include "app/Views/Memory/MemoryViews.h"
#include "app/Presentation/ReviewContentView.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

namespace {

QString qs(std::string_view text) {
    return qtext(text);
}

// Counts the layout requests delivered while it is installed.
class LayoutRequests : public QObject {
public:
    int delivered = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::LayoutRequest) ++delivered;
        return QObject::eventFilter(watched, event);
    }
};

// Lays out at once what is waiting to be laid out. A layout that runs asks
// its parent's to run again; delivered a turn of the event loop at a time,
// a page of nested rows would settle over several turns and be painted at
// each. Here it settles before the next frame is painted.
void settleLayouts() {
    LayoutRequests requests;
    QCoreApplication::instance()->installEventFilter(&requests);
    constexpr int rounds = 16;
    for (int round = 0; round < rounds; ++round) {
        const int before = requests.delivered;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (requests.delivered == before) break;
    }
    QCoreApplication::instance()->removeEventFilter(&requests);
}

// Stands in for a list until the library's first read has answered.
QWidget *readingPlaceholder(QWidget *parent) {
    auto *text = new TavikText(QStringLiteral("正在读取…"), {12}, Color::secondaryInk(), parent);
    text->setObjectName(QStringLiteral("memoryReading"));
    return text;
}

QWidget *sectionSlot(double spacing, QWidget *parent) {
    QWidget *box = todayStack(TavikStack::Axis::vertical, spacing, TavikStack::Align::fill, parent);
    box->hide();
    return box;
}

// A lazy list of the kept items' rows. A row made after the library
// published its lists again (their items gone) is left blank: the section is
// rendered anew in this turn of the event loop. Only the list that leads the
// page makes its first rows at once; the others make what comes near once
// shown.
template <typename Item, typename Make>
LazyRowList *keptRowList(MemoryPresentation::Section section, const MemoryPresentation::Kept<Item> &kept,
                         double estimatedRowHeight, bool leads, MemoryPageModel &model, QScrollArea *area,
                         QWidget *parent, Make make) {
    auto items = std::make_shared<const MemoryPresentation::Kept<Item>>(kept);
    const int filtering = model.filterCount(section);
    LazyRowList::Style style;
    style.firstBlockAtOnce = leads;
    // A block is made in one turn as the page scrolls: about 400 points of
    // rows, so that a memory's rich rows come a few at a time.
    style.blockSize = std::clamp(static_cast<int>(400 / estimatedRowHeight), 2, LazyRowList::blockSize);
    return new LazyRowList(
        static_cast<int>(items->size()),
        [section, items, filtering, &model, make = std::move(make)](int index, QWidget *rowParent) -> QWidget * {
            if (!model.listsCurrent(section, filtering)) return new QWidget(rowParent);
            return make(*(*items)[static_cast<std::size_t>(index)], rowParent);
        },
        estimatedRowHeight, area, style, parent);
}

}  // namespace

MemoryPage::MemoryPage(MemoryPageModel::Stores stores, ReviewPageModel::Stores reviewStores,
                       ZurevEdavePlatform::Date selectedDate, Actions actions, QWidget *parent)
    : TavikView(parent), reviewStores_(std::move(reviewStores)), selectedDate_(selectedDate),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("page-memory"));
    model_ = new MemoryPageModel(std::move(stores), this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);

    band_ = new TavikHeaderBand(920, 16, false, this);
    band_->addContent(new PageHeader(QStringLiteral("记忆"), QStringLiteral("从一个入口浏览长期记忆、回顾和日期档案。"),
                                     std::nullopt, false, nullptr));
    QWidget *controls = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::center, nullptr);
    field_ = new TavikSearchField(QStringLiteral("搜索你的过去…"), QString(), iconNamed("magnifyingglass"), true,
                                  controls);
    field_->setObjectName(QStringLiteral("memorySearch"));
    field_->setMaximumWidth(420);
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(field_, &TavikSearchField::textWritten, this, [this](const QString &text) { model_->setQuery(text); });
    stackOf(controls)->addWidget(field_);
    stackOf(controls)->addFlexibleSpace();
    QVariantList options;
    for (MemoryScope scope : allMemoryScopes) options << static_cast<int>(scope);
    picker_ = new TavikSegmentedPicker(
        QStringLiteral("范围"), static_cast<int>(MemoryScope::all), options,
        [](const QVariant &option) { return qs(label(static_cast<MemoryScope>(option.toInt()))); }, controls);
    picker_->setObjectName(QStringLiteral("memoryScope"));
    connect(picker_, &TavikSegmentedPicker::selectionWritten, this,
            [this](const QVariant &option) { model_->setScope(static_cast<MemoryScope>(option.toInt())); });
    stackOf(controls)->addWidget(picker_);
    band_->addContent(controls);

    body_ = new TavikPageBody(920, 20, 0, 40, false, true, this);
    reviewSlot_ = sectionSlot(metric(12), nullptr);
    durableSlot_ = sectionSlot(metric(10), nullptr);
    reflectionSlot_ = sectionSlot(metric(10), nullptr);
    archiveSlot_ = sectionSlot(metric(10), nullptr);
    // The entry fade draws its section into one image every frame: the two
    // sections whose lists run to thousands of rows come in without it.
    TavikAppear::apply(reviewSlot_, 0);
    TavikAppear::apply(reflectionSlot_, 2);
    for (QWidget *section : {reviewSlot_, durableSlot_, reflectionSlot_, archiveSlot_}) body_->addContent(section);

    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] { field_->setFocused(true); });

    connect(model_, &MemoryPageModel::changed, refresh_, &CoalescedRefresh::request);
}

QWidget *MemoryPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.store == nullptr || context.library == nullptr) return nullptr;
    MemoryPageModel::Stores stores;
    stores.store = services.store;
    stores.library = context.library;
    stores.defaults = services.defaults;
    ReviewPageModel::Stores review;
    review.store = services.store;
    review.activity = services.activity;
    review.ai = services.ai;
    review.library = context.library;
    review.feedback = services.feedback;
    if (DateContextStore *dates = services.dateContext) {
        review.clock = [dates] { return dates->now(); };
        review.calendar = [dates] { return dates->calendar(); };
    }
    Actions actions;
    actions.inspectArchive = context.inspectArchive;
    actions.inspectMemory = context.inspectMemory;
    actions.inspectReflection = context.inspectReflection;
    auto *page = new MemoryPage(std::move(stores), std::move(review), context.selectedDate, std::move(actions));
    if (DateContextStore *dates = services.dateContext)
        connect(dates, &DateContextStore::selectedDateChanged, page,
                [page, dates] { page->setSelectedDate(dates->selectedDate()); });
    return page;
}

void MemoryPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::memory, &MemoryPage::build, PageRefresh::observesOwnInputs);
}

void MemoryPage::setSelectedDate(ZurevEdavePlatform::Date date) {
    selectedDate_ = date;
    // The embedded review needs the stores it was made with and the day.
    if (review_) review_->setSelectedDate(date);
}

void MemoryPage::flushRendering() {
    refresh_->flush();
}

void MemoryPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    const int w = width();
    const int bandHeight = band_->hasHeightForWidth() ? band_->heightForWidth(w) : band_->sizeHint().height();
    band_->setGeometry(0, 0, w, bandHeight);
    body_->setGeometry(0, bandHeight, w, std::max(0, height() - bandHeight));
}

void MemoryPage::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    if (event->spontaneous() || shown_) return;
    shown_ = true;
    model_->appear();
    if (field_->text() != model_->query()) field_->setText(model_->query());
    refresh_->flush();
}

void MemoryPage::hideEvent(QHideEvent *event) {
    TavikView::hideEvent(event);
    if (event->spontaneous() || !shown_) return;
    shown_ = false;
    model_->disappear();
}

void MemoryPage::environmentChanged() {
    durableKey_.clear();
    reflectionKey_.clear();
    archiveKey_.clear();
    refresh_->request();
    TavikView::environmentChanged();
}

void MemoryPage::render() {
    ++renders_;
    picker_->setSelection(static_cast<int>(model_->scope()));
    renderReviewCard();
    const MemoryPageModel::Lists &lists = model_->lists();
    bool durable = false, reflections = false, archive = false;
    for (MemoryPresentation::Section section : model_->sections()) {
        durable |= section == MemoryPresentation::Section::durable;
        reflections |= section == MemoryPresentation::Section::reflections;
        archive |= section == MemoryPresentation::Section::archive;
    }
    durableSlot_->setVisible(durable);
    reflectionSlot_->setVisible(reflections);
    archiveSlot_->setVisible(archive);
    if (durable) renderDurable(lists);
    if (reflections) renderReflections(lists);
    if (archive) renderArchive(lists);
    if (isVisible()) settleLayouts();
}

QWidget *MemoryPage::headingRow(const QString &title, const QString &detail, QWidget *trailing, QWidget *parent) {
    QWidget *row = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::firstBaseline, parent);
    stackOf(row)->addWidget(new TavikSectionHeading(title, detail, std::nullopt, row));
    stackOf(row)->addFlexibleSpace();
    if (trailing != nullptr) {
        trailing->setParent(row);
        stackOf(row)->addWidget(trailing);
    }
    return row;
}

bool MemoryPage::leadsPage(MemoryPresentation::Section section) const {
    const std::vector<MemoryPresentation::Section> sections = model_->sections();
    return !sections.empty() && sections.front() == section;
}

TavikPanel *MemoryPage::sectionPanel(QWidget *parent) {
    return new TavikPanel(TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
}

void MemoryPage::renderReviewCard() {
    const bool shows = model_->showsReview();
    if (shows == (card_ != nullptr)) return;
    if (!shows) {
        // Hiding the card writes its letter's text as the month's draft now.
        clearSection(stackOf(reviewSlot_));
        reviewSlot_->hide();
        card_ = nullptr;
        review_ = nullptr;
        return;
    }
    QWidget *card = todayStack(TavikStack::Axis::vertical, metric(12), TavikStack::Align::fill, reviewSlot_);
    card->setObjectName(QStringLiteral("memoryReviewCard"));
    auto *close = new TavikButton(QStringLiteral("收起"), smallAction(false));
    close->setObjectName(QStringLiteral("memoryReviewClose"));
    connect(close, &QAbstractButton::clicked, this, [this] { model_->setShowsReview(false); });
    stackOf(card)->addWidget(
        headingRow(QStringLiteral("周期回顾"), QStringLiteral("把这段时间整理成一条可回看的线索"), close, card));
    TavikPanel *panel = sectionPanel(card);
    review_ = new ReviewContentView(reviewStores_, selectedDate_, false, {}, panel);
    panel->addContent(review_);
    stackOf(card)->addWidget(panel);
    stackOf(reviewSlot_)->addWidget(card);
    card_ = card;
    reviewSlot_->show();
    card->show();
}

void MemoryPage::renderDurable(const MemoryPageModel::Lists &lists) {
    const std::string key = std::to_string(model_->filterCount(MemoryPresentation::Section::durable)) + "|" +
                            std::to_string(model_->badgesRevision()) + "|" + std::to_string(model_->awaitsLibrary());
    if (key == durableKey_) return;
    durableKey_ = key;
    clearSection(stackOf(durableSlot_));
    auto *count = new TavikText(QStringLiteral("%1 条").arg(static_cast<qulonglong>(lists.durable.size())),
                                {12, QFont::DemiBold, FontDesign::monospaced}, Color::tertiaryInk());
    count->setObjectName(QStringLiteral("memoryDurableCount"));
    stackOf(durableSlot_)->addWidget(
        headingRow(QStringLiteral("长期记忆"), QStringLiteral("跨时间沉淀的主题与轨迹"), count, durableSlot_));
    TavikPanel *panel = sectionPanel(durableSlot_);
    if (lists.durable.empty() && model_->awaitsLibrary()) {
        panel->addContent(readingPlaceholder(panel));
        durableList_ = nullptr;
    } else if (lists.durable.empty()) {
        panel->addContent(new TavikInsetPanel(iconNamed("brain.head.profile"), QStringLiteral("还没有长期记忆"),
                                              QStringLiteral("当足迹被整理成习惯、项目轨迹或长期主题后，会出现在这里。"),
                                              panel));
        durableList_ = nullptr;
    } else {
        const bool leads = leadsPage(MemoryPresentation::Section::durable);
        // A memory's row with its two-line body: the rows that fill the page
        // are made for its first frame, none below them.
        durableList_ = keptRowList(MemoryPresentation::Section::durable, lists.durable, 102, leads, *model_,
                                   body_->scrollArea(), panel, [this](const Memory &memory, QWidget *parent) {
                                       return durableMemoryRow(memory, model_->isConfirmed(memory),
                                                               model_->sourceCount(memory),
                                                               [this, memory] {
                                                                   if (actions_.inspectMemory)
                                                                       actions_.inspectMemory(memory);
                                                               },
                                                               parent);
                                   });
        panel->addContent(durableList_);
    }
    stackOf(durableSlot_)->addWidget(panel);
    showStackTogether(stackOf(durableSlot_));
}

void MemoryPage::renderReflections(const MemoryPageModel::Lists &lists) {
    const std::string key = std::to_string(model_->filterCount(MemoryPresentation::Section::reflections)) + "|" +
                            std::to_string(model_->showsReview()) + "|" + std::to_string(model_->awaitsLibrary());
    if (key == reflectionKey_) return;
    reflectionKey_ = key;
    clearSection(stackOf(reflectionSlot_));
    const bool open = model_->showsReview();
    auto *toggle =
        new TavikButton(open ? QStringLiteral("收起周期回顾") : QStringLiteral("打开周期回顾"), smallAction(!open));
    toggle->setObjectName(QStringLiteral("memoryReviewToggle"));
    connect(toggle, &QAbstractButton::clicked, this, [this] { model_->setShowsReview(!model_->showsReview()); });
    reviewToggle_ = toggle;
    stackOf(reflectionSlot_)->addWidget(
        headingRow(QStringLiteral("回顾与沃岚信"), QStringLiteral("周期阅读与保存过的文字"), toggle, reflectionSlot_));
    TavikPanel *panel = sectionPanel(reflectionSlot_);
    if (lists.reflections.empty() && model_->awaitsLibrary()) {
        panel->addContent(readingPlaceholder(panel));
    } else if (lists.reflections.empty()) {
        panel->addContent(new TavikInsetPanel(
            iconNamed("text.book.closed"),
            model_->scope() == MemoryScope::favorites ? QStringLiteral("还没有收藏的回顾")
                                                      : QStringLiteral("还没有保存的回顾"),
            QStringLiteral("打开周期回顾，生成并保存一封沃岚信。"), panel));
    } else {
        const bool leads = leadsPage(MemoryPresentation::Section::reflections);
        panel->addContent(keptRowList(MemoryPresentation::Section::reflections, lists.reflections, 84, leads, *model_,
                                      body_->scrollArea(), panel, [this](const MonthlyLetter &letter, QWidget *parent) {
                                          return reflectionRow(letter,
                                                               [this, letter] {
                                                                   if (actions_.inspectReflection)
                                                                       actions_.inspectReflection(letter);
                                                               },
                                                               parent);
                                      }));
    }
    stackOf(reflectionSlot_)->addWidget(panel);
    showStackTogether(stackOf(reflectionSlot_));
}

void MemoryPage::renderArchive(const MemoryPageModel::Lists &lists) {
    const std::string key = std::to_string(model_->filterCount(MemoryPresentation::Section::archive)) + "|" +
                            std::to_string(model_->favoritesRevision()) + "|" + std::to_string(model_->awaitsLibrary());
    if (key == archiveKey_) return;
    archiveKey_ = key;
    clearSection(stackOf(archiveSlot_));
    stackOf(archiveSlot_)->addWidget(
        headingRow(QStringLiteral("日期档案"), QStringLiteral("按天浏览原始日记和快记"), nullptr, archiveSlot_));
    TavikPanel *panel = sectionPanel(archiveSlot_);
    if (lists.archive.empty() && model_->awaitsLibrary()) {
        panel->addContent(readingPlaceholder(panel));
        archiveList_ = nullptr;
    } else if (lists.archive.empty()) {
        const bool favoritesScope = model_->scope() == MemoryScope::favorites;
        panel->addContent(new TavikInsetPanel(
            iconNamed("calendar"), favoritesScope ? QStringLiteral("还没有收藏的日期") : QStringLiteral("没有匹配的日期"),
            model_->appliedNeedle().empty() ? QStringLiteral("写下日记或快记后，这里会保留每天的原始记录。")
                                            : QStringLiteral("换个关键词试试看。"),
            panel));
        archiveList_ = nullptr;
    } else {
        const bool leads = leadsPage(MemoryPresentation::Section::archive);
        archiveList_ = keptRowList(MemoryPresentation::Section::archive, lists.archive, 36, leads, *model_,
                                   body_->scrollArea(), panel, [this](const MemoryArchiveDay &day, QWidget *parent) {
                                       return archiveRow(day, model_->favoriteDates().contains(day.entry.date),
                                                         [this, day] {
                                                             if (actions_.inspectArchive) actions_.inspectArchive(day);
                                                         },
                                                         parent);
                                   });
        panel->addContent(archiveList_);
    }
    stackOf(archiveSlot_)->addWidget(panel);
    showStackTogether(stackOf(archiveSlot_));
}

}  // namespace ZurevEdaveMac
