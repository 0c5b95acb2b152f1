#pragma once

// The footprints destination: the selected day's timeline items to which the
// user gave a place name, and the state of this computer's location source
// with the button that starts or stops recording. There is no map: places
// are a list. It follows its stores and the date context itself.

#include <functional>
#include <memory>

#include "app/Design/DesignSystem.h"
#include "app/Presentation/PageRouting.h"
#include "app/Presentation/DayPageParts.h"

namespace ZurevEdaveMac {

class ActivityStore;
class CoalescedRefresh;
class FocusRegistry;
class LocationSourceStore;
class PageHeader;
class TavikButton;
class TavikPage;
class TavikPanel;
class TavikText;
class ZazarStore;

namespace FootprintsFigures {
// The items whose annotation names a place (trimmed, not empty), in timeline order.
std::vector<ActivityTimelineItem> placeItems(const ActivityTimeline &timeline);
QString statusText(const std::string &detail, std::size_t placeCount);
// White space and line breaks removed from both ends.
QString trimmed(const std::string &text);
// "footprints:" and the item's id.
QString rowID(const ActivityTimelineItem &item);
}  // namespace FootprintsFigures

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
        std::function<void()> onConnectLocation;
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
    void locationAction();

    Environment environment_;
    ZurevEdavePlatform::Date selectedDate_;
    std::unique_ptr<FocusRegistry> focus_;
    CoalescedRefresh *refresh_;
    DayPages::LiveRefresh *live_;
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
