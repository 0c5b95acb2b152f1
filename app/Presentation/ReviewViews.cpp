#include "app/Presentation/ReviewViews.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

#include "app/Presentation/ReviewFigures.h"

namespace ZurevEdaveMac {

namespace {

void drawLine(QPainter &p, const QString &text, const FontSpec &font, const QColor &color, const QRectF &rect) {
    p.setFont(tavikFont(font));
    p.setPen(color);
    const double width = QFontMetricsF(p.font()).horizontalAdvance(text);
    const double x = rect.left() + (rect.width() - width) / 2;
    const double y = rect.top() + (rect.height() - lineHeight(font.size)) / 2 + baselineOffset(font.size);
    p.drawText(QPointF(x, y), text);
}

}  // namespace

// MARK: Rhythm column

ReviewRhythmColumn::ReviewRhythmColumn(const QString &moodText, bool hasMood, double duration, double scale,
                                       const QString &dateLabel, QWidget *parent)
    : TavikView(parent), mood_(moodText), hasMood_(hasMood), duration_(duration), scale_(scale), date_(dateLabel) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double ReviewRhythmColumn::barHeight() const {
    return ReviewFigures::barHeight(duration_, scale_, barArea);
}

QSize ReviewRhythmColumn::sizeHint() const {
    return {0, static_cast<int>(std::ceil(barArea))};
}

QSize ReviewRhythmColumn::minimumSizeHint() const {
    return sizeHint();
}

void ReviewRhythmColumn::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool isDark = dark();
    const double bar = barHeight();
    const QRectF capsule(0, barArea - bar, width(), bar);
    const double radius = std::min(capsule.width(), capsule.height()) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush((hasMood_ ? AppTheme::accent() : Color::tertiaryInk().opacity(0.25)).qcolor(isDark));
    p.drawRoundedRect(capsule, radius, radius);
}

// MARK: Rhythm labels

namespace {
const FontSpec dateFont{11, QFont::Normal, FontDesign::monospaced};
const FontSpec moodFont{12, QFont::DemiBold, FontDesign::monospaced};

// A label of textWidth centred on its column and kept inside `row`, in the
// row's coordinates.
QRectF labelRect(const QWidget *row, const QWidget *column, double textWidth) {
    const double centre = row->mapFromGlobal(column->mapToGlobal(QPointF(column->width() / 2.0, 0))).x();
    const double x = std::clamp(centre - textWidth / 2, 0.0, std::max(0.0, row->width() - textWidth));
    return {x, 0, textWidth, static_cast<double>(row->height())};
}

QList<ReviewRhythmColumn *> columnsOf(QWidget *bars) {
    return bars->findChildren<ReviewRhythmColumn *>(Qt::FindDirectChildrenOnly);
}
}  // namespace

ReviewRhythmLabels::ReviewRhythmLabels(QWidget *bars, FontSpec font, double minimumHeight, QWidget *parent)
    : TavikView(parent), bars_(bars), font_(font), minimumHeight_(minimumHeight) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ReviewRhythmLabels::sizeHint() const {
    return {0, static_cast<int>(std::ceil(std::max(minimumHeight_, lineHeight(font_.size))))};
}

ReviewRhythmMoods::ReviewRhythmMoods(QWidget *bars, QWidget *parent)
    : ReviewRhythmLabels(bars, moodFont, 14, parent) {
    setObjectName(QStringLiteral("reviewRhythmMoods"));
}

void ReviewRhythmMoods::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF fm(tavikFont(font_));
    for (const ReviewRhythmColumn *column : columnsOf(bars_)) {
        if (column->isHidden()) continue;
        const QString text = column->moodText();
        drawLine(p, text, font_,
                 (column->hasMood() ? Color::secondaryInk() : Color::tertiaryInk()).qcolor(dark()),
                 labelRect(this, column, std::ceil(fm.horizontalAdvance(text))));
    }
}

ReviewRhythmDates::ReviewRhythmDates(QWidget *bars, QWidget *parent)
    : ReviewRhythmLabels(bars, dateFont, 0, parent) {
    setObjectName(QStringLiteral("reviewRhythmDates"));
}

std::vector<ReviewRhythmDates::Placed> ReviewRhythmDates::placedLabels() const {
    const QFontMetricsF fm(tavikFont(font_));
    const double gap = 4;
    std::vector<Placed> placed;
    const QList<ReviewRhythmColumn *> columns = columnsOf(bars_);
    for (int i = 0; i < columns.size(); ++i) {
        const ReviewRhythmColumn *column = columns[i];
        if (column->dateLabel().isEmpty() || column->isHidden()) continue;
        const QRectF rect = labelRect(this, column, std::ceil(fm.horizontalAdvance(column->dateLabel())));
        const auto touches = [&] { return !placed.empty() && rect.left() < placed.back().rect.right() + gap; };
        if (touches()) {
            if (i != columns.size() - 1) continue;
            while (touches()) placed.pop_back();
        }
        placed.push_back({column->dateLabel(), rect});
    }
    return placed;
}

