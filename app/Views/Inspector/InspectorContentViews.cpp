// The content views of the inspector panel, one per kind of subject.

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "app/Capture/ActivityClassifier.h"
#include "app/Design/ChipFlow.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Design/ShellComponents.h"
#include "app/Library/AskEvidence.h"
#include "app/Library/MemoryLibraryStore.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Views/Inspector/InspectorPanel.h"
#include "app/Views/Inspector/InspectorTexts.h"
#include "app/Design/SettingsControls.h"
#include "app/Design/PageViews.h"
#include "platform/DateFormat.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

namespace {

namespace DateFormat = ZurevEdavePlatform::DateFormat;

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

TavikText *text(const QString &value, FontSpec font, ThemeColor color, QWidget *parent, double lineSpacing = 0) {
    auto *label = new TavikText(value, font, color, parent);
    if (lineSpacing > 0) label->setLineSpacing(lineSpacing);
    return label;
}

// Text the user may select and copy, shown verbatim.
QLabel *selectableText(const QString &value, const QWidget *environment, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(tavikFont({13}));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::ink().qcolor(TavikEnv::isDark(environment)));
    label->setPalette(palette);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// A symbol beside a text, both in one colour.
QWidget *symbolLabel(const QString &symbol, const QString &value, const ThemeColor &color, QWidget *parent) {
    QWidget *row = todayStack(TavikStack::Axis::horizontal, 6, TavikStack::Align::firstBaseline, parent);
    stackOf(row)->addWidget(new TavikSymbol(symbol, 12, QFont::Medium, color, row));
    auto *label = text(value, {12, QFont::Medium}, color, row);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(row)->addWidget(label);
    return row;
}

QWidget *column(double spacing, QWidget *parent) {
    QWidget *widget = todayStack(TavikStack::Axis::vertical, spacing, TavikStack::Align::fill, parent);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return widget;
}

QString shortClock(ZurevEdavePlatform::Date date) {
    return qs(DateFormat::shortTime(date));
}

QString dateAndTime(ZurevEdavePlatform::Date date) {
    return qs(DateFormat::monthDay(date) + " " + DateFormat::shortTime(date));
}

// One raw session: its start and application, and its window title as written.
QWidget *evidenceRow(const ActivitySession &session, double metricFactor, QWidget *parent) {
    QWidget *row = column(2, parent);
    stackOf(row)->setPadding(0, 2 * metricFactor, 0, 2 * metricFactor);
    QWidget *line = todayStack(TavikStack::Axis::horizontal, 8 * metricFactor, TavikStack::Align::center, row);
    auto *time = text(shortClock(session.start), {11, QFont::Normal, FontDesign::monospaced}, Color::secondaryInk(), line);
    time->setMinimumTextWidth(46);
    time->setFixedWidth(46);
    stackOf(line)->addWidget(time);
    auto *app = text(qs(session.appName), {13, QFont::Medium}, Color::ink(), line);
    app->setLineLimit(1);
    app->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(line)->addWidget(app);
    stackOf(row)->addWidget(line);
    if (session.windowTitle && !session.windowTitle->empty()) {
        QWidget *titleLine = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::leading, row);
        stackOf(titleLine)->setPadding(54, 0, 0, 0);
        auto *title = text(qs(*session.windowTitle), {11}, Color::secondaryInk(), titleLine);
        title->setObjectName(QStringLiteral("windowTitle"));
        title->setLineLimit(1);
        title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(titleLine)->addWidget(title);
        stackOf(row)->addWidget(titleLine);
    }
    return row;
}

// Up to `count` rows of `sessions` from `from` on, and the rest a turn of the
// event loop at a time: a long item's rows below the fold arrive after its
// first frame instead of holding it. The timer goes with `rows`, so a rebuild
// of the panel ends it.
void addSessionRows(QWidget *rows, std::shared_ptr<const std::vector<ActivitySession>> sessions, std::size_t from,
                    std::size_t count, double metricFactor) {
    const std::size_t end = std::min(sessions->size(), from + count);
    for (std::size_t index = from; index < end; ++index)
        stackOf(rows)->addWidget(evidenceRow((*sessions)[index], metricFactor, rows));
    if (end == sessions->size()) return;
    QTimer::singleShot(0, rows, [rows, sessions = std::move(sessions), end, metricFactor] {
        addSessionRows(rows, sessions, end, InspectorPanel::sessionRowsPerTurn, metricFactor);
    });
}

}  // namespace

