#include "app/Views/Sources/SourcesOverviewView.h"

#include <QVBoxLayout>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageRouting.h"
#include "app/Design/SettingsControls.h"
#include "app/Presentation/SourceHealthPanel.h"
#include "app/Views/Sources/SourcesPageModel.h"

namespace ZurevEdaveMac {

SourcesOverviewView::SourcesOverviewView(Stores stores, std::optional<ZazarEntry> entry,
                                         std::function<void()> onOpenSettings, QWidget *parent)
    : SourcesOverviewView(new SourcesPageModel(std::move(stores), ZurevEdavePlatform::Date(), std::move(entry)),
                          std::move(onOpenSettings), parent) {}

SourcesOverviewView::SourcesOverviewView(SourcesPageModel *model, std::function<void()> onOpenSettings,
                                         QWidget *parent)
    : TavikView(parent), model_(model) {
    model_->setParent(this);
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

    connect(model_, &SourcesPageModel::changed, this, &SourcesOverviewView::render);
    render();
}

QWidget *SourcesOverviewView::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.activity == nullptr || services.ingestion == nullptr || services.location == nullptr ||
        services.store == nullptr)
        return nullptr;
    Stores stores{services.activity, services.ingestion, services.location, {}, services.store};
    DateContextStore *dates = services.dateContext;
    if (dates != nullptr) stores.now = [dates] { return dates->now(); };
    auto *model = new SourcesPageModel(std::move(stores), context.selectedDate);
    auto *page = new SourcesOverviewView(model, context.openSettings);
    if (dates != nullptr)
        connect(dates, &DateContextStore::selectedDateChanged, model,
                [model, dates] { model->setSelectedDate(dates->selectedDate()); });
    return page;
}

void SourcesOverviewView::registerWithShell() {
    PageRouting::registerPage(TavikDestination::sources, &SourcesOverviewView::build, PageRefresh::observesOwnInputs);
}

void SourcesOverviewView::setEntry(std::optional<ZazarEntry> entry) {
    model_->setEntry(std::move(entry));
}

void SourcesOverviewView::flushRendering() {
    model_->flush();
}

void SourcesOverviewView::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    model_->flush();
}

void SourcesOverviewView::render() {
    panel_->setItems(model_->figures().items);
}

}  // namespace ZurevEdaveMac
