#include "app/Views/Habit/HabitReviewPage.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <cmath>
#include <memory>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/DateContext.h"
#include "app/Presentation/FieldCaret.h"
#include "app/Views/Habit/HabitPageModel.h"
#include "app/Views/Habit/HabitReviewCardView.h"
#include "app/Views/Habit/HabitViews.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Design/PageViews.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdaveCore::TavikPendingConfirmationResolution;
using ZurevEdaveCore::TavikSharedStateRecord;
using ZurevEdavePlatform::Uuid;

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

TavikPanel *titledPanel(const QString &title, const QString &symbol, const QString &detail, QWidget *parent) {
    return new TavikPanel(TavikPanelTitleContent{title, symbol, detail, AppTheme::accent(), std::nullopt},
                          TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
}

}  // namespace

HabitReviewPage::HabitReviewPage(Environment environment, QWidget *parent)
    : TavikView(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("page-habitReview"));
    HabitPageModel::Stores stores;
    stores.habits = environment_.habits;
    stores.ai = environment_.ai;
    stores.clock = environment_.clock;
    model_ = new HabitPageModel(std::move(stores), this);
    page_ = new TavikPage(HabitReviewFigures::railThreshold, 18, 20, 40, false, this);

    headerMenu_ = new HabitCadenceMenu(*model_, true);
    header_ = new PageHeader(QStringLiteral("习惯回顾"), QStringLiteral("我会结合每天的记录，慢慢学会怎样更懂你。"),
                             std::nullopt, false, headerMenu_, this);
    page_->addContent(header_);
    body_ = todayStack(TavikStack::Axis::horizontal, 18, TavikStack::Align::leading, this);
    body_->setObjectName(QStringLiteral("habitBody"));
    body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    main_ = todayStack(TavikStack::Axis::vertical, metric(18), TavikStack::Align::fill, body_);
    main_->setObjectName(QStringLiteral("habitMain"));
    main_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(body_)->addWidget(main_);
    rail_ = todayStack(TavikStack::Axis::vertical, metric(18), TavikStack::Align::fill, body_);
    rail_->setObjectName(QStringLiteral("habitRail"));
    rail_->setFixedWidth(static_cast<int>(HabitReviewFigures::railWidth));
    stackOf(body_)->addWidget(rail_);
    page_->addContent(body_);

    // The model publishes on the turn after the store: never under the clicked button.
    connect(model_, &HabitPageModel::changed, this, &HabitReviewPage::render);
    updateWidths();
    render();
}

HabitReviewPage::~HabitReviewPage() = default;

QWidget *HabitReviewPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.habits == nullptr || services.ai == nullptr) return nullptr;
    Environment environment;
    environment.habits = services.habits;
    environment.ai = services.ai;
    if (DateContextStore *dates = services.dateContext) environment.clock = [dates] { return dates->now(); };
    environment.onOpenTimeline = [navigate = context.navigate] {
        if (navigate) navigate(TavikDestination::timeline);
    };
    return new HabitReviewPage(std::move(environment));
}

void HabitReviewPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::habitReview, &HabitReviewPage::build, PageRefresh::observesOwnInputs);
}

void HabitReviewPage::flushRendering() {
    model_->flush();
}

int HabitReviewPage::evaluationCount() const {
    return model_->evaluationCount();
}

void HabitReviewPage::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    // The batch counts as seen only while the page that asked is on screen.
    model_->evaluateOnEntry([page = QPointer<HabitReviewPage>(this)] { return page && page->isVisible(); });
}

void HabitReviewPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
    const bool rail = HabitReviewFigures::showsRail(width()) != showsRail_;
    updateWidths();
    if (rail) model_->requestRefresh();
}

