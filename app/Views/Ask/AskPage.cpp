#include "app/Views/Ask/AskPage.h"

#include <QFontMetricsF>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>

#include <cmath>

#include "app/Design/ChipFlow.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/RoundedBox.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/AppServices.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/DateContext.h"
#include "app/Design/SectionViews.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

namespace {

QString qs(std::string_view text) {
    return qtext(text);
}

TavikText *label(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent, int lines = 0) {
    return textLabel(text, font, color, parent, lines);
}

TavikPanel *titledPanel(const QString &title, const QString &symbol, const ThemeColor &accent,
                        std::optional<ThemeColor> tint, QWidget *parent) {
    return new TavikPanel(TavikPanelTitleContent{title, symbol, std::nullopt, accent, std::nullopt},
                          TavikPanelLevel::inline_, std::nullopt, std::move(tint), parent);
}

TavikButton *smallButton(const QString &title, const char *symbol, QWidget *parent) {
    auto *button = new TavikButton(title, smallAction(false), parent);
    button->setSymbol(iconNamed(symbol));
    return button;
}

QWidget *slot(QWidget *parent) {
    QWidget *box = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, parent);
    box->hide();
    return box;
}

// The faces an answer is drawn in, each with the labels and figures answers
// show in it. A face's first use loads it and draws its glyphs for the first
// time: done ahead, one face per idle turn, the first answer's frame does not
// pay for it.
struct AnswerFace {
    FontSpec font;
    const char *sample;
};
constexpr const char *answerFigures = "0123456789-:/.,%·… 年月日周天次个条篇封近";
const AnswerFace answerFaces[] = {
    {{14}, "找到了与这个问题相关的记录。"},
    {{12, QFont::DemiBold, FontDesign::monospaced}, ""},
    {{11, QFont::Normal, FontDesign::monospaced}, ""},
    {{11}, "已识别条件天篇笔记条快记长期记忆封沃岚信置信度保存查询重新查找整理成 AI 回答基于个来源查看依据"},
    {{11, QFont::DemiBold}, "相关日记证据片段长期记忆沃岚信"},
    {{13}, "换一个问题前往足迹查看依据"},
    {{13, QFont::Medium}, "没有找到相关记忆"},
    {{12}, "最近提问已保存查询"},
};

// Warms the next face; false once every face is warm (they stay warm for
// the whole process).
bool warmNextAnswerFace() {
    static std::size_t next = 0;
    if (next >= std::size(answerFaces)) return false;
    const AnswerFace &face = answerFaces[next++];
    const QString sample = QString::fromUtf8(face.sample) + QString::fromUtf8(answerFigures);
    const QFont font = tavikFont(face.font);
    QImage image(static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(sample))) + 8,
                 static_cast<int>(std::ceil(lineHeight(face.font.size))) + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.drawText(QPointF(2, baselineOffset(face.font.size) + 2), sample);
    return true;
}

}  // namespace

AskPage::AskPage(AskPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate, QString query, Actions actions,
                 QWidget *parent)
    : TavikView(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("page-ask"));
    model_ = new AskPageModel(std::move(stores), selectedDate, std::move(query), this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    page_ = new TavikPage(920, 18, 8, 40, false, this);

    auto *header = new PageHeader(QStringLiteral("询问"), QStringLiteral("询问你的过去，答案会回到证据。"), std::nullopt,
                                  false, nullptr, this);

    auto *inputPanel = new TavikPanel(TavikPanelLevel::inline_, 12, std::nullopt, this);
    inputPanel->setObjectName(QStringLiteral("askInput"));
    QWidget *bar = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, inputPanel);
    field_ = new TavikSearchField(QStringLiteral("问问你的过去…"), model_->query(), iconNamed("magnifyingglass"), true,
                                  bar);
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    field_->lineEdit()->setToolTip(
        QStringLiteral("按 %1 聚焦搜索").arg(QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText)));
    field_->setOnSubmit([this] { model_->run(); });
    connect(field_, &TavikSearchField::textWritten, this, [this](const QString &text) { model_->setQuery(text); });
    stackOf(bar)->addWidget(field_);
    searchButton_ = new TavikButton(QStringLiteral("查找"), primaryCTA(), bar);
    searchButton_->setObjectName(QStringLiteral("askRun"));
    connect(searchButton_, &QAbstractButton::clicked, this, [this] { model_->run(); });
    stackOf(bar)->addWidget(searchButton_);
    inputPanel->addContent(bar);

    aiSlot_ = slot(this);
    mainSlot_ = slot(this);
    recentSlot_ = slot(this);
    savedSlot_ = slot(this);
    const std::vector<std::pair<QWidget *, int>> sections{{header, 0}, {inputPanel, 1}, {aiSlot_, 2},
                                                          {mainSlot_, 2}, {recentSlot_, 3}, {savedSlot_, 4}};
    for (const auto &[section, index] : sections) {
        TavikAppear::apply(section, index);
        page_->addContent(section);
    }

    // Ctrl+F reaches the question field only while this page holds the focus chain.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] { field_->setFocused(true); });

    connect(model_, &AskPageModel::changed, refresh_, &CoalescedRefresh::request);
    connect(model_, &AskPageModel::queryChanged, this, [this](const QString &text) {
        if (field_->text() != text) field_->setText(text);
        // The button's state follows the text at once; it renders nothing else.
        searchButton_->setEnabled(model_->canRun());
    });
    render();
}