QWidget *InspectorPanel::buildEpisode(const ActivityTimelineItem &item, QWidget *parent) {
    InspectorPanelModel &m = *model_;
    QWidget *page = column(metric(18), parent);
    page->setObjectName(QStringLiteral("episodeInspector"));
    stackOf(page)->setPadding(metric(18));
    TavikStack *blocks = stackOf(page);

    QWidget *header = column(metric(6), page);
    auto *title = text(qs(item.title()), {17, QFont::DemiBold}, Color::ink(), header);
    title->setObjectName(QStringLiteral("itemTitle"));
    stackOf(header)->addWidget(title);
    QWidget *times = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::firstBaseline, header);
    stackOf(times)->addWidget(
        text(qs(InspectorTexts::headerRange(item)), {11, QFont::Normal, FontDesign::monospaced}, Color::secondaryInk(),
             times));
    if (const auto duration = InspectorTexts::headerDuration(item))
        stackOf(times)->addWidget(text(qs(*duration), {11, QFont::Normal, FontDesign::monospaced},
                                       Color::secondaryInk(), times));
    stackOf(header)->addWidget(times);
    blocks->addWidget(header);

    if (!m.isEditing()) {
        if (!item.fragments.empty()) {
            TavikPanel *fold = section(QStringLiteral("碎片带"), page);
            fold->setObjectName(QStringLiteral("fragmentRunNote"));
            fold->addContent(text(qs(InspectorTexts::fragmentRunNote(item)), {13}, Color::ink(), fold, 5));
            blocks->addWidget(fold);
        }
        TavikPanel *summary = section(QStringLiteral("摘要"), page);
        summary->setObjectName(QStringLiteral("summarySection"));
    summary->contentLayout()->setStackSpacing(4);
        summary->addContent(text(qs(item.summary()), {13}, Color::ink(), summary, 5));
        if (item.annotation) {
            const TimelineAnnotation &a = *item.annotation;
            if (!a.note.empty()) summary->addContent(text(qs(a.note), {13}, Color::ink(), summary, 5));
            const std::string place = ZurevEdavePlatform::Text::trimmed(a.placeName);
            if (!place.empty())
                summary->addContent(symbolLabel(iconNamed("mappin.and.ellipse"), QStringLiteral("地点：") + qs(place),
                                                AppTheme::accent(), summary));
            const std::string label = ZurevEdavePlatform::Text::trimmed(a.activityLabel);
            if (!label.empty())
                summary->addContent(symbolLabel(iconNamed("tag"), QStringLiteral("人工判断：") + qs(label),
                                                AppTheme::accent(), summary));
            if (a.isReviewed)
                summary->addContent(symbolLabel(iconNamed("checkmark.seal.fill"), QStringLiteral("已确认这条证据"),
                                                AppTheme::ok(), summary));
        }
        blocks->addWidget(summary);
        TavikPanel *why = section(QStringLiteral("为什么这样说"), page);
        why->setObjectName(QStringLiteral("explanationSection"));
        why->addContent(text(qs(InspectorTexts::explanationText(item)), {13}, Color::ink(), why, 5));
        blocks->addWidget(why);
    } else {
        blocks->addWidget(buildEditor(page));
    }

    TavikPanel *evidence = section(QStringLiteral("依据"), page);
    evidence->setObjectName(QStringLiteral("evidenceSection"));
    evidence->contentLayout()->setStackSpacing(6);
    if (!item.sessions.empty()) {
        QWidget *rows = column(6, evidence);
        rows->setObjectName(QStringLiteral("sessionEvidence"));
        addSessionRows(rows, std::make_shared<const std::vector<ActivitySession>>(item.sessions), 0,
                       sessionRowsAtOnce, metric(1));
        evidence->addContent(rows);
    }
    if (item.placeMarker) {
        QWidget *row = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::leading, evidence);
        auto *time = text(shortClock(item.placeMarker->time), {11, QFont::Normal, FontDesign::monospaced},
                          Color::secondaryInk(), row);
        time->setFixedWidth(46);
        stackOf(row)->addWidget(time);
        QWidget *texts = column(2, row);
        stackOf(texts)->addWidget(text(qs(item.placeMarker->title), {13, QFont::Medium}, Color::ink(), texts));
        stackOf(texts)->addWidget(text(qs(item.placeMarker->detail), {12}, Color::tertiaryInk(), texts));
        stackOf(row)->addWidget(texts);
        evidence->addContent(row);
    }
    if (item.kind == ActivityTimelineItem::Kind::capture && item.capture) {
        const QuickCapture note = *item.capture;
        QWidget *block = column(metric(8), evidence);
        stackOf(block)->setPadding(0, 4, 0, 4);
        QWidget *line = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::firstBaseline, block);
        auto *time = text(shortClock(note.createdAt), {11, QFont::Normal, FontDesign::monospaced},
                          Color::secondaryInk(), line);
        time->setFixedWidth(46);
        stackOf(line)->addWidget(time);
        auto *body = text(qs(note.text), {13}, Color::ink(), line);
        body->setObjectName(QStringLiteral("captureText"));
        body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(line)->addWidget(body);
        stackOf(block)->addWidget(line);
        QWidget *buttons = todayStack(TavikStack::Axis::horizontal, 12, TavikStack::Align::center, block);
        auto *copy = new TavikButton(QStringLiteral("复制"), smallAction(false), buttons);
        copy->setObjectName(QStringLiteral("copyCapture"));
        copy->setSymbol(iconNamed("doc.on.doc"));
        connect(copy, &QAbstractButton::clicked, this, [note] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(qs(note.text));
        });
        stackOf(buttons)->addWidget(copy);
        auto *remove = new TavikButton(QStringLiteral("删除快记"), smallAction(false), buttons);
        remove->setObjectName(QStringLiteral("deleteCapture"));
        remove->setSymbol(iconNamed("trash"));
        connect(remove, &QAbstractButton::clicked, this, [this, note] { model_->requestDelete(note); });
        stackOf(buttons)->addWidget(remove);
        stackOf(buttons)->addFlexibleSpace(0);
        stackOf(block)->addWidget(buttons);
        evidence->addContent(block);
    }
    blocks->addWidget(evidence);

    TavikPanel *grain = section(QStringLiteral("依据细度"), page);
    grain->setObjectName(QStringLiteral("granularitySection"));
    grain->addContent(text(qs(InspectorTexts::confidenceBadge(item)), {11}, Color::secondaryInk(), grain));
    blocks->addWidget(grain);

    QWidget *actions = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, page);
    actions->setObjectName(QStringLiteral("inspectorActions"));
    const ActivityTimelineItem shown = item;
    const auto addButton = [&](const QString &label, ButtonLook look, const char *name, std::function<void()> action) {
        auto *button = new TavikButton(label, look, actions);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        stackOf(actions)->addWidget(button);
    };
    if (m.isEditing()) {
        addButton(QStringLiteral("取消"), smallAction(false), "cancelEditing", [this] { model_->cancelEditing(); });
        addButton(QStringLiteral("保存整理"), primaryCTA(), "saveEditing",
                  [this, shown] { model_->toggleEditing(shown); });
    } else {
        if (item.annotationKey)
            addButton(QStringLiteral("编辑"), smallAction(true), "startEditing",
                      [this, shown] { model_->toggleEditing(shown); });
        if (item.annotation)
            addButton(QStringLiteral("清除整理"), smallAction(false), "clearAnnotation",
                      [this, shown] { model_->clearAnnotation(shown); });
    }
    stackOf(actions)->addFlexibleSpace(0);
    blocks->addWidget(actions);

    feedbackLine_ = text({}, {11}, Color::secondaryInk(), page);
    feedbackLine_->setObjectName(QStringLiteral("inspectorFeedback"));
    feedbackLine_->setLineLimit(1);
    feedbackLine_->hide();
    blocks->addWidget(feedbackLine_);
    return page;
}

