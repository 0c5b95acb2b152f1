#include "app/Presentation/ReviewContentView.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>

#include "app/Capture/ActivityClassifier.h"
#include "app/Design/ChipFlow.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Presentation/CoalescedRefresh.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Presentation/ReviewViews.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

TavikText *text(const QString &value, FontSpec font, ThemeColor color, QWidget *parent, int lineLimit = 0) {
    auto *view = new TavikText(value, font, std::move(color), parent);
    view->setLineLimit(lineLimit);
    return view;
}

TavikPanel *titledPanel(const char *title, const char *symbol, QWidget *parent) {
    return new TavikPanel(TavikPanelTitleContent{QString::fromUtf8(title), QString::fromLatin1(symbol), std::nullopt,
                                                 AppTheme::accent(), std::nullopt},
                          TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
}

// Takes the panel's content out and deletes it once the turn is over.
void clearPanel(TavikPanel *panel) {
    TavikStack *stack = panel->contentLayout();
    while (QLayoutItem *item = stack->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void fillPanel(TavikPanel *panel, QWidget *content, bool visible) {
    clearPanel(panel);
    panel->addContent(content);
    if (visible) content->show();
}

}  // namespace

ReviewContentView::ReviewContentView(ReviewPageModel::Stores stores, ZurevEdavePlatform::Date selectedDate,
                                     bool showsHeader, RevealEvidence onRevealEvidence, QWidget *parent)
    : TavikView(parent),
      onRevealEvidence_(std::move(onRevealEvidence)),
      chooseExportPath_(&ReviewContentView::runSaveDialog),
      showsHeader_(showsHeader) {
    setObjectName(QStringLiteral("reviewContent"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    model_ = new ReviewPageModel(std::move(stores), selectedDate, this);
    refresh_ = new CoalescedRefresh([this] { render(); }, this);
    column_ = new TavikStack(TavikStack::Axis::vertical, this);
    column_->setAlign(TavikStack::Align::fill);

    summaryPanel_ = new TavikPanel(TavikPanelLevel::inline_, std::nullopt, AppTheme::accent(), this);
    summaryPanel_->setObjectName(QStringLiteral("reviewSummary"));
    rhythmPanel_ = titledPanel("每日节律", "waveform.path", this);
    rhythmPanel_->setObjectName(QStringLiteral("reviewRhythm"));
    distributionPanel_ = titledPanel("时间分布", "chart.bar", this);
    distributionPanel_->setObjectName(QStringLiteral("reviewDistribution"));
    letterPanel_ = titledPanel("沃岚信", "envelope.open", this);
    letterPanel_->setObjectName(QStringLiteral("reviewLetter"));
    letterPanel_->addContent(letterSection(letterPanel_));
    aiPanel_ = titledPanel("AI 周期阅读", "sparkles", this);
    aiPanel_->setObjectName(QStringLiteral("reviewAI"));
    sections_ = {heading(), summaryPanel_, rhythmPanel_, distributionPanel_, letterPanel_, aiPanel_, actionRow(this)};
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        TavikAppear::apply(sections_[i], static_cast<int>(i));
        column_->addWidget(sections_[i]);
    }

    connect(model_, &ReviewPageModel::changed, this, [this] { refresh_->request(); });
    environmentChanged();
    refresh_->request();
}

ReviewContentView::~ReviewContentView() {
    // Closing the view keeps what was typed.
    model_->disappear();
}

void ReviewContentView::setSelectedDate(ZurevEdavePlatform::Date date) {
    model_->setSelectedDate(date);
}

void ReviewContentView::flushRendering() {
    refresh_->flush();
}

void ReviewContentView::showEvent(QShowEvent *event) {
    TavikView::showEvent(event);
    if (event->spontaneous() || shown_) return;
    shown_ = true;
    model_->appear();
    refresh_->flush();
}

void ReviewContentView::hideEvent(QHideEvent *event) {
    TavikView::hideEvent(event);
    if (event->spontaneous() || !shown_) return;
    shown_ = false;
    model_->disappear();
}

void ReviewContentView::environmentChanged() {
    column_->setStackSpacing(metric(16));
    // Every rebuilt part takes the new metrics.
    localKey_.clear();
    aiKey_.clear();
    refresh_->request();
    TavikView::environmentChanged();
}

void ReviewContentView::render() {
    ++renders_;
    picker_->setSelection(model_->dayRange());
    renderLocal();
    renderLetter();
    renderAI();
}

// MARK: Heading

QWidget *ReviewContentView::heading() {
    picker_ = new TavikSegmentedPicker(
        QStringLiteral("复盘范围"), 7, {7, 30},
        [](const QVariant &option) { return option.toInt() == 7 ? QStringLiteral("近 7 天") : QStringLiteral("近 30 天"); },
        nullptr);
    picker_->setObjectName(QStringLiteral("reviewRange"));
    connect(picker_, &TavikSegmentedPicker::selectionWritten, this,
            [this](const QVariant &option) { model_->setDayRange(option.toInt()); });
    if (showsHeader_) {
        auto *header = new PageHeader(QStringLiteral("回顾"), QStringLiteral("从几天的记录里，看见自己的节奏。"),
                                      std::nullopt, true, picker_, this);
        header->setObjectName(QStringLiteral("reviewHeader"));
        return header;
    }
    QWidget *row = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::center, this);
    row->setObjectName(QStringLiteral("reviewHeader"));
    stackOf(row)->addWidget(new TavikSectionHeading(QStringLiteral("周期回顾"),
                                                    QStringLiteral("从几天的记录里，看见自己的节奏"), std::nullopt, row));
    stackOf(row)->addFlexibleSpace(12);
    picker_->setParent(row);
    stackOf(row)->addWidget(picker_);
    return row;
}

// MARK: Summary, rhythm and distribution

void ReviewContentView::renderLocal() {
    // Made again here when an input changed; the counts say whether they were.
    model_->review();
    model_->switchSentence();
    const std::string key = std::to_string(model_->reviewBuildCount()) + "|" +
                            std::to_string(model_->switchBuildCount()) + "|" + std::to_string(model_->dayRange());
    if (key == localKey_) return;
    localKey_ = key;
    const bool visible = isVisible();
    fillPanel(summaryPanel_, summary(summaryPanel_), visible);
    fillPanel(rhythmPanel_, rhythm(rhythmPanel_), visible);
    fillPanel(distributionPanel_, distribution(distributionPanel_), visible);
}

QWidget *ReviewContentView::summary(QWidget *parent) {
    QWidget *row = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::leading, parent);
    row->setObjectName(QStringLiteral("reviewStats"));
    const std::vector<ReviewFigures::Stat> stats = ReviewFigures::summaryStats(model_->review(), model_->dayRange());
    for (std::size_t i = 0; i < stats.size(); ++i) {
        if (i > 0) stackOf(row)->addWidget(new TavikStatDivider(row));
        auto *stat = new TavikStat(qs(stats[i].title), qs(stats[i].value), qs(stats[i].detail),
                                   {18, QFont::DemiBold, FontDesign::rounded}, row);
        stat->setObjectName(QStringLiteral("reviewStat%1").arg(i));
        stackOf(row)->addWidget(stat);
    }
    return row;
}

QWidget *ReviewContentView::rhythm(QWidget *parent) {
    const LocalReview &review = model_->review();
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(12), TavikStack::Align::fill, parent);
    QWidget *chart = todayStack(TavikStack::Axis::vertical, metric(5), TavikStack::Align::fill, column);
    QWidget *bars = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::trailing, chart);
    bars->setObjectName(QStringLiteral("reviewRhythmBars"));
    const double scale = ReviewFigures::rhythmScale(review);
    const int count = static_cast<int>(review.days.size());
    for (int i = 0; i < count; ++i) {
        const LocalReview::Day &day = review.days[static_cast<std::size_t>(i)];
        const QString label = ReviewFigures::shouldShowDateLabel(i, count) ? qs(ReviewFigures::shortDate(day.id))
                                                                            : QString();
        auto *bar = new ReviewRhythmColumn(qs(ReviewFigures::moodText(day.mood)), day.mood.has_value(), day.duration,
                                           scale, label, bars);
        bar->setObjectName(qs("rhythm:" + day.id));
        bar->setAccessibleName(qs(ReviewFigures::dayAccessibilityLabel(day)));
        stackOf(bars)->addWidget(bar);
    }
    stackOf(chart)->addWidget(new ReviewRhythmMoods(bars, chart));
    stackOf(chart)->addWidget(bars);
    stackOf(chart)->addWidget(new ReviewRhythmDates(bars, chart));
    stackOf(column)->addWidget(chart);
    stackOf(column)->addWidget(new TavikRule(Color::separator(), column));
    stackOf(column)->addWidget(new SettingsFootnote(
        QStringLiteral("数字为已有状态评分；柱高表示实时记录量，灰色表示暂无评分。缺失不会按零计算。"), column));
    return column;
}

