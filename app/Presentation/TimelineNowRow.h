#pragma once

// The closing line of the timeline list while a session is recorded: the
// application in front now, since when and for how long, on the rows' column
// grid; the spine runs into its node and ends there. Display only.

#include <functional>

#include "app/Design/DesignSystem.h"
#include "app/Models/ActivitySession.h"

namespace ZurevEdaveMac {

class StatusBadge;

struct TimelineNowRowTexts {
    QString startText;
    QString appName;
    // Absent for a missing or empty window title.
    std::optional<QString> windowTitle;
    // "已持续 " + the elapsed time.
    QString elapsedLine;
    QString accessibilityLabel;

    static TimelineNowRowTexts make(const ActivitySession &session, ZurevEdavePlatform::Date now);
};

class TimelineNowRow : public TavikView {
    Q_OBJECT
public:
    // The clock is read each time the session is set (when the list is built).
    explicit TimelineNowRow(std::function<ZurevEdavePlatform::Date()> clock, QWidget *parent = nullptr);
    void setSession(const ActivitySession &session);
    const TimelineNowRowTexts &texts() const { return texts_; }
    StatusBadge *badge() const { return badge_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {560, heightForWidth(560)}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void environmentChanged() override;

private:
    double contentWidth(double width) const;
    double nodeTop() const;
    double nameLineHeight(double width) const;
    void placeBadge();

    std::function<ZurevEdavePlatform::Date()> clock_;
    TimelineNowRowTexts texts_;
    StatusBadge *badge_;
};

}  // namespace ZurevEdaveMac
