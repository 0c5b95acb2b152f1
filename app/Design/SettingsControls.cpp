#include "app/Design/SettingsControls.h"

#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/Design/Panels.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac {

namespace {

constexpr double trackWidth = 30;
constexpr double trackHeight = 17;
constexpr double labelGap = 6;
constexpr double spinnerSide = 11;
constexpr double spinnerGap = 6;

}  // namespace

// ---------------------------------------------------------------------------
// Switch

TavikSwitch::TavikSwitch(const QString &label, bool on, bool showsLabel, double labelSize, QWidget *parent)
    : TavikControl(parent), label_(label), on_(on), showsLabel_(showsLabel), labelSize_(labelSize) {
    setCheckable(true);
    setChecked(on);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT switched(!on_); });
}

void TavikSwitch::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    setChecked(on);
    update();
}

QSize TavikSwitch::sizeHint() const {
    double width = trackWidth;
    double height = trackHeight;
    if (showsLabel_) {
        width += labelGap + QFontMetricsF(tavikFont({labelSize_})).horizontalAdvance(label_);
        height = std::max(height, lineHeight(labelSize_));
    }
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void TavikSwitch::paintEvent(QPaintEvent *) {
    const bool isDark = dark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, (height() - trackHeight) / 2 + 0.5, trackWidth - 1, trackHeight - 1);
    p.setPen(QPen(on_ ? AppTheme::accent().qcolor(isDark) : Color::border().qcolor(isDark), 1));
    p.setBrush(on_ ? AppTheme::accent().qcolor(isDark) : Color::chip().qcolor(isDark));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double knob = trackHeight - 4;
    const double x = on_ ? track.right() - knob - 1.5 : track.left() + 1.5;
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(x, track.center().y() - knob / 2, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::accent().qcolor(isDark), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), trackHeight / 2 + 1.5, trackHeight / 2 + 1.5);
    }
    if (showsLabel_) {
        p.setFont(tavikFont({labelSize_}));
        p.setPen(Color::ink().qcolor(isDark));
        const double top = (height() - lineHeight(labelSize_)) / 2;
        p.drawText(QPointF(trackWidth + labelGap, top + baselineOffset(labelSize_)), label_);
    }
    if (!isEnabled()) {
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(255 * disabledButtonOpacity)));
    }
}

// ---------------------------------------------------------------------------
// Menu

SettingsMenu::SettingsMenu(const QString &accessibleName, double width, QWidget *parent) : QComboBox(parent) {
    setAccessibleName(accessibleName);
    setFixedWidth(static_cast<int>(std::lround(width)));
    setFont(tavikFont({12}));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QComboBox::activated, this, [this](int index) { Q_EMIT picked(itemData(index)); });
    constructing_ = false;
}