QWidget *ReviewContentView::distribution(QWidget *parent) {
    const LocalReview &review = model_->review();
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(9), TavikStack::Align::fill, parent);
    if (review.categories.empty()) {
        EmptyStateView::Content empty;
        empty.title = QStringLiteral("这段时间还没有足够的活动分类。");
        empty.message = QStringLiteral("实时足迹和项目管道积累几天后，这里会给出分布。");
        empty.symbol = iconNamed("chart.bar");
        empty.showsChrome = false;
        auto *state = new EmptyStateView(empty, column);
        state->setObjectName(QStringLiteral("reviewDistributionEmpty"));
        stackOf(column)->addWidget(state);
    } else {
        const double scale = ReviewFigures::distributionScale(review);
        for (const UsageTotal &category : ReviewFigures::shownCategories(review)) {
            QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(9), TavikStack::Align::center, column);
            row->setObjectName(qs("category:" + category.name));
            TavikText *name = text(qs(category.name), {12}, Color::ink(), row, 1);
            name->setFixedWidth(52);
            stackOf(row)->addWidget(name);
            stackOf(row)->addWidget(
                new ReviewCategoryBar(category.duration, scale, ReviewFigures::isNeutralCategory(category.name), row));
            TavikText *duration = text(qs(ActivityFormatter::time(category.duration)),
                                       {11, QFont::Normal, FontDesign::monospaced}, Color::secondaryInk(), row, 1);
            duration->setMinimumScaleFactor(0.75);
            duration->setTextAlignment(Qt::AlignRight);
            duration->setFixedWidth(88);
            stackOf(row)->addWidget(duration);
            stackOf(column)->addWidget(row);
        }
    }
    if (const std::optional<std::string> &switching = model_->switchSentence()) {
        auto *note = new SettingsFootnote(qs(*switching), column);
        note->setObjectName(QStringLiteral("reviewSwitchNote"));
        stackOf(column)->addWidget(note);
    }
    return column;
}

