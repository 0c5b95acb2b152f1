#pragma once

// The local answer to a question on the Ask page and the evidence rows shown
// with it; the manual notes of an answer as the text block and references
// the model request carries; and whether a question is about a place. Plain
// values and pure functions, safe on any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Domain/Episode.h"
#include "app/Domain/Memory.h"
#include "app/Models/MonthlyLetter.h"
#include "app/Models/UserState.h"
#include "app/Models/ZazarData.h"
#include "platform/Date.h"

namespace ZurevEdaveMac {

struct AskEvidence {
    // Raw values are the labels shown to the user.
    enum class Kind { zazar, capture, browser, location, memory, reflection, timeline, goal };

    std::string id;  // the kind's prefix and the source's own id ("zazar-…", "memory-…")
    Kind kind = Kind::zazar;
    std::string title;
    std::string detail;
    std::optional<ZurevEdavePlatform::Date> date;
    std::vector<Episode> episodes;

    friend bool operator==(const AskEvidence &, const AskEvidence &) = default;
};

std::string_view toString(AskEvidence::Kind kind);
// Exactly the eight labels ("日记", "快记", …); nothing for any other text.
std::optional<AskEvidence::Kind> parseAskEvidenceKind(std::string_view text);

struct MemoryNote {
    std::string id;
    std::string date;  // day key
    std::string text;
    std::vector<std::string> tags;
    std::optional<std::string> signal;
    std::int64_t score = 0;  // 0 where the day has none

    friend bool operator==(const MemoryNote &, const MemoryNote &) = default;
};

struct MemoryAnswer {
    std::string summary;
    std::vector<ZazarEntry> entries;
    // At most 12: diary notes, then quick-note notes, then manual notes.
    std::vector<MemoryNote> notes;
    std::vector<QuickCapture> matchedCaptures;
    // Every matching annotation and goal note, uncut.
    std::vector<MemoryNote> manualNotes;
    // Time range, score threshold, topic, in this order.
    std::vector<std::string> usedFilters;
    std::vector<Memory> memories;
    std::vector<MonthlyLetter> reflections;
};

namespace AskCandidateContextFormatter {
// One line per note ("- day · 来源：tags · text"); "- 无" for none.
std::string manualNotes(const std::vector<MemoryNote> &notes);
// {"id", "date", "kind"} per note; kind "goal" when tagged "每日目标", else
// "timeline_annotation".
std::vector<std::map<std::string, std::string>> manualNoteReferences(const std::vector<MemoryNote> &notes);
}  // namespace AskCandidateContextFormatter

namespace AskQuestionIntent {
// The question names a place word ("图书馆", "回家", "哪里", …).
bool asksAboutKnownPlace(std::string_view question);
}  // namespace AskQuestionIntent

}  // namespace ZurevEdaveMac