QWidget *AskPage::build(ShellPageContext &context) {
    AppServices &services = context.services;
    if (services.store == nullptr) return nullptr;
    AskPageModel::Stores stores;
    stores.store = services.store;
    stores.activity = services.activity;
    stores.ai = services.ai;
    stores.library = context.library;
    stores.location = services.location;
    stores.feedback = services.feedback;
    if (DateContextStore *dates = services.dateContext) stores.clock = [dates] { return dates->now(); };
    Actions actions;
    if (context.navigate)
        actions.openFootprints = [navigate = context.navigate] { navigate(TavikDestination::footprints); };
    actions.showEvidence = context.revealEvidence;
    auto *page = new AskPage(std::move(stores), context.selectedDate, context.askQuery, std::move(actions));
    if (context.setAskQuery)
        connect(&page->model(), &AskPageModel::queryChanged, page, context.setAskQuery);
    if (DateContextStore *dates = services.dateContext) {
        AskPageModel *model = &page->model();
        connect(dates, &DateContextStore::selectedDateChanged, model,
                [model, dates] { model->setSelectedDate(dates->selectedDate()); });
    }
    return page;
}

void AskPage::registerWithShell() {
    PageRouting::registerPage(TavikDestination::ask, &AskPage::build, PageRefresh::observesOwnInputs);
}

void AskPage::flushRendering() {
    refresh_->flush();
}

void AskPage::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    page_->setGeometry(rect());
}

void AskPage::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    // Once the page has come in, the copies a question needs are taken ahead
    // of it, one store per turn, and then the answer's faces are loaded, one
    // per turn, so that asking blocks no frame.
    QTimer::singleShot(prepareDelayMilliseconds, this, &AskPage::prepare);
}

void AskPage::prepare() {
    if (isVisible() && (model_->prepareNext() || warmNextAnswerFace())) QTimer::singleShot(0, this, &AskPage::prepare);
}

void AskPage::environmentChanged() {
    aiKey_.clear();
    mainKey_.clear();
    recentKey_.clear();
    savedKey_.clear();
    refresh_->request();
    TavikView::environmentChanged();
}

void AskPage::render() {
    ++renders_;
    searchButton_->setText(model_->isSearching() ? QStringLiteral("查找中…") : QStringLiteral("查找"));
    searchButton_->setEnabled(model_->canRun());
    renderModelAnswer();
    renderMain();
    renderRecent();
    renderSaved();
}

