#include "app/Views/Health/HealthViews.h"

#include <QSignalBlocker>
#include <QSlider>

#include "app/Design/IconRegistry.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Design/PageViews.h"

namespace ZurevEdaveMac {

MoodScoreEditor::MoodScoreEditor(QWidget *parent) : TavikView(parent) {
    setObjectName(QStringLiteral("moodEditor"));
    auto *column = new TavikStack(TavikStack::Axis::vertical, this);
    column->setStackSpacing(metric(9));
    column->setAlign(TavikStack::Align::fill);

    QWidget *header = todayStack(TavikStack::Axis::horizontal, metric(12), TavikStack::Align::center, this);
    QWidget *titles = todayStack(TavikStack::Axis::vertical, 2, TavikStack::Align::leading, header);
    titles->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    title_ = new TavikText(QString(), {15, QFont::DemiBold}, Color::ink(), titles);
    title_->setObjectName(QStringLiteral("moodTitle"));
    stackOf(titles)->addWidget(title_);
    stackOf(titles)->addWidget(
        new TavikText(QStringLiteral("仅记录你的主观感受，不用于医学判断。"), {11}, Color::secondaryInk(), titles));
    stackOf(header)->addWidget(titles);
    record_ = new TavikButton(QStringLiteral("记录心情"), primaryCTA(), header);
    record_->setObjectName(QStringLiteral("recordMood"));
    connect(record_, &QAbstractButton::clicked, this, &MoodScoreEditor::recordRequested);
    stackOf(header)->addWidget(record_);
    column->addWidget(header);

    sliderGroup_ = todayStack(TavikStack::Axis::vertical, metric(6), TavikStack::Align::fill, this);
    slider_ = new QSlider(Qt::Horizontal, sliderGroup_);
    slider_->setObjectName(QStringLiteral("moodSlider"));
    slider_->setRange(0, 100);
    slider_->setSingleStep(1);
    slider_->setPageStep(10);
    slider_->setAccessibleName(QStringLiteral("主观心情评分"));
    connect(slider_, &QSlider::valueChanged, this, &MoodScoreEditor::sliderWritten);
    connect(slider_, &QSlider::sliderPressed, this, &MoodScoreEditor::sliderPressed);
    stackOf(sliderGroup_)->addWidget(slider_);
    QWidget *scale = todayStack(TavikStack::Axis::horizontal, 0, TavikStack::Align::center, sliderGroup_);
    stackOf(scale)->addWidget(new TavikText(QStringLiteral("0 · 低"), {10}, Color::tertiaryInk(), scale));
    stackOf(scale)->addFlexibleSpace();
    stackOf(scale)->addWidget(new TavikText(QStringLiteral("100 · 高"), {10}, Color::tertiaryInk(), scale));
    stackOf(sliderGroup_)->addWidget(scale);
    hint_ = new TavikText(QStringLiteral("默认位置仅供参考；调整或确认滑块后才能保存。"), {11}, Color::secondaryInk(),
                          sliderGroup_);
    hint_->setObjectName(QStringLiteral("moodHint"));
    stackOf(sliderGroup_)->addWidget(hint_);
    buttons_ = todayStack(TavikStack::Axis::horizontal, metric(8), TavikStack::Align::center, sliderGroup_);
    cancel_ = new TavikButton(QStringLiteral("取消"), smallAction(false), buttons_);
    cancel_->setObjectName(QStringLiteral("cancelMood"));
    connect(cancel_, &QAbstractButton::clicked, this, &MoodScoreEditor::cancelRequested);
    stackOf(buttons_)->addWidget(cancel_);
    stackOf(buttons_)->addFlexibleSpace();
    save_ = new TavikButton(QStringLiteral("保存评分"), primaryCTA(), buttons_);
    save_->setObjectName(QStringLiteral("saveMood"));
    connect(save_, &QAbstractButton::clicked, this, &MoodScoreEditor::saveRequested);
    stackOf(buttons_)->addWidget(save_);
    stackOf(sliderGroup_)->addWidget(buttons_);
    column->addWidget(sliderGroup_);

    error_ = new TavikText(QString(), {12}, AppTheme::error(), this);
    error_->setObjectName(QStringLiteral("moodError"));
    column->addWidget(error_);
    show(MoodScoreDraft{}, std::nullopt);
}

void MoodScoreEditor::show(const MoodScoreDraft &draft, const std::optional<QString> &error) {
    if (draft.choosing())
        title_->setText(QStringLiteral("选择心情评分"));
    else if (!draft.value)
        title_->setText(QStringLiteral("还没有心情评分"));
    else
        title_->setText(QStringLiteral("主观评分 · %1 / 100").arg(*draft.value));
    record_->setVisible(!draft.persistedValue && !draft.isEditing);
    sliderGroup_->setVisible(draft.showsSlider());
    {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(static_cast<int>(draft.sliderPosition()));
    }
    slider_->setAccessibleDescription(
        draft.choosing() ? QStringLiteral("尚未选择，初始位置 %1 分").arg(draft.sliderPosition())
                         : QStringLiteral("%1 分").arg(draft.sliderPosition()));
    hint_->setVisible(draft.choosing());
    buttons_->setVisible(draft.isEditing);
    save_->setEnabled(draft.canSave());
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    updateGeometry();
}

}  // namespace ZurevEdaveMac
