#include "app/Views/Review/ReviewPage.h"

#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"

namespace ZurevEdaveMac {

ReviewPage::ReviewPage(ReviewPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate,
                       ReviewContentView::RevealEvidence onRevealEvidence, QWidget *parent)
    : TavikView(parent) {
    setObjectName(QStringLiteral("page-dailyReview"));
    page_ = new TavikPage(920, 18, 20, 40, false, this);
    content_ = new ReviewContentView(std::move(stores), selectedDate, true, std::move(onRevealEvidence));
    page_->addContent(content_);
}

QWidget *ReviewPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.store == nullptr || services.activity == nullptr || services.ai == nullptr) return nullptr;
    ReviewPageModel::Stores stores;
    stores.store = services.store;
    stores.activity = services.activity;
    stores.ai = services.ai;
    stores.library = context.library;
    stores.feedback = services.feedback;
    if (DateContextStore *dates = services.dateContext) {
        stores.clock = [dates] { return dates->now(); };
        stores.calendar = [dates] { return dates->calendar(); };
    }
    auto *page = new ReviewPage(std::move(stores), context.selectedDate, context.revealEvidence);
    if (DateContextStore *dates = services.dateContext) {
        ReviewContentView *content = page->content();
        connect(dates, &DateContextStore::selectedDateChanged, content,
                [content, dates] { content->setSelectedDate(dates->selectedDate()); });
        connect(dates, &DateContextStore::todayChanged, content, [content] { content->model().refreshPeriod(); });
    }
    return page;
}

void ReviewPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::dailyReview, &ReviewPage::build, PageRefresh::observesOwnInputs);
}

void ReviewPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
}

}  // namespace ZurevEdaveMac
