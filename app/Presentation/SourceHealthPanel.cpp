#include "app/Presentation/SourceHealthPanel.h"

#include <memory>

#include "app/Design/IconRegistry.h"
#include "app/Design/Panels.h"
#include "app/Design/SettingsControls.h"

namespace ZurevEdaveMac {

// ---------------------------------------------------------------------------
// Panel

SourceHealthPanel::SourceHealthPanel(std::vector<SourceHealthItem> items, std::function<void()> onOpenSettings,
                                     QWidget *parent)
    : TavikView(parent), items_(std::move(items)), onOpenSettings_(std::move(onOpenSettings)) {
    setObjectName(QStringLiteral("sourceHealthPanel"));
    auto *outer = new TavikStack(TavikStack::Axis::vertical, this);
    outer->setAlign(TavikStack::Align::fill);
    auto *panel = new TavikPanel(TavikPanelTitleContent{QStringLiteral("数据来源"),
                                                        iconNamed("antenna.radiowaves.left.and.right"), std::nullopt,
                                                        AppTheme::accent(), std::nullopt},
                                 TavikPanelLevel::inline_, std::nullopt, std::nullopt, this);
    panel->contentLayout()->setAlign(TavikStack::Align::fill);
    outer->addWidget(panel);
    listBox_ = SettingsLayout::stack(TavikStack::Axis::vertical, 0, panel, &list_, TavikStack::Align::fill);
    panel->addContent(listBox_);
    if (onOpenSettings_) {
        TavikButton *manage = SettingsLayout::smallButton(QStringLiteral("管理数据源"), false, nullptr);
        TavikStack *line = nullptr;
        QWidget *box = SettingsLayout::stack(TavikStack::Axis::horizontal, 0, panel, &line);
        line->setPadding(0, 8, 0, 0);
        line->addFlexibleSpace(0);
        manage->setParent(box);
        line->addWidget(manage);
        panel->addContent(box);
        connect(manage, &QAbstractButton::clicked, this, [this] { onOpenSettings_(); });
        manage_ = manage;
    }
    build();
}

void SourceHealthPanel::setItems(std::vector<SourceHealthItem> items) {
    if (items == items_) return;
    items_ = std::move(items);
    build();
}

int SourceHealthPanel::dividerCount() const {
    int count = 0;
    for (QWidget *row : rows_) count += static_cast<int>(row->findChildren<TavikRowDivider *>().size());
    return count;
}

void SourceHealthPanel::build() {
    for (QWidget *old : rows_) {
        list_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    rows_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const SourceHealthItem &item = items_[i];
        TavikStack *column = nullptr;
        QWidget *row = SettingsLayout::stack(TavikStack::Axis::vertical, 0, listBox_, &column, TavikStack::Align::fill);
        row->setObjectName(QStringLiteral("source:") + item.id);
        TavikStack *line = nullptr;
        QWidget *lineBox = SettingsLayout::stack(TavikStack::Axis::horizontal, 8, row, &line);
        line->setPadding(0, 7, 0, 7);
        const ThemeColor color = sourceHealthColor(item.state);
        auto *symbol = new TavikSymbol(sourceHealthSymbol(item.state), 11, QFont::Medium, color, lineBox);
        symbol->setFrameWidth(16);
        line->addWidget(symbol);
        TavikStack *texts = nullptr;
        QWidget *textBox = SettingsLayout::stack(TavikStack::Axis::vertical, 2, lineBox, &texts, TavikStack::Align::leading);
        texts->addWidget(new TavikText(item.title, {13, QFont::Medium}, Color::ink(), textBox));
        auto *detail = new TavikText(item.detail, {11}, Color::secondaryInk(), textBox);
        detail->setLineLimit(1);
        texts->addWidget(detail);
        line->addWidget(textBox);
        line->addFlexibleSpace(8);
        line->addWidget(new TavikText(sourceHealthLabel(item.state), {11, QFont::Medium}, color, lineBox));
        column->addWidget(lineBox);
        if (i + 1 < items_.size()) column->addWidget(new TavikRowDivider(0, 0, row));
        rows_.push_back(row);
        list_->addWidget(row);
        if (isVisible()) row->show();
    }
}

}  // namespace ZurevEdaveMac
