#pragma once

// The footprints destination: the selected day's timeline items to which the
// user gave a place name, and the state of this computer's location source
// with the button that starts or stops recording. There is no map: places
// are a list. It draws its model's figures, which follow the stores and the
// date context, and hands the location button's click to it.

#include <functional>
#include <memory>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Presentation/DayPageParts.h"
#include "app/Views/Footprints/FootprintsFigures.h"

namespace ZurevEdaveMac {

class ActivityStore;
class FocusRegistry;
class FootprintsPageModel;
class LocationSourceStore;
class PageHeader;
class TavikButton;
class TavikPage;
class TavikPanel;
class TavikText;
class ZazarStore;

// One place: start time, place, activity label, time range and length.
class FootprintsPlaceRow : public QAbstractButton {
    Q_OBJECT
public:
    FootprintsPlaceRow(const ActivityTimelineItem &item, QWidget *parent = nullptr);
    QString rowID() const { return rowID_; }
    QStringList texts() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString rowID_;
    QWidget *content_;
};

class FootprintsPage : public TavikView {
    Q_OBJECT
public:
    struct Environment {
        ZazarStore *store = nullptr;
        ActivityStore *activity = nullptr;
        LocationSourceStore *location = nullptr;
        std::function<ZurevEdavePlatform::Date()> clock;
        std::function<void(std::optional<std::string>)> setInspectorSourceFocusID;
        std::function<void(const ActivityTimelineItem &, const std::string &)> onSelectTimelineItem;
        std::function<void()> onOpenTimeline;
        std::function<void()> onConnectLocation;  // the location store connects itself when empty
        std::function<void()> onOpenSources;
    };

    FootprintsPage(Environment environment, ZurevEdavePlatform::Date selectedDate, QWidget *parent = nullptr);
    ~FootprintsPage() override;

    static QWidget *build(ShellPageContext &context);
    static void registerWithShell();

    void setSelectedDate(ZurevEdavePlatform::Date date);
    void flushRendering();
    int renderCount() const { return renders_; }
    bool returnFocus(const std::string &focusID);
    FootprintsPageModel *model() const { return model_; }

    PageHeader *header() const { return header_; }
    TavikButton *locationButton() const { return locationButton_; }
    TavikButton *sourcesButton() const { return sourcesButton_; }
    TavikText *statusText() const { return status_; }
    TavikText *latestPlaceText() const { return latestPlace_; }
    TavikPanel *placesPanel() const { return places_; }
    std::vector<FootprintsPlaceRow *> placeRows() const;
    TavikPage *scrollPage() const { return page_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    Environment environment_;
    std::unique_ptr<FocusRegistry> focus_;
    FootprintsPageModel *model_;
    TavikPage *page_;
    PageHeader *header_ = nullptr;
    TavikButton *locationButton_ = nullptr;
    TavikButton *sourcesButton_ = nullptr;
    TavikText *status_ = nullptr;
    TavikText *latestPlace_ = nullptr;
    TavikPanel *places_ = nullptr;
    QWidget *placeList_ = nullptr;
    std::vector<ActivityTimelineItem> shownItems_;
    bool listBuilt_ = false;
    int renders_ = 0;
};

}  // namespace ZurevEdaveMac