// MARK: Monthly letter

QWidget *ReviewContentView::letterSection(QWidget *parent) {
    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(10), TavikStack::Align::fill, parent);
    letterTitle_ = text(QString(), {15, QFont::DemiBold}, Color::ink(), column);
    letterTitle_->setObjectName(QStringLiteral("letterTitle"));
    stackOf(column)->addWidget(letterTitle_);
    letterNotice_ = new TavikInlineNotice(
        iconNamed("exclamationmark.triangle"), qs(std::string(ReviewPageModel::letterChangedText)),
        AppTheme::warning(), qs(std::string(ReviewPageModel::takeSavedLetterText)),
        [this] { model_->takeSavedLetter(); }, nullptr, column);
    letterNotice_->setObjectName(QStringLiteral("letterChangedNotice"));
    letterNotice_->hide();
    stackOf(column)->addWidget(letterNotice_);
    editor_ = new ReviewLetterEditor(column);
    connect(editor_, &ReviewLetterEditor::edited, this,
            [this](const QString &body) { model_->editLetterBody(body.toStdString()); });
    stackOf(column)->addWidget(editor_);
    letterEvidence_ = text(QString(), {11}, Color::tertiaryInk(), column);
    letterEvidence_->setObjectName(QStringLiteral("letterEvidence"));
    stackOf(column)->addWidget(letterEvidence_);
    QWidget *buttons = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, column);
    auto *save = new TavikButton(QStringLiteral("保存沃岚信"), primaryCTA(), buttons);
    save->setObjectName(QStringLiteral("saveLetter"));
    connect(save, &QAbstractButton::clicked, this, [this] { model_->saveLetter(); });
    saveLetter_ = save;
    auto *favorite = new TavikButton(QStringLiteral("收藏"), smallAction(false), buttons);
    favorite->setObjectName(QStringLiteral("favoriteLetter"));
    connect(favorite, &QAbstractButton::clicked, this, [this] { model_->toggleFavorite(); });
    favorite_ = favorite;
    auto *copy = new TavikButton(QStringLiteral("复制"), smallAction(false), buttons);
    copy->setObjectName(QStringLiteral("copyLetter"));
    connect(copy, &QAbstractButton::clicked, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(qs(model_->letterMarkdown()));
        if (FeedbackCenter *feedback = model_->stores().feedback)
            feedback->show(QStringLiteral("已复制沃岚信"), FeedbackKind::success);
    });
    copyLetter_ = copy;
    stackOf(buttons)->addWidget(save);
    stackOf(buttons)->addWidget(favorite);
    stackOf(buttons)->addFlexibleSpace(0);
    stackOf(buttons)->addWidget(copy);
    stackOf(column)->addWidget(buttons);
    letterMessage_ = text(QString(), {11}, Color::secondaryInk(), column);
    letterMessage_->setObjectName(QStringLiteral("letterMessage"));
    letterMessage_->hide();
    stackOf(column)->addWidget(letterMessage_);
    return column;
}

