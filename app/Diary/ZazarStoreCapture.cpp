// Taking a day's capture record into the diary store: the iPhone's health
// figures and mood score stay in memory for the next snapshot merge, its quick
// notes become local quick captures unless the day already holds them.

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "app/Models/DailyCaptureRecord.h"
#include "app/Support/UserFacingError.h"
#include "app/Diary/ZazarStore.h"
#include "core/StableIdentifier.h"
#include "platform/Text.h"

namespace ZurevEdaveMac {

namespace {

using ZurevEdavePlatform::Date;
using ZurevEdavePlatform::Uuid;

// Notes without a time of their own are placed at noon of their day.
constexpr double noonOffsetSeconds = 43200;
// An equal note stored less than this far from a note's time is that note
// seen again.
constexpr double duplicateWindowSeconds = 60;

Date noteTime(const IngestedQuickNote &note, const std::string &day) {
    if (note.createdAt) return *note.createdAt;
    if (const std::optional<Date> start = ZazarEntry::dateFormatter().date(day))
        return start->addingSeconds(noonOffsetSeconds);
    return Date::now();
}

bool isDuplicate(const IngestedQuickNote &note, Date time, const std::vector<QuickCapture> &stored) {
    return std::any_of(stored.begin(), stored.end(), [&](const QuickCapture &capture) {
        if (!ZurevEdavePlatform::Text::equal(capture.text, note.text)) return false;
        return !note.createdAt || std::fabs(capture.createdAt.secondsSince(time)) < duplicateWindowSeconds;
    });
}

bool isDayKey(const std::string &text) {
    return text.size() == 10 && ZazarEntry::dateFormatter().date(text).has_value();
}

// Every device derives the same id for a note whose own id is not a UUID.
Uuid captureID(const IngestedQuickNote &note) {
    if (const std::optional<Uuid> id = Uuid::parse(note.id)) return *id;
    return ZurevEdaveCore::TavikStableIdentifier::uuid("ingested.quick-capture", note.id);
}

}  // namespace

bool ZazarStore::applySharedMetadataAfterCapture() { return applySharedQuickCaptureMetadata(); }

void ZazarStore::reloadSnapshotAfterCapture() { loadExternalOrBundledSnapshot(); }

void ZazarStore::applyDailyCapture(const DailyCaptureRecord &record,
                                   const std::vector<IngestedQuickNote> &notesOfOtherDays) {
    const std::string &day = record.date;

    IOSHealthSummary health;
    if (const auto it = ingestedHealth_.find(day); it != ingestedHealth_.end()) health = it->second;
    if (record.sleepHours) health.sleepHours = record.sleepHours;
    if (record.exerciseSteps) health.steps = record.exerciseSteps;
    if (record.exerciseDistanceKM) health.distanceKM = record.exerciseDistanceKM;
    if (record.exerciseEnergyKcal) health.activeEnergyKcal = record.exerciseEnergyKcal;
    health.updatedAt = ZurevEdavePlatform::iso8601(record.capturedAt);
    ingestedHealth_.insert_or_assign(day, std::move(health));

    if (record.moodScore) ingestedScores_.insert_or_assign(day, *record.moodScore);
    noteMergeInputsChanged();

    // A note is one record wherever it comes from: one whose id stands under
    // any day is not filed again. The record's notes go under the record's
    // day, whatever their own date says; the notes of other days under the
    // day each was filed under. Notes added earlier in this loop count as
    // stored. Only the days that gain a note are changed: a capture comes
    // with every note the phone and the other devices hold, and almost all
    // of them stand already under the day they name.
    std::map<std::string, std::vector<QuickCapture>> additions;
    std::set<Uuid> addedIDs;
    std::optional<std::set<Uuid>> filedAnywhere;
    const auto filed = [&](const Uuid &id, const std::string &noteDay) {
        if (addedIDs.contains(id)) return true;
        const auto holds = [&](const std::vector<QuickCapture> &notes) {
            return std::any_of(notes.begin(), notes.end(), [&](const QuickCapture &c) { return c.id == id; });
        };
        if (const auto stored = quickCaptures_.find(noteDay); stored != quickCaptures_.end() && holds(stored->second))
            return true;
        if (!filedAnywhere) {
            filedAnywhere.emplace();
            for (const auto &[filedDay, notes] : quickCaptures_)
                for (const QuickCapture &capture : notes) filedAnywhere->insert(capture.id);
        }
        return filedAnywhere->contains(id);
    };
    const auto take = [&](const IngestedQuickNote &note, const std::string &noteDay) {
        const Uuid id = captureID(note);
        if (filed(id, noteDay)) return;
        const Date time = noteTime(note, noteDay);
        if (const auto stored = quickCaptures_.find(noteDay);
            stored != quickCaptures_.end() && isDuplicate(note, time, stored->second))
            return;
        std::vector<QuickCapture> &added = additions[noteDay];
        if (isDuplicate(note, time, added)) return;
        QuickCapture capture;
        capture.id = id;
        capture.text = note.text;
        capture.createdAt = time;
        capture.source = note.source;
        added.push_back(std::move(capture));
        addedIDs.insert(id);
    };
    for (const IngestedQuickNote &note : record.quickNotes) take(note, day);
    for (const IngestedQuickNote &note : notesOfOtherDays)
        if (isDayKey(note.date)) take(note, note.date);
    std::erase_if(additions, [](const auto &entry) { return entry.second.empty(); });
    const bool added = !additions.empty();
    if (added) {
        // Notes only join their days: none a running migration hands over
        // is changed.
        for (auto &[noteDay, notes] : additions) {
            std::vector<QuickCapture> &dayNotes = quickCaptures_.edit(noteDay);
            std::move(notes.begin(), notes.end(), std::back_inserter(dayNotes));
        }
        noteMergeInputsChanged();
        noteUnsavedChange();
        Q_EMIT localStateChanged();
        setHasLocalChanges(true);
    }

    bool changed = added;
    if (applySharedMetadataAfterCapture()) {
        setHasLocalChanges(true);
        changed = true;
    }

    // What a failed save puts back; only a capture that will save needs it.
    std::optional<std::map<std::string, std::vector<QuickCapture>>> rememberedCaptures;
    if (changed || captureSavePending_) rememberedCaptures = quickCaptures_.get();
    const bool rememberedHasLocalChanges = hasLocalChanges_;

    reloadSnapshotAfterCapture();

    if (!hasLocalChanges_) return;
    // A record that changed nothing saved does not write the same state again
    // (every capture and launch would seal and sync the whole file); a save
    // that failed before is tried again.
    if (!changed && !captureSavePending_) return;
    // While the local state could not be read the write is refused and the
    // notes stay in memory only; the unreadable file is kept as it is.
    try {
        persist(StateParts{});
        captureSavePending_ = false;
    } catch (const std::exception &error) {
        captureSavePending_ = true;
        publishQuickCaptures(std::move(*rememberedCaptures));
        setHasLocalChanges(rememberedHasLocalChanges);
        reportSaveState(JournalSaveState{JournalSaveState::Failed{UserFacingError::message(error)}});
    }
}

}  // namespace ZurevEdaveMac
