#pragma once

// The user-state document's bytes written again after an edit without
// encoding every record again: the text of each journal edit, day of quick
// notes, letter, annotation, goal, journal draft and letter draft is kept with
// a copy of the record it was made from and reused while the record is the
// same, byte for byte. The result is always exactly encode(state).

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/Models/UserState.h"

namespace ZurevEdaveMac {

class UserStateText {
public:
    // encode(state), reusing the text of records unchanged since the last call.
    std::string encode(const UserState &state);
    // How many map members the last encode() wrote anew.
    std::size_t encodedMembers() const { return encoded_; }
    // Forgets every kept text (for a state replaced from outside).
    void clear();

    // One map of the document: per key, the record and its text as a member of
    // the map (`"key" : value`, indented for its depth).
    template <class T>
    using Section = std::map<std::string, std::pair<T, std::string>>;

private:
    Section<EntryOverride> entries_;
    Section<std::vector<QuickCapture>> quickCaptures_;
    Section<MonthlyLetter> monthlyLetters_;
    Section<TimelineAnnotation> timelineAnnotations_;
    Section<DailyGoal> dailyGoals_;
    Section<JournalDraftRecord> journalDrafts_;
    Section<std::string> letterDrafts_;
    std::size_t lastSize_ = 0;
    std::size_t encoded_ = 0;
};

}  // namespace ZurevEdaveMac
