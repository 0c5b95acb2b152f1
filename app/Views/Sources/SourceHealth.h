#pragma once

// Whether each of the four data sources works, as values (the health model
// and the rule that builds the four standard items from the stores) and as
// the panel that lists them. The sources page and the health page show the
// same four items.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Ingestion/SourceHealthState.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class ActivityStore;
class DataIngestionStore;
class LocationSourceStore;
class TavikButton;
class TavikStack;

struct SourceHealthItem {
    QString id;
    QString title;
    QString detail;
    SourceHealthState state = SourceHealthState::missing;
    friend bool operator==(const SourceHealthItem &, const SourceHealthItem &) = default;

    // Project pipeline, live activity, health, location; always all four.
    static std::vector<SourceHealthItem> standardItems(ActivityStore &activity,
                                                       const DataIngestionStore &ingestion,
                                                       const LocationSourceStore &location,
                                                       const std::optional<ZazarEntry> &entry,
                                                       ZurevEdavePlatform::Date now);
};

// The symbol, colour and label of a state.
QString sourceHealthSymbol(SourceHealthState state);
ThemeColor sourceHealthColor(SourceHealthState state);
QString sourceHealthLabel(SourceHealthState state);

// `at` relative to `now` in the locale's words, named where the locale has a
// name ("昨天"), long units.
QString relativeTimeText(ZurevEdavePlatform::Date at, ZurevEdavePlatform::Date now, const std::string &localeId);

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
