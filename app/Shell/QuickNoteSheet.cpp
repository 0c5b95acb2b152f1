#include "app/Shell/QuickNoteSheet.h"

#include "app/Presentation/Destinations.h"
#include "app/Design/IconRegistry.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

#include "app/Design/Panels.h"
#include "app/Design/SharedUI.h"
#include "app/Diary/ZazarStore.h"
#include "app/Presentation/FeedbackCenter.h"
#include "app/Design/RoundedBox.h"
#include "app/Shell/ShellDates.h"

namespace ZurevEdaveMac {

QuickNoteSheet::QuickNoteSheet(ZazarStore &store, ZurevEdavePlatform::Date date, FeedbackCenter &feedback,
                               std::function<void()> dismiss, QWidget *parent)
    : TavikView(parent), store_(store), date_(date), feedback_(feedback), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("quickNoteSheet"));
    auto *column = new TavikStack(TavikStack::Axis::vertical, this);
    column->setAlign(TavikStack::Align::fill);
    column->setStackSpacing(16);
    column->setPadding(24);

    auto *header = new QWidget(this);
    auto *headerRow = new TavikStack(TavikStack::Axis::horizontal, header);
    headerRow->setAlign(TavikStack::Align::center);
    headerRow->setStackSpacing(8);
    headerRow->addWidget(new TavikIconWell(iconNamed("square.and.pencil"), AppTheme::accent(), 26, header));
    headerRow->addWidget(
        new TavikSectionHeading(QStringLiteral("写一句"), ShellDates::yearMonthDay(date), std::nullopt, header));
    headerRow->addFlexibleSpace(0);
    auto *close = new TavikButton(QStringLiteral("关闭"), linkAction(), header);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });
    headerRow->addWidget(close);
    close_ = close;
    column->addWidget(header);

    auto *frame = new RoundedBox(12, Color::editor(), Color::border(), this);
    frame->setMinimumSize(400, 130);
    auto *frameStack = new TavikStack(TavikStack::Axis::vertical, frame);
    frameStack->setAlign(TavikStack::Align::fill);
    frameStack->setPadding(8);
    editor_ = new QPlainTextEdit(frame);
    editor_->setObjectName(QStringLiteral("quickNoteText"));
    editor_->setFont(tavikFont(FontSpec{14}));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    editor_->installEventFilter(this);
    frameStack->addWidget(editor_);
    column->addWidget(frame);

    auto *footer = new QWidget(this);
    auto *footerRow = new TavikStack(TavikStack::Axis::horizontal, footer);
    footerRow->setAlign(TavikStack::Align::center);
    footerRow->addWidget(
        new TavikText(QStringLiteral("会保留到所选日期 · %1 立即保存").arg(shortcutLabel(AppShortcuts::saveNote())),
                      FontSpec{11}, Color::tertiaryInk(), footer));
    footerRow->addFlexibleSpace(0);
    auto *save = new TavikButton(QStringLiteral("留下这句"), primaryCTA(), footer);
    save->setObjectName(QStringLiteral("saveQuickNote"));
    connect(save, &QAbstractButton::clicked, this, &QuickNoteSheet::save);
    footerRow->addWidget(save);
    save_ = save;
    column->addWidget(footer);

    connect(editor_, &QPlainTextEdit::textChanged, this, &QuickNoteSheet::updateSaveEnabled);
    updateSaveEnabled();
}

void QuickNoteSheet::updateSaveEnabled() {
    save_->setEnabled(!editor_->toPlainText().trimmed().isEmpty());
}

void QuickNoteSheet::focusEditor() {
    editor_->setFocus(Qt::OtherFocusReason);
}

void QuickNoteSheet::save() {
    const QString text = editor_->toPlainText().trimmed();
    if (text.isEmpty()) return;
    if (store_.addQuickCapture(text.toStdString(), std::nullopt, date_)) {
        // Kept on this computer; a part the store could not write is said,
        // never shown as a success.
        if (const auto *partly = std::get_if<JournalSaveState::Failed>(&store_.saveState().value))
            feedback_.show(QString::fromStdString(partly->message), FeedbackKind::warning);
        else
            feedback_.show(QStringLiteral("已留下这句快记"), FeedbackKind::success);
        if (dismiss_) dismiss_();
        return;
    }
    if (const auto *failed = std::get_if<JournalSaveState::Failed>(&store_.saveState().value))
        feedback_.show(QStringLiteral("保存失败：") + QString::fromStdString(failed->message), FeedbackKind::error);
}

bool QuickNoteSheet::eventFilter(QObject *watched, QEvent *event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (returnKey && (key->modifiers() & Qt::ControlModifier)) {
            save();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (dismiss_) dismiss_();
            return true;
        }
    }
    return TavikView::eventFilter(watched, event);
}

void QuickNoteSheet::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::strongSurface().qcolor(dark()));
}

}  // namespace ZurevEdaveMac
