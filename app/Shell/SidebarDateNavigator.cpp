#include "app/Shell/SidebarDateNavigator.h"

#include <QAction>
#include <QCalendarWidget>
#include <QTextCharFormat>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/Presentation/Destinations.h"
#include "app/Design/IconRegistry.h"
#include "app/Design/SharedUI.h"
#include "app/Presentation/DateContext.h"
#include "app/Shell/ShellDates.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Calendar;
using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::DateComponents;

namespace {

// A chevron in a 22 × 24 tile on the chip colour.
class ChevronButton : public QAbstractButton {
public:
    ChevronButton(QString symbol, QWidget *parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setFixedSize(22, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool isDark = TavikEnv::isDark(this);
        if (!isEnabled()) p.setOpacity(disabledButtonOpacity);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        p.fillPath(path, Color::chip().qcolor(isDark));
        p.setPen(QPen(Color::border().qcolor(isDark), 1));
        p.drawPath(path);
        IconRegistry::paint(p, symbol_, rect(), 10, Color::secondaryInk().qcolor(isDark), QFont::DemiBold);
    }

private:
    QString symbol_;
};

// The selected date (month, day, weekday) and a calendar symbol.
class DateButton : public QAbstractButton {
public:
    explicit DateButton(QWidget *parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const double inset = TavikEnv::metric(this, 4);
        return QSize(120, static_cast<int>(std::ceil(lineHeight(13) + 2 * inset)));
    }
    QSize minimumSizeHint() const override { return QSize(60, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool isDark = TavikEnv::isDark(this);
        const double spacing = TavikEnv::metric(this, 6);
        const QFont font = tavikFont(FontSpec{13, QFont::DemiBold});
        const QFontMetricsF metrics(font);
        const double textWidth = metrics.horizontalAdvance(text());
        const double total = textWidth + spacing + 12;
        const double x = std::max(0.0, (width() - total) / 2);
        p.setFont(font);
        p.setPen(Color::ink().qcolor(isDark));
        p.drawText(QRectF(x, 0, std::min(textWidth, width() - 12 - spacing), height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(text(), Qt::ElideRight, width() - 12 - spacing));
        IconRegistry::paint(p, iconNamed("calendar"), QRectF(x + textWidth + spacing, 0, 12, height()), 10,
                            Color::tertiaryInk().qcolor(isDark), QFont::Medium);
    }
};

QDate toQDate(Date date, const Calendar &calendar) {
    const DateComponents c = calendar.components(date);
    return QDate(c.year.value_or(2001), c.month.value_or(1), c.day.value_or(1));
}

}  // namespace

// A button's own shortcut shows the button pressed for a tenth of a second
// before it acts: the day keys act at once, as long as their button could be
// clicked.
void SidebarDateNavigator::addDayKey(const QKeySequence &keys, QAbstractButton *button) {
    auto *action = new QAction(button->accessibleName(), this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, button, [button] {
        if (button->isEnabled() && button->isVisible()) button->click();
    });
    addAction(action);
}

SidebarDateNavigator::SidebarDateNavigator(DateContextStore &context, QWidget *parent)
    : TavikView(parent), context_(context) {
    setObjectName(QStringLiteral("dateNavigator"));
    row_ = new TavikStack(TavikStack::Axis::horizontal, this);
    row_->setAlign(TavikStack::Align::center);
    row_->setStackSpacing(4);

    previous_ = new ChevronButton(iconNamed("chevron.left"), this);
    previous_->setToolTip(QStringLiteral("前一天 (%1)").arg(shortcutLabel(AppShortcuts::previousDay())));
    previous_->setAccessibleName(QStringLiteral("前一天"));
    connect(previous_, &QAbstractButton::clicked, this, [this] { context_.moveDay(-1); });
    addDayKey(AppShortcuts::previousDay(), previous_);
    row_->addWidget(previous_);

    date_ = new DateButton(this);
    date_->setToolTip(QStringLiteral("选择日期"));
    connect(date_, &QAbstractButton::clicked, this, [this] { setShowsCalendar(!showsCalendar()); });
    row_->addWidget(date_);

    next_ = new ChevronButton(iconNamed("chevron.right"), this);
    next_->setToolTip(QStringLiteral("下一天 (%1)").arg(shortcutLabel(AppShortcuts::nextDay())));
    next_->setAccessibleName(QStringLiteral("下一天"));
    connect(next_, &QAbstractButton::clicked, this, [this] { context_.moveDay(1); });
    addDayKey(AppShortcuts::nextDay(), next_);
    row_->addWidget(next_);

    today_ = new FilterChip(QStringLiteral("今天"), false, this);
    today_->setToolTip(QStringLiteral("回到今天"));
    connect(today_, &QAbstractButton::clicked, this, [this] { context_.goToday(); });
    row_->addWidget(today_);

    connect(&context_, &DateContextStore::selectedDateChanged, this, [this] {
        // Any change of the day closes the calendar.
        setShowsCalendar(false);
        refresh();
    });
    // Forward and 今天 depend on which day today is.
    connect(&context_, &DateContextStore::todayChanged, this, [this] { refresh(); });
    refresh();
}

QString SidebarDateNavigator::dateText() const {
    return ShellDates::monthDayWeekday(context_.selectedDate(), context_.calendar());
}

void SidebarDateNavigator::refresh() {
    date_->setText(dateText());
    date_->setAccessibleName(QStringLiteral("选择日期，当前日期 ") +
                             ShellDates::yearMonthDay(context_.selectedDate(), context_.calendar()));
    next_->setEnabled(context_.canMoveForward());
    today_->setVisible(!context_.isTodaySelected());
    date_->updateGeometry();
    date_->update();
    if (layout() != nullptr) layout()->invalidate();
}

void SidebarDateNavigator::environmentChanged() {
    date_->updateGeometry();
    TavikView::environmentChanged();
}

void SidebarDateNavigator::setShowsCalendar(bool shows) {
    if (!shows) {
        if (popup_ != nullptr) popup_->hide();
        return;
    }
    if (popup_ == nullptr) {
        popup_ = new QWidget(this, Qt::Popup);
        popup_->setObjectName(QStringLiteral("calendarPopover"));
        auto *layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(8, 8, 8, 8);
        calendar_ = new QCalendarWidget(popup_);
        calendar_->setAccessibleName(QStringLiteral("选择日期"));
        calendar_->setFixedWidth(250);
        calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        layout->addWidget(calendar_);
        connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate &picked) {
            const Calendar calendar = context_.calendar();
            if (const std::optional<Date> day = calendar.date(
                    DateComponents{.year = picked.year(), .month = picked.month(), .day = picked.day()})) {
                if (toQDate(context_.selectedDate(), calendar) == picked) return;
                context_.setSelectedDate(*day);
            }
        });
    }
    const Calendar calendar = context_.calendar();
    const QDate today = toQDate(context_.now(), calendar);
    calendar_->setMaximumDate(today);
    // Days after today cannot be picked: they look it. The calendar shows at
    // most six weeks, and never a month after today's.
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat future;
    future.setForeground(calendar_->palette().color(QPalette::Disabled, QPalette::Text));
    for (QDate day = today.addDays(1); day <= today.addDays(42); day = day.addDays(1))
        calendar_->setDateTextFormat(day, future);
    calendar_->setSelectedDate(toQDate(context_.selectedDate(), calendar));
    popup_->adjustSize();
    // Opens on the trailing side of the date button.
    popup_->move(date_->mapToGlobal(QPoint(date_->width(), 0)));
    popup_->show();
}

}  // namespace ZurevEdaveMac
