#pragma once

// The content of the settings window: a rail of five categories (with the
// window's own controls, the brand block and three status lines on palette,
// display mode and density) beside the header and the page of the selected
// category.
//
// A palette change builds everything below the window anew (page view
// states start over, the selected category stays) and sets the window back
// to its content size; a display-mode or density change only restyles. Both
// are coalesced per turn of the event loop. Escape, like the window
// commands, belongs to the window itself (SettingsWindow.h).

#include <QStringList>

#include <functional>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Views/Settings/SettingsCategory.h"

namespace ZurevEdaveMac {

struct AppServices;
class CoalescedRefresh;
class PageHeader;
class SettingsWindowModel;
class TavikText;
class WindowControls;

// One category of the rail.
class SettingsRailRow : public TavikControl {
    Q_OBJECT
public:
    SettingsRailRow(SettingsCategory item, bool isSelected, std::function<void()> action, QWidget *parent = nullptr);
    SettingsCategory item() const { return item_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    // Accent-soft when selected, ink at 0.05 while hovered, else clear.
    QColor fillColor() const;
    QColor titleColor() const;
    // The selection bar's frame; empty when not selected.
    QRectF selectionBar() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void nextCheckState() override {}

private:
    SettingsCategory item_;
    bool selected_;
    bool hovered_ = false;
};

class SettingsRedesignView : public TavikView {
    Q_OBJECT
public:
    explicit SettingsRedesignView(AppServices &services, QWidget *parent = nullptr);
    ~SettingsRedesignView() override;

    // Makes this the settings window's content and registers the pages of
    // the categories.
    static void registerWithSettingsWindow();

    SettingsWindowModel &model() const { return *model_; }
    void select(SettingsCategory category);

    WindowControls *windowControls() const { return controls_; }
    const std::vector<SettingsRailRow *> &railRows() const { return rows_; }
    SettingsRailRow *railRow(SettingsCategory category) const;
    QWidget *rail() const { return rail_; }
    QStringList footerTexts() const;
    PageHeader *header() const { return header_; }
    QWidget *page() const { return page_; }
    // Runs the pending rebuild or restyle now (tests, screenshots).
    void flushRendering();
    int rebuildCount() const { return rebuilds_; }
    int restyleCount() const { return restyles_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void restyle();
    void showSelected();
    QWidget *makeRail(QWidget *parent);
    void setFooterLines();

    AppServices &services_;
    SettingsWindowModel *model_;
    CoalescedRefresh *rebuildRefresh_;
    CoalescedRefresh *restyleRefresh_;
    QWidget *identity_ = nullptr;
    QWidget *rail_ = nullptr;
    WindowControls *controls_ = nullptr;
    std::vector<SettingsRailRow *> rows_;
    std::vector<TavikText *> footerTexts_;
    std::vector<QWidget *> footerDots_;
    QWidget *column_ = nullptr;
    QWidget *headerBand_ = nullptr;
    PageHeader *header_ = nullptr;
    QWidget *page_ = nullptr;
    bool sized_ = false;
    int rebuilds_ = 0;
    int restyles_ = 0;
};

}  // namespace ZurevEdaveMac