void AskPage::renderModelAnswer() {
    const bool shows = model_->showsModelAnswer();
    const std::string text = shows ? model_->modelAnswerText() : std::string();
    const bool evidence = shows && model_->modelAnswerHasEvidence();
    const std::string key =
        shows ? "1|" + text + "|" + (evidence ? std::to_string(model_->modelEvidence().size()) : "-") : "0";
    if (key == aiKey_) return;
    aiKey_ = key;
    clearSection(stackOf(aiSlot_));
    aiSlot_->setVisible(shows);
    if (!shows) return;
    TavikPanel *panel = titledPanel(QStringLiteral("AI 整理"), iconNamed("sparkles"), AppTheme::accent(),
                                    AppTheme::accent(), aiSlot_);
    panel->setObjectName(QStringLiteral("askModelAnswer"));
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::leading, panel);
    aiAnswer_ = selectableText(qs(text), {13}, Color::ink(), column);
    aiAnswer_->setObjectName(QStringLiteral("askModelAnswerText"));
    stackOf(column)->addWidget(aiAnswer_);
    // Offered only for an answer whose citations name records that were sent.
    if (evidence) {
        auto *link = new TavikButton(
            QStringLiteral("查看依据（%1）").arg(static_cast<qulonglong>(model_->modelEvidence().size())), linkAction(),
            column);
        link->setSymbol(iconNamed("doc.on.doc"));
        link->setObjectName(QStringLiteral("askModelEvidence"));
        connect(link, &QAbstractButton::clicked, this, [this] {
            if (actions_.showEvidence) actions_.showEvidence(qs(model_->modelEvidenceQuery()), model_->modelEvidence());
        });
        stackOf(column)->addWidget(link);
    }
    panel->addContent(column);
    stackOf(aiSlot_)->addWidget(panel);
    aiPanel_ = panel;
    if (isVisible()) panel->show();
}

void AskPage::renderMain() {
    const auto &answer = model_->answer();
    std::string key;
    if (answer) {
        key = "a|" + answer->id + "|" + std::to_string(model_->evidenceBuildCount()) + "|" +
              std::to_string(model_->isSaved(answer->query)) + std::to_string(model_->hasVerifiedConnection()) +
              std::to_string(model_->isModelAnswerRunning()) + std::to_string(model_->hasLocationData());
    } else {
        key = "s";
    }
    if (key == mainKey_) return;
    mainKey_ = key;
    clearSection(stackOf(mainSlot_));
    answerPanel_ = nullptr;
    suggestionsPanel_ = nullptr;
    summary_ = nullptr;
    TavikPanel *panel;
    if (answer) {
        panel = titledPanel(QStringLiteral("答案"), iconNamed("text.bubble"), AppTheme::accent(), std::nullopt, mainSlot_);
        panel->setObjectName(QStringLiteral("askAnswer"));
        panel->addContent(answerContent(panel));
        answerPanel_ = panel;
    } else {
        panel = titledPanel(QStringLiteral("建议提问"), iconNamed("lightbulb"), AppTheme::neutral(), std::nullopt,
                            mainSlot_);
        panel->setObjectName(QStringLiteral("askSuggestions"));
        panel->addContent(suggestions(panel));
        suggestionsPanel_ = panel;
    }
    stackOf(mainSlot_)->addWidget(panel);
    mainSlot_->setVisible(true);
    if (isVisible()) panel->show();
}

QWidget *AskPage::answerContent(QWidget *parent) {
    const AskPageModel::AskedAnswer &answer = *model_->answer();
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(16), TavikStack::Align::fill, parent);

    QWidget *actions = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, column);
    stackOf(actions)->addFlexibleSpace();
    if (model_->hasVerifiedConnection()) {
        const bool running = model_->isModelAnswerRunning();
        TavikButton *ai =
            smallButton(running ? QStringLiteral("整理中…") : QStringLiteral("整理成 AI 回答"), "sparkles", actions);
        ai->setObjectName(QStringLiteral("askModelRun"));
        ai->setEnabled(!running);
        connect(ai, &QAbstractButton::clicked, this, [this] { model_->requestModelAnswer(); });
        stackOf(actions)->addWidget(ai);
    }
    TavikButton *save = smallButton(QStringLiteral("保存查询"), "bookmark", actions);
    save->setObjectName(QStringLiteral("askSave"));
    save->setEnabled(!model_->isSaved(answer.query));
    connect(save, &QAbstractButton::clicked, this, [this, query = answer.query] { model_->saveQuery(query); });
    stackOf(actions)->addWidget(save);
    TavikButton *again = smallButton(QStringLiteral("重新查找"), "arrow.clockwise", actions);
    again->setObjectName(QStringLiteral("askReset"));
    connect(again, &QAbstractButton::clicked, this, [this] { model_->resetAnswer(); });
    stackOf(actions)->addWidget(again);
    stackOf(column)->addWidget(actions);

    if (!answer.memory.usedFilters.empty()) {
        QWidget *filters = todayStack(TavikStack::Axis::horizontal, metric(4), TavikStack::Align::center, column);
        stackOf(filters)->addWidget(label(QStringLiteral("已识别条件"), {11}, Color::tertiaryInk(), filters));
        for (const std::string &filter : answer.memory.usedFilters) {
            auto *capsule = new TodayCapsule(label(qs(filter), {11}, AppTheme::accent(), nullptr, 1),
                                             AppTheme::accentSoft(), std::nullopt, metric(8), metric(3), filters);
            stackOf(filters)->addWidget(capsule);
        }
        stackOf(filters)->addFlexibleSpace();
        stackOf(column)->addWidget(filters);
    }

    if (!model_->evidence().empty()) {
        stackOf(column)->addWidget(results(column));
    } else {
        stackOf(column)->addWidget(emptyState(column));
    }
    return column;
}