void HabitReviewPage::updateWidths() {
    showsRail_ = HabitReviewFigures::showsRail(width());
    const int contentWidth = static_cast<int>(showsRail_ ? HabitReviewFigures::railThreshold
                                                         : HabitReviewFigures::narrowContentWidth);
    // The column takes the page's width up to the content width of the layout.
    const int available = std::max(0, width() - 2 * static_cast<int>(std::ceil(metric(26))));
    header_->setMaximumWidth(contentWidth);
    const int bodyWidth = std::min(contentWidth, available);
    body_->setFixedWidth(bodyWidth);
    main_->setFixedWidth(std::max(0, bodyWidth - (showsRail_ ? static_cast<int>(HabitReviewFigures::railWidth) + 18 : 0)));
    rail_->setVisible(showsRail_);
}

std::vector<HabitReviewCardView *> HabitReviewPage::cardViews() const {
    std::vector<HabitReviewCardView *> views;
    for (int i = 0; i < stackOf(main_)->count(); ++i)
        if (auto *view = qobject_cast<HabitReviewCardView *>(stackOf(main_)->itemAt(i)->widget())) views.push_back(view);
    return views;
}

QStringList HabitReviewPage::visibleTexts(QWidget *area) const {
    QWidget *root = area ? area : main_;
    QStringList texts;
    for (TavikText *text : root->findChildren<TavikText *>())
        if (text->isVisibleTo(root) && !text->text().isEmpty()) texts << text->text();
    return texts;
}

void HabitReviewPage::render() {
    ++renders_;
    const HabitPageModel::Figures &figures = model_->figures();
    const std::vector<HabitReviewCard> &pending = figures.pending;
    const std::vector<HabitReviewCard> &displayed = figures.displayed;
    const bool animate = environment_.animatesEntrance && !entered_;

    // A correction being typed is rebuilt under the user's hands: its row's
    // field takes the focus and the caret back afterwards.
    QString typingRow;
    FieldCaret caret;
    if (auto *typing = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        typing != nullptr && confirmations_ != nullptr && confirmations_->isAncestorOf(typing)) {
        for (QWidget *row = typing->parentWidget(); row != nullptr && row != confirmations_; row = row->parentWidget())
            if (row->objectName().startsWith(QLatin1String("confirmation-"))) typingRow = row->objectName();
        caret = FieldCaret::of(*typing);
    }

    // Take the column apart; card views stay for the cards still listed.
    while (QLayoutItem *item = stackOf(main_)->takeAt(0)) {
        QWidget *widget = item->widget();
        delete item;
        if (widget == nullptr || qobject_cast<HabitReviewCardView *>(widget)) continue;
        widget->hide();
        widget->deleteLater();
    }
    confirmations_ = overview_ = remembered_ = empty_ = nullptr;
    rhythm_ = nullptr;

    if (!figures.confirmations.empty()) {
        confirmations_ = confirmationsPanel(main_);
        stackOf(main_)->addWidget(confirmations_);
    }
    QLineEdit *retyped = nullptr;
    if (!typingRow.isEmpty() && confirmations_ != nullptr)
        if (auto *row = confirmations_->findChild<QWidget *>(typingRow)) retyped = row->findChild<QLineEdit *>();
    if (figures.batch && !pending.empty()) {
        overview_ = overviewPanel(main_);
        if (animate) TavikAppear::apply(overview_, 0);
        stackOf(main_)->addWidget(overview_);
    }
    if (!figures.remembered.empty() || !figures.legacy.empty()) {
        remembered_ = rememberedPanel(main_);
        stackOf(main_)->addWidget(remembered_);
    }
    if (pending.empty()) {
        empty_ = emptyStatePanel(main_);
        if (animate) TavikAppear::apply(empty_, 0);
        stackOf(main_)->addWidget(empty_);
    }

    std::map<Uuid, HabitReviewCardView *> kept;
    for (std::size_t i = 0; i < displayed.size(); ++i) {
        HabitReviewCardView *view = cardView(displayed[i], i);
        kept[displayed[i].id] = view;
        stackOf(main_)->addWidget(view);
    }
    for (auto &[id, view] : cards_)
        if (!kept.contains(id)) {
            view->hide();
            view->deleteLater();
        }
    cards_ = std::move(kept);

    auto *footer = new TavikText(
        QStringLiteral("我会基于真实记录分享观察；你可以自由补充或纠正，已记住的内容也可以撤销。"), {11},
        Color::tertiaryInk(), main_);
    footer->setObjectName(QStringLiteral("footerNote"));
    stackOf(main_)->addWidget(footer);

    // The rail: the first pending card's evidence, then the rhythm.
    DayPages::clearStack(rail_);
    rhythm_ = new HabitRhythmPanel(*model_, showsRail_ ? rail_ : main_);
    if (showsRail_) {
        if (!pending.empty())
            stackOf(rail_)->addWidget(new HabitEvidencePanel(pending.front(), environment_.onOpenTimeline, rail_));
        stackOf(rail_)->addWidget(rhythm_);
        if (animate) TavikAppear::apply(rail_, 2);
    } else {
        stackOf(main_)->addWidget(rhythm_);
    }
    DayPages::showNewChildren(main_);
    DayPages::showNewChildren(rail_);
    if (retyped != nullptr) caret.restoreIn(*retyped);
    if (isVisible()) entered_ = true;
}