void ReviewRhythmDates::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const Placed &label : placedLabels())
        drawLine(p, label.text, font_, Color::tertiaryInk().qcolor(dark()), label.rect);
}

// MARK: Category bar

ReviewCategoryBar::ReviewCategoryBar(double duration, double scale, bool neutral, QWidget *parent)
    : TavikView(parent), duration_(duration), scale_(scale), neutral_(neutral) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double ReviewCategoryBar::fillWidth() const {
    return std::min<double>(width(), ReviewFigures::categoryBarWidth(duration_, scale_, width()));
}

void ReviewCategoryBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, (height() - 7) / 2.0, width(), 7);
    p.setBrush(Color::editor().qcolor(dark()));
    p.drawRoundedRect(track, 3.5, 3.5);
    p.setBrush((neutral_ ? Color::tertiaryInk() : AppTheme::accent()).opacity(0.85).qcolor(dark()));
    p.drawRoundedRect(QRectF(track.left(), track.top(), fillWidth(), track.height()), 3.5, 3.5);
}

// MARK: Switch

ReviewSwitch::ReviewSwitch(const QString &label, bool on, QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(on);
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ReviewSwitch::sizeHint() const {
    const double textWidth = QFontMetricsF(tavikFont({11})).horizontalAdvance(text());
    return {static_cast<int>(std::ceil(30 + 8 + textWidth)), static_cast<int>(std::ceil(std::max(18.0, lineHeight(11))))};
}

void ReviewSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = TavikEnv::isDark(this);
    const QRectF track(0, (height() - 18) / 2.0, 30, 18);
    p.setPen(Qt::NoPen);
    p.setBrush((isChecked() ? AppTheme::accent() : Color::tertiaryInk().opacity(0.35)).qcolor(isDark));
    p.drawRoundedRect(track, 9, 9);
    const double knob = 14;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::accent().qcolor(isDark), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), 10.5, 10.5);
    }
    p.setFont(tavikFont({11}));
    p.setPen(Color::secondaryInk().qcolor(isDark));
    p.drawText(QPointF(38, (height() - lineHeight(11)) / 2 + baselineOffset(11)), text());
}

// MARK: Letter editor

ReviewLetterEditor::ReviewLetterEditor(QWidget *parent) : TavikView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("letterBody"));
    field_->setFrameShape(QFrame::NoFrame);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->viewport()->setAutoFillBackground(false);
    field_->setAutoFillBackground(false);
    field_->setFont(tavikFont({13}));
    field_->setTabChangesFocus(true);
    field_->setAccessibleName(QStringLiteral("沃岚信正文"));
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        followText();
        if (!settingText_) Q_EMIT edited(field_->toPlainText());
    });
    environmentChanged();
}

void ReviewLetterEditor::setText(const QString &text) {
    if (field_->toPlainText() == text) return;
    settingText_ = true;
    const int position = field_->textCursor().position();
    field_->setPlainText(text);
    QTextCursor cursor = field_->textCursor();
    cursor.setPosition(std::min(position, static_cast<int>(text.size())));
    field_->setTextCursor(cursor);
    settingText_ = false;
}

QSize ReviewLetterEditor::sizeHint() const {
    return {0, shownHeight_};
}

void ReviewLetterEditor::followText() {
    const QFontMetricsF metrics(field_->font());
    const double lines = std::max(1.0, field_->document()->documentLayout()->documentSize().height());
    const int height = static_cast<int>(std::clamp(lines * metrics.lineSpacing() + 16 + 8, 120.0, 180.0));
    if (height == shownHeight_) return;
    shownHeight_ = height;
    updateGeometry();
}

void ReviewLetterEditor::environmentChanged() {
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Color::ink().qcolor(dark()));
    palette.setColor(QPalette::PlaceholderText, Color::tertiaryInk().qcolor(dark()));
    field_->setPalette(palette);
    TavikView::environmentChanged();
}

void ReviewLetterEditor::resizeEvent(QResizeEvent *event) {
    TavikView::resizeEvent(event);
    field_->setGeometry(rect().adjusted(8, 8, -8, -8));
    followText();
}

void ReviewLetterEditor::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Color::border().qcolor(dark()), 1));
    p.setBrush(Color::editor().qcolor(dark()));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace ZurevEdaveMac