QWidget *AskPage::results(QWidget *parent) {
    const AskPageModel::AskedAnswer &answer = *model_->answer();
    const MemoryAnswer &memory = answer.memory;
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(16), TavikStack::Align::fill, parent);

    summary_ = selectableText(memory.summary.empty() ? qs(AskFigures::emptySummaryText) : qs(memory.summary), {14},
                              Color::ink(), column);
    summary_->setObjectName(QStringLiteral("askSummary"));
    stackOf(column)->addWidget(summary_);

    QWidget *counts = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::center, column);
    counts->setObjectName(QStringLiteral("askCounts"));
    for (const auto &[number, name] : AskFigures::countStats(memory)) {
        QWidget *stat = todayStack(TavikStack::Axis::horizontal, metric(4), TavikStack::Align::firstBaseline, counts);
        stackOf(stat)->addWidget(label(qs(number), {12, QFont::DemiBold, FontDesign::monospaced}, Color::ink(), stat));
        stackOf(stat)->addWidget(label(qs(name), {11}, Color::secondaryInk(), stat));
        stackOf(counts)->addWidget(stat);
    }
    stackOf(counts)->addFlexibleSpace();
    stackOf(column)->addWidget(counts);

    QWidget *evidenceRow = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::center, column);
    auto *evidence = new TavikButton(
        QStringLiteral("基于 %1 个来源 · 查看依据").arg(static_cast<qulonglong>(model_->evidence().size())),
        smallAction(false), evidenceRow);
    evidence->setSymbol(iconNamed("doc.on.doc"));
    evidence->setObjectName(QStringLiteral("askEvidence"));
    connect(evidence, &QAbstractButton::clicked, this, [this] {
        if (actions_.showEvidence && model_->answer())
            actions_.showEvidence(qs(model_->answer()->query), model_->evidence());
    });
    stackOf(evidenceRow)->addWidget(evidence);
    stackOf(evidenceRow)->addFlexibleSpace();
    stackOf(column)->addWidget(evidenceRow);

    const auto dayRow = [&](const ZazarEntry &entry, QWidget *owner) {
        QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(10), TavikStack::Align::firstBaseline, owner);
        TavikText *date = label(qs(entry.shortDate()), {11, QFont::Normal, FontDesign::monospaced},
                                Color::secondaryInk(), row, 1);
        date->setFixedWidth(60);
        date->setTextAlignment(Qt::AlignRight);
        stackOf(row)->addWidget(date);
        TavikText *text = label(qs(AskFigures::writtenText(entry)), {13}, Color::ink(), row, 2);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(row)->addWidget(text);
        return row;
    };
    const auto noteRow = [&](const MemoryNote &note, QWidget *owner) {
        QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::firstBaseline, owner);
        TavikText *date =
            label(qs(note.date), {11, QFont::Normal, FontDesign::monospaced}, Color::tertiaryInk(), row, 1);
        date->setFixedWidth(70);
        stackOf(row)->addWidget(date);
        TavikText *text = label(qs(note.text), {13}, Color::ink(), row, 2);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(row)->addWidget(text);
        return row;
    };
    const auto memoryRow = [&](const Memory &item, QWidget *owner) {
        QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::firstBaseline, owner);
        stackOf(row)->addWidget(
            new TavikSymbol(iconNamed("brain.head.profile"), 12, QFont::Normal, AppTheme::accent(), row));
        stackOf(row)->addWidget(label(qs(item.title), {13, QFont::Medium}, Color::ink(), row, 1));
        stackOf(row)->addFlexibleSpace();
        stackOf(row)->addWidget(
            label(QStringLiteral("置信度 %1").arg(item.confidence), {11}, Color::tertiaryInk(), row, 1));
        return row;
    };
    const auto letterRow = [&](const MonthlyLetter &letter, QWidget *owner) {
        QWidget *row = todayStack(TavikStack::Axis::vertical, metric(3), TavikStack::Align::leading, owner);
        stackOf(row)->addWidget(label(qs(letter.title), {13, QFont::Medium}, Color::ink(), row, 1));
        stackOf(row)->addWidget(label(qs(letter.body), {13}, Color::secondaryInk(), row, 3));
        return row;
    };

    const auto block = [&](const char *title, const char *symbol, auto &items, std::size_t cap, auto makeRow) {
        if (items.empty()) return;
        std::vector<QWidget *> rows;
        for (std::size_t i = 0; i < items.size() && i < cap; ++i) rows.push_back(makeRow(items[i], nullptr));
        stackOf(column)->addWidget(evidenceBlock(QString::fromUtf8(title), iconNamed(symbol), rows, column));
    };
    block("相关日记", "book.text", memory.entries, 5, dayRow);
    block("证据片段", "quote.opening", memory.notes, 8, noteRow);
    block("长期记忆", "brain.head.profile", memory.memories, SIZE_MAX, memoryRow);
    block("沃岚信", "envelope.open", memory.reflections, SIZE_MAX, letterRow);
    return column;
}

