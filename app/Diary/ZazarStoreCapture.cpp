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
    // stored.
    std::map<std::string, std::vector<QuickCapture>> captures = quickCaptures_.get();
    std::set<Uuid> filed;
    for (const auto &[filedDay, notes] : captures)
        for (const QuickCapture &capture : notes) filed.insert(capture.id);
    bool added = false;
    const auto take = [&](const IngestedQuickNote &note, const std::string &noteDay) {
        const Uuid id = captureID(note);
        if (filed.contains(id)) return;
        const Date time = noteTime(note, noteDay);
        const auto existing = captures.find(noteDay);
        if (existing != captures.end() && isDuplicate(note, time, existing->second)) return;
        QuickCapture capture;
        capture.id = id;
        capture.text = note.text;
        capture.createdAt = time;
        capture.source = note.source;
        captures[noteDay].push_back(std::move(capture));
        filed.insert(id);
        added = true;
    };
    for (const IngestedQuickNote &note : record.quickNotes) take(note, day);
    for (const IngestedQuickNote &note : notesOfOtherDays)
        if (isDayKey(note.date)) take(note, note.date);
    if (added) {
        publishQuickCaptures(std::move(captures));
        setHasLocalChanges(true);
    }

    bool changed = added;
    if (applySharedMetadataAfterCapture()) {
        setHasLocalChanges(true);
        changed = true;
    }

    const std::map<std::string, std::vector<QuickCapture>> rememberedCaptures = quickCaptures_.get();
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
        publishQuickCaptures(rememberedCaptures);
        setHasLocalChanges(rememberedHasLocalChanges);
        reportSaveState(JournalSaveState{JournalSaveState::Failed{UserFacingError::message(error)}});
    }
}

}  // namespace ZurevEdaveMac
