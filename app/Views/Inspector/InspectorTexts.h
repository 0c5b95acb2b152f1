#pragma once

// What the inspector says about the thing it shows, as plain functions of the
// records: the evidence-quality sentence and granularity line of a timeline
// item, the note on a folded run, the labels of evidence and memory kinds and
// the day text of an archived day. No store is read here.

#include <string>

#include "app/Domain/Memory.h"
#include "app/Library/AskEvidence.h"
#include "app/Timeline/ActivityTimeline.h"

namespace ZurevEdaveMac::InspectorTexts {

// Empty after trimming white space and line breaks at both ends.
bool isBlank(const std::string &text);
// The item carries an annotation with a title, note, place or activity that
// is not blank; the two flags do not count.
bool hasAnnotationText(const ActivityTimelineItem &item);

// The header's time line: the range with "–" spaced as " — ", and the
// item's duration when it has one.
std::string headerRange(const ActivityTimelineItem &item);
std::optional<std::string> headerDuration(const ActivityTimelineItem &item);

std::string fragmentRunNote(const ActivityTimelineItem &item);
std::string explanationText(const ActivityTimelineItem &item);
std::string confidenceBadge(const ActivityTimelineItem &item);

// "回答依据 · N 个来源", N counting every row, also those not shown.
std::string evidenceSectionTitle(std::size_t count);
inline constexpr std::size_t evidenceRowLimit = 20;

std::string memoryKindLabel(MemoryKind kind);
// The overview when not empty, else the daily text, else nothing; untrimmed.
std::string archiveDayText(const ZazarEntry &entry);

}  // namespace ZurevEdaveMac::InspectorTexts
