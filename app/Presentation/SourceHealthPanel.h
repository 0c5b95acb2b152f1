#pragma once

// The panel that lists the four data sources and whether each works; the
// items and their words come from the source-health module.

#include <QString>

#include <functional>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/SourceHealth.h"

namespace ZurevEdaveMac {

class TavikButton;
class TavikStack;

// The panel "数据来源": one row per item, a divider under every row but the
// last, and "管理数据源" when there is an action.
class SourceHealthPanel : public TavikView {
    Q_OBJECT
public:
    SourceHealthPanel(std::vector<SourceHealthItem> items, std::function<void()> onOpenSettings,
                      QWidget *parent = nullptr);
    // Rebuilds the rows when the items differ.
    void setItems(std::vector<SourceHealthItem> items);
    const std::vector<SourceHealthItem> &items() const { return items_; }
    // The rows in order, and the dividers under them.
    const std::vector<QWidget *> &rows() const { return rows_; }
    int dividerCount() const;
    // "管理数据源"; null without an action.
    TavikButton *manageButton() const { return manage_; }

private:
    void build();
    std::vector<SourceHealthItem> items_;
    std::function<void()> onOpenSettings_;
    TavikStack *list_ = nullptr;
    QWidget *listBox_ = nullptr;
    std::vector<QWidget *> rows_;
    TavikButton *manage_ = nullptr;
};

}  // namespace ZurevEdaveMac
