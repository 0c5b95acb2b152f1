#pragma once

// The overlay scroll indicator: scrolling areas never show the platform's
// scroll bars; a thin thumb at the trailing edge shows while the content moves
// and fades 0.7 s after it stops.

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractScrollArea;
class QTimer;

namespace ZurevEdaveMac {

class TavikAnimatedValue;

struct ScrollState {
    double contentHeight = 0;
    double containerHeight = 0;
    double offset = 0;
    bool operator==(const ScrollState &) const = default;
};

struct ScrollThumbGeometry {
    double trackHeight = 0;
    double thumbHeight = 0;
    double thumbOffsetY = 0;
    bool operator==(const ScrollThumbGeometry &) const = default;
};

// Where the thumb goes; absent when there is nothing to scroll (no visible
// height, or at most one point more content than container).
std::optional<ScrollThumbGeometry> scrollThumbGeometry(const ScrollState &state);

enum class ScrollPhase { idle, tracking, interacting, decelerating, animating };

class TavikScrollIndicator : public QWidget {
    Q_OBJECT
public:
    // Hides the area's own scroll bars and lays the thumb over it
    // (`View.tavikScrollIndicators()`).
    static TavikScrollIndicator *attach(QAbstractScrollArea *area);

    inline static constexpr double minimumThumbHeight = 28;
    inline static constexpr double fadeDelaySeconds = 0.7;

    // Reports of the scrolled area; attach() wires them to the area.
    void reportGeometry(const ScrollState &state);
    void reportPhase(ScrollPhase phase);

    double thumbOffsetY() const { return geometry_.thumbOffsetY; }
    double thumbHeight() const { return geometry_.thumbHeight; }
    double trackHeight() const { return geometry_.trackHeight; }
    double opacity() const;
    // 1 while shown (or being shown), 0 while hidden (or fading).
    double targetOpacity() const;
    bool hasAppeared() const { return hasAppeared_; }
    bool isFadeScheduled() const;
    // The thumb exists only while visible and with a track.
    bool isThumbShown() const { return opacity() > 0.01 && geometry_.trackHeight > 0; }
    QRectF thumbRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit TavikScrollIndicator(QAbstractScrollArea *area);
    void reveal();
    void scheduleFade();
    void fadeNow();
    void requestRead();
    void readArea();
    void updateThumb();

    QAbstractScrollArea *area_;
    QPointer<QWidget> viewport_;
    ScrollThumbGeometry geometry_{0, minimumThumbHeight, 0};
    std::optional<ScrollState> lastState_;
    QRect paintedThumb_;
    bool hasAppeared_ = false;
    bool readPending_ = false;
    TavikAnimatedValue *opacity_;
    QTimer *fadeTask_;
};

}  // namespace ZurevEdaveMac
