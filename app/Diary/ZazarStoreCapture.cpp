// Taking a day's capture record into the diary store: the iPhone's health
// figures and mood score stay in memory for the next snapshot merge, its quick
// notes become local quick captures unless the day already holds them.

#include <algorithm>
#include <cmath>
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

// Every device derives the same id for a note whose own id is not a UUID.
Uuid captureID(const IngestedQuickNote &note) {
    if (const std::optional<Uuid> id = Uuid::parse(note.id)) return *id;
    return ZurevEdaveCore::TavikStableIdentifier::uuid("ingested.quick-capture", note.id);
}

}  // namespace

bool ZazarStore::applySharedMetadataAfterCapture() { return applySharedQuickCaptureMetadata(); }

void ZazarStore::reloadSnapshotAfterCapture() { loadExternalOrBundledSnapshot(); }

void ZazarStore::applyDailyCapture(const DailyCaptureRecord &record) {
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

    // Every note goes under the record's day, whatever its own date says; notes
    // added earlier in this loop count as stored.
    std::map<std::string, std::vector<QuickCapture>> captures = quickCaptures_;
    bool added = false;
    for (const IngestedQuickNote &note : record.quickNotes) {
        const Date time = noteTime(note, day);
        const auto existing = captures.find(day);
        if (existing != captures.end() && isDuplicate(note, time, existing->second)) continue;
        QuickCapture capture;
        capture.id = captureID(note);
        capture.text = note.text;
        capture.createdAt = time;
        capture.source = note.source;
        captures[day].push_back(std::move(capture));
        added = true;
    }
    if (added) {
        publishQuickCaptures(std::move(captures));
        setHasLocalChanges(true);
    }

    if (applySharedMetadataAfterCapture()) setHasLocalChanges(true);

    const std::map<std::string, std::vector<QuickCapture>> rememberedCaptures = quickCaptures_;
    const bool rememberedHasLocalChanges = hasLocalChanges_;

    reloadSnapshotAfterCapture();

    if (!hasLocalChanges_) return;
    // While the local state could not be read the write is refused and the
    // notes stay in memory only; the unreadable file is kept as it is.
    try {
        persist(StateParts{});
    } catch (const std::exception &error) {
        publishQuickCaptures(rememberedCaptures);
        setHasLocalChanges(rememberedHasLocalChanges);
        reportSaveState(JournalSaveState{JournalSaveState::Failed{UserFacingError::message(error)}});
    }
}

}  // namespace ZurevEdaveMac
