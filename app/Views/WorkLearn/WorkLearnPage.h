#pragma once

// The work and study destination: how the selected day's time divides between
// categories, which sources the totals rest on, and the first stretch of the
// day's timeline, whose rows open in the inspector and whose folded runs
// expand. It draws its model's figures, which follow the stores and the date
// context; it writes nothing.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Views/WorkLearn/WorkLearnFigures.h"

namespace ZurevEdaveMac {

class ActivityStore;
class FocusRegistry;
class PageHeader;
class TavikPage;
class TavikPanel;
class TavikText;
class TavikTimelineView;
class WorkLearnPageModel;
class ZazarStore;

// One category of the time distribution: icon, category, name, duration.
class WorkLearnCategoryRow : public TavikView {
    Q_OBJECT
public:
    WorkLearnCategoryRow(const UsageItem &item, QWidget *parent = nullptr);
    // The symbol the classifier gives the name, and whether it is muted.
    QString symbolName() const { return symbol_; }
    bool isMuted() const { return muted_; }

private:
    QString symbol_;
    bool muted_;
};

class WorkLearnPage : public TavikView {
    Q_OBJECT
public:
    struct Environment {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;  // Date::now when empty
        std::function<void(std::optional<std::string>)> setInspectorSourceFocusID;
        std::function<void(const ActivityTimelineItem &, const std::string &)> onSelectTimelineItem;
    };

    WorkLearnPage(Environment environment, ZurevEdavePlatform::Date selectedDate, QWidget *parent = nullptr);
    ~WorkLearnPage() override;

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    void setSelectedDate(ZurevEdavePlatform::Date date);
    void flushRendering();
    int renderCount() const { return renders_; }
    // Gives keyboard focus back to the row named by the identifier.
    bool returnFocus(const std::string &focusID);

    const std::set<std::string> &expandedRunIDs() const;
    WorkLearnPageModel *model() const { return model_; }
    void toggleRun(const std::string &runID);
    PageHeader *header() const { return header_; }
    TavikPanel *distributionPanel() const { return distribution_; }
    QWidget *evidenceRows() const { return evidenceRows_; }
    TavikTimelineView *timeline() const { return timeline_; }
    TavikPage *scrollPage() const { return page_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    Environment environment_;
    std::unique_ptr<FocusRegistry> focus_;
    WorkLearnPageModel *model_;
    TavikPage *page_;
    PageHeader *header_ = nullptr;
    TavikPanel *distribution_ = nullptr;
    QWidget *distributionRows_ = nullptr;
    QWidget *evidenceRows_ = nullptr;
    TavikTimelineView *timeline_ = nullptr;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
