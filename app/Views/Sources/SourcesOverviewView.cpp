#include "app/Views/Sources/SourcesOverviewView.h"

#include <QVBoxLayout>

#include "app/Capture/ActivityStore.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Ingestion/DataIngestionStore.h"
#include "app/Ingestion/LocationSourceStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Design/SettingsControls.h"
#include "app/Presentation/SourceHealthPanel.h"

namespace ZurevEdaveMac {

SourcesOverviewView::SourcesOverviewView(Stores stores, std::optional<ZazarEntry> entry,
                                         std::function<void()> onOpenSettings, QWidget *parent)
    : TavikView(parent), stores_(std::move(stores)), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("sourcesPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new TavikPage(920, 18, 20, 40, false, this);
    layout->addWidget(page);

    TavikButton *open = SettingsLayout::smallButton(QStringLiteral("打开设置"), false, nullptr);
    open->setObjectName(QStringLiteral("sources.openSettings"));
    connect(open, &QAbstractButton::clicked, this, [onOpenSettings] {
        if (onOpenSettings) onOpenSettings();
    });
    page->addContent(
        new PageHeader(QStringLiteral("数据源"), QStringLiteral("权限、覆盖和采集状态"), std::nullopt, false, open, page));
    panel_ = new SourceHealthPanel({}, onOpenSettings, page);
    page->addContent(panel_);
    auto *strategy = new TavikPanel(TavikPanelTitleContent{QStringLiteral("当前策略"), iconNamed("lock.shield"),
                                                           std::nullopt, AppTheme::neutral(), std::nullopt},
                                    TavikPanelLevel::inline_, std::nullopt, std::nullopt, page);
    strategy->addContent(new SettingsFootnote(
        QStringLiteral("缺失数据会显示为未知，不会按零参与判断；AI 解释不可用时，原始事实仍然保留。"), strategy));
    page->addContent(strategy);

    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    const auto request = [this] { refresh_->request(); };
    connect(stores_.activity, &ActivityStore::changed, this, request);
    connect(stores_.ingestion, &DataIngestionStore::changed, this, request);
    connect(stores_.location, &LocationSourceStore::changed, this, request);
    render();
}

QWidget *SourcesOverviewView::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.activity == nullptr || services.ingestion == nullptr || services.location == nullptr ||
        services.store == nullptr)
        return nullptr;
    Stores stores{services.activity, services.ingestion, services.location, {}};
    DateContextStore *dates = services.dateContext;
    if (dates != nullptr) stores.now = [dates] { return dates->now(); };
    ZazarStore *diary = services.store;
    auto *page = new SourcesOverviewView(std::move(stores), diary->entry(context.selectedDate), context.openSettings);
    if (dates != nullptr)
        connect(dates, &DateContextStore::selectedDateChanged, page,
                [page, dates, diary] { page->setEntry(diary->entry(dates->selectedDate())); });
    connect(diary, &ZazarStore::dataChanged, page, [page, dates, diary, day = context.selectedDate] {
        page->setEntry(diary->entry(dates != nullptr ? dates->selectedDate() : day));
    });
    return page;
}

void SourcesOverviewView::registerWithShell() {
    PageRouting::registerPage(TavikDestination::sources, &SourcesOverviewView::build, PageRefresh::observesOwnInputs);
}

void SourcesOverviewView::setEntry(std::optional<ZazarEntry> entry) {
    entry_ = std::move(entry);
    refresh_->request();
}

void SourcesOverviewView::flushRendering() {
    refresh_->flush();
}

void SourcesOverviewView::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    refresh_->flush();
}

void SourcesOverviewView::render() {
    const ZurevEdavePlatform::Date now = stores_.now ? stores_.now() : ZurevEdavePlatform::Date::now();
    panel_->setItems(
        SourceHealthItem::standardItems(*stores_.activity, *stores_.ingestion, *stores_.location, entry_, now));
}

}  // namespace ZurevEdaveMac
