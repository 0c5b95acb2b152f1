#pragma once

// Titles and modification times of today's changed notes in the notes store
// of the other desktop platform ("NoteStore.sqlite"), opened read-only in
// place; bodies are never read. That store does not exist on Linux: the
// default path is simply absent there and the source gives no notes.

#include <filesystem>
#include <optional>
#include <vector>

#include "app/Models/DailyCaptureRecord.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace ZurevEdaveMac::AppleNotesReader {

inline constexpr int noteLimit = 50;

// home/"Library/Group Containers/group.com.apple.notes/NoteStore.sqlite".
std::filesystem::path defaultStorePath();
// Whether a notes store exists at the default path (never on Linux).
bool isAvailable();

// Today's changed notes from the default store; empty when there is none.
std::vector<DailyNoteEntry> readTodaysNotes();
// Notes modified at or after the start of the day of `now`, newest first, at
// most noteLimit. Every failure gives the rows read so far, or none.
std::vector<DailyNoteEntry> readNotes(const std::filesystem::path &store, ZurevEdavePlatform::Date now,
                                      const ZurevEdavePlatform::Calendar &calendar);

}  // namespace ZurevEdaveMac::AppleNotesReader