HabitReviewCardView *HabitReviewPage::cardView(const HabitReviewCard &card, std::size_t index) {
    const HabitPageModel::Figures &figures = model_->figures();
    HabitReviewCardView::Inputs inputs;
    inputs.card = card;
    inputs.positionText = HabitReviewFigures::positionText(card, figures.cards, figures.batch);
    inputs.showsInlineEvidence = evidenceCardID_ == card.id;
    inputs.isResponding = figures.responding.contains(card.id);
    inputs.errorText = figures.lastError;
    if (auto found = cards_.find(card.id); found != cards_.end()) {
        found->second->setInputs(std::move(inputs));
        return found->second;
    }

    HabitReviewCardView::Actions actions;
    const Uuid id = card.id;
    const QPointer<HabitPageModel> model(model_);
    // The card value handed to the view when the user sends.
    auto handed = std::make_shared<QPointer<HabitReviewCardView>>();
    actions.onSendMessage = [model, handed](const QString &text) {
        if (model && *handed) model->sendMessage(text, (*handed)->inputs().card);
    };
    actions.onAcceptRuleSuggestion = [model, id] {
        if (model) model->acceptRuleSuggestion(id);
    };
    actions.onUndo = [model, id] {
        if (model) model->undoAnswer(id);
    };
    actions.onToggleEvidence = [this, id] {
        evidenceCardID_ = evidenceCardID_ == id ? std::nullopt : std::optional<Uuid>(id);
        model_->requestRefresh();
    };
    actions.onOpenTimeline = environment_.onOpenTimeline;
    auto *view = new HabitReviewCardView(std::move(inputs), std::move(actions), main_);
    *handed = view;
    if (environment_.animatesEntrance) TavikAppear::apply(view, static_cast<int>(std::min<std::size_t>(index + 1, 3)));
    return view;
}

TavikPanel *HabitReviewPage::confirmationsPanel(QWidget *parent) {
    TavikPanel *panel = titledPanel(QStringLiteral("需要你确认"), iconNamed("questionmark.circle"),
                                    QStringLiteral("地点候选会在多次真实到访后出现；你的决定会同步到另一台设备。"), parent);
    panel->setObjectName(QStringLiteral("confirmations"));
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(12), TavikStack::Align::fill, panel);
    const std::vector<TavikSharedStateRecord> &records = model_->figures().confirmations;
    for (std::size_t i = 0; i < records.size(); ++i) {
        stackOf(column)->addWidget(confirmationRow(records[i], column));
        if (i + 1 < records.size()) {
            auto *rule = new TavikRule(Color::border().opacity(0.6), column);
            rule->setObjectName(QStringLiteral("confirmationRule"));
            stackOf(column)->addWidget(rule);
        }
    }
    panel->addContent(column);
    return panel;
}

