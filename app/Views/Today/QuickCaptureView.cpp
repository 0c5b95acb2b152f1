#include "app/Views/Today/QuickCaptureView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

#include "app/Design/IconRegistry.h"
#include "app/Diary/ZazarStore.h"
#include "app/Views/Today/QuickCaptureModel.h"
#include "app/Views/Today/TodayFigures.h"
#include "app/Design/PageViews.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

using ZurevEdavePlatform::Date;

namespace {

// The draft state's dot: 7 × 7, its colour chosen on each paint.
class StateDot : public TavikView {
public:
    StateDot(std::function<ThemeColor()> color, QWidget *parent) : TavikView(parent), color_(std::move(color)) {
        setFixedSize(7, 7);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_().qcolor(dark()));
        p.drawEllipse(QRectF(0, 0, 7, 7));
    }

private:
    std::function<ThemeColor()> color_;
};

}  // namespace

QuickCaptureView::QuickCaptureView(ZazarStore &store, std::function<Date()> clock, QWidget *parent)
    : TavikView(parent), model_(new QuickCaptureModel(store, std::move(clock), this)) {
    setObjectName(QStringLiteral("quickCapture"));
    setFixedWidth(static_cast<int>(fixedWidthPoints));
    stack_ = new TavikStack(TavikStack::Axis::vertical, this);
    stack_->setAlign(TavikStack::Align::fill);
    stack_->setPadding(18);

    header_ = todayStack(TavikStack::Axis::horizontal, 8, TavikStack::Align::center, this);
    stackOf(header_)->addWidget(new BrandMark(22, header_));
    stackOf(header_)->addWidget(
        new TavikText(QStringLiteral("Tavik Zazar 快记"), {13, QFont::Medium}, Color::ink(), header_));
    stackOf(header_)->addFlexibleSpace(0);
    dot_ = new StateDot([this] { return model_->autoDraftPaused() ? Color::secondaryInk() : AppTheme::ok(); }, header_);
    stackOf(header_)->addWidget(dot_);
    draftState_ = new TavikText(QString(), {10}, Color::secondaryInk(), header_);
    stackOf(header_)->addWidget(draftState_);
    stack_->addWidget(header_);

    stack_->addWidget(
        new TavikText(QStringLiteral("先保留一句话或链接，稍后可以放进当天日记。"), {11}, Color::secondaryInk(), this));

    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("quickCaptureText"));
    field_->setPlaceholderText(QStringLiteral("今天想到什么？"));
    field_->setFont(tavikFont({13}));
    field_->setTabChangesFocus(true);
    field_->installEventFilter(this);
    connect(field_, &QPlainTextEdit::textChanged, this, &QuickCaptureView::fitField);
    stack_->addWidget(field_);

    auto *save = new TavikButton(QStringLiteral("保留到今天"), primaryCTA(), this);
    save->setSymbol(iconNamed("tray.and.arrow.down"));
    save->setObjectName(QStringLiteral("keepQuickNote"));
    save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(save, &QAbstractButton::clicked, this, &QuickCaptureView::save);
    save_ = save;
    stack_->addWidget(save_);

    error_ = new TavikText(QString(), {11}, AppTheme::error(), this);
    stack_->addWidget(error_);
    status_ = new TavikText(QString(), {11}, Color::secondaryInk(), this);
    stack_->addWidget(status_);

    connect(model_, &QuickCaptureModel::changed, this, &QuickCaptureView::render);
    environmentChanged();
    fitField();
    render();
}

void QuickCaptureView::environmentChanged() {
    stack_->setStackSpacing(metric(12));
    stackOf(header_)->setStackSpacing(metric(8));
    TavikView::environmentChanged();
}

void QuickCaptureView::fitField() {
    // Two lines at least, five at most; longer text scrolls inside the field.
    const QFontMetricsF metrics(field_->font());
    int lines = 0;
    const double available = std::max(40.0, fixedWidthPoints - 36 - 12);
    for (QTextBlock block = field_->document()->begin(); block.isValid(); block = block.next()) {
        const double textWidth = metrics.horizontalAdvance(block.text());
        lines += std::max(1, static_cast<int>(std::ceil(textWidth / available)));
    }
    lines = std::clamp(lines, 2, 5);
    field_->setFixedHeight(static_cast<int>(std::ceil(lines * metrics.lineSpacing() + 14)));
}

void QuickCaptureView::save() {
    // The model announces the outcome; the emptied field is measured again.
    if (model_->keep(field_->toPlainText().toStdString())) {
        field_->clear();
        render();
    }
}

void QuickCaptureView::render() {
    const bool paused = model_->autoDraftPaused();
    draftState_->setText(paused ? QStringLiteral("已暂停") : QStringLiteral("记录中"));
    dot_->update();
    const JournalSaveState &state = model_->saveState();
    const auto *failed = std::get_if<JournalSaveState::Failed>(&state.value);
    const auto *saved = std::get_if<JournalSaveState::Saved>(&state.value);
    error_->setVisible(failed != nullptr);
    error_->setText(failed ? QString::fromStdString(failed->message) : QString());
    status_->setVisible(saved != nullptr);
    status_->setText(saved ? QStringLiteral("已保存 ") + QString::fromStdString(TodayFigures::shortTime(saved->at))
                           : QString());
    updateGeometry();
    adjustSize();
}

bool QuickCaptureView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Return keeps the note; Shift+Return starts a new line in it.
        if (returnKey && !(key->modifiers() & Qt::ShiftModifier)) {
            save();
            return true;
        }
    }
    return TavikView::eventFilter(watched, event);
}

void QuickCaptureView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::strongSurface().qcolor(dark()));
}

}  // namespace ZurevEdaveMac
