#pragma once

// What one line of the timeline list says, worked out from its item alone:
// title, detail line, source label, the duration it states, node and spine
// style, accessibility label and context menu. Plain values, so the texts are
// tested without widgets and the row widget only draws them.

#include <QString>

#include <optional>
#include <vector>

#include "app/Timeline/ActivityTimeline.h"

namespace ZurevEdaveMac {

enum class TimelineNodeKind { gap, child, run, capture, place, activity };

enum class TimelineRowAction { select, toggleRun, writeNote, copySummary, copyReference };

struct TimelineRowMenuEntry {
    QString title;
    TimelineRowAction action;
    bool operator==(const TimelineRowMenuEntry &) const = default;
};

struct TimelineRowContent {
    QString title;
    std::optional<QString> sourceLabel;
    // Empty: the row has no detail line.
    QString detail;
    // Seconds the row states in its duration column, end time and label.
    double shownDuration = 0;
    QString startText;
    // Only when the shown duration is above 0.
    std::optional<QString> endText;
    // Empty when the shown duration is 0.
    QString durationText;
    // "系统" or "快记" on rows that are not gaps.
    std::optional<QString> categoryChip;
    bool isFavorite = false;
    bool needsReview = false;
    TimelineNodeKind node = TimelineNodeKind::activity;
    bool isGap = false;
    bool isRun = false;
    bool dashedSpine = false;
    int fragmentCount = 0;
    QString accessibilityLabel;

    static TimelineRowContent make(const ActivityTimelineItem &item, bool isChild, bool isExpandedRun);
    static std::vector<TimelineRowMenuEntry> menu(const ActivityTimelineItem &item, bool isChild, bool isSelected,
                                                  bool isExpandedRun);
    // The run chevron's tooltip and accessibility label.
    static QString runToggleToolTip(int fragmentCount, bool isExpanded);
    static QString runToggleAccessibleName(bool isExpanded);
};

// The categories that get a chip.
bool isLabelledCategory(const std::string &category);

}  // namespace ZurevEdaveMac
