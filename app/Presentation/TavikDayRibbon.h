#pragma once

// One local calendar day as a horizontal band: a block per timeline item, hour
// guides, an hour scale and, on today's ribbon, the "现在" mark. The pointer
// hovers and drags along the band to scrub the day; the band is one
// accessible element whose value speaks the day's recorded time.
//
// TavikDayRibbonModel holds the pure part (day geometry, blocks, texts) so it
// can be read without a widget; TavikDayRibbon draws it and owns no data: its
// owner hands it new inputs whenever the day changes.

#include <QImage>
#include <QString>

#include <cstdint>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Timeline/ActivityTimeline.h"
#include "app/Presentation/TimelineAccessibility.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

class QPainterPath;

namespace ZurevEdaveMac {

class Announcer;

struct TavikDayRibbonInputs {
    // Any instant of the day to draw.
    ZurevEdavePlatform::Date date;
    // The day's timeline items in display order.
    SharedTimelineItems items;
    // The current instant; owners pass it only when `date` lies in today.
    std::optional<ZurevEdavePlatform::Date> now;
    // Items the owner marks as parts of a composed stretch of work: drawn as
    // ordinary blocks, whatever their category.
    std::set<std::string> composedWorkItemIDs;
};

// From the earliest start to the latest end of the items that are not gaps;
// nothing when every item is a gap.
std::optional<ZurevEdavePlatform::DateInterval> recordedItemSpan(const std::vector<ActivityTimelineItem> &items);

class TavikDayRibbonModel {
public:
    static constexpr double bandHeight = 42;

    struct Segment {
        std::string id;
        double x = 0;
        double width = 0;
        double height = 0;
        double y = 0;
        ThemeColor fill;
    };

    // An hour mark: its label and its place in the day.
    struct HourMark {
        int hour = 0;
        QString label;
        double fraction = 0;
    };

    explicit TavikDayRibbonModel(TavikDayRibbonInputs inputs,
                                 ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current());

    const TavikDayRibbonInputs &inputs() const { return inputs_; }
    const std::vector<ActivityTimelineItem> &items() const { return rowsOf(inputs_.items); }
    const ZurevEdavePlatform::Calendar &calendar() const { return calendar_; }

    // The drawn day: the calendar day that holds `date` (23 or 25 hours on
    // daylight-saving days).
    ZurevEdavePlatform::DateInterval interval() const { return interval_; }
    // True when the day is not 24 hours long (by more than a second).
    bool isClockChangeDay() const;
    // The date's place in the day, 0…1.
    double fraction(ZurevEdavePlatform::Date date) const;
    // The instant of hour mark h on the day (24 and more: the day's end): a
    // skipped hour maps to the next existing time, a repeated one to its first
    // occurrence.
    ZurevEdavePlatform::Date dayBoundary(int hour) const;
    // The instant at a place in the day (clamped to 0…1).
    ZurevEdavePlatform::Date date(double fraction) const;
    // A pointer at x over a band `width` wide, as a place in the day.
    static double pointerFraction(double x, double width);

    std::vector<Segment> segments(double width) const;
    double height(const ActivityTimelineItem &item) const;
    ThemeColor fill(const ActivityTimelineItem &item) const;

    // The guides and labels at 00, 06, 12, 18 and 24 o'clock.
    std::vector<HourMark> hourMarks() const;
    // Left edge of a guide 1 pt wide at a place, kept inside the band.
    static double guideX(double fraction, double width);
    // Left edge of a 34 pt label box centred on its guide, kept in the row.
    static double hourLabelX(double fraction, double width);
    // "本地时钟调整日 · 实际 25 小时" on a day that is not 24 hours long.
    std::optional<QString> clockChangeNote() const;
    // Whether the now mark is drawn: `now` given and on the drawn day.
    bool showsNowMark() const;

    // The crosshair's text at date t, place f: the clock time ("24:00" at the
    // end; with the zone's short name on a clock-change day), then " · 未记录"
    // when no item lies there.
    QString crosshairLabel(ZurevEdavePlatform::Date t, double fraction) const;
    // The spoken value of the band.
    QString accessibilitySummary() const;

    static bool isFocusCategory(const std::string &category);

private:
    TavikDayRibbonInputs inputs_;
    ZurevEdavePlatform::Calendar calendar_;
    ZurevEdavePlatform::DateInterval interval_;
};

class TavikDayRibbonBand;
class TavikDayRibbonAxis;

// The ribbon: the band above the hour scale. Without an onScrub callback the
// band shows the hover crosshair but cannot be dragged.
class TavikDayRibbon : public TavikView {
    Q_OBJECT
public:
    using DateCallback = std::function<void(ZurevEdavePlatform::Date)>;

    explicit TavikDayRibbon(TavikDayRibbonInputs inputs = {}, QWidget *parent = nullptr,
                            ZurevEdavePlatform::Calendar calendar = ZurevEdavePlatform::Calendar::current());