QWidget *AskPage::evidenceBlock(const QString &title, const QString &symbol, const std::vector<QWidget *> &rows,
                                QWidget *parent) {
    auto *box = new RoundedBox(12, Color::editor(), ThemeColor::clear(), parent);
    box->setObjectName(QStringLiteral("askBlock:") + title);
    auto *stack = new TavikStack(TavikStack::Axis::vertical, box);
    stack->setAlign(TavikStack::Align::fill);
    stack->setStackSpacing(metric(8));
    stack->setPadding(metric(12));
    QWidget *heading = todayStack(TavikStack::Axis::horizontal, metric(4), TavikStack::Align::center, box);
    stackOf(heading)->addWidget(new TavikSymbol(symbol, 11, QFont::Medium, Color::secondaryInk(), heading));
    stackOf(heading)->addWidget(label(title, {11, QFont::DemiBold}, Color::secondaryInk(), heading));
    stackOf(heading)->addFlexibleSpace();
    stack->addWidget(heading);
    for (QWidget *row : rows) {
        row->setParent(box);
        row->setObjectName(QStringLiteral("askBlockRow"));
        stack->addWidget(row);
    }
    return box;
}

QWidget *AskPage::emptyState(QWidget *parent) {
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::leading, parent);
    const bool place = model_->isPlaceQuestion();
    EmptyStateView::Content content;
    content.title = QStringLiteral("没有找到相关记忆");
    content.message =
        place ? qs(AskFigures::locationEmptyMessage(model_->hasLocationData())) : qs(AskFigures::noEvidenceMessage);
    content.symbol = iconNamed("sparkles");
    content.showsChrome = false;
    if (place) {
        content.actionTitle = QStringLiteral("前往足迹");
        content.action = [this] {
            if (actions_.openFootprints) actions_.openFootprints();
        };
    } else {
        content.actionTitle = QStringLiteral("换一个问题");
        content.action = [this] { model_->resetAnswer(); };
    }
    auto *empty = new EmptyStateView(std::move(content), column);
    empty->setObjectName(QStringLiteral("askEmpty"));
    empty->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(column)->addWidget(empty);
    if (place) {
        auto *other = new TavikButton(QStringLiteral("换一个问题"), linkAction(), column);
        other->setObjectName(QStringLiteral("askOtherQuestion"));
        connect(other, &QAbstractButton::clicked, this, [this] { model_->resetAnswer(); });
        stackOf(column)->addWidget(other);
    }
    return column;
}