void SettingsMenu::changeEvent(QEvent *event) {
    // The first font is set before the list exists: the base class would make
    // the list and its view only to hand it the font, which the list takes
    // from the menu when it is made.
    if (constructing_ && event->type() == QEvent::FontChange) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

std::vector<SettingsMenu::Entry> SettingsMenu::entries() const {
    std::vector<Entry> shown;
    for (int i = 0; i < count(); ++i) shown.push_back({itemText(i), itemData(i)});
    return shown;
}

void SettingsMenu::setEntries(const std::vector<Entry> &entries, const QVariant &value) {
    bool same = static_cast<int>(entries.size()) == count();
    for (int i = 0; same && i < count(); ++i)
        same = itemText(i) == entries[static_cast<std::size_t>(i)].label &&
               itemData(i) == entries[static_cast<std::size_t>(i)].value;
    if (!same) {
        const QSignalBlocker blocker(this);
        clear();
        for (const Entry &entry : entries) addItem(entry.label, entry.value);
    }
    setValue(value);
}

void SettingsMenu::setLeadingEntry(const Entry &entry, bool selected) {
    if (count() == 0) return setEntries({entry}, selected ? entry.value : QVariant());
    const QSignalBlocker blocker(this);
    if (itemText(0) != entry.label) setItemText(0, entry.label);
    if (itemData(0) != entry.value) setItemData(0, entry.value);
    const int index = selected ? 0 : -1;
    if (currentIndex() != index) setCurrentIndex(index);
}

void SettingsMenu::setValue(const QVariant &value) {
    int index = -1;
    for (int i = 0; i < count(); ++i)
        if (itemData(i) == value) {
            index = i;
            break;
        }
    if (index == currentIndex()) return;
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}

QVariant SettingsMenu::value() const {
    return currentIndex() >= 0 ? itemData(currentIndex()) : QVariant();
}

// ---------------------------------------------------------------------------
// Minute of the day

MinuteOfDayPicker::MinuteOfDayPicker(const QString &accessibleName, QWidget *parent) : QTimeEdit(parent) {
    setAccessibleName(accessibleName);
    setDisplayFormat(QStringLiteral("HH:mm"));
    setTimeRange(QTime(0, 0), QTime(23, 59));
    setFont(tavikFont({12}));
    setFixedWidth(72);
    connect(this, &QTimeEdit::timeChanged, this, [this](QTime value) { Q_EMIT picked(minutesOf(value)); });
}

int MinuteOfDayPicker::minutesOf(const QTime &value) {
    return value.hour() * 60 + value.minute();
}

QTime MinuteOfDayPicker::timeOf(int minutes) {
    const int clamped = std::clamp(minutes, 0, 1439);
    return QTime(clamped / 60, clamped % 60);
}

void MinuteOfDayPicker::setMinutes(int value) {
    const QTime target = timeOf(value);
    if (time() == target) return;
    const QSignalBlocker blocker(this);
    setTime(target);
}

// ---------------------------------------------------------------------------
// Busy action button

BusyActionButton::BusyActionButton(const QString &title, const QString &busyTitle, bool dark, QWidget *parent)
    : TavikButton(title, smallAction(dark), parent), title_(title), busyTitle_(busyTitle), spin_(new QTimer(this)) {
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyActionButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    setText(busy ? busyTitle_ : title_);
    if (busy)
        spin_->start();
    else
        spin_->stop();
    updateGeometry();
    update();
}

void BusyActionButton::setDark(bool dark) {
    if (look() != smallAction(dark)) setLook(smallAction(dark));
}

QSize BusyActionButton::sizeHint() const {
    QSize size = TavikButton::sizeHint();
    if (busy_) size.rwidth() += static_cast<int>(spinnerSide + spinnerGap);
    return size;
}

void BusyActionButton::paintEvent(QPaintEvent *event) {
    if (!busy_) {
        TavikButton::paintEvent(event);
        return;
    }
    const bool isDark = TavikEnv::isDark(this);
    const ButtonLookStyle s = buttonLookStyle(look());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : disabledButtonOpacity);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, std::min(s.cornerRadius, r.height() / 2), std::min(s.cornerRadius, r.height() / 2));
    if (s.fill) p.fillPath(shape, s.fill->qcolor(isDark));
    if (s.border) {
        p.setPen(QPen(s.border->qcolor(isDark), 1));
        p.setBrush(Qt::NoBrush);
        QPainterPath inner;
        const QRectF edge = r.adjusted(0.5, 0.5, -0.5, -0.5);
        inner.addRoundedRect(edge, s.cornerRadius - 0.5, s.cornerRadius - 0.5);
        p.drawPath(inner);
    }
    const QColor ink = s.foreground.qcolor(isDark);
    const QRectF label = r.marginsRemoved(s.padding);
    const QRectF spinner(label.left(), label.center().y() - spinnerSide / 2, spinnerSide, spinnerSide);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(spinner.adjusted(1, 1, -1, -1), -angle_ * 16, 270 * 16);
    p.setFont(tavikFont(s.font));
    const double top = label.top() + (label.height() - lineHeight(s.font.size)) / 2;
    p.drawText(QPointF(spinner.right() + spinnerGap, top + baselineOffset(s.font.size)), text());
}