void ReviewContentView::renderLetter() {
    const MonthlyLetter letter = model_->activeLetter();
    letterTitle_->setText(qs(letter.title));
    letterNotice_->setVisible(model_->letterChangedNotice().has_value());
    editor_->setText(qs(letter.body));
    letterEvidence_->setText(QStringLiteral("依据：") + qs(letter.evidence));
    const QString favoriteTitle = letter.isFavorite ? QStringLiteral("取消收藏") : QStringLiteral("收藏");
    if (favorite_->text() != favoriteTitle) {
        favorite_->setText(favoriteTitle);
        favorite_->updateGeometry();
    }
    const std::optional<std::string> &message = model_->letterMessage();
    letterMessage_->setText(message ? qs(*message) : QString());
    letterMessage_->setVisible(message.has_value());
}

// MARK: AI reading

void ReviewContentView::renderAI() {
    const std::optional<AITaskState> state = model_->weeklyState();
    const bool verified = model_->hasVerifiedConnection();
    const bool loading = state && state->isLoading;
    const std::string preview = model_->preview().summary();
    const bool readable = model_->hasSomethingToRead();
    const std::vector<std::string> &references = model_->checkedReferences();
    std::string key = std::string(verified ? "v" : "-") + (loading ? "l" : "-") + (readable ? "r" : "-") +
                      (model_->includesTitles() ? "t" : "-") + "|" + preview + "|" + std::to_string(model_->dayRange());
    for (const std::string &reference : references) key += "|" + reference;
    if (state && state->answer) key += "\x1d" + *state->answer;
    if (state && state->error) key += "\x1e" + *state->error;
    if (key == aiKey_) return;
    aiKey_ = key;

    QWidget *column = todayStack(TavikStack::Axis::vertical, metric(10), TavikStack::Align::fill, aiPanel_);
    QWidget *header = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, column);
    const QString leadText = !verified   ? QStringLiteral("连接 AI 后，可以生成带依据的周期观察")
                             : !readable ? QStringLiteral("这个周期还没有可以阅读的记录")
                                         : QStringLiteral("按需生成一份带范围依据的本周期观察");
    TavikText *lead = text(leadText, {13}, Color::secondaryInk(), header);
    lead->setObjectName(QStringLiteral("aiLead"));
    stackOf(header)->addWidget(lead);
    stackOf(header)->addFlexibleSpace(8);
    auto *run = new TavikButton(loading ? QStringLiteral("生成中…") : QStringLiteral("生成阅读"), primaryCTA(), header);
    run->setObjectName(QStringLiteral("runWeekly"));
    run->setEnabled(verified && readable && !loading);
    connect(run, &QAbstractButton::clicked, this, [this] { model_->runWeekly(); });
    run_ = run;
    stackOf(header)->addWidget(run);
    stackOf(column)->addWidget(header);

    // What a run would send.
    QWidget *previewBox = todayStack(TavikStack::Axis::vertical, 6, TavikStack::Align::fill, column);
    stackOf(previewBox)->setPadding(0, 2, 0, 0);
    QWidget *sends = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, previewBox);
    auto *plane = new TavikSymbol(iconNamed("paperplane"), 11, QFont::Medium, Color::tertiaryInk(), sends);
    stackOf(sends)->addWidget(plane);
    TavikText *sendText = text(QStringLiteral("将发送：") + qs(preview), {11}, Color::secondaryInk(), sends);
    sendText->setObjectName(QStringLiteral("aiPreview"));
    sendText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(sends)->addWidget(sendText);
    stackOf(previewBox)->addWidget(sends);
    titlesSwitch_ = new ReviewSwitch(QStringLiteral("附带窗口标题（更具体，也更敏感）"), model_->includesTitles(), previewBox);
    titlesSwitch_->setObjectName(QStringLiteral("includeTitles"));
    connect(titlesSwitch_, &QAbstractButton::toggled, this, [this](bool on) { model_->setIncludesTitles(on); });
    stackOf(previewBox)->addWidget(titlesSwitch_);
    stackOf(column)->addWidget(previewBox);

    if (!references.empty()) {
        QWidget *chips = todayStack(TavikStack::Axis::vertical, 6, TavikStack::Align::fill, column);
        chips->setObjectName(QStringLiteral("aiEvidence"));
        stackOf(chips)->addWidget(text(QStringLiteral("结论引用了 %1 条本机记录").arg(references.size()), {11},
                                       Color::tertiaryInk(), chips));
        auto *flowBox = new QWidget(chips);
        auto *flow = new ChipFlow(8, flowBox);
        const std::vector<AskEvidence> evidence = model_->evidenceChips();
        for (const AskEvidence &item : evidence) {
            auto *chip = new FilterChip(qs(item.title), false, flowBox);
            chip->setObjectName(qs("evidence:" + item.id));
            connect(chip, &QAbstractButton::clicked, this, [this, evidence] {
                if (onRevealEvidence_) onRevealEvidence_(QStringLiteral("AI 结论依据"), evidence);
            });
            flow->addWidget(chip);
        }
        stackOf(chips)->addWidget(flowBox);
        stackOf(column)->addWidget(chips);
    }

    answer_ = nullptr;
    if (state && state->answer) {
        answer_ = new QLabel(column);
        answer_->setObjectName(QStringLiteral("aiAnswer"));
        answer_->setTextFormat(Qt::PlainText);
        answer_->setWordWrap(true);
        answer_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        answer_->setFont(tavikFont({14}));
        QPalette palette = answer_->palette();
        palette.setColor(QPalette::WindowText, Color::ink().qcolor(dark()));
        answer_->setPalette(palette);
        answer_->setText(qs(ReviewFigures::shownAnswer(*state->answer)));
        stackOf(column)->addWidget(answer_);
    } else if (state && state->error) {
        TavikText *error = text(qs(*state->error), {11}, AppTheme::error(), column);
        error->setObjectName(QStringLiteral("aiError"));
        stackOf(column)->addWidget(error);
    }
    fillPanel(aiPanel_, column, isVisible());
}