QWidget *InspectorPanel::buildEditor(QWidget *parent) {
    InspectorPanelModel &m = *model_;
    QWidget *form = column(metric(10), parent);
    form->setObjectName(QStringLiteral("annotationEditor"));
    const auto field = [&](const QString &placeholder, const std::string &value, const char *name,
                           std::function<void(InspectorPanelModel::EditingFields &, std::string)> write) {
        auto *edit = new QLineEdit(form);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(placeholder);
        edit->setFont(tavikFont({13}));
        edit->setText(qs(value));
        connect(edit, &QLineEdit::textChanged, this, [this, write](const QString &typed) {
            InspectorPanelModel::EditingFields fields = model_->fields();
            write(fields, typed.toStdString());
            model_->setFields(std::move(fields));
        });
        stackOf(form)->addWidget(edit);
        return edit;
    };
    // A row of chips bound to a field: a chip is selected while the field
    // holds exactly its value, and a tap puts that value in the field.
    const auto suggestions = [&](const QString &title, const std::vector<QString> &values, QLineEdit *bound,
                                 const char *name) {
        QWidget *group = column(metric(6), form);
        group->setObjectName(QString::fromLatin1(name));
        stackOf(group)->addWidget(new TavikGroupLabel(title, group));
        auto *chipsHost = new QWidget(group);
        auto *flow = new ChipFlow(4, chipsHost);
        std::vector<FilterChip *> chips;
        for (const QString &value : values) {
            auto *chip = new FilterChip(value, bound->text() == value, chipsHost);
            flow->addWidget(chip);
            chips.push_back(chip);
            connect(chip, &QAbstractButton::clicked, bound, [bound, value] { bound->setText(value); });
        }
        connect(bound, &QLineEdit::textChanged, group, [chips, values](const QString &typed) {
            for (std::size_t i = 0; i < chips.size(); ++i) chips[i]->setSelected(typed == values[i]);
        });
        stackOf(group)->addWidget(chipsHost);
        stackOf(form)->addWidget(group);
    };
    const InspectorPanelModel::EditingFields &f = m.fields();
    field(QStringLiteral("标题"), f.title, "editTitle", [](auto &fields, std::string v) { fields.title = std::move(v); });
    QLineEdit *place = field(QStringLiteral("地点，如图书馆"), f.placeName, "editPlace",
                             [](auto &fields, std::string v) { fields.placeName = std::move(v); });
    suggestions(QStringLiteral("常用地点"),
                {QStringLiteral("家"), QStringLiteral("学校"), QStringLiteral("图书馆"), QStringLiteral("咖啡馆"),
                 QStringLiteral("办公室")},
                place, "placeSuggestions");
    QLineEdit *activity = field(QStringLiteral("活动，如学习 / 工作"), f.activityLabel, "editActivity",
                                [](auto &fields, std::string v) { fields.activityLabel = std::move(v); });
    suggestions(QStringLiteral("活动标签"),
                {QStringLiteral("学习"), QStringLiteral("工作"), QStringLiteral("娱乐"), QStringLiteral("沟通"),
                 QStringLiteral("通勤")},
                activity, "activitySuggestions");
    auto *note = new QPlainTextEdit(form);
    note->setObjectName(QStringLiteral("editNote"));
    note->setFont(tavikFont({13}));
    note->setPlainText(qs(f.note));
    note->setFixedHeight(96);
    note->setTabChangesFocus(true);
    connect(note, &QPlainTextEdit::textChanged, this, [this, note] {
        InspectorPanelModel::EditingFields fields = model_->fields();
        fields.note = note->toPlainText().toStdString();
        model_->setFields(std::move(fields));
    });
    stackOf(form)->addWidget(note);
    const auto toggle = [&](const QString &label, bool on, const char *name,
                            std::function<void(InspectorPanelModel::EditingFields &, bool)> write) {
        auto *row = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, form);
        stackOf(row)->addWidget(text(label, {13}, Color::ink(), row));
        stackOf(row)->addFlexibleSpace(0);
        auto *control = new TavikSwitch(label, on, false, 12, row);
        control->setObjectName(QString::fromLatin1(name));
        connect(control, &TavikSwitch::switched, this, [this, control, write](bool value) {
            control->setOn(value);
            InspectorPanelModel::EditingFields fields = model_->fields();
            write(fields, value);
            model_->setFields(std::move(fields));
        });
        stackOf(row)->addWidget(control);
        stackOf(form)->addWidget(row);
    };
    toggle(QStringLiteral("收藏"), f.favorite, "editFavorite", [](auto &fields, bool v) { fields.favorite = v; });
    toggle(QStringLiteral("我已确认这条证据"), f.reviewed, "editReviewed",
           [](auto &fields, bool v) { fields.reviewed = v; });
    return form;
}