    // New inputs (another day, new items, a new `now`); the hover and drag
    // positions stay as they are.
    void setInputs(TavikDayRibbonInputs inputs);
    void setInputs(TavikDayRibbonInputs inputs, ZurevEdavePlatform::Calendar calendar);
    const TavikDayRibbonModel &model() const { return model_; }

    // Called at the press and at every movement of a drag.
    void setOnScrub(DateCallback callback);
    // Called once when a drag ends.
    void setOnScrubCommit(DateCallback callback);
    // Where the committed position is announced to assistive technology.
    void setAnnouncer(Announcer *announcer) { announcer_ = announcer; }

    TavikDayRibbonBand *band() const { return band_; }
    TavikDayRibbonAxis *axis() const { return axis_; }
    std::optional<double> hoverFraction() const { return hoverFraction_; }
    std::optional<double> dragFraction() const { return dragFraction_; }
    double columnSpacing() const;

protected:
    void environmentChanged() override;

private:
    friend class TavikDayRibbonBand;
    void pointerHover(std::optional<double> x);
    void pointerPress(double x);
    void pointerMove(double x);
    void pointerRelease(double x);
    void inputsChanged();

    TavikDayRibbonModel model_;
    // Counts the inputs handed in: the band keeps its painted blocks per count.
    std::uint64_t inputsGeneration_ = 0;
    DateCallback onScrub_;
    DateCallback onScrubCommit_;
    Announcer *announcer_ = nullptr;
    std::optional<double> hoverFraction_;
    std::optional<double> dragFraction_;
    TavikStack *column_;
    TavikDayRibbonBand *band_;
    TavikDayRibbonAxis *axis_;
};

// The band: background, guides, blocks, now mark and crosshair.
class TavikDayRibbonBand : public TavikView {
    Q_OBJECT
public:
    explicit TavikDayRibbonBand(TavikDayRibbon *ribbon);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    TavikDayRibbon *ribbon() const { return ribbon_; }

    // The capsule of the now label and of the crosshair label, for probes.
    QRectF nowLabelRect() const;
    QRectF crosshairLabelRect() const;

    // The background, guides and blocks are painted once per inputs, width,
    // scale and colours and kept: the pointer's crosshair repaints the band at
    // every move, and a busy day has thousands of blocks. How many times they
    // have been painted, for tests.
    int blockLayerPaints() const { return blockLayerPaints_; }
    // The narrow blocks' small images kept for the next layer, for tests.
    std::size_t keptStamps() const { return stamps_.size(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF capsule(const QString &text, const FontSpec &font, double horizontal, double vertical,
                   QPointF topLeft) const;
    const QImage &blockLayer(const QPainterPath &outline);

    TavikDayRibbon *ribbon_;
    bool pressed_ = false;
    struct LayerKey {
        std::uint64_t inputs = 0;
        int width = 0;
        double scale = 0;
        std::vector<QRgb> colors;
        friend bool operator==(const LayerKey &, const LayerKey &) = default;
    };
    static bool sameButWidth(const LayerKey &a, const LayerKey &b) {
        return a.inputs == b.inputs && a.scale == b.scale && a.colors == b.colors;
    }
    LayerKey layerKey_;
    QImage layer_;
    // A width change is drawn stretched for a frame (see blockLayer).
    bool widthCatchUpQueued_ = false;
    bool catchingUpWidth_ = false;
    // The layer drawn before it: the width an inspector's opening narrowed
    // comes back when it closes, and a busy day's blocks are not drawn again.
    LayerKey previousKey_;
    QImage previousLayer_;
    // Narrow blocks by their place within a pixel, size and fill (see blockLayer).
    struct StampKey {
        int subX = 0;
        int subY = 0;
        int width = 0;
        int height = 0;
        quint64 fill = 0;
        auto operator<=>(const StampKey &) const = default;
    };
    std::map<StampKey, QImage> stamps_;
    double stampScale_ = 0;
    int blockLayerPaints_ = 0;
};

// The hour scale under the band: the five hour labels and, on a clock-change
// day, the note of the day's real length.
class TavikDayRibbonAxis : public TavikView {
    Q_OBJECT
public:
    explicit TavikDayRibbonAxis(TavikDayRibbon *ribbon);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // 26 on a clock-change day, else 14.
    double scaleHeight() const;
    // Where each label's 34 pt box stands, in label order.
    std::vector<std::pair<QString, double>> labelPositions() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TavikDayRibbon *ribbon_;
};

// The band as one accessible element: label "一天的时间带", value the day's
// summary, no children.
class TavikDayRibbonAccessible : public TimelineLeafAccessible {
public:
    explicit TavikDayRibbonAccessible(TavikDayRibbonBand *band);
    QString text(QAccessible::Text t) const override;

private:
    TavikDayRibbonBand *band() const;
};

}  // namespace ZurevEdaveMac
