#include "app/Views/Footprints/FootprintsPage.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "app/Capture/ActivityClassifier.h"
#include "app/Design/FocusRegistry.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/PageShellHooks.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Design/PageViews.h"
#include "app/Views/Footprints/FootprintsPageModel.h"
#include "platform/DateFormat.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

QString clock(Date date) {
    return QString::fromStdString(ZurevEdavePlatform::DateFormat::shortTime(date));
}

}  // namespace

FootprintsPlaceRow::FootprintsPlaceRow(const ActivityTimelineItem &item, QWidget *parent)
    : QAbstractButton(parent), rowID_(FootprintsFigures::rowID(item)) {
    setObjectName(rowID_);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const TimelineAnnotation &annotation = *item.annotation;
    const QString place = FootprintsFigures::trimmed(annotation.placeName);
    setAccessibleName(place);
    content_ = todayStack(TavikStack::Axis::horizontal, 12, TavikStack::Align::center, this);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stackOf(content_)->setPadding(0, 10, 0, 10);
    auto *start = new TavikText(clock(item.start), {12, QFont::DemiBold, FontDesign::monospaced},
                                Color::secondaryInk(), content_);
    start->setFixedWidth(58);
    stackOf(content_)->addWidget(start);
    QWidget *texts = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::leading, content_);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(texts)->addWidget(new TavikText(place, {14, QFont::DemiBold}, Color::ink(), texts));
    stackOf(texts)->addWidget(
        new TavikText(FootprintsFigures::trimmed(annotation.activityLabel), {12}, Color::secondaryInk(), texts));
    stackOf(texts)->addWidget(new TavikText(clock(item.start) + QStringLiteral("–") + clock(item.end) +
                                                QStringLiteral(" · ") +
                                                QString::fromStdString(ActivityFormatter::time(item.duration())),
                                            {11, QFont::Normal, FontDesign::monospaced}, Color::tertiaryInk(), texts));
    stackOf(content_)->addWidget(texts);
    stackOf(content_)->addWidget(new TavikSymbol(iconNamed("chevron.right"), 11, QFont::Medium, Color::tertiaryInk(),
                                                 content_));
}

QStringList FootprintsPlaceRow::texts() const {
    QStringList result;
    for (TavikText *text : content_->findChildren<TavikText *>()) result << text->text();
    return result;
}

QSize FootprintsPlaceRow::sizeHint() const {
    return {400, heightForWidth(400)};
}

QSize FootprintsPlaceRow::minimumSizeHint() const {
    return {0, heightForWidth(400)};
}

int FootprintsPlaceRow::heightForWidth(int width) const {
    return content_->layout()->heightForWidth(width);
}

void FootprintsPlaceRow::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    content_->setGeometry(rect());
}

void FootprintsPlaceRow::paintEvent(QPaintEvent *) {
    if (!hasFocus() && !isDown()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::accentSoft().qcolor(TavikEnv::isDark(this)));
    painter.drawRoundedRect(QRectF(rect()).adjusted(-6, 1, 6, -1), 8, 8);
}

void FootprintsPlaceRow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

FootprintsPage::FootprintsPage(Environment environment, Date selectedDate, QWidget *parent)
    : TavikView(parent), environment_(std::move(environment)), focus_(std::make_unique<FocusRegistry>()) {
    setObjectName(QStringLiteral("page-footprints"));
    model_ = new FootprintsPageModel({environment_.store, environment_.activity, environment_.location,
                                      environment_.clock, environment_.onConnectLocation},
                                     selectedDate, this);
    page_ = new TavikPage(920, 18, 20, 40, false, this);

    QWidget *buttons = todayStack(TavikStack::Axis::horizontal, 6, TavikStack::Align::center, this);
    locationButton_ = new TavikButton(QStringLiteral("连接位置"), smallAction(true), buttons);
    locationButton_->setObjectName(QStringLiteral("locationButton"));
    connect(locationButton_, &QAbstractButton::clicked, model_, &FootprintsPageModel::locationAction);
    stackOf(buttons)->addWidget(locationButton_);
    sourcesButton_ = new TavikButton(QStringLiteral("连接数据源"), smallAction(false), buttons);
    connect(sourcesButton_, &QAbstractButton::clicked, this, [this] {
        if (environment_.onOpenSources) environment_.onOpenSources();
    });
    stackOf(buttons)->addWidget(sourcesButton_);
    header_ = new PageHeader(QStringLiteral("足迹"), model_->figures().headerDate, std::nullopt, false, buttons, this);

    auto *statusPanel =
        new TavikPanel(TavikPanelTitleContent{QStringLiteral("空间状态"), std::nullopt, std::nullopt,
                                              AppTheme::accent(), std::nullopt},
                       TavikPanelLevel::inline_, std::nullopt, std::nullopt, this);
    QWidget *statusRow = todayStack(TavikStack::Axis::horizontal, 12, TavikStack::Align::center, statusPanel);
    stackOf(statusRow)->addWidget(new TavikIconWell(iconNamed("mappin.and.ellipse"), AppTheme::accent(), 36, statusRow));
    QWidget *statusTexts = todayStack(TavikStack::Axis::vertical, 3, TavikStack::Align::leading, statusRow);
    statusTexts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    status_ = new TavikText(QString(), {13}, Color::ink(), statusTexts);
    status_->setObjectName(QStringLiteral("locationStatus"));
    stackOf(statusTexts)->addWidget(status_);
    latestPlace_ = new TavikText(QString(), {12}, Color::secondaryInk(), statusTexts);
    latestPlace_->setObjectName(QStringLiteral("latestPlace"));
    stackOf(statusTexts)->addWidget(latestPlace_);
    stackOf(statusRow)->addWidget(statusTexts);
    statusPanel->addContent(statusRow);

    places_ = new TavikPanel(TavikPanelTitleContent{QStringLiteral("地点记录"), std::nullopt, std::nullopt,
                                                    AppTheme::accent(), std::nullopt},
                             TavikPanelLevel::inline_, std::nullopt, std::nullopt, this);
    placeList_ = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, places_);
    placeList_->setObjectName(QStringLiteral("placeList"));
    places_->addContent(placeList_);

    const std::vector<QWidget *> sections{header_, statusPanel, places_};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        TavikAppear::apply(sections[i], static_cast<int>(i));
        page_->addContent(sections[i]);
    }

    connect(model_, &FootprintsPageModel::changed, this, &FootprintsPage::render);
    render();
}