QWidget *AskPage::suggestions(QWidget *parent) {
    QWidget *column = todayStack(TavikStack::Axis::vertical, 0, TavikStack::Align::fill, parent);
    const std::size_t count = std::size(AskFigures::suggestedQuestions);
    for (std::size_t i = 0; i < count; ++i) {
        const QString text = QString::fromUtf8(AskFigures::suggestedQuestions[i][0]);
        QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(10), TavikStack::Align::center, nullptr);
        stackOf(row)->setPadding(0, metric(7), 0, metric(7));
        auto *symbol = new TavikSymbol(QString::fromLatin1(AskFigures::suggestedQuestions[i][1]), 12, QFont::Medium,
                                       AppTheme::accent(), row);
        symbol->setFrameWidth(16);
        stackOf(row)->addWidget(symbol);
        stackOf(row)->addWidget(label(text, {13}, Color::ink(), row, 1));
        stackOf(row)->addFlexibleSpace();
        stackOf(row)->addWidget(new TavikSymbol(iconNamed("arrow.right"), 11, QFont::Normal, Color::tertiaryInk(), row));
        auto *button = new TodayRowButton(row, 0, false, column);
        button->setObjectName(QStringLiteral("askSuggestion"));
        button->setAccessibleName(text);
        connect(button, &QAbstractButton::clicked, this, [this, text] { model_->ask(text); });
        stackOf(column)->addWidget(button);
        if (i + 1 < count) stackOf(column)->addWidget(new TavikRowDivider(0, 0, column));
    }
    return column;
}

void AskPage::renderRecent() {
    const std::vector<std::string> recent = model_->recentQuestions();
    const bool shows = model_->answer().has_value() || !recent.empty();
    std::string key = shows ? "1" : "0";
    for (const std::string &question : recent) key += "|" + question;
    if (key == recentKey_) return;
    recentKey_ = key;
    clearSection(stackOf(recentSlot_));
    recentSlot_->setVisible(shows);
    recent_ = nullptr;
    if (!shows) return;
    QWidget *section = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::leading, recentSlot_);
    section->setObjectName(QStringLiteral("askRecent"));
    stackOf(section)->addWidget(new TavikGroupLabel(QStringLiteral("最近提问"), section));
    auto *chips = new QWidget(section);
    auto *flow = new ChipFlow(8, chips);
    for (const std::string &question : recent) {
        auto *chip = new FilterChip(qs(question), false, chips);
        connect(chip, &QAbstractButton::clicked, this, [this, question] { model_->ask(qs(question)); });
        flow->addWidget(chip);
    }
    chips->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(section)->addWidget(chips);
    stackOf(recentSlot_)->addWidget(section);
    recent_ = section;
    if (isVisible()) section->show();
}

void AskPage::renderSaved() {
    const std::vector<SavedQuery> &saved = model_->savedQueries();
    std::string key = std::to_string(saved.size());
    for (std::size_t i = 0; i < saved.size() && i < AskPageModel::savedChipLimit; ++i)
        key += "|" + saved[i].name + "\x1f" + saved[i].query + "\x1f" + std::to_string(saved[i].days);
    if (key == savedKey_) return;
    savedKey_ = key;
    clearSection(stackOf(savedSlot_));
    savedSlot_->setVisible(!saved.empty());
    saved_ = nullptr;
    if (saved.empty()) return;
    QWidget *section = todayStack(TavikStack::Axis::vertical, metric(8), TavikStack::Align::fill, savedSlot_);
    section->setObjectName(QStringLiteral("askSaved"));
    QWidget *heading = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::firstBaseline, section);
    stackOf(heading)->addWidget(new TavikGroupLabel(QStringLiteral("已保存查询"), heading));
    TavikText *count = label(QString::number(saved.size()), {12, QFont::DemiBold, FontDesign::monospaced},
                             Color::tertiaryInk(), heading);
    count->setObjectName(QStringLiteral("askSavedCount"));
    stackOf(heading)->addWidget(count);
    stackOf(heading)->addFlexibleSpace();
    stackOf(section)->addWidget(heading);
    auto *chips = new QWidget(section);
    auto *flow = new ChipFlow(8, chips);
    for (std::size_t i = 0; i < saved.size() && i < AskPageModel::savedChipLimit; ++i) {
        auto *chip = new FilterChip(qs(saved[i].name), false, chips);
        chip->setToolTip(QStringLiteral("近 %1 天").arg(saved[i].days));
        connect(chip, &QAbstractButton::clicked, this, [this, query = saved[i].query] { model_->ask(qs(query)); });
        flow->addWidget(chip);
    }
    chips->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(section)->addWidget(chips);
    stackOf(savedSlot_)->addWidget(section);
    saved_ = section;
    if (isVisible()) section->show();
}

}  // namespace ZurevEdaveMac
