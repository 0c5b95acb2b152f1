#include "app/Views/Memory/MemoryViews.h"

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Library/MemoryPresentation.h"
#include "app/Design/SectionViews.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

namespace {

QString qs(std::string_view text) {
    return qtext(text);
}

// One line naming a value (a kind, a count, a month, a date): it keeps its
// width, and the title or body beside it elides instead.
TavikText *valueLabel(const QString &text, FontSpec font, const ThemeColor &color, QWidget *parent) {
    TavikText *view = textLabel(text, font, color, parent, 1);
    view->setNeverElided(true);
    return view;
}

}  // namespace

QWidget *durableMemoryRow(const Memory &memory, bool confirmed, std::size_t sourceCount,
                          std::function<void()> onInspect, QWidget *parent) {
    QWidget *row = todayStack(TavikStack::Axis::horizontal, TavikEnv::metric(parent, 12), TavikStack::Align::leading,
                              parent);
    row->setObjectName(QStringLiteral("memoryDurableRow"));
    const double pad = TavikEnv::metric(parent, 10);
    stackOf(row)->setPadding(0, pad, 0, pad);
    stackOf(row)->addWidget(new TavikIconWell(iconNamed("brain.head.profile"), AppTheme::accent(), 26, row));

    QWidget *column =
        todayStack(TavikStack::Axis::vertical, TavikEnv::metric(parent, 5), TavikStack::Align::fill, row);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QWidget *titleLine =
        todayStack(TavikStack::Axis::horizontal, TavikEnv::metric(parent, 8), TavikStack::Align::center, column);
    stackOf(titleLine)->addWidget(textLabel(qs(memory.title), {13, QFont::Medium}, Color::ink(), titleLine, 1));
    stackOf(titleLine)->addWidget(valueLabel(qs(label(memory.kind)), {11}, Color::tertiaryInk(), titleLine));
    stackOf(titleLine)->addFlexibleSpace();
    stackOf(titleLine)->addWidget(valueLabel(QStringLiteral("置信度 %1").arg(memory.confidence),
                                             {12, QFont::DemiBold, FontDesign::monospaced}, Color::tertiaryInk(),
                                             titleLine));
    stackOf(column)->addWidget(titleLine);
    if (!memory.body.empty()) {
        TavikText *body = textLabel(qs(memory.body), {13}, Color::secondaryInk(), column, 2);
        body->setLineSpacing(4);
        body->setObjectName(QStringLiteral("memoryBody"));
        stackOf(column)->addWidget(body);
    }
    QWidget *status =
        todayStack(TavikStack::Axis::horizontal, TavikEnv::metric(parent, 8), TavikStack::Align::center, column);
    auto *badge = new StatusBadge(confirmed ? QStringLiteral("已确认") : QStringLiteral("待确认"),
                                  confirmed ? StatusTone::positive : StatusTone::neutral, status);
    badge->setObjectName(QStringLiteral("memoryStatus"));
    stackOf(status)->addWidget(badge);
    stackOf(status)->addWidget(valueLabel(QStringLiteral("来源 %1 个片段").arg(static_cast<qulonglong>(sourceCount)),
                                          {11}, Color::tertiaryInk(), status));
    stackOf(status)->addFlexibleSpace();
    stackOf(column)->addWidget(status);
    stackOf(row)->addWidget(column);

    auto *inspect = new TavikButton(QStringLiteral("查看"), smallAction(false), row);
    inspect->setObjectName(QStringLiteral("memoryInspect"));
    QObject::connect(inspect, &QAbstractButton::clicked, inspect, [onInspect = std::move(onInspect)] { onInspect(); });
    stackOf(row)->addWidget(inspect);
    return row;
}

QWidget *reflectionRow(const MonthlyLetter &letter, std::function<void()> onInspect, QWidget *parent) {
    const double f10 = TavikEnv::metric(parent, 10);
    QWidget *row = todayStack(TavikStack::Axis::horizontal, f10, TavikStack::Align::leading, nullptr);
    stackOf(row)->setPadding(0, f10, 0, f10);
    stackOf(row)->addWidget(letter.isFavorite
                                ? new TavikIconWell(iconNamed("star.fill"), AppTheme::warning(), 26, row)
                                : new TavikIconWell(iconNamed("text.book.closed"), AppTheme::accent(), 26, row));
    QWidget *column =
        todayStack(TavikStack::Axis::vertical, TavikEnv::metric(parent, 4), TavikStack::Align::fill, row);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(column)->addWidget(textLabel(qs(letter.title), {13, QFont::Medium}, Color::ink(), column, 1));
    stackOf(column)->addWidget(textLabel(qs(letter.body), {13}, Color::secondaryInk(), column, 2));
    stackOf(column)->addWidget(textLabel(qs(letter.evidence), {11}, Color::tertiaryInk(), column));
    stackOf(row)->addWidget(column);
    stackOf(row)->addWidget(
        valueLabel(qs(letter.month), {12, QFont::DemiBold, FontDesign::monospaced}, Color::tertiaryInk(), row));
    auto *button = new TodayRowButton(row, 0, false, parent);
    button->setObjectName(QStringLiteral("memoryReflectionRow"));
    button->setAccessibleName(QStringLiteral("查看回顾 ") + qs(letter.title));
    QObject::connect(button, &QAbstractButton::clicked, button, [onInspect = std::move(onInspect)] { onInspect(); });
    return button;
}

QWidget *archiveRow(const MemoryArchiveDay &day, bool favorite, std::function<void()> onInspect, QWidget *parent) {
    const double f8 = TavikEnv::metric(parent, 8);
    QWidget *row = todayStack(TavikStack::Axis::horizontal, TavikEnv::metric(parent, 12), TavikStack::Align::center,
                              nullptr);
    stackOf(row)->setPadding(0, f8, 0, f8);
    const QString shortDate = qs(day.entry.shortDate());
    TavikText *date = valueLabel(shortDate, {12, QFont::DemiBold, FontDesign::monospaced}, Color::secondaryInk(), row);
    date->setMinimumTextWidth(58);
    stackOf(row)->addWidget(date);
    TavikText *preview = textLabel(qs(day.preview()), {13}, Color::ink(), row, 1);
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stackOf(row)->addWidget(preview);
    stackOf(row)->addFlexibleSpace(f8);
    if (favorite) {
        auto *star = new TavikSymbol(iconNamed("star.fill"), 10, QFont::Normal, AppTheme::warning(), row);
        star->setObjectName(QStringLiteral("memoryFavoriteStar"));
        star->setAccessibleName(QStringLiteral("已收藏"));
        stackOf(row)->addWidget(star);
    }
    stackOf(row)->addWidget(valueLabel(day.hasWriting() ? QStringLiteral("日记") : QStringLiteral("快记"), {11},
                                       Color::tertiaryInk(), row));
    stackOf(row)->addWidget(new TavikSymbol(iconNamed("chevron.right"), 10, QFont::DemiBold, Color::tertiaryInk(), row));
    auto *button = new TodayRowButton(row, 0, false, parent);
    button->setObjectName(QStringLiteral("memoryArchiveRow"));
    button->setAccessibleName(QStringLiteral("查看 ") + shortDate + QStringLiteral(" 的档案"));
    QObject::connect(button, &QAbstractButton::clicked, button, [onInspect = std::move(onInspect)] { onInspect(); });
    return button;
}

}  // namespace ZurevEdaveMac