FootprintsPage::~FootprintsPage() = default;

QWidget *FootprintsPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.store == nullptr || services.activity == nullptr) return nullptr;
    Environment environment;
    environment.store = services.store;
    environment.activity = services.activity;
    environment.location = services.location;
    if (DateContextStore *dates = services.dateContext) environment.clock = [dates] { return dates->now(); };
    environment.setInspectorSourceFocusID = context.setInspectorSourceFocusID;
    environment.onSelectTimelineItem = context.selectTimelineItem;
    const auto navigate = context.navigate;
    environment.onOpenTimeline = [navigate] {
        if (navigate) navigate(TavikDestination::timeline);
    };
    environment.onOpenSources = [navigate] {
        if (navigate) navigate(TavikDestination::sources);
    };
    auto *page = new FootprintsPage(std::move(environment), context.selectedDate);
    PageShellHooks::attach(page, context, services.dateContext);
    return page;
}

void FootprintsPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::footprints, &FootprintsPage::build, PageRefresh::observesOwnInputs);
}

void FootprintsPage::setSelectedDate(Date date) {
    model_->setSelectedDate(date);
}

void FootprintsPage::flushRendering() {
    model_->flush();
}

bool FootprintsPage::returnFocus(const std::string &focusID) {
    return focus_->restoreFocus(QString::fromStdString(focusID));
}

std::vector<FootprintsPlaceRow *> FootprintsPage::placeRows() const {
    std::vector<FootprintsPlaceRow *> rows;
    for (int i = 0; i < stackOf(placeList_)->count(); ++i)
        if (auto *row = qobject_cast<FootprintsPlaceRow *>(stackOf(placeList_)->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

void FootprintsPage::render() {
    ++renders_;
    const FootprintsPageModel::Figures &figures = model_->figures();
    header_->contextText()->setText(figures.headerDate);
    locationButton_->setText(figures.locationConnected ? QStringLiteral("停止位置记录") : QStringLiteral("连接位置"));
    locationButton_->updateGeometry();
    status_->setText(figures.statusText);
    latestPlace_->setText(figures.latestPlace);
    latestPlace_->setVisible(!figures.latestPlace.isEmpty());

    const std::vector<ActivityTimelineItem> &items = figures.places;

    // The rows are rebuilt only when the places changed, so focus stays put.
    if (listBuilt_ && items == shownItems_) return;
    listBuilt_ = true;
    shownItems_ = items;
    DayPages::clearStack(placeList_);
    if (items.empty()) {
        EmptyStateView::Content empty;
        empty.title = QStringLiteral("还没有地点记录");
        empty.message = QStringLiteral(
            "连接地点来源后，这里会显示去过哪里、停留多久。也可以先从时间线打开一段记录，手动标注地点和活动。");
        empty.symbol = iconNamed("mappin.and.ellipse");
        empty.actionTitle = QStringLiteral("打开时间线");
        empty.action = [this] {
            if (environment_.onOpenTimeline) environment_.onOpenTimeline();
        };
        empty.secondaryTitle = QStringLiteral("连接数据源");
        empty.secondaryAction = [this] {
            if (environment_.onOpenSources) environment_.onOpenSources();
        };
        empty.showsChrome = false;
        stackOf(placeList_)->addWidget(new EmptyStateView(empty, placeList_));
    } else {
        for (const ActivityTimelineItem &item : items) {
            auto *row = new FootprintsPlaceRow(item, placeList_);
            focus_->add(row->rowID(), row);
            connect(row, &QAbstractButton::clicked, this, [this, item, id = row->rowID().toStdString()] {
                if (environment_.setInspectorSourceFocusID) environment_.setInspectorSourceFocusID(id);
                if (environment_.onSelectTimelineItem) environment_.onSelectTimelineItem(item, id);
            });
            stackOf(placeList_)->addWidget(row);
            stackOf(placeList_)->addWidget(new TavikRowDivider(0, 0, placeList_));
        }
    }
    DayPages::showNewChildren(placeList_);
}

void FootprintsPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
}

}  // namespace ZurevEdaveMac