// ---------------------------------------------------------------------------
// Lines column

LinesColumn::LinesColumn(double above, double spacing, QWidget *parent)
    : TavikView(parent), above_(above), spacing_(spacing) {
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    environmentChanged();
}

void LinesColumn::environmentChanged() {
    stack_->setPadding(0, metric(above_), 0, 0);
    stack_->setStackSpacing(metric(spacing_));
    TavikView::environmentChanged();
}

// ---------------------------------------------------------------------------
// Adaptive grid

AdaptiveGrid::AdaptiveGrid(double minimumColumn, double columnSpacing, double rowSpacing, QWidget *parent)
    : QLayout(parent), minimumColumn_(minimumColumn), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGrid::~AdaptiveGrid() {
    for (QLayoutItem *item : items_) delete item;
}

void AdaptiveGrid::setSpacings(double columnSpacing, double rowSpacing) {
    columnSpacing_ = columnSpacing;
    rowSpacing_ = rowSpacing;
    invalidate();
}

int AdaptiveGrid::columnCount(double width) const {
    return std::max(1, static_cast<int>(std::floor((width + columnSpacing_) / (minimumColumn_ + columnSpacing_))));
}

void AdaptiveGrid::addItem(QLayoutItem *item) {
    items_.push_back(item);
}

QLayoutItem *AdaptiveGrid::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem *AdaptiveGrid::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize AdaptiveGrid::sizeHint() const {
    const int width = static_cast<int>(std::ceil(minimumColumn_));
    return {width, heightForWidth(width)};
}

// No height of its own: the columns that fit the given width decide it
// (heightForWidth), so a grid laid out in two columns is not held at the
// height of one.
QSize AdaptiveGrid::minimumSize() const {
    return {static_cast<int>(std::ceil(minimumColumn_)), 0};
}

int AdaptiveGrid::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(arrange(QRect(0, 0, width, 0), false)));
}

void AdaptiveGrid::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

