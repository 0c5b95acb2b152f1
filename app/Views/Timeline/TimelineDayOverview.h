#pragma once

// The summary panel of the timeline page: the day's name, the span from the
// first to the last recorded item, whether the day was written about, four
// figures (recorded time, focus, longest focus, short switches) and a
// footnote on the unrecorded part of the day, which is never counted as zero.
// Built from the day's timeline; every text is derived again from the inputs.

#include <QString>

#include <optional>

#include "app/Design/Panels.h"
#include "app/Timeline/ActivityTimeline.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

class SettingsFootnote;

struct TimelineDayOverviewFigure {
    QString title;
    QString value;
    QString explanation;
    friend bool operator==(const TimelineDayOverviewFigure &, const TimelineDayOverviewFigure &) = default;
};

// The panel's texts, a pure function of the inputs.
struct TimelineDayOverviewTexts {
    QString title;
    std::optional<QString> recordedSpan;
    QString panelDetail;
    TimelineDayOverviewFigure figures[4];
    QString coverageNote;

    // The zone of `calendar` places the times; the user's locale writes them.
    static TimelineDayOverviewTexts make(
        ZurevEdavePlatform::Date date, bool isToday, const ActivityTimeline &timeline, bool hasWriting,
        const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());
    static std::optional<QString> recordedSpanOf(const ActivityTimeline &timeline,
                                                 const ZurevEdavePlatform::Calendar &calendar);
    static QString switchMetricDetail(const ActivityTimeline &timeline);
    static QString coverageNoteOf(const ActivityTimeline &timeline);
};

class TimelineDayOverview : public TavikPanel {
    Q_OBJECT
public:
    TimelineDayOverview(ZurevEdavePlatform::Date date, bool isToday, const ActivityTimeline &timeline, bool hasWriting,
                        QWidget *parent = nullptr,
                        const ZurevEdavePlatform::Calendar &calendar = ZurevEdavePlatform::Calendar::current());
    // With the texts made already (on a worker, with the day's build).
    explicit TimelineDayOverview(TimelineDayOverviewTexts texts, QWidget *parent = nullptr);

    const TimelineDayOverviewTexts &texts() const { return texts_; }
    using TavikView::metric;
    // One figure: the stat with its hover explanation ("title：explanation"),
    // shown as plain text whatever characters it holds.
    static TavikStat *metric(const QString &title, const QString &value, const QString &explanation,
                             QWidget *parent = nullptr);
    TavikStat *figure(int index) const { return figures_[index]; }
    SettingsFootnote *footnote() const { return footnote_; }
    TavikStack *contentColumnStack() const { return column_; }

protected:
    void environmentChanged() override;

private:
    TimelineDayOverviewTexts texts_;
    TavikStack *column_ = nullptr;
    TavikStat *figures_[4] = {};
    SettingsFootnote *footnote_ = nullptr;
};

}  // namespace ZurevEdaveMac