// MARK: Actions

QWidget *ReviewContentView::actionRow(QWidget *parent) {
    QWidget *row = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, parent);
    row->setObjectName(QStringLiteral("reviewActions"));
    TavikText *note = text(QStringLiteral("这份回顾只使用本机已有数据，不会自动请求 AI。"), {11}, Color::secondaryInk(), row);
    note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(row)->addWidget(note);
    stackOf(row)->addFlexibleSpace(0);
    auto *copy = new TavikButton(QStringLiteral("复制 Markdown"), smallAction(false), row);
    copy->setObjectName(QStringLiteral("copyMarkdown"));
    connect(copy, &QAbstractButton::clicked, this, [this] { copyMarkdown(); });
    copyMarkdown_ = copy;
    auto *exporting = new TavikButton(QStringLiteral("导出 Markdown"), smallAction(false), row);
    exporting->setObjectName(QStringLiteral("exportMarkdown"));
    connect(exporting, &QAbstractButton::clicked, this, [this] { exportMarkdown(); });
    exportMarkdown_ = exporting;
    stackOf(row)->addWidget(copy);
    stackOf(row)->addWidget(exporting);
    return row;
}

void ReviewContentView::copyMarkdown() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(model_->reviewMarkdown()));
    if (FeedbackCenter *feedback = model_->stores().feedback)
        feedback->show(QStringLiteral("已复制回顾 Markdown"), FeedbackKind::success);
}

void ReviewContentView::exportMarkdown() {
    const QString suggested = qs(ReviewFigures::exportFileName(model_->period()));
    const std::optional<QString> path = chooseExportPath_ ? chooseExportPath_(window(), suggested) : std::nullopt;
    if (!path || path->isEmpty()) return;
    model_->exportReview(path->toStdString());
}

std::optional<QString> ReviewContentView::runSaveDialog(QWidget *parent, const QString &suggestedName) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("纯文本 (*.md *.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("md"));
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace ZurevEdaveMac