QWidget *InspectorPanel::buildEvidence(const std::string &title, const std::vector<AskEvidence> &items,
                                       QWidget *parent) {
    QWidget *page = column(metric(14), parent);
    page->setObjectName(QStringLiteral("evidenceInspector"));
    stackOf(page)->setPadding(metric(18));
    auto *heading = text(qs(title), {17, QFont::DemiBold}, Color::ink(), page);
    heading->setObjectName(QStringLiteral("evidenceHeading"));
    stackOf(page)->addWidget(heading);
    TavikPanel *list = section(qs(InspectorTexts::evidenceSectionTitle(items.size())), page);
    list->setObjectName(QStringLiteral("evidenceList"));
    if (items.empty()) {
        EmptyStateView::Content empty;
        empty.title = QStringLiteral("没有可展示的依据。");
        empty.message = QStringLiteral("打开一段时间线节点后，它引用的原始记录会出现在这里。");
        empty.symbol = iconNamed("tray");
        empty.showsChrome = false;
        list->addContent(new EmptyStateView(empty, list));
    }
    const std::size_t shown = std::min(items.size(), InspectorTexts::evidenceRowLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        const AskEvidence &row = items[i];
        QWidget *block = column(metric(6), list);
        block->setObjectName(QStringLiteral("evidenceRow"));
        stackOf(block)->setPadding(0, metric(8), 0, metric(8));
        QWidget *line = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, block);
        auto *kind = new TavikText(qs(std::string(toString(row.kind))), {10, QFont::DemiBold}, AppTheme::accent());
        kind->setObjectName(QStringLiteral("evidenceKind"));
        stackOf(line)->addWidget(new TodayCapsule(kind, AppTheme::accentSoft(), std::nullopt, 7, 2, line));
        auto *rowTitle = text(qs(row.title), {11, QFont::Normal, FontDesign::monospaced}, Color::secondaryInk(), line);
        rowTitle->setLineLimit(1);
        rowTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stackOf(line)->addWidget(rowTitle);
        stackOf(block)->addWidget(line);
        auto *detail = text(qs(row.detail), {13}, Color::ink(), block);
        detail->setObjectName(QStringLiteral("evidenceDetail"));
        detail->setLineLimit(3);
        stackOf(block)->addWidget(detail);
        if (!row.episodes.empty()) {
            stackOf(block)->addWidget(new TavikGroupLabel(QStringLiteral("来源片段"), block));
            for (const Episode &episode : row.episodes) {
                QWidget *indent = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::leading, block);
                stackOf(indent)->setPadding(10, 0, 0, 0);
                auto *episodeLine = text(QStringLiteral("· ") + qs(episode.title) + QStringLiteral(" · ") +
                                             dateAndTime(episode.startTime),
                                         {12}, Color::secondaryInk(), indent);
                episodeLine->setObjectName(QStringLiteral("sourceEpisode"));
                episodeLine->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
                stackOf(indent)->addWidget(episodeLine);
                stackOf(block)->addWidget(indent);
            }
        }
        list->addContent(block);
        if (i + 1 < shown) list->addContent(new TavikRowDivider(0, 0, list));
    }
    stackOf(page)->addWidget(list);
    return page;
}