QWidget *HabitReviewPage::confirmationRow(const TavikSharedStateRecord &record, QWidget *parent) {
    QWidget *row = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::fill, parent);
    row->setObjectName(QStringLiteral("confirmation-") + qs(record.id.uuidString()));
    const auto content = record.pendingConfirmationContent();
    if (!content) return row;
    stackOf(row)->setPadding(0, 4, 0, 4);
    stackOf(row)->addWidget(new TavikText(qs(content->question), {14, QFont::Medium}, Color::ink(), row));
    if (!content->detail.empty())
        stackOf(row)->addWidget(new TavikText(qs(content->detail), {12}, Color::secondaryInk(), row));

    QWidget *decisions = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, row);
    auto *confirm = new TavikButton(QStringLiteral("确认"), primaryCTA(), decisions);
    auto *reject = new TavikButton(QStringLiteral("不正确"), secondaryCTA(), decisions);
    stackOf(decisions)->addWidget(confirm);
    stackOf(decisions)->addWidget(reject);
    stackOf(decisions)->addFlexibleSpace();
    stackOf(row)->addWidget(decisions);

    QWidget *correction = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, row);
    auto *field = new QLineEdit(correction);
    field->setObjectName(QStringLiteral("correctionField"));
    field->setPlaceholderText(QStringLiteral("改成自己的地点名称"));
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const Uuid id = record.id;
    if (auto typed = confirmationCorrections_.find(id); typed != confirmationCorrections_.end())
        field->setText(typed->second);
    stackOf(correction)->addWidget(field);
    auto *save = new TavikButton(QStringLiteral("保存修改"), secondaryCTA(), correction);
    const auto updateSave = [save, field] {
        save->setEnabled(!ZurevEdavePlatform::Text::trimmed(field->text().toStdString()).empty());
    };
    updateSave();
    connect(field, &QLineEdit::textChanged, save, [this, id, field, updateSave] {
        confirmationCorrections_[id] = field->text();
        updateSave();
    });
    stackOf(correction)->addWidget(save);
    stackOf(row)->addWidget(correction);

    const std::map<Uuid, QString> &errors = model_->figures().confirmationErrors;
    if (auto refused = errors.find(id); refused != errors.end()) {
        auto *error = new TavikText(refused->second, {12}, AppTheme::warning(), row);
        error->setObjectName(QStringLiteral("confirmationError"));
        stackOf(row)->addWidget(error);
    }

    connect(confirm, &QAbstractButton::clicked, this,
            [this, record] { resolve(record, TavikPendingConfirmationResolution::confirmed); });
    connect(reject, &QAbstractButton::clicked, this,
            [this, record] { resolve(record, TavikPendingConfirmationResolution::rejected); });
    connect(save, &QAbstractButton::clicked, this,
            [this, record] { resolve(record, TavikPendingConfirmationResolution::corrected); });
    return row;
}

void HabitReviewPage::resolve(const TavikSharedStateRecord &record, TavikPendingConfirmationResolution resolution) {
    std::optional<std::string> typed;
    if (auto found = confirmationCorrections_.find(record.id); found != confirmationCorrections_.end())
        typed = found->second.toStdString();
    model_->resolveConfirmation(record, resolution, typed);
}

TavikPanel *HabitReviewPage::overviewPanel(QWidget *parent) {
    const HabitPageModel::Figures &figures = model_->figures();
    const HabitReviewBatch &batch = *figures.batch;
    auto *panel = new TavikPanel(TavikPanelLevel::inline_, 18, std::nullopt, parent);
    panel->setObjectName(QStringLiteral("overview"));
    QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::center, panel);
    stackOf(row)->addWidget(new TavikIconWell(iconNamed("sparkles"), AppTheme::accent(), 36, row));
    QWidget *texts = todayStack(TavikStack::Axis::vertical, 3, TavikStack::Align::leading, row);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *headline = new TavikText(HabitReviewFigures::overviewHeadline(figures.cards, batch, figures.pending.size()),
                                   {15, QFont::DemiBold}, Color::ink(), texts);
    headline->setObjectName(QStringLiteral("overviewHeadline"));
    stackOf(texts)->addWidget(headline);
    stackOf(texts)->addWidget(new TavikText(qs(batch.introDetail), {12}, Color::secondaryInk(), texts));
    stackOf(row)->addWidget(texts);
    stackOf(row)->addFlexibleSpace(8);
    stackOf(row)->addWidget(new TavikText(QStringLiteral("可以慢慢聊"), {11}, Color::tertiaryInk(), row));
    panel->addContent(row);
    return panel;
}