double AdaptiveGrid::arrange(const QRect &rect, bool place) const {
    const int columns = columnCount(rect.width());
    const double columnWidth =
        std::max(0.0, (rect.width() - columnSpacing_ * (columns - 1)) / static_cast<double>(columns));
    double y = rect.top();
    double height = 0;
    std::size_t index = 0;
    while (index < items_.size()) {
        double rowHeight = 0;
        for (int column = 0; column < columns && index + static_cast<std::size_t>(column) < items_.size(); ++column) {
            QLayoutItem *item = items_[index + static_cast<std::size_t>(column)];
            const int w = static_cast<int>(columnWidth);
            const double h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        for (int column = 0; column < columns && index < items_.size(); ++column, ++index) {
            if (!place) continue;
            const double x = rect.left() + column * (columnWidth + columnSpacing_);
            items_[index]->setGeometry(roundedRect(QRectF(x, y, columnWidth, rowHeight)));
        }
        height += rowHeight;
        y += rowHeight + rowSpacing_;
        if (index < items_.size()) height += rowSpacing_;
    }
    return height;
}

// ---------------------------------------------------------------------------
// Layout helpers

namespace SettingsLayout {

QWidget *stack(TavikStack::Axis axis, double spacing, QWidget *parent, TavikStack **layout, TavikStack::Align align) {
    auto *box = new QWidget(parent);
    auto *made = new TavikStack(axis, box);
    made->setAlign(align);
    made->setStackSpacing(spacing);
    if (layout != nullptr) *layout = made;
    return box;
}

TavikButton *smallButton(const QString &title, bool dark, QWidget *parent) {
    return new TavikButton(title, smallAction(dark), parent);
}

TavikText *resultLine(ThemeColor color, QWidget *parent) {
    auto *line = new TavikText(QString(), {11}, std::move(color), parent);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    line->setSizePolicy(policy);
    return line;
}

TavikPanel *rowPanel(QWidget *parent) {
    auto *panel = new TavikPanel(TavikPanelLevel::inline_, std::nullopt, std::nullopt, parent);
    panel->contentLayout()->setAlign(TavikStack::Align::fill);
    return panel;
}

void setBadge(StatusBadge *badge, const QString &text, StatusTone tone) {
    if (badge->text() != text) badge->setText(text);
    if (badge->tone() != tone) badge->setTone(tone);
}

void setTitle(QAbstractButton *button, const QString &title) {
    if (button->text() == title) return;
    button->setText(title);
    button->updateGeometry();
}

void setFieldText(QLineEdit *field, const QString &text) {
    // Only a value changed elsewhere reaches the field: the typed one is
    // already there, with its cursor.
    if (field->text() != text) field->setText(text);
}

QLineEdit *field(const QString &placeholder, const QString &accessibleName, QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(accessibleName);
    edit->setFont(tavikFont({12}));
    return edit;
}

QWidget *row(std::initializer_list<QWidget *> items, QWidget *parent, bool trailingSpace, double spacing) {
    TavikStack *line = nullptr;
    QWidget *box = stack(TavikStack::Axis::horizontal, spacing, parent, &line);
    for (QWidget *item : items) {
        item->setParent(box);
        line->addWidget(item);
    }
    if (trailingSpace) line->addFlexibleSpace(0);
    return box;
}

}  // namespace SettingsLayout

// ---------------------------------------------------------------------------
// Dialogs

namespace SettingsDialogs {

QMessageBox *confirm(QWidget *page, const QString &objectName, const QString &title, const QString &message,
                     const QString &destructiveTitle, std::function<void(bool confirmed)> closed) {
    auto *box = new QMessageBox(page);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    QPushButton *destructive = box->addButton(destructiveTitle, QMessageBox::DestructiveRole);
    destructive->setObjectName(QStringLiteral("confirm"));
    QPushButton *cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [destructive, closed, answered](QAbstractButton *b) {
        if (*answered) return;
        *answered = true;
        closed(b == destructive);
    });
    QObject::connect(box, &QDialog::finished, box, [closed, answered] {
        if (*answered) return;
        *answered = true;
        closed(false);
    });
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

namespace {

QFileDialog *fileDialog(QWidget *page, const QString &objectName, const QString &message, const QStringList &filters,
                        std::function<void(const QString &file)> chosen) {
    auto *dialog = new QFileDialog(page, message);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Starts in the user's home folder, never where the process was started.
    dialog->setDirectory(QString::fromStdString(ZurevEdavePlatform::Paths::home().string()));
    dialog->setNameFilters(filters);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &file) {
        if (!file.isEmpty()) chosen(file);
    });
    return dialog;
}

}  // namespace

QFileDialog *saveJSON(QWidget *page, const QString &objectName, const QString &message, const QString &proposedName,
                      std::function<void(const QString &file)> chosen) {
    // Without the suffix a name typed bare would be refused by the export.
    return saveFile(page, objectName, message, proposedName, QStringLiteral("json"), {QStringLiteral("JSON (*.json)")},
                    std::move(chosen));
}

QFileDialog *saveFile(QWidget *page, const QString &objectName, const QString &message, const QString &proposedName,
                      const QString &suffix, const QStringList &filters,
                      std::function<void(const QString &file)> chosen) {
    QFileDialog *dialog = fileDialog(page, objectName, message, filters, std::move(chosen));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix);
    dialog->selectFile(proposedName);
    dialog->open();
    return dialog;
}

QFileDialog *openJSON(QWidget *page, const QString &objectName, const QString &message,
                      std::function<void(const QString &file)> chosen) {
    return openFile(page, objectName, message, {QStringLiteral("JSON (*.json)")}, std::move(chosen));
}

QFileDialog *openFile(QWidget *page, const QString &objectName, const QString &message, const QStringList &filters,
                      std::function<void(const QString &file)> chosen) {
    QFileDialog *dialog = fileDialog(page, objectName, message, filters, std::move(chosen));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->open();
    return dialog;
}

}  // namespace SettingsDialogs

}  // namespace ZurevEdaveMac
