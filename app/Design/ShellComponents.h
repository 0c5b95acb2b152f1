#pragma once

// Page chrome (scrolling page body, fixed header band, page header) and the
// sidebar's components (brand block, groups, navigation rows, status footer).

#include <functional>
#include <optional>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Design/SharedUI.h"

namespace ZurevEdaveMac {

// The scrolling body of a page: one column at most maxWidth wide at the
// leading edge, spacing × f between children, topPadding × f above,
// 26 / 21.84 at the sides and bottomPadding × f below, on the workspace.
// scrollTo() is the page's way to bring one of its children into view.
class TavikPageBody : public TavikScrollPage {
    Q_OBJECT
public:
    TavikPageBody(double maxWidth, double spacing, double topPadding, double bottomPadding, bool showsIndicators,
                  bool lazy, QWidget *parent = nullptr);
    double spacing() const { return spacing_; }
    bool showsIndicators() const { return showsIndicators_; }
    bool isLazy() const { return lazy_; }

    // Adds a child that `make` builds. On a lazy body a placeholder
    // estimatedHeight × f tall holds its place until it comes within one
    // viewport height of the visible region, and the child is built then;
    // otherwise it is built at once. Long pages (hundreds of rows) use this.
    void addLazyContent(std::function<QWidget *()> make, double estimatedHeight = 44);
    // Children added through addLazyContent that are not built yet.
    int unbuiltCount() const { return static_cast<int>(pending_.size()); }

protected:
    void environmentChanged() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Pending {
        QWidget *slot;
        std::function<QWidget *()> make;
    };
    // Builds the pending children near the visible region, once the layout
    // has settled.
    void scheduleBuild();
    void buildNearVisible();

    double spacing_;
    double topPadding_;
    double bottomPadding_;
    bool showsIndicators_;
    bool lazy_;
    std::vector<Pending> pending_;
    bool buildScheduled_ = false;
};

// The ordinary page: a page body that builds all of its children.
class TavikPage : public TavikPageBody {
    Q_OBJECT
public:
    TavikPage(double maxWidth, double spacing, double topPadding, double bottomPadding, bool showsIndicators,
              QWidget *parent = nullptr);
};

// A fixed band above a page body for controls that must not scroll away,
// with the same side inset as the page column and an optional rule below.
class TavikHeaderBand : public TavikView {
    Q_OBJECT
public:
    TavikHeaderBand(double maxWidth, double spacing, bool showsRule, QWidget *parent = nullptr);
    void addContent(QWidget *widget);
    TavikStack *column() const { return inner_; }
    QWidget *rule() const { return rule_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void environmentChanged() override;

private:
    double spacing_;
    TavikStack *inner_;
    QWidget *rule_ = nullptr;
};

// A short label in an accent capsule (the page header's badge).
class TavikCapsuleBadge : public TavikView {
    Q_OBJECT
public:
    explicit TavikCapsuleBadge(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    double firstBaseline() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

// Title block of a page (title, badge, context) with a trailing accessory,
// all on the title's first baseline.
class PageHeader : public TavikView {
    Q_OBJECT
public:
    PageHeader(const QString &title, const std::optional<QString> &context, const std::optional<QString> &badge,
               bool emphasis, QWidget *trailing = nullptr, QWidget *parent = nullptr);
    TavikText *titleText() const { return title_; }
    TavikText *contextText() const { return context_; }
    TavikCapsuleBadge *badge() const { return badge_; }

protected:
    void environmentChanged() override;

private:
    TavikStack *row_;
    int spacerIndex_;
    TavikStack *block_;
    TavikStack *titleLine_;
    TavikText *title_;
    TavikText *context_ = nullptr;
    TavikCapsuleBadge *badge_ = nullptr;
};

// One destination or command row of the sidebar: a pill with icon, title,
// optional badge and (when selected) shortcut; hover and selection animate.
class SidebarNavRow : public TavikControl {
    Q_OBJECT
public:
    SidebarNavRow(const QString &title, const QString &symbol, const std::optional<QString> &shortcut,
                  const std::optional<QString> &badge, bool badgeIsCount, bool isSelected, TavikAction action,
                  QWidget *parent = nullptr);

    inline static constexpr double minimumHeight = 28;

    bool isSelected() const { return selected_; }
    // The shell passes the new selection when it redraws.
    void setSelected(bool selected);
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    // The pill inside the row's inset; it takes the clicks.
    QRectF pillRect() const;
    // Colours in force once animations have settled.
    QColor fillColor() const;
    QColor iconColor() const;
    QColor titleColor() const;
    bool showsShortcut() const { return shortcut_ && selected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void nextCheckState() override {}

private:
    struct Colors {
        SRGBColor fill, icon, title;
    };
    Colors colorsFor(bool hovered, bool selected) const;
    double contentHeight() const;

    QString title_;
    QString symbol_;
    std::optional<QString> shortcut_;
    std::optional<QString> badge_;
    bool badgeIsCount_;
    bool selected_;
    bool hovered_ = false;
    TavikAnimatedValue *hover_;
    TavikAnimatedValue *selection_;
};

// A titled group of sidebar rows.
class SidebarGroup : public TavikView {
    Q_OBJECT
public:
    explicit SidebarGroup(const QString &title, QWidget *parent = nullptr);
    void addRow(QWidget *row);

protected:
    void environmentChanged() override;

private:
    TavikStack *stack_;
    TavikStack *labelBox_;
};

// The brand block: mark, product name and "本机证据库".
class SidebarIdentity : public TavikView {
    Q_OBJECT
public:
    explicit SidebarIdentity(QWidget *parent = nullptr);

protected:
    void environmentChanged() override;

private:
    TavikStack *row_;
    TavikStack *texts_;
};

// Status lines at the sidebar's bottom, the last carrying the settings button.
class SidebarFooter : public TavikView {
    Q_OBJECT
public:
    struct StatusLine {
        ThemeColor color;
        QString text;
        // Equal when the texts are and the colours resolve alike in both
        // appearances.
        bool operator==(const StatusLine &other) const;
    };
    SidebarFooter(std::vector<StatusLine> statusLines, TavikAction onOpenSettings, QWidget *parent = nullptr);
    QAbstractButton *settingsButton() const { return settings_; }

protected:
    void environmentChanged() override;

private:
    TavikStack *column_;
    std::vector<TavikStack *> rows_;
    std::vector<int> spacerIndexes_;
    QAbstractButton *settings_ = nullptr;
};

}  // namespace ZurevEdaveMac