TavikPanel *HabitReviewPage::rememberedPanel(QWidget *parent) {
    const HabitPageModel::Figures &figures = model_->figures();
    TavikPanel *panel = titledPanel(QStringLiteral("我记住的你"), iconNamed("heart.text.square"),
                                    QStringLiteral("这些理解会帮助我整理以后相似的日子"), parent);
    panel->setObjectName(QStringLiteral("remembered"));
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::fill, panel);
    const auto retireButton = [this](const HabitPersonalRule &rule, const QString &label, QWidget *row) {
        auto *button = new TavikButton(label, linkAction(), row);
        connect(button, &QAbstractButton::clicked, model_, [model = model_, rule] { model->retireRule(rule); });
        return button;
    };
    const std::vector<HabitPersonalRule> &remembered = figures.remembered;
    for (std::size_t i = 0; i < std::min(remembered.size(), HabitReviewFigures::ruleLimit); ++i) {
        const HabitPersonalRule &rule = remembered[i];
        QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::leading, column);
        row->setObjectName(QStringLiteral("rememberedRule"));
        QWidget *mark = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::leading, row);
        stackOf(mark)->setPadding(0, 3, 0, 0);
        stackOf(mark)->addWidget(new TavikSymbol(iconNamed("sparkles"), 11, QFont::Medium, AppTheme::accent(), mark));
        stackOf(row)->addWidget(mark);
        auto *text = new TavikText(qs(rule.naturalLanguageRule.value_or(rule.scopeText)), {13}, Color::ink(), row);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(row)->addWidget(text);
        stackOf(row)->addFlexibleSpace(4);
        stackOf(row)->addWidget(retireButton(rule, QStringLiteral("不再记"), row));
        stackOf(column)->addWidget(row);
    }
    const std::vector<HabitPersonalRule> &legacy = figures.legacy;
    if (!legacy.empty()) {
        if (!remembered.empty()) {
            auto *rule = new TavikRule(Color::border().opacity(0.6), column);
            rule->setObjectName(QStringLiteral("legacyRule"));
            stackOf(column)->addWidget(rule);
        }
        stackOf(column)->addWidget(
            new TavikText(QStringLiteral("旧版按应用确认的归类只作参考，我不会单凭应用名判断用途。"), {11},
                          Color::secondaryInk(), column));
        for (std::size_t i = 0; i < std::min(legacy.size(), HabitReviewFigures::ruleLimit); ++i) {
            const HabitPersonalRule &rule = legacy[i];
            QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::leading, column);
            row->setObjectName(QStringLiteral("legacyRow"));
            auto *text = new TavikText(qs(rule.conditionAppName) + QStringLiteral(" → ") + qs(rule.conclusionCategory),
                                       {13}, Color::ink(), row);
            text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            stackOf(row)->addWidget(text);
            stackOf(row)->addFlexibleSpace(4);
            stackOf(row)->addWidget(retireButton(rule, QStringLiteral("停用"), row));
            stackOf(column)->addWidget(row);
        }
    }
    panel->addContent(column);
    return panel;
}

TavikPanel *HabitReviewPage::emptyStatePanel(QWidget *parent) {
    auto *panel = new TavikPanel(TavikPanelLevel::inline_, 18, std::nullopt, parent);
    panel->setObjectName(QStringLiteral("emptyState"));
    const HabitPageModel::Figures &figures = model_->figures();
    EmptyStateView::Content content;
    content.title = HabitReviewFigures::emptyStateTitle(figures.aiConfigured);
    content.message =
        HabitReviewFigures::emptyStateMessage(figures.aiConfigured, figures.lastError, figures.nextReviewText);
    content.symbol = iconNamed("sparkles");
    content.showsChrome = false;
    panel->addContent(new EmptyStateView(content, panel));
    return panel;
}

}  // namespace ZurevEdaveMac