QWidget *InspectorPanel::buildArchiveDay(const MemoryArchiveDay &day, QWidget *parent) {
    QWidget *page = column(metric(14), parent);
    page->setObjectName(QStringLiteral("archiveDayInspector"));
    stackOf(page)->setPadding(metric(18));
    auto *heading = text(qs(day.entry.shortDate()), {17, QFont::DemiBold}, Color::ink(), page);
    heading->setObjectName(QStringLiteral("archiveHeading"));
    stackOf(page)->addWidget(heading);
    const std::string dayText = InspectorTexts::archiveDayText(day.entry);
    if (!dayText.empty()) {
        TavikPanel *diary = section(QStringLiteral("日记"), page);
        diary->setObjectName(QStringLiteral("archiveDiary"));
        QLabel *body = selectableText(qs(dayText), this, diary);
        body->setObjectName(QStringLiteral("archiveDiaryText"));
        diary->addContent(body);
        stackOf(page)->addWidget(diary);
    }
    if (!day.captures.empty()) {
        TavikPanel *notes = section(QStringLiteral("快记"), page);
        notes->setObjectName(QStringLiteral("archiveCaptures"));
        for (const QuickCapture &note : day.captures) notes->addContent(text(qs(note.text), {13}, Color::ink(), notes));
        stackOf(page)->addWidget(notes);
    }
    QWidget *footer = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, page);
    stackOf(footer)->addWidget(text(QStringLiteral("来源：日期档案"), {11}, Color::tertiaryInk(), footer));
    stackOf(footer)->addFlexibleSpace(0);
    auto *open = new TavikButton(QStringLiteral("在 Today 打开"), smallAction(false), footer);
    open->setObjectName(QStringLiteral("openInToday"));
    const std::string dayKey = day.entry.date;
    connect(open, &QAbstractButton::clicked, this, [dayKey] { InspectorPanelModel::openDayInToday(dayKey); });
    stackOf(footer)->addWidget(open);
    stackOf(page)->addWidget(footer);
    return page;
}

QWidget *InspectorPanel::buildMemory(const Memory &memory, QWidget *parent) {
    QWidget *page = column(metric(14), parent);
    page->setObjectName(QStringLiteral("memoryInspector"));
    stackOf(page)->setPadding(metric(18));
    QWidget *heading = column(4, page);
    auto *title = text(qs(memory.title), {17, QFont::DemiBold}, Color::ink(), heading);
    title->setObjectName(QStringLiteral("memoryTitle"));
    stackOf(heading)->addWidget(title);
    stackOf(heading)->addWidget(
        text(qs(InspectorTexts::memoryKindLabel(memory.kind)), {11}, Color::secondaryInk(), heading));
    stackOf(page)->addWidget(heading);
    if (!memory.body.empty()) {
        QLabel *body = selectableText(qs(memory.body), this, page);
        body->setObjectName(QStringLiteral("memoryBody"));
        stackOf(page)->addWidget(body);
    }
    const std::string key = memory.id.uuidString();
    bool confirmed = false;
    std::optional<std::vector<Episode>> episodes;
    if (const MemoryLibraryStore *store = model_->library()) {
        if (auto it = store->confirmations().find(key); it != store->confirmations().end())
            confirmed = it->second.confirmed;
        if (auto it = store->sourceEpisodes().find(key); it != store->sourceEpisodes().end() && !it->second.empty())
            episodes = it->second;
    }
    QWidget *actions = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, page);
    actions->setObjectName(QStringLiteral("memoryActions"));
    stackOf(actions)->addWidget(text(QStringLiteral("置信度 ") + QString::number(memory.confidence), {12},
                                     Color::secondaryInk(), actions));
    auto *badge = new StatusBadge(confirmed ? QStringLiteral("已确认") : QStringLiteral("待确认"),
                                  confirmed ? StatusTone::positive : StatusTone::neutral, actions);
    badge->setObjectName(QStringLiteral("memoryStatus"));
    stackOf(actions)->addWidget(badge);
    stackOf(actions)->addFlexibleSpace(0);
    auto *confirm = new TavikButton(QStringLiteral("确认"), smallAction(true), actions);
    confirm->setObjectName(QStringLiteral("confirmMemory"));
    connect(confirm, &QAbstractButton::clicked, this, [this, memory] { model_->setMemoryConfirmation(memory, true); });
    stackOf(actions)->addWidget(confirm);
    auto *reject = new TavikButton(QStringLiteral("不准确"), smallAction(false), actions);
    reject->setObjectName(QStringLiteral("rejectMemory"));
    connect(reject, &QAbstractButton::clicked, this, [this, memory] { model_->setMemoryConfirmation(memory, false); });
    stackOf(actions)->addWidget(reject);
    stackOf(page)->addWidget(actions);
    if (episodes) {
        TavikPanel *sources = section(QStringLiteral("来源片段"), page);
        sources->setObjectName(QStringLiteral("memorySources"));
        for (const Episode &episode : *episodes) {
            QWidget *block = column(2, sources);
            stackOf(block)->addWidget(text(qs(episode.title), {13, QFont::Medium}, Color::ink(), block));
            stackOf(block)->addWidget(text(qs(episode.summary), {12}, Color::secondaryInk(), block));
            sources->addContent(block);
        }
        stackOf(page)->addWidget(sources);
    }
    return page;
}

QWidget *InspectorPanel::buildReflection(const MonthlyLetter &letter, QWidget *parent) {
    QWidget *page = column(metric(14), parent);
    page->setObjectName(QStringLiteral("reflectionInspector"));
    stackOf(page)->setPadding(metric(18));
    auto *heading = text(qs(letter.title), {17, QFont::DemiBold}, Color::ink(), page);
    heading->setObjectName(QStringLiteral("letterTitle"));
    stackOf(page)->addWidget(heading);
    QLabel *body = selectableText(qs(letter.body), this, page);
    body->setObjectName(QStringLiteral("letterBody"));
    stackOf(page)->addWidget(body);
    TavikPanel *evidence = section(QStringLiteral("依据"), page);
    evidence->setObjectName(QStringLiteral("letterEvidence"));
    evidence->addContent(text(qs(letter.evidence), {13}, Color::ink(), evidence));
    stackOf(page)->addWidget(evidence);
    auto *saved = text(QStringLiteral("保存于 ") + dateAndTime(letter.updatedAt), {11}, Color::tertiaryInk(), page);
    saved->setObjectName(QStringLiteral("letterSavedAt"));
    stackOf(page)->addWidget(saved);
    return page;
}

}  // namespace ZurevEdaveMac
